// One file pane of the Files page: the header (place button, root mode, filter), the tool row
// (back, forward, up, breadcrumbs or typed path, count, refresh), the column headings and the
// rows with their presses, menus, drags and drops.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::sftp {

using components::col;

namespace {

    /// The size column holds the longest size whole ("16777216 TB", eleven characters).
    constexpr float SIZE_COLUMN_WIDTH = 92.0F;

    // Element id from a name and the side's number. Both panes are drawn by the same builders, so
    // the number is what tells "sftp_back" of one pane from "sftp_back" of the other.
    ui::ElementId pid(const char* name, Side side)
    {
        return ui::ElementId(std::string(name), static_cast<std::int64_t>(ss::index(side)));
    }

    /// The drawn folder glyph: a tab at the top-left over a body, "#4b9fd5" ("#3a6b8f" dimmed).
    ui::Div folder_glyph(const Look& look, bool dim)
    {
        const auto& sz = look.sz;
        const auto fill = col(tarvo_ui::theme::hex(dim ? "#3a6b8f" : "#4b9fd5"));
        // The box is 15 by 12. The tab covers 0 to 4 from the top and the body 2 to 12, so they
        // overlap by 2 and show no gap; the body also hides the tab's square lower corners.
        return ui::div()
            .relative()
            .w(sz(15))
            .h(sz(12))
            .flex_none()
            .child(ui::div()
                       .absolute()
                       .top(0)
                       .left(0)
                       .w(sz(7))
                       .h(sz(4))
                       .rounded_corners({ sz(1.5F), sz(1.5F), 0, 0 })
                       .bg(fill))
            .child(ui::div().absolute().top(sz(2)).left(0).w(sz(15)).h(sz(10)).rounded(sz(2)).bg(
                fill));
    }

    // Builds one list row. `index` is the row's position in the pane's rows: the element ids, the
    // press, click and menu actions and the drag payload all carry it, so it must match the list
    // `row` was called from. The name, modified, size and perms fields are dereferenced without a
    // test and must be set.
    ui::AnyElement row(const Look& look, const ss::DisplayRow& r, std::size_t index, bool selected,
        Side side, const std::optional<std::string>& drag_label,
        const std::shared_ptr<const PaneActions>& actions)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        // Selection wins over dimming: a row that is both selected and dim takes the selection's
        // text colour. The cells after the name ignore `dim` and follow the selection alone.
        const auto text = selected ? col(tints.selection_text)
            : r.dim                ? col(theme.foreground.placeholder)
                                   : col(theme.foreground.primary);
        const auto muted
            = selected ? col(tints.selection_meta_text) : col(theme.foreground.secondary);
        // Both branches are turned into an AnyElement because the conditional needs one type. The
        // folder glyph keeps its own blue whether or not the row is selected; the arrow and file
        // icons follow the text colour.
        ui::AnyElement glyph = r.kind == ss::RowKind::Folder
            ? ui::into_element(folder_glyph(look, r.dim))
            : ui::into_element(components::icon(look,
                r.kind == ss::RowKind::Parent ? "icons/arrow_left.svg" : "icons/file.svg", text,
                14));
        // The id's number slot holds the row index here, so the side goes into the name instead of
        // through `pid`. The fixed height matters: the rows sit in a uniform list, which expects
        // them all to be equally tall.
        auto d
            = ui::div()
                  .id(ui::ElementId(side == Side::Left ? "sftp_row_left" : "sftp_row_right",
                      static_cast<std::int64_t>(index)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .h(sz(28))
                  .px(sz(8))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .when(selected,
                      [f = col(tints.selection_fill), h = col(tints.selection_hover)](ui::Div x) {
                          return std::move(x).bg(f).hover([h](ui::Style& s) { s.bg(h); });
                      })
                  .when(!selected,
                      [h = col(theme.interaction.row_hover_background)](
                          ui::Div x) { return std::move(x).hover([h](ui::Style& s) { s.bg(h); }); })
                  .child(ui::div().w(sz(16)).flex_none().flex().justify_center().child(
                      std::move(glyph)))
                  .child(ui::div()
                             .flex_1()
                             .min_w(sz(120))
                             .text_size(sz(12.5F))
                             .text_color(text)
                             .truncate()
                             .child(*r.name))
                  .child(cell(look, *r.modified, false, 104, muted))
                  .child(cell(look, *r.size, true, SIZE_COLUMN_WIDTH, muted)
                             .id(ui::ElementId(
                                 side == Side::Left ? "sftp_size_left" : "sftp_size_right",
                                 static_cast<std::int64_t>(index))))
                  .child(cell(look, *r.perms, false, 92, muted));
        // Runs on the press, before it is known whether a drag or a click follows. The handler
        // does not stop the event, so the body's own left-press handler can still focus the pane.
        d = std::move(d).on_mouse_down(ui::MouseButton::Left,
            [actions, index](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                if (actions->press_row)
                    actions->press_row(app, index, press_of(e));
            });
        // The second half of a press: this runs on the release, with the modifiers held then. A
        // plain click therefore calls `press_row` first and `click_row` after it, and the two
        // actions have to share the selection work between them.
        d = std::move(d).on_click(
            [actions, index](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                if (actions->click_row)
                    actions->click_row(app, index, press_of(e));
            });
        d = std::move(d).on_mouse_down(ui::MouseButton::Right,
            [actions, index](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                if (actions->row_menu)
                    actions->row_menu(app, index, e.position);
                // Keeps the press from the body's right-button handler, which would otherwise open
                // the body menu as well. It is stopped even when `row_menu` is empty.
                app.stop_propagation();
            });
        // The parent row is a way up and not an entry to transfer, so it cannot be dragged. It
        // still takes presses, clicks and the menu.
        if (r.kind != ss::RowKind::Parent) {
            // With three rows selected the label reads "3 items"; with none or one it is the row's
            // own name. It is copied out of the row because the preview is built later, once a
            // drag begins.
            const auto label = drag_label.value_or(*r.name);
            // The payload is the side and the grabbed row's index, not the selection. Whoever
            // handles the drop has to work out the other rows, even though the label may already
            // say "3 items".
            d = std::move(d).on_drag<RowDrag>(RowDrag { side, index },
                // The preview keeps its own copy of the theme: it outlives this frame.
                [look_theme = std::make_shared<const components::AppTheme>(theme), zoom = sz,
                    label](const RowDrag&, ui::Point, ui::Window&, ui::App&) -> ui::AnyElement {
                    const auto preview_tints = tarvo_ui::theme::tints(*look_theme);
                    return ui::into_element(
                        ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(zoom(8))
                            .h(zoom(28))
                            .px(zoom(10))
                            .rounded(zoom(8))
                            .bg(col(preview_tints.choice_fill))
                            .border(1)
                            .border_color(col(preview_tints.accent_outline))
                            .shadow(components::large_shadow())
                            .text_size(zoom(12.5F))
                            .text_color(col(look_theme->foreground.emphasis))
                            .child(components::icon(Look { *look_theme, zoom }, "icons/file.svg",
                                col(look_theme->foreground.secondary), 13))
                            .child(label));
                });
        }
        return ui::into_element(std::move(d));
    }

    // Draws the switch from `data.root` and holds no state of its own. A click just runs
    // `toggle_root`; the knob moves once a frame is drawn with the new value.
    ui::Div root_switch(const Look& look, const PaneData& data, const PaneActions& actions)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        const bool on = data.root;
        auto knob = ui::div().w(sz(14)).h(sz(14)).rounded_full().bg(
            on ? col(tints.toggle_knob) : col(theme.foreground.secondary));
        // The 34 by 18 track with a padding of 2 leaves 30 by 14 inside, so the 14 wide knob fits
        // the height exactly and has 16 of travel. Off, it rests at the start; on, `justify_end`
        // pushes it to the far end. A change to one of these sizes needs the others adjusted.
        auto sw = ui::div()
                      .id(pid("sftp_root_mode", data.side))
                      .flex()
                      .flex_row()
                      .items_center()
                      .w(sz(34))
                      .h(sz(18))
                      .p(sz(2))
                      .flex_none()
                      .rounded_full()
                      .cursor_pointer()
                      .bg(on ? col(tints.toggle_fill) : col(theme.stroke.control))
                      .when(on, [](ui::Div x) { return std::move(x).justify_end(); })
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .child(std::move(knob));
        // The click handler is on the switch itself, so the caption beside it does not toggle
        // anything.
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(7))
            .px(sz(4))
            .child(components::caption(look, "Root mode"))
            .child(on_click_do(std::move(sw), actions.toggle_root));
    }

    ui::Div header(const Look& look, const PaneData& data, const PaneActions& actions)
    {
        const auto& [theme, sz] = look;
        const Side side = data.side;
        // Both tiles are 24 wide, so the name beside them starts at the same place for a host and
        // for this computer.
        auto tile = data.host
            ? components::os_tile(look, tarvo_state::terminal_themes::os_tile(data.os_hint), 24)
            : ui::div()
                  .w(sz(24))
                  .h(sz(24))
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(sz(6.5F))
                  .border(1)
                  .border_color(col(theme.stroke.control))
                  .child(components::icon(
                      look, "icons/laptop.svg", col(theme.foreground.secondary), 13));
        auto source = source_button(look, pid("sftp_source", side), std::move(tile),
            ui::div()
                .text_size(sz(13))
                .font_weight(600)
                .text_color(col(theme.foreground.emphasis))
                .truncate()
                .child(data.name),
            actions.open_picker);
        auto out = pane_header(look, 8, std::move(source));
        // Root mode belongs to hosts; the pane of this computer gets no switch.
        if (data.host)
            out = std::move(out).child(root_switch(look, data, actions));
        // The filter box and its close button take the place of the "Filter" tool. The input
        // pointer is tested too because it is dereferenced here: with `filter_open` set but no
        // input, the header falls back to the tool.
        if (data.filter_open && data.filter_input)
            return std::move(out)
                .child(filter_field(look, *data.filter_input))
                .child(tool(look, pid("sftp_filter_close", side), "icons/close.svg", true,
                    actions.close_filter));
        return std::move(out).child(labelled_tool(
            look, pid("sftp_filter", side), "icons/search.svg", "Filter", actions.open_filter));
    }

    // Lays out the path as clickable folders. The first `folded_crumbs` of them are replaced by
    // one ellipsis: with six crumbs and three folded, the line shows the ellipsis and then crumbs
    // 3, 4 and 5, each after a chevron.
    ui::Div crumbs(const Look& look, const PaneData& data, const PaneActions& actions)
    {
        const auto& [theme, sz] = look;
        auto out = ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(2))
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11.5F))
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap();
        const std::size_t folded = data.folded_crumbs;
        if (folded > 0)
            out = std::move(out).child(
                ui::div().px(sz(3)).text_color(col(theme.foreground.secondary)).child("\u2026"));
        // `i` stays the index in the full list, not among the drawn crumbs, so the chevron test,
        // the bold last crumb and the ids do not shift with folding. A fold count at or past the
        // end draws no crumbs.
        for (std::size_t i = folded; i < data.crumbs.size(); ++i) {
            const auto& [label, target] = data.crumbs[i];
            const bool last = i + 1 == data.crumbs.size();
            // No chevron goes before the first crumb, nor between a leading "/" and its child, as
            // the slash already separates them: "/", "home", "me" gets one chevron, before "me".
            // Once the root is folded away, crumb 1 follows the ellipsis and does get one.
            if (i > 0 && !(i == 1 && folded == 0 && data.crumbs[0].first == "/"))
                out = std::move(out).child(components::icon(
                    look, "icons/chevron_right.svg", col(theme.foreground.placeholder), 9));
            // The number slot carries the crumb index, so the right pane is shifted by 1000: crumb
            // 2 is 2 on the left and 1002 on the right. The two ranges stay apart while a path has
            // fewer than 1000 crumbs.
            auto crumb
                = ui::div()
                      .id(ui::ElementId("sftp_crumb",
                          static_cast<std::int64_t>(i) + (data.side == Side::Right ? 1000 : 0)))
                      .flex_none()
                      .px(sz(3))
                      .rounded(sz(4))
                      .cursor_pointer()
                      .text_color(
                          last ? col(theme.foreground.primary) : col(theme.foreground.secondary))
                      .when(last, [](ui::Div x) { return std::move(x).font_weight(600); })
                      .hover([h = col(theme.interaction.hover_background)](
                                 ui::Style& st) { st.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop_press)
                      .child(label);
            // The handler copies the target and the action, since the click comes after this
            // frame's data and actions structs may be gone.
            out = std::move(out).child(
                std::move(crumb).on_click([go = actions.go_to, target = target](
                                              const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (go)
                        go(app, target);
                    // The crumbs lie inside the path box, whose own click starts typing the path.
                    // Without this stop, a click on a crumb would go to the folder and open the
                    // path for editing too.
                    app.stop_propagation();
                }));
        }
        return out;
    }

    ui::Div tools(const Look& look, const PaneData& data, const PaneActions& actions)
    {
        const auto& [theme, sz] = look;
        const Side side = data.side;
        // A minimum width of 0 lets the box shrink in a narrow pane, where the crumbs are cut off
        // rather than the tools pushed out.
        auto box = path_box(look, pid("sftp_path", side), 0);
        // The typed path needs both the flag and an input to draw; otherwise the crumbs stay. In
        // this branch the box gets no click action, as it is already being edited.
        if (data.editing_path && data.path_input) {
            box = std::move(box)
                      .border_color(col(theme.interaction.focus_ring))
                      .child(typed_path(look, *data.path_input));
        } else {
            box = std::move(box)
                      .border_color(col(theme.stroke.control))
                      .cursor(ui::CursorStyle::IBeam)
                      .child(crumbs(look, data, actions));
            // A pane that cannot list has nowhere to take a typed path, so its box gets no click
            // handler.
            if (data.usable)
                box = on_click_do(std::move(box), actions.edit_path);
        }
        // While the connection recovers, the "Reconnecting…" text stands in for the count, in the
        // warning colour.
        auto status = ui::div()
                          .flex_none()
                          .px(sz(6))
                          .text_size(sz(11.5F))
                          .text_color(data.recovering ? col(theme.status.warning.foreground)
                                                      : col(theme.foreground.secondary))
                          .child(data.recovering ? std::string("Reconnecting…") : data.count_label);
        // `usable` is combined with the history flags, so a pane that is down dims Back, Forward
        // and Up even when `can_back` and the others are still set. Refresh depends on `usable`
        // alone.
        return tool_row(look, 4)
            .child(tool(look, pid("sftp_back", side), "icons/arrow_left.svg",
                data.usable && data.can_back, actions.back))
            .child(tool(look, pid("sftp_forward", side), "icons/chevron_right.svg",
                data.usable && data.can_forward, actions.forward))
            .child(tool(look, pid("sftp_up", side), "icons/chevron_up.svg",
                data.usable && data.can_up, actions.up))
            .child(ui::div().w(sz(2)).flex_none())
            .child(std::move(box))
            .child(std::move(status))
            .child(tool(look, pid("sftp_refresh", side), "icons/refresh.svg", data.usable,
                actions.refresh));
    }

    // Picks what fills the body, and the order is the rule: the connecting line hides an error, an
    // error hides rows that are still present, and the rows come last.
    ui::AnyElement area(
        const Look& look, const PaneData& data, const std::shared_ptr<const PaneActions>& actions)
    {
        const auto& [theme, sz] = look;
        if (data.connecting)
            return ui::into_element(
                notice(look, *data.connecting, col(theme.status.warning.foreground)));
        if (data.error)
            return ui::into_element(notice(look, *data.error, col(theme.status.danger.foreground)));
        // Rows that are null and rows that are empty look the same to the user; the text comes
        // from the data, so the caller decides what the emptiness means.
        if (!data.rows || data.rows->empty())
            return ui::into_element(notice(look, data.empty_text, col(theme.foreground.secondary)));
        // The list callback runs after `data` is gone, so it holds the rows and the selection
        // through shared pointers. A missing selection becomes an empty set, which lets the
        // callback dereference it without a test.
        auto rows = data.rows;
        auto selection
            = data.selection ? data.selection : std::make_shared<const std::set<std::size_t>>();
        std::optional<std::string> drag_label;
        // A single selected row keeps its name as the drag label; from two on the count replaces
        // it, as in "2 items".
        if (selection->size() >= 2)
            drag_label = fmt::format("{} items", selection->size());
        // Rows are built on demand for the range the list asks for, not for the whole folder,
        // which keeps long listings cheap to draw. The zoom is copied but the theme is held by
        // address, so the theme must stay alive until the list has painted.
        return ui::into_element(rows_list(look,
            ui::uniform_list(pid("sftp_rows", data.side), rows->size(),
                [rows, selection, side = data.side, drag_label, actions, theme_ptr = &theme,
                    zoom = sz](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                    std::vector<ui::AnyElement> out;
                    Look l { *theme_ptr, zoom };
                    // The end is checked against the rows as well as the range: asked for 40 to 60
                    // with 50 rows, the loop stops after row 49.
                    for (std::size_t i = first; i < end && i < rows->size(); ++i)
                        out.push_back(row(
                            l, (*rows)[i], i, selection->contains(i), side, drag_label, actions));
                    return out;
                }),
            data.scroll));
    }

    /// The line over the rows while a long listing runs: its count and the stop button.
    ui::Div listing_line(const Look& look, const std::string& text, const Side side, Action stop)
    {
        const auto& [theme, sz] = look;
        // `stop` is taken by value and moved into the handler, which therefore owns it and does
        // not depend on the caller's struct.
        auto button = components::button(look,
            side == Side::Left ? "sftp_stop_listing_0" : "sftp_stop_listing_1", "Stop", true,
            [stop = std::move(stop)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (stop)
                    stop(app);
            });
        // `flex_none` holds the line at its full height above the list, while the text's minimum
        // width of 0 lets the text give way before the Stop button does.
        return ui::div()
            .id(pid("sftp_listing", side))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(36))
            .flex_none()
            .px(sz(14))
            .border_b(1)
            .border_color(col(theme.stroke.default_))
            .bg(col(theme.status.warning.background))
            .text_size(sz(12))
            .text_color(col(theme.status.warning.foreground))
            .child(ui::div().flex_1().min_w(0).child(text))
            .child(std::move(button));
    }

    // Stacks the headings, the listing line and the area, and puts the drop and menu handlers on
    // the whole stack. That way a drop or a right press also works over a message or the empty
    // room below the last row.
    ui::Div body(
        const Look& look, const PaneData& data, const std::shared_ptr<const PaneActions>& actions)
    {
        const auto& [theme, sz] = look;
        // These widths and the gap mirror the cells in `row`: 16 for the glyph, at least 120 for
        // the name, then 104, the size column and 92. Change them in both places or the headings
        // drift from their columns. The last column is fed from `perms` in either kind of pane;
        // just its heading differs.
        auto headings = ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(8))
                            .h(sz(26))
                            .flex_none()
                            .px(sz(14))
                            .border_b(1)
                            .border_color(col(theme.stroke.default_))
                            .child(ui::div().w(sz(16)).flex_none())
                            .child(heading(look, "NAME", false, std::nullopt))
                            .child(heading(look, "MODIFIED", false, 104.0F))
                            .child(heading(look, "SIZE", true, SIZE_COLUMN_WIDTH))
                            .child(heading(look, data.host ? "PERMS" : "KIND", false, 92.0F));
        const auto highlight = col(theme.accent.subtle_background);
        // `pane_handlers` returns an rvalue reference to the temporary passed in, which dies at
        // the end of this statement. Plain `auto` moves the result into a Div of its own; `auto&&`
        // could leave a dangling reference.
        auto out = pane_handlers(
            ui::div()
                .id(pid("sftp_body", data.side))
                .flex()
                .flex_col()
                .flex_1()
                .min_h(0)
                .child(std::move(headings))
                .when(data.listing.has_value(),
                    [&](ui::Div d) {
                        return std::move(d).child(listing_line(
                            look, data.listing.value_or(""), data.side, actions->stop_listing));
                    })
                .child(area(look, data, actions))
                .drag_over<ui::ExternalPaths>([highlight](ui::Style& st) { st.bg(highlight); }),
            actions)
                       .on_drop<S3Drag>([actions](const S3Drag& drag, ui::Window&, ui::App& app) {
                           if (actions->drop_s3)
                               actions->drop_s3(app, drag);
                       })
                       .on_drop<RowDrag>([actions, side = data.side](
                                             const RowDrag& drag, ui::Window&, ui::App& app) {
                           // Rows dropped back on the pane they came from are ignored, so a drag
                           // that ends where it began changes nothing.
                           if (drag.side != side && actions->drop_rows)
                               actions->drop_rows(app, drag);
                       })
                       .on_mouse_down(ui::MouseButton::Right,
                           [actions](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                               // Right presses on rows do not arrive here, because `row` stops
                               // them. This menu is for the rest of the body, such as the headings
                               // and the free room.
                               if (actions->body_menu)
                                   actions->body_menu(app, e.position);
                           });
        // The flag decides whether the pane lights up under dragged rows. The drop handler above
        // is attached either way and makes its own checks; the same holds for the object-storage
        // flag below.
        if (data.takes_row_drops)
            out = std::move(out).drag_over<RowDrag>(
                [highlight](ui::Style& st) { st.bg(highlight); });
        if (data.takes_s3_drops)
            out = std::move(out).drag_over<S3Drag>(
                [highlight](ui::Style& st) { st.bg(highlight); });
        return out;
    }

} // namespace

ui::AnyElement render_pane(const Look& look, const PaneData& data, const PaneActions& actions)
{
    const auto& theme = look.theme;
    // The rows are built while the list paints, after this frame's structs are gone.
    auto shared = std::make_shared<const PaneActions>(actions);
    // The header and the tool row get the plain actions, as their builders copy what each handler
    // needs while they run; the body gets the shared copy for its late-built rows. A flex basis
    // and minimum width of 0 size the pane by its share of the room, so a long name or path does
    // not widen it.
    return ui::into_element(ui::div()
                                .id(pid("sftp_pane", data.side))
                                .track_focus(data.focus)
                                .flex()
                                .flex_col()
                                .flex_1()
                                .flex_basis(0)
                                .min_w(0)
                                .min_h(0)
                                .bg(col(theme.surface.canvas))
                                .child(header(look, data, actions))
                                .child(tools(look, data, actions))
                                .child(body(look, data, shared)));
}

} // namespace tarvo_ui::view::vault::sftp
