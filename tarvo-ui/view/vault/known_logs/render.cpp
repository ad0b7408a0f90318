/*
 * Turns the data and actions of the two pages into element trees, with no vault access of its own.
 * Both pages share one build: a toolbar, a title block, a table header and a list of rows, where
 * only the list gives way when the window is short. The header cells and the row cells are laid
 * out separately, so their widths, gaps and margins have to be kept equal by hand. A row hands its
 * position back to the page's action, which makes the order of the rows in the data the link
 * between a click and its record. Host rows are built on demand by the list, while log rows are
 * all built in the render call.
 */
#include "tarvo-ui/view/vault/known_logs/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "ui/uniform_list.hpp"

#include <memory>

namespace tarvo_ui::view::vault::known_logs {

namespace {

    using components::col;
    namespace kl = tarvo_state::known_logs;

    using components::stop_press;

    // Keeps its own height (flex_none), so a short window takes space from the list below and not
    // from the title.
    ui::Div header_block(const Look& look, std::string_view label, std::string caption)
    {
        const auto& sz = look.sz;
        return ui::div()
            .flex()
            .flex_col()
            .flex_none()
            .gap(sz(4))
            .pt(sz(16))
            .px(sz(18))
            .pb(sz(10))
            .child(components::field_label(look, label))
            .child(components::caption(look, caption));
    }

    // Pass the same width as the matching cell in the rows, in units before zoom. No width means
    // the column takes what the others leave, and there should be one such column per table, as in
    // the rows.
    ui::Div cell_label(const Look& look, std::string_view text, std::optional<float> width)
    {
        // One line, cut with an ellipsis when the zoom leaves its column too narrow: never a
        // stack of single letters.
        auto label = components::field_label(look, text).text_size(look.sz(10)).truncate();
        // The flexible cell needs min_w(0): without it the text's own width would be the lower
        // limit, and the label would push the fixed columns aside rather than be cut.
        return width ? std::move(label).w(look.sz(*width)).flex_none()
                     : std::move(label).flex_1().min_w(0);
    }

    /// The round button at the end of a row; `active` fills it with the accent's background.
    ui::Div row_button(const Look& look, ui::ElementId id, bool active, std::string_view icon,
        const widget_kit::theme::Color& icon_color, components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
        // The hover colour is copied into its callback, which runs after this function has
        // returned. The size of 26 is repeated by the blank last cell of both table headers, so
        // change them together.
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .size(sz(26))
            .flex_none()
            .flex()
            .items_center()
            .justify_center()
            .rounded(sz(6))
            .cursor_pointer()
            .when(
                active, [&](ui::Div d) { return std::move(d).bg(col(t.accent.subtle_background)); })
            .hover([h = col(t.interaction.selected_background)](ui::Style& st) { st.bg(h); })
            .focus(components::focus_ring(t))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(on_click))
            .child(components::icon(look, icon, icon_color, 13));
    }

    // The fixed cells are 140, 220, 80 and 26 wide, as in the header built by render_logs; the
    // origin cell takes the rest. The index serves both as the number handed to the action and as
    // part of the element ids, so a row's identity is its place in the list, not its log id.
    ui::Div log_row(const Look& look, const kl::LogRow& r, std::size_t i,
        const std::string& initial, const RowAction& toggle_saved)
    {
        const auto& [t, sz] = look;
        // Rows without a tile of their own get a plain prompt tile of the same size, so the names
        // beside the tiles stay in line.
        auto tile = r.tile ? components::os_tile(look, *r.tile, 26)
                           : components::tile(look, ">_", "#6cb6e8", "#132433", "#1d2731", 26);
        return table_row(look, ui::ElementId("session_log_row", static_cast<std::int64_t>(i)))
            .child(ui::div()
                       .w(sz(140))
                       .flex_none()
                       .flex()
                       .flex_col()
                       .gap(sz(2))
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child(r.date))
                       .child(components::caption(look, r.time_range)
                                  .font_family(components::MONO_FAMILY)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .child(ui::div()
                                  .size(sz(22))
                                  .flex_none()
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .rounded_full()
                                  .bg(col(t.accent.subtle_background))
                                  .text_size(sz(10))
                                  .font_weight(600)
                                  .text_color(col(t.accent.foreground))
                                  .child(initial))
                       .child(ui::div()
                                  .min_w(0)
                                  .truncate()
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child(tarvo_base::text::printable(r.origin))))
            .child(ui::div()
                       .w(sz(220))
                       .flex_none()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(9))
                       .child(std::move(tile))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .flex()
                                  .flex_col()
                                  .child(ui::div()
                                             .truncate()
                                             .text_size(sz(13))
                                             .text_color(col(t.foreground.primary))
                                             .child(tarvo_base::text::printable(r.name)))
                                  .child(components::caption(
                                      look, tarvo_base::text::printable(r.detail))
                                             .truncate())))
            .child(mono_text(look, r.duration).w(sz(80)).flex_none())
            .child(row_button(look, ui::ElementId("save_session_log", static_cast<std::int64_t>(i)),
                r.saved, "icons/bookmark.svg",
                r.saved ? t.accent.foreground : t.foreground.secondary,
                components::click(toggle_saved, i)));
    }

    // The fixed cells are 220, 96, 110 and 26 wide, matching the header in render_known_hosts, and
    // the fingerprint takes the rest. Label and fingerprint are cut to one line, so a long value
    // does not make the row taller.
    ui::Div known_host_row(
        const Look& look, const kl::KnownHostRow& k, std::size_t i, const RowAction& forget)
    {
        const auto& [t, sz] = look;
        // The badge brings its own colours as hex values, so they do not follow the window's theme
        // as the rest of the row does.
        const auto& badge = k.badge;
        return table_row(look, ui::ElementId("known_host_row", static_cast<std::int64_t>(i)))
            .child(ui::div()
                       .w(sz(220))
                       .flex_none()
                       .truncate()
                       .text_size(sz(13))
                       .text_color(col(t.foreground.primary))
                       .child(tarvo_base::text::printable(k.label)))
            .child(ui::div().w(sz(96)).flex_none().flex().child(
                ui::div()
                    .flex()
                    .items_center()
                    .justify_center()
                    .h(sz(18))
                    .px(sz(7))
                    .rounded(sz(5))
                    .font_family(components::MONO_FAMILY)
                    .text_size(sz(10.5F))
                    .font_weight(600)
                    .bg(col(theme::hex(badge.background)))
                    .text_color(col(theme::hex(badge.text_color)))
                    .child(badge.label)))
            .child(mono_text(look, k.fingerprint).flex_1().min_w(0).truncate())
            .child(components::caption(look, k.first_seen).w(sz(110)).flex_none())
            .child(row_button(look,
                ui::ElementId("forget_known_host", static_cast<std::int64_t>(i)), false,
                "icons/close.svg", t.foreground.secondary, components::click(forget, i)));
    }

} // namespace

// The element returned keeps pointers to the theme and to the known hosts, used when the list
// builds its rows after this function has returned. Both must therefore outlive the element.
ui::AnyElement render_known_hosts(
    const Look& look, const KnownHostsData& data, const KnownHostsActions& actions)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);

    // Whether there is a progress line is the sole sign of a running import; the id, the label and
    // the action of the button below all follow from it and so cannot disagree.
    const bool importing = data.progress.has_value();
    // Import and cancel get different ids as well as different actions, so to the UI they are two
    // elements and not one whose meaning changes.
    auto import
        = ui::div()
              .id(importing ? "cancel_known_hosts_import" : "import_known_hosts")
              .tab_stop()
              .flex()
              .flex_row()
              .items_center()
              .justify_center()
              .gap(sz(6))
              .h(sz(30))
              .px(sz(12))
              .rounded(sz(8))
              .cursor_pointer()
              .text_size(sz(12.5F))
              .font_weight(500)
              .bg(col(tints.primary_fill))
              .text_color(col(tints.primary_text))
              .border(1)
              .border_color(col(tints.primary_border))
              .hover([h = col(tints.primary_hover)](ui::Style& st) { st.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(components::click(importing ? actions.cancel_import : actions.import))
              .child(importing ? "Cancel import" : "Import known_hosts");
    // This element is added even when there is no progress to show: as the only flexible child of
    // the toolbar it fills the middle and keeps the search field at the right edge. Its text is
    // cut, so a long progress line cannot push the field away.
    auto progress = ui::div()
                        .id("known_hosts_import_progress")
                        .flex_1()
                        .min_w(0)
                        .truncate()
                        .px(sz(12))
                        .text_size(sz(12.5F))
                        .text_color(col(t.foreground.secondary))
                        .child(data.progress.value_or(""));
    auto search = components::input_frame(look, *data.filter,
        ui::into_element(components::icon(look, "icons/search.svg", t.foreground.placeholder, 13)))
                      .id("known_hosts_search")
                      .w(sz(240))
                      .flex_none();

    // Only the rows in sight are built: an import can leave hundreds of thousands.
    auto shown = std::make_shared<std::vector<const tarvo_core::model::KnownHost*>>(data.rows);
    // The empty text needs a plain column, as there are no rows for the list to ask for. Both
    // branches use the same id and have to end as the same element type. The list's callback runs
    // later, so it owns its captures: the shared row pointers, the zoom, the zone and a copy of
    // the forget action.
    ui::AnyElement rows = data.rows.empty()
        ? ui::into_element(components::scroll_column("known_hosts_rows")
                               .flex()
                               .flex_col()
                               .child(empty_state(look, data.empty_text)))
        : ui::into_element(ui::uniform_list(ui::ElementId("known_hosts_rows"), shown->size(),
            [shown, theme = &t, zoom = sz, zone = data.zone, forget = actions.forget](
                std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                std::vector<ui::AnyElement> out;
                // The look is put together again from the captured theme and zoom, because the one
                // passed to the render call may no longer exist.
                const Look row_look { *theme, zoom };
                // The range excludes its end and is clipped to the rows held: asked for 20 to 30
                // with 24 rows, it builds 20 to 23. The index counts from the start of the whole
                // list, not of the visible part, so after scrolling the forget action still finds
                // the right host.
                for (std::size_t i = first; i < end && i < shown->size(); ++i)
                    out.push_back(ui::into_element(known_host_row(
                        row_look, kl::known_host_row(*(*shown)[i], zone), i, forget)));
                return out;
            })
                               .flex_1()
                               .min_h(0));

    // The list is the one part allowed to shrink: flex_1 with min_h(0), here and on the list, lets
    // it be shorter than its rows and scroll. The fixed columns take 452, the four gaps 48 and the
    // margins and padding 60, so the fingerprint gets the page width less 560, before zoom. The
    // blank last header cell stands above the row buttons; without it the flexible header column
    // would be wider than the one in the rows.
    return ui::into_element(ui::div()
                                .id("known_hosts_page")
                                .flex_1()
                                .min_h(0)
                                .flex()
                                .flex_col()
                                .child(toolbar(look)
                                           .child(std::move(import))
                                           .child(std::move(progress))
                                           .child(std::move(search)))
                                .child(header_block(look, "KNOWN HOSTS",
                                    "Host keys you have accepted. Torvane warns when one changes."))
                                .child(table_header(look)
                                           .child(cell_label(look, "HOST", 220))
                                           .child(cell_label(look, "KEY", 96))
                                           .child(cell_label(look, "FINGERPRINT", std::nullopt))
                                           .child(cell_label(look, "FIRST SEEN", 110))
                                           .child(ui::div().w(sz(26)).flex_none()))
                                .child(std::move(rows)));
}

// All log rows are built on each call, whether in sight or not, so the cost of a frame grows with
// the number of logs.
ui::AnyElement render_logs(const Look& look, const LogsData& data, const LogsActions& actions)
{
    const auto& [t, sz] = look;
    const auto& rows = data.rows;
    const auto& initial = data.initial;
    bool on = data.saved_only;
    // The button shows the state it is given and does not flip it; the action changes the page
    // state and asks for a redraw, and the next call draws the new look.
    auto toggle
        = ui::div()
              .id("logs_saved_only")
              .tab_stop()
              .flex()
              .flex_row()
              .items_center()
              .gap(sz(6))
              .h(sz(30))
              .px(sz(10))
              .rounded(sz(8))
              .cursor_pointer()
              .text_size(sz(12.5F))
              .font_weight(500)
              .border(1)
              .border_color(col(on ? t.accent.solid : t.stroke.control))
              .text_color(col(on ? t.accent.foreground : t.foreground.primary))
              .when(on, [&](ui::Div d) { return std::move(d).bg(col(t.accent.subtle_background)); })
              .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(components::click(actions.toggle_saved_only))
              .child(components::icon(look, "icons/bookmark.svg",
                  on ? t.accent.foreground : t.foreground.secondary, 13))
              .child("Saved only");

    auto list = components::scroll_column("session_log_rows").flex().flex_col();
    // The result of child is not used, since the call adds to the list in place. The index passed
    // on is the position in the data, which is how toggle_saved finds the log.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        list.child(log_row(look, rows[i], i, initial, actions.toggle_saved));
    }
    // The text comes with the data, so an empty list under the saved-only filter can be worded
    // differently from having no logs at all.
    if (rows.empty())
        list.child(empty_state(look, data.empty_text));
    // The same frame as the known hosts page. Here the fixed columns take 466, the gaps 48 and the
    // margins and padding 60, so the origin column gets the page width less 574, before zoom.
    return ui::into_element(
        ui::div()
            .id("session_logs_page")
            .flex_1()
            .min_h(0)
            .flex()
            .flex_col()
            .child(toolbar(look).child(std::move(toggle)))
            .child(header_block(look, "SESSION LOGS",
                "Every session on this computer, newest first. Bookmark the ones worth "
                "keeping."))
            .child(table_header(look)
                       .child(cell_label(look, "DATE", 140))
                       .child(cell_label(look, "SIGNED IN FROM", std::nullopt))
                       .child(cell_label(look, "HOST", 220))
                       .child(cell_label(look, "DURATION", 80))
                       .child(ui::div().w(sz(26)).flex_none()))
            .child(std::move(list)));
}

// The height of 44 is fixed and the children are centred in it, so a button 30 high has about 7
// above and below. A taller control needs a larger value here.
ui::Div toolbar(const Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(10))
        .h(sz(44))
        .px(sz(14))
        .border_b(1)
        .border_color(col(t.stroke.default_));
}

// The gap of 12, the margin of 18 and the padding of 12 must equal those of table_row; a change to
// one of them alone would shift the labels away from their columns.
ui::Div table_header(const Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(12))
        .h(sz(28))
        .mx(sz(18))
        .px(sz(12))
        .border_b(1)
        .border_color(col(t.stroke.default_));
}

// The height is a minimum, so a row whose content needs more than 46 grows. Flex_none stops a
// column holding many rows from squeezing them to fit in place of scrolling. The id comes from the
// caller and should differ between the rows of a list.
ui::Div table_row(const Look& look, ui::ElementId id)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(12))
        .min_h(sz(46))
        .mx(sz(18))
        .px(sz(12))
        .border_b(1)
        .border_color(col(t.stroke.default_))
        .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
}

// Sets the font and colour but no width, which the caller adds to suit its column: a fixed 80 for
// the duration, the remaining space for the fingerprint.
ui::Div mono_text(const Look& look, std::string text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .font_family(components::MONO_FAMILY)
        .text_size(sz(12))
        .text_color(col(t.foreground.primary))
        .child(std::move(text));
}

// The text is copied into the element, so the view passed in need not outlive this call.
ui::Div empty_state(const Look& look, std::string_view text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .justify_center()
        .py(sz(40))
        .text_size(sz(13))
        .text_color(col(t.foreground.placeholder))
        .child(std::string(text));
}

} // namespace tarvo_ui::view::vault::known_logs
