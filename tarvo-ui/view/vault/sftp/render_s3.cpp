// The object-storage pane's drawing: header (source card, filter, read-only badge, close), the
// path bar (up, location or path field, summary, refresh), the column heads, the notice, error
// and cut lines, and the rows with their drags; the drop targets for desktop files and
// left-pane rows.

#include "tarvo-base/text.hpp"
#include "tarvo-state/sftp/sftp.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::sftp {

using components::col;
using tarvo_db::s3::S3Item;

namespace {

    // Draws the small label box shown while rows are dragged. entry_row calls it from its drag
    // callback, with a Look rebuilt at that moment.
    ui::AnyElement preview(const Look& look, const std::string& label)
    {
        const auto& [theme, sz] = look;
        return ui::into_element(ui::div()
                                    .px(sz(10))
                                    .py(sz(5))
                                    .rounded(sz(7))
                                    .bg(col(theme.surface.raised))
                                    .border(1)
                                    .border_color(col(theme.stroke.control))
                                    .text_size(sz(12))
                                    .text_color(col(theme.foreground.primary))
                                    .child(label));
    }

    /// One entry row; `drag` is what dragging it carries.
    ui::AnyElement entry_row(const Look& look, const tarvo_db::S3Entry& e, std::size_t index,
        bool selected, S3Drag drag, const std::shared_ptr<const S3PaneActions>& actions)
    {
        // `index` is the entry's place in the full listing, not its row on screen. The element id
        // and the callbacks all use it, so they keep naming the same entry when the filter hides
        // rows above it.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        const auto text = selected ? col(tints.selection_text) : col(theme.foreground.primary);
        const auto muted
            = selected ? col(tints.selection_meta_text) : col(theme.foreground.secondary);
        // Selection wins over the folder colour, because the accent might not stand out on the
        // selection fill. Only an unselected folder gets the accent; an unselected file gets the
        // secondary colour.
        const auto icon_colour = selected ? col(tints.selection_text)
            : e.folder                    ? col(theme.accent.foreground)
                                          : col(theme.foreground.secondary);
        auto d
            = ui::div()
                  .id(ui::ElementId("s3_row", static_cast<std::int64_t>(index)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .h(sz(28))
                  .px(sz(10))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .when(selected,
                      [f = col(tints.selection_fill), h = col(tints.selection_hover)](ui::Div x) {
                          // A selected row has its own hover colour, so it still looks selected
                          // under the pointer. The unselected branch sets a hover colour only and
                          // leaves the background to the pane.
                          return std::move(x).bg(f).hover([h](ui::Style& s) { s.bg(h); });
                      })
                  .when(!selected,
                      [h = col(theme.interaction.row_hover_background)](
                          ui::Div x) { return std::move(x).hover([h](ui::Style& s) { s.bg(h); }); })
                  .child(components::icon(
                      look, e.folder ? "icons/folder.svg" : "icons/file.svg", icon_colour, 14))
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .text_size(sz(12.5F))
                             .text_color(text)
                             .truncate()
                             .child(tarvo_base::text::printable(e.name)))
                  .child(cell(look, e.modified, false, 104, muted))
                  .child(cell(look, e.size ? tarvo_state::sftp::format_size(*e.size) : "—", true,
                      72, muted))
                  .child(cell(look, e.storage_class, false, 100, muted));
        // The press and the completed click are reported separately, each with what press_of reads
        // from its event, so the receiver can treat the start of a drag differently from a plain
        // click. Both callbacks are optional and are tested when the event arrives.
        d = std::move(d).on_mouse_down(ui::MouseButton::Left,
            [actions, index](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                if (actions->press_row)
                    actions->press_row(app, index, press_of(ev));
            });
        d = std::move(d).on_click(
            [actions, index](const ui::ClickEvent& ev, ui::Window&, ui::App& app) {
                if (actions->click_row)
                    actions->click_row(app, index, press_of(ev));
            });
        d = std::move(d).on_mouse_down(ui::MouseButton::Right,
            [actions, index](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                // The pane's frame in render_s3_pane has a right-press handler too. Without this
                // stop, a right press on a row would go on to the frame and ask for the menu a
                // second time, with no entry.
                app.stop_propagation();
                if (actions->menu)
                    actions->menu(app, index, ev.position);
            });
        // The label is copied out first because the next statement moves `drag` away. Reading
        // drag.label inside that same call could find it already emptied, as the order in which
        // arguments are evaluated isn't fixed.
        auto label = drag.label;
        // The preview is built when a drag starts, long after this call has returned. The lambda
        // keeps the theme's address and a copy of the scale to make a new Look, so the theme must
        // still exist by then.
        return ui::into_element(std::move(d).on_drag<S3Drag>(std::move(drag),
            [look_theme = &theme, zoom = sz, label](
                const S3Drag&, ui::Point, ui::Window&, ui::App&) -> ui::AnyElement {
                return preview(Look { *look_theme, zoom }, label);
            }));
    }

    // The ".." row stands for no entry: it has no index, no selection state and no drag. A right
    // press on it isn't handled here, so it reaches the frame and opens the background menu.
    ui::AnyElement parent_row(const Look& look, const std::shared_ptr<const S3PaneActions>& actions)
    {
        const auto& [theme, sz] = look;
        return ui::into_element(
            ui::div()
                .id(ui::ElementId("s3_parent"))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .h(sz(28))
                .px(sz(10))
                .rounded(sz(6))
                .cursor_pointer()
                .hover([h = col(theme.interaction.row_hover_background)](ui::Style& s) { s.bg(h); })
                .child(components::icon(
                    look, "icons/arrow_left.svg", col(theme.foreground.secondary), 13))
                .child(ui::div()
                           .text_size(sz(12.5F))
                           .text_color(col(theme.foreground.primary))
                           .child(".."))
                .on_mouse_down(ui::MouseButton::Left,
                    [actions](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                        // A single press does nothing. The test is "at least 2", so a third quick
                        // press, counted as 3, goes up one more level.
                        if (ev.click_count >= 2 && actions->up)
                            actions->up(app);
                    }));
    }

    // Builds one full-width message strip above the rows. flex_none keeps its height when the pane
    // is low, so the list gives up space instead of the message.
    ui::Div line(
        const Look& look, const char* id, std::string text, ui::Hsla fg, std::optional<ui::Hsla> bg)
    {
        const auto& sz = look.sz;
        auto d = ui::div()
                     .id(id)
                     .flex_none()
                     .mx(sz(10))
                     .mt(sz(6))
                     .px(sz(10))
                     .py(sz(7))
                     .rounded(sz(7))
                     .text_color(fg)
                     .child(components::notice_lines(look, text, 12));
        // Without a colour the strip stays transparent and the pane's own background shows
        // through.
        if (bg)
            d = std::move(d).bg(*bg);
        return d;
    }

} // namespace

namespace {

    ui::Div s3_header(const Look& look, const S3PaneData& data, const S3PaneActions& actions)
    {
        const auto& [theme, sz] = look;
        // The corner radius is a share of the tile's size: 0.26 of 24 gives 6.24 units before
        // scaling. Change both 24s together, or the corners no longer fit the tile.
        auto source = source_button(look, ui::ElementId("s3_source"),
            components::engine_tile(look, data.engine, 24).rounded(look.sz(0.26F * 24)),
            ui::div()
                .flex()
                .flex_col()
                .min_w(0)
                .child(ui::div()
                           .text_size(sz(13))
                           .font_weight(600)
                           .text_color(col(theme.foreground.primary))
                           .truncate()
                           .child(data.title))
                .child(ui::div()
                           .text_size(sz(11.5F))
                           .text_color(col(theme.foreground.secondary))
                           .truncate()
                           .child(data.provider_line)),
            actions.open_picker);
        auto header = pane_header(look, 9, std::move(source)).bg(col(theme.surface.canvas));
        // The field needs both the open flag and an input to draw. If the flag is set but no input
        // exists, the Filter button is shown, so the pointer is never dereferenced when null.
        if (data.filter_open && data.filter_input)
            header = std::move(header)
                         .child(filter_field(look, *data.filter_input))
                         .child(tool(look, ui::ElementId("s3_filter_close"), "icons/close.svg",
                             true, actions.close_filter));
        else
            header = std::move(header).child(labelled_tool(look, ui::ElementId("s3_filter", 0),
                "icons/search.svg", "Filter", actions.open_filter));
        // The badge follows the same flag that decides in render_s3_pane whether a drag tints the
        // pane.
        if (!data.writable) {
            const auto warn = col(theme.status.warning.foreground);
            header = std::move(header).child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(6))
                    .h(sz(22))
                    .px(sz(8))
                    .flex_none()
                    .rounded(sz(6))
                    .border(1)
                    .border_color(col(theme.status.warning.border))
                    .child(components::icon(look, "icons/lock.svg", warn, 11))
                    .child(ui::div().text_size(sz(11)).font_weight(600).text_color(warn).child(
                        "READ-ONLY")));
        }
        // Added last so that the close button stays at the right end, after the filter controls
        // and the badge.
        return std::move(header).child(
            tool(look, ui::ElementId("s3_close"), "icons/close.svg", true, actions.close));
    }

    ui::Div s3_bar(const Look& look, const S3PaneData& data, const S3PaneActions& actions)
    {
        const auto& [theme, sz] = look;
        auto box = path_box(look, ui::ElementId("s3_path"), 100);
        // As with the filter, editing needs the flag and the input; otherwise the location is
        // drawn as text. The accent border marks the box as being edited.
        if (data.editing_path && data.path_input) {
            box = std::move(box)
                      .border_color(col(theme.accent.solid))
                      .child(typed_path(look, *data.path_input));
        } else {
            // The whole box is clickable here, not just its text, and the I-beam cursor hints that
            // it can be edited. The editing branch has no such handler, so clicks inside the field
            // don't start editing again.
            box = on_click_do(std::move(box)
                                  .border_color(col(theme.stroke.control))
                                  .cursor(ui::CursorStyle::IBeam)
                                  .child(ui::div()
                                             .font_family(components::MONO_FAMILY)
                                             .text_size(sz(12))
                                             .whitespace_nowrap()
                                             .text_color(col(theme.foreground.emphasis))
                                             .child(data.location)),
                actions.edit_path);
        }
        // The up button runs the same action as a double press on the ".." row. Unlike that row,
        // it is drawn at the top level too.
        return tool_row(look, 6)
            .child(tool(look, ui::ElementId("s3_up"), "icons/chevron_up.svg", true, actions.up))
            .child(std::move(box))
            .child(ui::div()
                       .flex_none()
                       .px(sz(6))
                       .text_size(sz(11.5F))
                       .text_color(col(theme.foreground.secondary))
                       .child(data.summary))
            .child(tool(
                look, ui::ElementId("s3_refresh"), "icons/refresh.svg", true, actions.refresh));
    }

    ui::AnyElement s3_rows(const Look& look, const S3PaneData& data,
        const std::shared_ptr<const S3PaneActions>& actions)
    {
        const auto& [theme, sz] = look;
        // An empty path means the top level, which has nothing above it and so no ".." row.
        const bool parent = !data.path.empty();
        const auto shown = data.shown;
        // With 5 entries passing the filter, the list has 6 rows inside a folder and 5 at the top
        // level. The callback below must use the same `parent` value, or rows and entries would be
        // off by one.
        const std::size_t count = shown->size() + (parent ? 1 : 0);
        // Each frame builds only the rows in view; a selected row's drag carries the selection.
        return ui::into_element(rows_list(look,
            ui::uniform_list(ui::ElementId("s3_rows"), count,
                [shown, entries = data.entries, selection = data.selection,
                    selected_items = data.selected_items, parent, path = data.path, actions,
                    theme_ptr = &theme,
                    zoom = sz](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                    std::vector<ui::AnyElement> out;
                    Look l { *theme_ptr, zoom };
                    for (std::size_t i = first; i < end; ++i) {
                        if (parent && i == 0) {
                            out.push_back(parent_row(l, actions));
                            continue;
                        }
                        // Turns a row number into a position in `shown`. Inside a folder row 3 is
                        // position 2, as row 0 is ".."; at the top level the two are equal.
                        const auto at = i - (parent ? 1 : 0);
                        // Stops at the end of the filtered entries should the requested range
                        // reach past them.
                        if (at >= shown->size())
                            break;
                        // `shown` holds indices into `entries`. If position 2 holds 7, the row
                        // draws entry 7, and the selection is looked up by 7 as well, not by the
                        // row number.
                        const auto index = (*shown)[at];
                        const auto& e = (*entries)[index];
                        const bool selected = selection->contains(index);
                        S3Drag drag;
                        // Dragging takes the whole selection only if it starts on a selected row
                        // and at least two are selected. A row outside the selection carries just
                        // itself, even while others are selected.
                        if (selected && selection->size() >= 2) {
                            // The items were prepared by the caller, so `selected_items` must be
                            // set whenever two or more entries are selected and has to match
                            // `selection`, whose size gives the label.
                            drag.items = *selected_items;
                            drag.label = fmt::format("{} items", selection->size());
                        } else {
                            std::string name = e.name;
                            // Folder names can end in a slash, which the item's plain name must
                            // not have: "photos/" becomes "photos". The loop also removes repeated
                            // slashes.
                            while (name.ends_with('/'))
                                name.pop_back();
                            // The full key keeps the slash that the name lost: path "logs/" and
                            // entry "photos/" give "logs/photos/". The two are joined without a
                            // separator, so a path that isn't empty must bring its own trailing
                            // slash.
                            drag.items = { S3Item { e.size, path + e.name, name, e.folder } };
                            drag.label = e.name;
                        }
                        out.push_back(entry_row(l, e, index, selected, std::move(drag), actions));
                    }
                    return out;
                }),
            data.scroll));
    }

} // namespace

ui::AnyElement render_s3_pane(
    const Look& look, const S3PaneData& data, const S3PaneActions& actions)
{
    const auto& [theme, sz] = look;
    // Event handlers run after this function has returned, so they can't hold the caller's
    // reference. One shared copy serves the rows, the frame and the drop handler, instead of a
    // copy of all the callbacks for each row.
    auto shared = std::make_shared<const S3PaneActions>(actions);
    // The widths 104, 72 and 100 and the gap of 10 repeat those of the cells in entry_row. Change
    // them in both places, or the heads no longer stand over their columns.
    auto heads = ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(10))
                     .h(sz(28))
                     .flex_none()
                     .px(sz(16))
                     .child(heading(look, "NAME", false, std::nullopt, 0))
                     .child(heading(look, "MODIFIED", false, 104.0F))
                     .child(heading(look, "SIZE", true, 72.0F))
                     .child(heading(look, "CLASS", false, 100.0F));

    // The lines above the rows, then the rows: ".." and the entries passing the filter.
    auto body = ui::div().flex().flex_col().flex_1().min_h(0);
    // Notice, error and cut line are independent, so several can show at once, in this order. None
    // of them replaces the rows, which are still added below an error.
    if (data.notice)
        body = std::move(body).child(ui::div()
                                         .id("s3_notice")
                                         .flex_none()
                                         .mx(sz(4))
                                         .mb(sz(4))
                                         .px(sz(10))
                                         .py(sz(7))
                                         .rounded(sz(7))
                                         .bg(col(theme.status.warning.background))
                                         .text_color(col(theme.status.warning.foreground))
                                         .child(components::notice_lines(look, *data.notice, 12)));
    if (data.error)
        body
            = std::move(body).child(ui::div()
                                        .id("s3_error")
                                        .flex_none()
                                        .p(sz(12))
                                        .text_color(col(theme.status.danger.foreground))
                                        .child(components::notice_lines(look, *data.error, 12.5F)));
    if (data.cut)
        body = std::move(body).child(line(
            look, "s3_cut", *data.cut, col(theme.foreground.secondary), col(theme.surface.panel)));
    body = std::move(body).child(s3_rows(look, data, shared));
    const auto highlight = col(theme.accent.subtle_background);

    // The background menu answers a right press anywhere in the pane that no row took.
    auto frame = ui::div()
                     .id(ui::ElementId("s3_pane"))
                     .track_focus(data.focus)
                     .flex()
                     .flex_col()
                     .flex_1()
                     .flex_basis(0)
                     .min_w(0)
                     .min_h(0)
                     .bg(col(theme.surface.canvas))
                     .on_mouse_down(ui::MouseButton::Right,
                         [shared](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                             // No index means that the menu is for the pane as a whole rather than
                             // for an entry.
                             if (shared->menu)
                                 shared->menu(app, std::nullopt, ev.position);
                         });
    auto root = pane_handlers(std::move(frame), shared)
                    .on_drop<RowDrag>([shared](const RowDrag& drag, ui::Window&, ui::App& app) {
                        if (shared->drop_rows)
                            shared->drop_rows(app, drag);
                    })
                    .child(s3_header(look, data, actions))
                    .child(s3_bar(look, data, actions))
                    .child(std::move(heads))
                    .child(std::move(body));
    // Only the tint depends on `writable`: a read-only pane doesn't light up under dragged files
    // or rows. The handlers above are attached in both cases.
    if (data.writable)
        root = std::move(root)
                   .drag_over<ui::ExternalPaths>([highlight](ui::Style& st) { st.bg(highlight); })
                   .drag_over<RowDrag>([highlight](ui::Style& st) { st.bg(highlight); });
    return ui::into_element(std::move(root));
}

} // namespace tarvo_ui::view::vault::sftp
