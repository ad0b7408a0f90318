// The engine picker of a new connection: its header, search and the engines by category.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"
#include "tarvo-ui/view/vault/databases/render_parts.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::databases {

using components::col;
using namespace parts;

namespace {

    using dbs::Access;
    using dbs::FormInput;
    using tarvo_core::model::Database;

    // Builds one engine tile. `index` goes into the element id, so it must differ between all
    // tiles of the page. The click handler stores a copy of the engine value, not a reference to
    // `e`, so it does not depend on `e` living on after the build.
    ui::Div render_engine(const Look& look, const dbs::Engine& e, std::int64_t index, bool current,
        const PickerActions& a)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // The border is one wide whether or not the engine is current, and only its colour and the
        // fill change, so picking another engine does not shift the tile's content. The hover fill
        // applies to the current tile as well.
        auto tile
            = ui::div()
                  .id(ui::ElementId("databases_engine", index))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(12))
                  .h(sz(56))
                  .px(sz(14))
                  .rounded(sz(10))
                  .border(1)
                  .cursor_pointer()
                  .bg(current ? col(tints.choice_fill) : col(tints.card_fill))
                  .border_color(current ? col(tints.accent_outline) : col(theme.stroke.default_))
                  .hover([h = col(tints.active_fill)](ui::Style& s) { s.bg(h); })
                  .on_click(on(a.pick, e.engine))
                  .child(engine_badge(look, e.engine, 34))
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .flex()
                             .flex_col()
                             .gap(sz(2))
                             .child(line(look, e.name, 13.5F, col(theme.foreground.primary)))
                             .child(line(look, e.hint, 11, col(theme.foreground.secondary))
                                        .font_family(components::MONO_FAMILY)));
        // Added after the text column, which takes all the spare width, so the check lands at the
        // right edge. Names and hints are truncated to make room for it.
        if (current)
            tile.child(components::icon(look, "icons/check.svg", col(theme.accent.foreground), 15));
        return tile;
    }

} // namespace

// Lays out the page from the width measured on an earlier frame, then wraps the same content in
// `measured`, which writes the new width to the same cell and asks for another frame if it moved.
// The column count therefore settles one frame after a resize.
ui::AnyElement render_picker(const Look& look, const PickerData& d, const PickerActions& a)
{
    const auto& [theme, sz] = look;
    // The back button's arrow follows the hover of the button around it.
    const std::string back_group = "databases_picker_back";
    auto body = ui::div().flex().flex_col().gap(sz(20));
    // A missing cell reads as 0, the same value as a cell not yet measured, so the grid falls back
    // to its starting column count.
    const float width = d.width ? *d.width : 0.0F;
    // With no sections the loop below adds nothing, so this card is the whole body. It quotes the
    // query to show what failed to match.
    if (d.sections.empty())
        body.child(empty_card(look, fmt::format("No engine matches \u201c{}\u201d", d.query),
            "Search covers engine names, ports and providers."));
    // Sections and their engines are drawn in the order given; filtering and sorting have to be
    // done before the data gets here.
    for (std::size_t s = 0; s < d.sections.size(); ++s) {
        const auto& section = d.sections[s];
        std::vector<ui::Div> tiles;
        for (std::size_t i = 0; i < section.engines.size(); ++i) {
            // The section holds pointers, which are dereferenced unchecked, so none of them may be
            // null.
            const auto* e = section.engines[i];
            // The id number combines both positions: section 2, engine 5 gives 205. It stays
            // unique as long as no section holds more than 100 engines; beyond that, the numbers
            // would run into the next section's.
            tiles.push_back(render_engine(
                look, *e, static_cast<std::int64_t>(s * 100 + i), d.current == e->engine, a));
        }
        // No fold state is passed because sections here are always open, so the heading has no
        // chevron. Its count is that of the engines listed below it.
        body.child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(10))
                       .child(section_heading(look, section.color, section.title,
                           section.engines.size(), std::nullopt))
                       .child(tile_grid(look, std::move(tiles), width)));
    }
    // The header and the search field are `flex_none` and sit outside the scroll column, so they
    // stay in place while the engines scroll. `min_h(0)` lets the page become shorter than its
    // content, which leaves the overflow to the column. `measured` sits inside the column's
    // padding, so the stored width is what the tiles really have: a column 800 wide yields 764 at
    // scale 1. `back_group` is given to both the button and its arrow, and the two must match for
    // the arrow to react.
    return ui::into_element(
        ui::div()
            .id("databases_picker_page")
            .flex()
            .flex_col()
            .flex_1()
            .min_w(0)
            .min_h(0)
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(10))
                       .pt(sz(16))
                       .px(sz(18))
                       .pb(sz(6))
                       .flex_none()
                       .child(ui::div()
                                  .id("databases_picker_back")
                                  .group(back_group)
                                  .w(sz(28))
                                  .h(sz(28))
                                  .flex()
                                  .flex_none()
                                  .items_center()
                                  .justify_center()
                                  .rounded(sz(7))
                                  .cursor_pointer()
                                  .hover([h = col(theme.interaction.hover_background)](
                                             ui::Style& s) { s.bg(h); })
                                  .on_mouse_down(ui::MouseButton::Left, stop_press)
                                  .on_click(on(a.back))
                                  .child(components::icon(look, "icons/arrow_left.svg",
                                      col(theme.foreground.secondary), 14)
                                             .group_hover(back_group,
                                                 [p = col(theme.foreground.primary)](
                                                     ui::Style& s) { s.text_color(p); })))
                       .child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .gap(sz(2))
                                  .min_w(0)
                                  .child(ui::div()
                                             .text_size(sz(17))
                                             .font_weight(600)
                                             .text_color(col(theme.foreground.emphasis))
                                             .child("New database"))
                                  .child(ui::div()
                                             .text_size(sz(12.5F))
                                             .text_color(col(theme.foreground.secondary))
                                             .child("Choose an engine. Connect directly, or "
                                                    "through any SSH host in this vault."))))
            .child(ui::div().pt(sz(10)).px(sz(18)).flex_none().child(
                search_field(look, d.search, d.count, d.find_badge)))
            .child(components::scroll_column("databases_picker")
                       .px(sz(18))
                       .pt(sz(18))
                       .pb(sz(28))
                       .child(measured(d.width, std::move(body)))));
}

} // namespace tarvo_ui::view::vault::databases
