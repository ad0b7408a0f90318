// The object-storage pane's drawing: header (source card, filter, read-only badge, close), the
// path bar (up, location or path field, summary, refresh), the column heads, the notice, error
// and cut lines, and the rows with their drags; the context menu; the drop targets for desktop
// files and left-pane rows.

#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/sftp/sftp.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "tarvo-ui/view/vault/sftp/s3.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::sftp {

using components::col;
using components::Look;
namespace s3s = tarvo_state::s3;

namespace {

    // A head with a width is fixed at that size and does not shrink. Without one it takes the
    // leftover room, and its zero minimum width lets it shrink below its text. `right` pushes the
    // label to the far edge, to stand over right-aligned values.
    ui::Div heading(
        const Look& look, std::string_view label, std::optional<float> width, bool right = false)
    {
        const auto& sz = look.sz;
        auto d = ui::div().child(components::field_label(look, label));
        d = width ? std::move(d).w(sz(*width)).flex_none() : std::move(d).flex_1().min_w(0);
        if (right)
            d = std::move(d).flex().justify_end();
        return d;
    }

    // The small card drawn for a row while it is being dragged. It shows just the label, so a drag
    // of one entry and a drag of many look alike apart from the text.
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
        bool selected, S3Drag drag, VaultWindow::Ref ref)
    {
        // The colours depend on `selected` because the selection fill needs its own text tints.
        // Text, secondary text and icon are each chosen once here and then used across the whole
        // row.
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        const auto text = selected ? col(tints.selection_text) : col(theme.foreground.primary);
        const auto muted
            = selected ? col(tints.selection_meta_text) : col(theme.foreground.secondary);
        // Selection wins over the folder accent: a selected folder's icon takes the selection text
        // colour, and the accent appears just on unselected folders.
        const auto icon_colour = selected ? col(tints.selection_text)
            : e.folder                    ? col(theme.accent.foreground)
                                          : col(theme.foreground.secondary);
        // The cell widths 104, 72 and 100 repeat those of the column heads, so changing one means
        // changing the other. The name takes the remaining width and is cut off when too long. An
        // absent size shows a dash, while a present size of 0 is still formatted. The colours are
        // copied into the style closures because those run after this function has returned.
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
                          // The selected row has its own hover colour. With the ordinary row
                          // hover, pointing at a selected row would make it look unselected.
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
        // Handles a press in this order: take focus, open on a double click, otherwise change the
        // selection. Propagation is not stopped, so the pane's root handler may see the same
        // press. That is harmless, as it sets the same active side and focus.
        d = std::move(d).on_mouse_down(ui::MouseButton::Left,
            [ref, index](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                // The callback borrows the event and index by reference, which relies on `ref`
                // running it before this handler returns. State is looked up again through the
                // window, since the pane drawn in this frame may have been closed by the time of
                // the press.
                ref(app, [&](VaultWindow& w) {
                    auto& s = w.views().sftp;
                    if (!s.s3)
                        return;
                    s.active = Side::Right;
                    w.window().focus(s.pane(Side::Right).focus);
                    // The first press of a double click has already gone through the selection
                    // code below with a count of 1. The second one opens the entry and returns, so
                    // it does not alter the selection again.
                    if (ev.click_count >= 2) {
                        s3_open_entry(w, index);
                        return;
                    }
                    // The platform key counts as Ctrl, which gives Command the same role on a Mac
                    // keyboard.
                    const bool ctrl = ev.modifiers.control || ev.modifiers.platform;
                    // A press on a selected row keeps the selection, so that it can be dragged.
                    if (!ctrl && !ev.modifiers.shift && s.s3->s.selection.contains(index)) {
                        // This branch skips `click`, so it must itself dismiss an open menu and
                        // move the cursor. With entries 2, 3 and 4 selected, a plain press on 3
                        // leaves all three selected and puts the cursor on 3, while a press on 7
                        // goes to `click` instead.
                        s.s3->s.menu.reset();
                        s.s3->s.cursor = index;
                    } else {
                        s3s::click(s.s3->s, index, ctrl, ev.modifiers.shift);
                    }
                    w.redraw();
                });
            });
        d = std::move(d).on_mouse_down(ui::MouseButton::Right,
            [ref, index](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                // The body around the rows has its own right-button handler, which opens the menu
                // for no entry. Without this stop it would run after this one and replace the
                // row's menu with that of the empty room.
                app.stop_propagation();
                ref(app, [&](VaultWindow& w) {
                    auto& s = w.views().sftp;
                    if (!s.s3)
                        return;
                    // Menus are closed before `right_click` records the new one. In the reverse
                    // order the menu just requested could be closed again.
                    close_menus(s);
                    s.active = Side::Right;
                    w.window().focus(s.pane(Side::Right).focus);
                    s3s::right_click(s.s3->s, index, { ev.position.x, ev.position.y });
                    w.redraw();
                });
            });
        // The label is copied out first because `drag` is moved in the call below, whose arguments
        // are evaluated in no fixed order. Reading `drag.label` inside that call could find an
        // emptied string.
        auto label = drag.label;
        // The preview closure runs later, when a drag starts. It keeps the theme by address and
        // the zoom and label by copy, then rebuilds a `Look` from them, so the theme must outlive
        // the drawn row.
        return ui::into_element(std::move(d).on_drag<S3Drag>(std::move(drag),
            [look_theme = &theme, zoom = sz, label](
                const S3Drag&, ui::Point, ui::Window&, ui::App&) -> ui::AnyElement {
                return preview(Look { *look_theme, zoom }, label);
            }));
    }

    // The ".." row shares the entry rows' height and padding, which keeps the list's rows uniform.
    // It carries no drag and has no selected state, as it stands for no entry.
    ui::AnyElement parent_row(const Look& look, VaultWindow::Ref ref)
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
                    [ref](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
                        // A single press does nothing here and is left to the pane's root handler,
                        // which takes the focus. Going up needs a double click, like opening an
                        // entry, and is asked for by passing no index to `s3_open_entry`.
                        if (ev.click_count < 2)
                            return;
                        ref(app, [](VaultWindow& w) { s3_open_entry(w, std::nullopt); });
                    }));
    }

    // One message line above the rows, used for the notice, the error and the cut text. It keeps
    // its height when the pane is short. Without `bg` the text stands directly on the pane's
    // background, as the error does.
    ui::Div line(const Look& look, std::string text, ui::Hsla fg, std::optional<ui::Hsla> bg)
    {
        const auto& sz = look.sz;
        auto d = ui::div()
                     .flex_none()
                     .mx(sz(10))
                     .mt(sz(6))
                     .px(sz(10))
                     .py(sz(7))
                     .rounded(sz(7))
                     .text_size(sz(12))
                     .text_color(fg)
                     .child(std::move(text));
        if (bg)
            d = std::move(d).bg(*bg);
        return d;
    }

} // namespace

// Builds the pane from the state as it is in this frame. Handlers keep a weak window reference and
// not `s` or `pane`, because they run later, when the pane may be closed or replaced. Those that
// need its state fetch it again and test `s3` first.
ui::AnyElement render_s3_pane(VaultWindow& w, SftpState& s)
{
    if (!s.s3)
        return ui::into_element(ui::div());
    const auto look = w.look();
    const auto& [theme, sz] = look;
    auto ref = w.weak();
    auto& pane = s.s3->s;
    auto& right = s.pane(Side::Right);
    // The record can be missing while the pane is still open, so each use below has a fallback:
    // the title "S3", the S3 engine's tile and an empty location.
    const auto* database = s3_database(w);
    // A missing record counts as not writable. The badge and the drop highlight below both follow
    // from this one flag.
    const bool writable = database && !database->read_only;

    // Header.
    const std::string title = database ? database->name : "S3";
    const auto engine = database ? database->engine : tarvo_core::model::DbEngine::S3;
    // The source card doubles as the button that opens the connection picker for the right side.
    // The tile's corner radius is 0.26 of its size, so at 24 it is 6.24 before zoom; a new tile
    // size has to be changed in both places.
    auto source = on_click_do(
        ui::div()
            .id(ui::ElementId("s3_source"))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(9))
            .h(sz(32))
            .px(sz(6))
            .min_w(0)
            .rounded(sz(8))
            .cursor_pointer()
            .hover([h = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(h); })
            .child(components::engine_tile(look, engine, 24).rounded(look.sz(0.26F * 24)))
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .min_w(0)
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .font_weight(600)
                                  .text_color(col(theme.foreground.emphasis))
                                  .truncate()
                                  .child(title))
                       .child(ui::div()
                                  .text_size(sz(11.5F))
                                  .text_color(col(theme.foreground.secondary))
                                  .truncate()
                                  .child(s3s::provider_line(database))))
            .child(components::icon(
                look, "icons/chevron_down.svg", col(theme.foreground.secondary), 11)),
        ref, [](VaultWindow& later) { open_picker(later, Side::Right); });
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(9))
                      .h(sz(44))
                      .flex_none()
                      .pl(sz(8))
                      .pr(sz(10))
                      .bg(col(theme.surface.canvas))
                      .border_b(1)
                      .border_color(col(theme.stroke.default_))
                      .child(std::move(source))
                      .child(ui::div().flex_1());
    // The filter field is the right pane's own input, so it can be drawn only once those inputs
    // exist. If the flag is set before then, the Filter button is drawn instead and no null input
    // is touched.
    if (pane.filter_open && right.inputs) {
        header = std::move(header)
                     .child(ui::div().w(sz(190)).flex_none().child(
                         components::input_frame(look, right.inputs->filter,
                             ui::into_element(components::icon(
                                 look, "icons/search.svg", col(theme.foreground.secondary), 13)))))
                     .child(tool(look, ui::ElementId("s3_filter_close"), "icons/close.svg", true,
                         ref, [](VaultWindow& later) { s3_set_filter_open(later, false); }));
    } else {
        header = std::move(header).child(on_click_do(
            ui::div()
                .id(ui::ElementId("s3_filter", 0))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(6))
                .h(sz(30))
                .px(sz(10))
                .flex_none()
                .rounded(sz(8))
                .cursor_pointer()
                .hover([h = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                .on_mouse_down(ui::MouseButton::Left, stop)
                .child(
                    components::icon(look, "icons/search.svg", col(theme.foreground.secondary), 13))
                .child(ui::div()
                           .text_size(sz(12.5F))
                           .font_weight(500)
                           .text_color(col(theme.foreground.primary))
                           .child("Filter")),
            ref, [](VaultWindow& later) { s3_set_filter_open(later, true); }));
    }
    // The badge also appears when the record is gone, because `writable` is false in that case
    // too.
    if (!writable) {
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
    // Added last so that close stays at the far right, after whichever of the filter field, Filter
    // button and badge were put in before it.
    header = std::move(header).child(tool(look, ui::ElementId("s3_close"), "icons/close.svg", true,
        ref, [](VaultWindow& later) { s3_close(later); }));

    // Path bar.
    auto path_box = ui::div()
                        .id(ui::ElementId("s3_path"))
                        .flex_1()
                        .min_w(sz(100))
                        .h(sz(28))
                        .px(sz(9))
                        .rounded(sz(7))
                        .border(1)
                        .overflow_hidden()
                        .flex()
                        .flex_row()
                        .items_center();
    // The box has two forms sharing one frame: the live input with an accent border while editing,
    // and otherwise the location as text. As with the filter, the input form also requires the
    // right pane's inputs to exist.
    if (pane.editing_path && right.inputs) {
        path_box = std::move(path_box)
                       .border_color(col(theme.accent.solid))
                       .child(ui::div().flex_1().min_w(0).text_size(sz(12.5F)).child(
                           right.inputs->path));
    } else {
        // The text form is itself the way into editing: a click calls `s3_edit_path`, and the
        // I-beam cursor hints at that. The location passes through `printable` before display,
        // since object keys may hold characters that do not draw well.
        path_box = on_click_do(std::move(path_box)
                                   .border_color(col(theme.stroke.control))
                                   .cursor(ui::CursorStyle::IBeam)
                                   .child(ui::div()
                                              .font_family(components::MONO_FAMILY)
                                              .text_size(sz(12))
                                              .whitespace_nowrap()
                                              .text_color(col(theme.foreground.primary))
                                              .child(database ? tarvo_base::text::printable(
                                                         s3s::location(*database, pane.path))
                                                              : std::string())),
            ref, [](VaultWindow& later) { s3_edit_path(later); });
    }
    // The up button makes the same request as a double click on "..", but a single click is
    // enough. It is drawn at the root as well, where the ".." row is not.
    auto bar = ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(6))
                   .h(sz(40))
                   .flex_none()
                   .px(sz(8))
                   .border_b(1)
                   .border_color(col(theme.stroke.default_))
                   .child(tool(look, ui::ElementId("s3_up"), "icons/chevron_up.svg", true, ref,
                       [](VaultWindow& later) { s3_open_entry(later, std::nullopt); }))
                   .child(std::move(path_box))
                   .child(ui::div()
                              .flex_none()
                              .px(sz(6))
                              .text_size(sz(11.5F))
                              .text_color(col(theme.foreground.secondary))
                              .child(s3s::summary(pane)))
                   .child(tool(look, ui::ElementId("s3_refresh"), "icons/refresh.svg", true, ref,
                       [](VaultWindow& later) {
                           // The path is read when the button is clicked, not captured when it is
                           // drawn, so a refresh lists the folder the pane is in at that moment.
                           if (auto& st = later.views().sftp; st.s3)
                               s3_list(later, st.s3->s.path);
                           later.redraw();
                       }));

    // The heads line up with the rows by matching numbers. The padding of 16 equals the list's 6
    // plus a row's 10, the empty box of 14 stands over the icon, and the gap of 10 is the row's
    // gap.
    auto heads = ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(10))
                     .h(sz(28))
                     .flex_none()
                     .px(sz(16))
                     .child(ui::div().w(sz(14)).flex_none())
                     .child(heading(look, "NAME", std::nullopt))
                     .child(heading(look, "MODIFIED", 104.0F))
                     .child(heading(look, "SIZE", 72.0F, true))
                     .child(heading(look, "CLASS", 100.0F));

    // The lines above the rows, then the rows: ".." and the entries passing the filter.
    auto body = ui::div().flex().flex_col().flex_1().min_h(0);
    // Notice, error and cut line are independent, so several can show at once, stacked in this
    // order. They sit outside the scrolled list and stay in view while the rows move.
    if (pane.notice)
        body = std::move(body).child(line(look, *pane.notice, col(theme.status.warning.foreground),
            col(theme.status.warning.background)));
    if (pane.error)
        body = std::move(body).child(
            line(look, *pane.error, col(theme.status.danger.foreground), std::nullopt));
    // The text quotes the number of entries held, not the number passing the filter. It waits
    // until no listing is under way, so that it does not describe one about to be replaced.
    if (pane.cut && !pane.loading)
        body = std::move(body).child(line(look, s3s::cut_text(pane.entries.size()),
            col(theme.foreground.secondary), col(theme.surface.panel)));
    // `shown` holds indexes into `pane.entries`, not entries. Selection, cursor and clicks use
    // those same indexes, so filtering changes which rows are drawn without renumbering anything.
    const auto shown = std::make_shared<const std::vector<std::size_t>>(s3s::visible(pane));
    const bool parent = !pane.path.empty();
    // The ".." row takes one list position whenever the path is not empty. With two entries
    // passing the filter inside a folder the count is 3, and at the root it is 2.
    const std::size_t count = shown->size() + (parent ? 1 : 0);
    if (count > 0) {
        // Each frame builds only the rows in view; a selected row's drag carries the selection.
        auto entries = std::make_shared<const std::vector<tarvo_db::S3Entry>>(pane.entries);
        // The list calls the row builder after this function has returned, so it is given copies.
        // Because `shown`, `entries` and `selection` come from the same frame, the indexes stay
        // valid even if a new listing replaces the pane's entries meanwhile.
        auto selection = std::make_shared<const std::set<std::size_t>>(pane.selection);
        // Gathered once for the frame instead of once per row. With fewer than two selected it
        // stays empty, because the builder then makes a one-item drag from the row itself.
        auto selected_items = std::make_shared<const std::vector<S3Item>>(
            selection->size() >= 2 ? s3s::selected_items(pane) : std::vector<S3Item> {});
        const std::string path = pane.path;
        body = std::move(body).child(ui::uniform_list(ui::ElementId("s3_rows"), count,
            [shown, entries, selection, selected_items, parent, path, ref, theme_ptr = &theme,
                zoom = sz](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                std::vector<ui::AnyElement> out;
                Look l { *theme_ptr, zoom };
                for (std::size_t i = first; i < end; ++i) {
                    if (parent && i == 0) {
                        out.push_back(parent_row(l, ref));
                        continue;
                    }
                    // Turns a list position into a place in `shown`. If `shown` is {2, 5} below a
                    // ".." row, position 1 gives place 0 and entry 2, and position 2 gives place 1
                    // and entry 5.
                    const auto at = i - (parent ? 1 : 0);
                    // Stops the loop should the list ask for a range longer than the count it was
                    // given, which would otherwise read past the end of `shown`.
                    if (at >= shown->size())
                        break;
                    const auto index = (*shown)[at];
                    const auto& e = (*entries)[index];
                    const bool selected = selection->contains(index);
                    S3Drag drag;
                    // Dragging a row of a multiple selection carries all of it, including selected
                    // entries that are scrolled out of view. A row outside the selection carries
                    // just itself and leaves the others behind.
                    if (selected && selection->size() >= 2) {
                        drag.items = *selected_items;
                        drag.label = fmt::format("{} items", selection->size());
                    } else {
                        // Trailing slashes are removed from the item's name but kept in its key.
                        // With path "a/" and entry "b/", the key is "a/b/" and the name is "b".
                        // The key must stay exact, as "a/b" and "a/b/" are different objects in
                        // S3.
                        std::string name = e.name;
                        while (name.ends_with('/'))
                            name.pop_back();
                        drag.items = { S3Item { e.size, path + e.name, name, e.folder } };
                        drag.label = e.name;
                    }
                    out.push_back(entry_row(l, e, index, selected, std::move(drag), ref));
                }
                return out;
            })
                                         .track_scroll(s.s3->scroll)
                                         .flex_1()
                                         .min_h(0)
                                         .px(sz(6))
                                         .py(sz(4)));
    } else {
        // The order of the tests matters: loading hides the other texts, and an error leaves this
        // blank because its own line is already above. The last two tell an empty listing from one
        // whose entries are all filtered out. Inside a folder the ".." row keeps the count above
        // zero, so this branch serves the root.
        const char* text = pane.loading ? "Loading…"
            : pane.error                ? ""
            : pane.entries.empty()      ? "Nothing here yet."
                                        : "No entry matches.";
        body = std::move(body).child(ui::div()
                                         .flex_1()
                                         .flex()
                                         .items_center()
                                         .justify_center()
                                         .p(sz(20))
                                         .text_size(sz(12.5F))
                                         .text_color(col(theme.foreground.secondary))
                                         .child(text));
    }
    const auto highlight = col(theme.accent.subtle_background);
    // Catches right presses on the room around the rows, and passes no index so that the menu
    // opens for no particular entry. Presses on entry rows do not get here, since the rows stop
    // them.
    body = std::move(body).on_mouse_down(
        ui::MouseButton::Right, [ref](const ui::MouseDownEvent& ev, ui::Window&, ui::App& app) {
            ref(app, [&](VaultWindow& later) {
                auto& st = later.views().sftp;
                if (!st.s3)
                    return;
                close_menus(st);
                st.active = Side::Right;
                later.window().focus(st.pane(Side::Right).focus);
                s3s::right_click(st.s3->s, std::nullopt, { ev.position.x, ev.position.y });
                later.redraw();
            });
        });

    // The root tracks the right side's focus handle, the same one the press handlers focus, so
    // keyboard focus belongs to the side and not to this pane. Its left-button handler covers the
    // header, bars and empty room, which makes a press anywhere in the pane activate it.
    auto root = ui::div()
                    .id(ui::ElementId("s3_pane"))
                    .track_focus(right.focus)
                    .flex()
                    .flex_col()
                    .flex_1()
                    .flex_basis(0)
                    .min_w(0)
                    .min_h(0)
                    .bg(col(theme.surface.canvas))
                    .on_mouse_down(ui::MouseButton::Left,
                        [ref](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                            ref(app, [](VaultWindow& later) {
                                auto& st = later.views().sftp;
                                st.active = Side::Right;
                                later.window().focus(st.pane(Side::Right).focus);
                                later.redraw();
                            });
                        })
                    .on_drop<ui::ExternalPaths>(
                        [ref](const ui::ExternalPaths& dropped, ui::Window&, ui::App& app) {
                            // Paths from the desktop are turned into strings before the window is
                            // entered, and `upload_paths` then makes upload items of them. Both
                            // kinds of drop end in `s3_upload`.
                            std::vector<std::string> paths;
                            for (const auto& p : dropped.paths)
                                paths.push_back(p.string());
                            ref(app, [&](VaultWindow& later) {
                                s3_upload(later, tarvo_db::s3::upload_paths(paths));
                            });
                        })
                    .on_drop<RowDrag>([ref](const RowDrag& drag, ui::Window&, ui::App& app) {
                        ref(app, [&](VaultWindow& later) {
                            s3_upload(later, dragged_items(later, drag));
                        });
                    })
                    .child(std::move(header))
                    .child(std::move(bar))
                    .child(std::move(heads))
                    .child(std::move(body));
    // The highlight promises that a drop is welcome, so it is added just for a writable
    // connection. The drop handlers above are installed in either case.
    if (writable)
        root = std::move(root)
                   .drag_over<ui::ExternalPaths>([highlight](ui::Style& st) { st.bg(highlight); })
                   .drag_over<RowDrag>([highlight](ui::Style& st) { st.bg(highlight); });
    return ui::into_element(std::move(root));
}

// Call this only while the pane is open and its menu is set, because both are dereferenced without
// a test. The menu is built anew each frame, so its rows follow the current selection and record.
ui::AnyElement render_s3_menu(VaultWindow& w, SftpState& s)
{
    const auto look = w.look();
    const auto& sz = look.sz;
    auto ref = w.weak();
    const auto& pane = s.s3->s;
    const auto* database = s3_database(w);
    const bool writable = database && !database->read_only;
    const bool any = !pane.selection.empty();
    auto divider
        = [&]() { return ui::div().h(1).mx(sz(6)).my(sz(4)).bg(col(look.theme.stroke.default_)); };
    // Rows are enabled by what they need: download a selection, upload and new folder a writable
    // record, delete both, refresh neither. On a read-only connection with two entries selected,
    // download and refresh remain available.
    auto surface
        = components::menu_surface(look)
              .flex()
              .flex_col()
              .p(sz(4))
              .min_w(sz(240))
              .child(menu_row(look, ui::ElementId("s3_menu_download"), "Download to this computer",
                  std::nullopt, any, false, ref,
                  [](VaultWindow& later) {
                      // The selection is gathered at the click, from the pane open at that time.
                      // If the pane has been closed since the menu was drawn, nothing happens.
                      if (auto& st = later.views().sftp; st.s3)
                          s3_download(later, s3s::selected_items(st.s3->s));
                  }))
              .child(menu_row(look, ui::ElementId("s3_menu_upload"),
                  "Upload the left pane's selection", std::nullopt, writable, false, ref,
                  [](VaultWindow& later) { s3_upload(later, left_selection_items(later)); }))
              .child(divider())
              .child(menu_row(look, ui::ElementId("s3_menu_delete"), "Delete…",
                  std::string_view("Ctrl+Backspace"), writable && any, true, ref,
                  [](VaultWindow& later) { s3_ask_delete(later); }))
              .child(divider())
              .child(menu_row(look, ui::ElementId("s3_menu_refresh"), "Refresh",
                  std::string_view("Ctrl+R"), true, false, ref,
                  [](VaultWindow& later) {
                      if (auto& st = later.views().sftp; st.s3)
                          s3_list(later, st.s3->s.path);
                  }))
              .child(menu_row(look, ui::ElementId("s3_menu_folder"), "New folder…", std::nullopt,
                  writable, false, ref, [](VaultWindow& later) { s3_ask_new_folder(later); }));
    // The stored point is the position of the right press, as passed to `right_click`, so the menu
    // opens under the pointer.
    const auto [x, y] = *pane.menu;
    // Near a window edge the menu is shifted to fit, with a margin of 8, instead of being cut off.
    // Deferring it takes it out of the pane's normal paint order, so that later content does not
    // cover it.
    return ui::into_element(ui::deferred(ui::anchored()
                                             .position(ui::Point { x, y })
                                             .fit(ui::Fit::SnapToWindowWithMargin)
                                             .snap_margin(8)
                                             .child(std::move(surface)))
                                .priority(2));
}

} // namespace tarvo_ui::view::vault::sftp
