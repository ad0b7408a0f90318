/*
 * Draws the palette from the data it is given and keeps no state of its own. The groups become one
 * flat list, each heading followed by its rows, which goes with the footer to the shared filter
 * overlay; pointer events leave through the given actions. Row positions run on across the groups
 * and have to match the numbering the controller uses for its selection. The controller also works
 * out scrolling from LIST_HEIGHTS, so the heights drawn here must keep to those constants.
 */
#include "tarvo-ui/view/palette/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view::palette {

namespace {

    namespace pal = tarvo_state::palette;
    using components::col;
    using components::Look;
    using theme::hex;

    // Colours of the palette that are chosen here for a dark or a light theme instead of being
    // read from the theme.
    struct Tints {
        ui::Hsla panel, muted, selected, badge_fill, badge_border;
    };
    Tints tints_of(const theme::AppTheme& t)
    {
        const bool dark = t.dark;
        // Listed in the order of the members. All five have the same type, so two swapped entries
        // would still compile and only show as wrong colours.
        return { col(hex(dark ? "#0f151c" : "#ffffff")), col(hex(dark ? "#6a7480" : "#8a919b")),
            col(hex(dark ? "#141d27" : "#e6effc")), col(hex(dark ? "#0f2a1f" : "#eaf1ee")),
            col(hex(dark ? "#1d4a37" : "#d3e8de")) };
    }

    // Picks the square at the left end of a row by the kind of icon. The colours written out here
    // are the same in dark and light themes, unlike those in Tints.
    ui::Div lead_tile(const Look& look, const pal::PaletteIcon& icon)
    {
        constexpr float SIDE = 28;
        if (const auto* os = std::get_if<pal::PaletteIcon::Os>(&icon.value)) {
            // A view into the icon's own text, which outlives the call; a missing hint is passed
            // on as nullopt for os_tile to settle.
            std::optional<std::string_view> hint;
            if (os->hint)
                hint = *os->hint;
            return components::os_tile(look, tarvo_state::terminal_themes::os_tile(hint), SIDE);
        }
        if (const auto* fw = std::get_if<pal::PaletteIcon::Forward>(&icon.value)) {
            // Has no default: a kind outside these three would drop out of the switch and end at
            // the \">_\" tile below.
            switch (fw->kind) {
            case tarvo_core::model::ForwardKind::Local:
                return components::tile(look, "L", "#6cb6e8", "#132433", "#214a66", SIDE);
            case tarvo_core::model::ForwardKind::Remote:
                return components::tile(look, "R", "#e0b552", "#2a2416", "#4a3d1c", SIDE);
            case tarvo_core::model::ForwardKind::Dynamic:
                return components::tile(look, "D", "#b48ef0", "#221a33", "#3a2d55", SIDE);
            }
        }
        if (std::holds_alternative<pal::PaletteIcon::Settings>(icon.value))
            return components::tile(look, "", "#9fb3c6", "#131b24", "#24303c", SIDE)
                .child(components::icon(look, "icons/settings.svg", hex("#9fb3c6"), 15));
        return components::tile(look, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", SIDE);
    }

    // The dot and the text share the theme's success colour. Lengths pass through sz, but the
    // border stays a plain 1.
    ui::Div badge(const Look& look, const Tints& tints, std::string_view text)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(6))
            .h(sz(20))
            .px(sz(8))
            .rounded(sz(5))
            .bg(tints.badge_fill)
            .border(1)
            .border_color(tints.badge_border)
            .text_size(sz(11))
            .text_color(col(t.status.success.foreground))
            .child(ui::div().size(sz(6)).flex_none().rounded_full().bg(
                col(t.status.success.foreground)))
            .child(std::string(text));
    }

    // `position` is the row's index over all groups, not within its own group.
    ui::Div row_element(const Look& look, const Tints& tints, const pal::PaletteItem& item,
        std::size_t position, bool selected, const components::RowActions& pointer)
    {
        const auto& [t, sz] = look;
        // A flex item does not shrink below the width of its content by default. min_w(0) here and
        // on the column around it lifts that limit, so a long title is cut off instead of pushing
        // the badge and the hint out of the row.
        auto title = ui::div().flex().flex_row().items_center().gap(sz(8)).min_w(0).child(
            ui::div()
                .min_w(0)
                .truncate()
                .text_size(sz(14))
                .line_height(ui::px(sz(18)))
                .text_color(col(t.foreground.primary))
                .child(tarvo_base::text::printable(item.title)));
        // flex_none keeps the accent square at full size when the title beside it is cut short.
        if (item.accent)
            title.child(
                ui::div().size(sz(7)).flex_none().rounded(sz(2)).bg(col(hex(*item.accent))));
        auto text = ui::div()
                        .flex_1()
                        .min_w(0)
                        .flex()
                        .flex_col()
                        .gap(sz(2))
                        .child(std::move(title))
                        .child(ui::div()
                                   .min_w(0)
                                   .truncate()
                                   .font_family("IBM Plex Mono")
                                   .text_size(sz(11.5F))
                                   .line_height(ui::px(sz(15)))
                                   .text_color(tints.muted)
                                   .child(tarvo_base::text::printable(item.subtitle)));
        // flex_none keeps the row at LIST_HEIGHTS.row when the list is longer than its panel; a
        // squeezed row would no longer agree with the controller's scrolling.
        auto row = components::list_row(ui::div()
                                            .flex()
                                            .flex_row()
                                            .items_center()
                                            .flex_none()
                                            .gap(sz(12))
                                            .h(sz(LIST_HEIGHTS.row))
                                            .pl(sz(10))
                                            .pr(sz(12))
                                            .mx(sz(6))
                                            .rounded(sz(8)),
            "palette_row", position, selected, tints.selected, pointer)
                       .child(lead_tile(look, item.icon))
                       .child(std::move(text));
        if (item.badge)
            row.child(badge(look, tints, *item.badge));
        // The hint is laid out on every row and merely made transparent on those not selected, so
        // moving the selection does not shift the badge or change where the title is cut. 74 is a
        // minimum, and a longer hint takes more room.
        row.child(ui::div()
                      .min_w(sz(74))
                      .flex_none()
                      .flex()
                      .flex_row()
                      .justify_end()
                      .text_size(sz(11.5F))
                      .text_color(col(t.foreground.secondary))
                      .opacity(selected ? 1.0F : 0.0F)
                      .child(std::string(item.hint)));
        return row;
    }

    // The number beside the heading counts the rows listed now, so it falls as the filter narrows
    // the group.
    ui::Div heading(const Look& look, const Tints& tints, const pal::PaletteGroup& g)
    {
        const auto& sz = look.sz;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(8))
            .px(sz(20))
            .h(sz(LIST_HEIGHTS.heading))
            .pt(sz(12))
            .pb(sz(6))
            .text_size(sz(12.5F))
            .line_height(ui::px(sz(16)))
            .text_color(tints.muted)
            .child(std::string(g.heading))
            .child(ui::div()
                       .font_family("IBM Plex Mono")
                       .text_size(sz(11))
                       .child(std::to_string(g.items.size())));
    }

    ui::Div footer(const Look& look, const Tints& tints)
    {
        const auto& [t, sz] = look;
        // The empty flex_1 child takes up the spare width and pushes the closing hint to the right
        // edge. The texts name keys handled by observe_filter in the controller, so the two change
        // together.
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(16))
            .h(sz(32))
            .px(sz(18))
            .border_t(1)
            .border_color(col(t.stroke.default_))
            .text_size(sz(11.5F))
            .text_color(tints.muted)
            .child("\u2191 \u2193 to move")
            .child("\u21B5 to connect or start")
            .child("user@host for a one-off connection")
            .child(ui::div().flex_1())
            .child("esc to close");
    }

} // namespace

ui::AnyElement render_palette(
    const components::Look& look, const PaletteData& data, const PaletteActions& actions)
{
    const Tints tints = tints_of(look.theme);
    std::vector<ui::AnyElement> rows;
    // Counts rows but not headings. With groups of 2 and 3 rows, the first row of the second group
    // has position 2, although its element is the fifth in `rows`, after two headings and two
    // rows.
    std::size_t position = 0;
    for (const auto& g : data.groups) {
        rows.push_back(ui::into_element(heading(look, tints, g)));
        for (const auto& item : g.items) {
            // Each row's closure owns a copy of its action and ignores the position it is called
            // with, so a click does what the drawn row offered even if the groups have been
            // rebuilt since.
            const components::RowActions row_pointer { actions.hover,
                [run = actions.run, action = item.action](
                    std::size_t, ui::Window& w, ui::App& app) { run(action, w, app); } };
            rows.push_back(ui::into_element(
                row_element(look, tints, item, position, position == data.selected, row_pointer)));
            ++position;
        }
    }
    // Only chooses the wording for an empty list. It tests the needle and not the raw text, so a
    // filter that leaves no needle counts as not searching.
    const bool searching = !tarvo_base::text::needle(data.filter).empty();
    components::FilterOverlay overlay;
    overlay.backdrop_id = "palette_scrim";
    overlay.panel_id = "palette_panel";
    overlay.list_id = "palette_rows";
    overlay.place = { 44, ui::rgba(0x04070b80), std::nullopt, 10 };
    overlay.width = 680;
    overlay.fill = tints.panel;
    overlay.filter = { data.input, 50, 18, 14, 15, std::nullopt, { 20, 6, 5, 11, tints.muted } };
    // Comes from the constants the controller passes to drawn_row, so both agree on where the
    // list's content begins.
    overlay.list_top = LIST_HEIGHTS.top;
    overlay.list_bottom = 8;
    overlay.list_max_height = 440;
    overlay.scroll = data.scroll;
    overlay.empty = { searching
            ? "Nothing matches \u201C" + tarvo_base::text::printable(data.filter) + "\u201D"
            : std::string("No hosts or port forwards in this vault yet"),
        20, 28, tints.muted };
    return components::filter_overlay(
        look, overlay, std::move(rows), footer(look, tints), actions.dismiss);
}

} // namespace tarvo_ui::view::palette
