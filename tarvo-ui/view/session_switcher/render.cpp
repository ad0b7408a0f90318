/*
 * Turns one frame's SwitcherData into the drop-down's element tree. One pass over the sections
 * builds a flat list of dividers, headings and rows, while a separate counter numbers the rows
 * alone. That number ties a row to its tile, the selection and the pointer actions, so sections,
 * tiles and selected position must follow the same flattened order. Headings and rows take their
 * heights from LIST_HEIGHTS, which the controller also hands to the scrolling arithmetic, so a
 * height changed here alone would put the two out of step.
 */
#include "tarvo-ui/view/session_switcher/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view::session_switcher {

namespace {

    namespace sw = tarvo_state::session_switcher;
    using components::col;
    using components::Look;
    using theme::hex;

    // Shell leaves the switch and takes the return at the end, which also serves a value outside
    // the enumerators. A default LeadTile has kind Shell, so a row without tile data gets the ">_"
    // tile too.
    ui::AnyElement lead_tile(const Look& look, const LeadTile& tile)
    {
        constexpr float SIDE = 20;
        switch (tile.kind) {
        case LeadTile::Kind::Files:
            return ui::into_element(
                components::tile(look, "SF", "#9fb3c6", "#131b24", "#24303c", SIDE));
        case LeadTile::Kind::Os: {
            // A view into tile.hint, not a copy: it is used before this case returns, while the
            // caller's tile is still alive. An absent hint is passed on as absent.
            std::optional<std::string_view> hint;
            if (tile.hint)
                hint = *tile.hint;
            return ui::into_element(
                components::os_tile(look, tarvo_state::terminal_themes::os_tile(hint), SIDE));
        }
        case LeadTile::Kind::Image:
            return ui::into_element(
                ui::img(tile.image).size(look.sz(SIDE)).rounded(look.sz(5)).flex_none());
        case LeadTile::Kind::Shell:
            break;
        }
        return ui::into_element(
            components::tile(look, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", SIDE));
    }

    ui::Div heading(const Look& look, const sw::Section& sec)
    {
        const auto& [t, sz] = look;
        auto out = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(LIST_HEIGHTS.heading))
                       .px(sz(16))
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.secondary));
        if (sec.color)
            out.child(ui::div().size(sz(8)).flex_none().rounded_full().bg(col(hex(*sec.color))));
        // A zero minimum width lets the title shrink below the width of its text in the flex row,
        // which truncation needs.
        out.child(ui::div().min_w(0).truncate().child(tarvo_base::text::printable(sec.title)));
        return out;
    }

    ui::Div row_element(const Look& look, const sw::Row& r, const LeadTile& tile,
        std::size_t position, bool selected, const components::RowActions& pointer)
    {
        const auto& [t, sz] = look;
        // The check's cell is added to each row, filled or empty, so that the detail text ends at
        // the same place whether or not the row is the current one.
        auto check = ui::div().w(sz(14)).flex_none().flex().items_center();
        if (r.current)
            check.child(components::icon(look, "icons/check.svg", t.accent.foreground, 13));
        return components::list_row(ui::div()
                                        .flex()
                                        .flex_row()
                                        .flex_none()
                                        .items_center()
                                        .gap(sz(10))
                                        .h(sz(LIST_HEIGHTS.row))
                                        .mx(sz(6))
                                        .px(sz(10))
                                        .rounded(sz(6))
                                        .text_size(sz(13.5F)),
            "session_switcher_row", position, selected, col(t.interaction.selected_background),
            pointer)
            .child(lead_tile(look, tile))
            .child(ui::div()
                       .max_w(sz(200))
                       .flex_none()
                       .truncate()
                       .text_color(col(t.foreground.emphasis))
                       .child(tarvo_base::text::printable(r.title)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .truncate()
                       .text_color(col(t.foreground.secondary))
                       .child("\u2013  " + tarvo_base::text::printable(r.detail)))
            .child(std::move(check));
    }

} // namespace

ui::AnyElement render_switcher(
    const components::Look& look, const SwitcherData& data, const SwitcherActions& actions)
{
    const auto& [t, sz] = look;
    std::vector<ui::AnyElement> rows;
    // Counts rows across sections, not list children: with sections of 2 and 3 rows, the second
    // section's first row has position 2, although two headings and a divider stand before it as
    // well.
    std::size_t position = 0;
    for (std::size_t i = 0; i < data.sections.size(); ++i) {
        const auto& sec = data.sections[i];
        // No divider before the first section. The line of 1 with margins of 5 above and below
        // makes up the 11 that LIST_HEIGHTS gives a divider.
        if (i > 0)
            rows.push_back(ui::into_element(
                ui::div().h(1).flex_none().mx(sz(12)).my(sz(5)).bg(col(t.stroke.default_))));
        rows.push_back(ui::into_element(heading(look, sec)));
        for (const auto& r : sec.rows) {
            // The callback and the target are captured by copy, so a later click does not reach
            // back into data or actions. The position the row passes is ignored, as the target
            // already says what to show.
            const components::RowActions pointer { actions.hover,
                [choose = actions.choose, target = r.target](
                    std::size_t, ui::Window& w, ui::App& app) { choose(target, w, app); } };
            // A tile list shorter than the rows yields the default tile instead of a read past its
            // end.
            const LeadTile tile = position < data.tiles.size() ? data.tiles[position] : LeadTile {};
            rows.push_back(ui::into_element(
                row_element(look, r, tile, position, position == data.selected, pointer)));
            ++position;
        }
    }
    components::FilterOverlay overlay;
    overlay.backdrop_id = "session_switcher_catcher";
    overlay.panel_id = "session_switcher_panel";
    overlay.list_id = "session_switcher_rows";
    overlay.place = { 0, std::nullopt, std::pair { 12.0F, 40.0F }, 0 };
    overlay.width = 440;
    overlay.fill = col(hex(t.dark ? "#0f151c" : "#ffffff"));
    overlay.filter = { data.input, 42, 14, 14, 13.5F, "icons/search.svg",
        { 18, 5, 4, 10.5F, col(t.foreground.placeholder) } };
    overlay.list_top = LIST_HEIGHTS.top;
    overlay.list_bottom = 6;
    overlay.list_max_height = 420;
    overlay.scroll = data.scroll;
    overlay.empty
        = { "Nothing matches \u201C" + tarvo_base::text::printable(data.filter) + "\u201D", 0, 22,
              col(t.foreground.secondary) };
    return components::filter_overlay(
        look, overlay, std::move(rows), std::nullopt, actions.dismiss);
}

} // namespace tarvo_ui::view::session_switcher
