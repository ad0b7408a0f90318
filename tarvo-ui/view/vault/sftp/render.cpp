// The Files page's shared building blocks, the transfers panel, the context menus, the dialog
// and the page around the two panes' rooms.

#include "tarvo-ui/view/vault/sftp/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::sftp {

using components::col;

// Returns a reference to the element it was given, not a new one. When the argument is a
// temporary, the result has to be used or moved into a value within the same expression. An empty
// action is allowed: the click then does nothing.
ui::Div&& on_click_do(ui::Div&& d, Action action)
{
    return std::move(d).on_click(
        [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (action)
                action(app);
        });
}

// A square icon button of 28 by 28. The size is the same whether it is enabled or not, so a tool
// that changes state does not shift its neighbours.
ui::Div tool(const Look& look, ui::ElementId id, std::string_view icon, bool enabled, Action action)
{
    const auto& [theme, sz] = look;
    auto d
        = ui::div()
              .w(sz(28))
              .h(sz(28))
              .flex()
              .items_center()
              .justify_center()
              .rounded(sz(7))
              .flex_none()
              .child(components::icon(look, icon,
                  enabled ? col(theme.foreground.secondary) : col(theme.foreground.disabled), 14));
    // A disabled tool gets no id, pointer, hover or click handler; the id and the action passed in
    // are dropped.
    if (!enabled)
        return d;
    // The hover colour is worked out now and captured by value, because the handler runs later,
    // when the theme reference taken from look may no longer hold. The other hover handlers below
    // do the same.
    return on_click_do(
        std::move(d)
            .id(std::move(id))
            .cursor_pointer()
            .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press),
        std::move(action));
}

// One column's text in a list row. The fixed width and flex_none keep columns aligned from row to
// row, and text that is too long is clipped on its one line instead of wrapping.
ui::Div cell(const Look& look, std::string text, bool right, float width, ui::Hsla color)
{
    const auto& [theme, sz] = look;
    auto d = ui::div()
                 .w(sz(width))
                 .flex_none()
                 .font_family(components::MONO_FAMILY)
                 .text_size(sz(11.5F))
                 .text_color(color)
                 .overflow_hidden()
                 .whitespace_nowrap()
                 .child(std::move(text));
    if (right)
        return std::move(d).text_right();
    return d;
}

// Unlike tool, it has no disabled form: a caller that has nothing to offer leaves it out or passes
// an empty action, which keeps the look but does nothing.
ui::Div labelled_tool(const Look& look, ui::ElementId id, std::string_view icon,
    std::string_view label, Action action)
{
    const auto& [theme, sz] = look;
    return on_click_do(
        ui::div()
            .id(std::move(id))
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
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .child(components::icon(look, icon, col(theme.foreground.secondary), 13))
            .child(ui::div()
                       .text_size(sz(12.5F))
                       .font_weight(500)
                       .text_color(col(theme.foreground.primary))
                       .child(std::string(label))),
        std::move(action));
}

// With a width the heading is fixed, to match a cell of the same width, and min_width is ignored.
// Without one it takes the free space and does not go below min_width.
ui::Div heading(const Look& look, std::string_view label, bool right, std::optional<float> width,
    float min_width)
{
    const auto& sz = look.sz;
    auto d = ui::div().child(components::field_label(look, label));
    if (width)
        d = std::move(d).w(sz(*width)).flex_none();
    else
        d = std::move(d).flex_1().min_w(sz(min_width));
    // The label is a child element, so it is pushed to the right by the flex layout rather than by
    // text alignment as in cell.
    if (right)
        d = std::move(d).flex().justify_end();
    return d;
}

// Grows to fill its container and centres the text in it, so it can stand where a list would have
// been.
ui::Div notice(const Look& look, std::string_view text, ui::Hsla color)
{
    const auto& sz = look.sz;
    return ui::div()
        .flex_1()
        .flex()
        .items_center()
        .justify_center()
        .p(sz(20))
        .text_color(color)
        .child(components::notice_lines(look, text, 12.5F));
}

ui::Div filter_field(const Look& look, const ui::Entity<TextInput>& input)
{
    const auto& [theme, sz] = look;
    return ui::div().w(sz(190)).flex_none().child(components::input_frame(look, input,
        ui::into_element(
            components::icon(look, "icons/search.svg", col(theme.foreground.secondary), 13))));
}

// The zero minimum width lets the button shrink in a narrow header. The whole button, with tile,
// name and arrow, is one click target.
ui::Div source_button(const Look& look, ui::ElementId id, ui::Div tile, ui::Div name, Action open)
{
    const auto& [theme, sz] = look;
    return on_click_do(
        ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(9))
            .h(sz(32))
            .px(sz(6))
            .rounded(sz(8))
            .cursor_pointer()
            .min_w(0)
            .hover([h = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(h); })
            .child(std::move(tile))
            .child(std::move(name))
            .child(components::icon(
                look, "icons/chevron_down.svg", col(theme.foreground.secondary), 11)),
        std::move(open));
}

// The empty growing element at the end takes the free space, so whatever the caller adds
// afterwards lands at the right edge. The source stays at the left.
ui::Div pane_header(const Look& look, float gap, ui::Div source)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(gap))
        .h(sz(44))
        .flex_none()
        .pl(sz(8))
        .pr(sz(10))
        .border_b(1)
        .border_color(col(theme.stroke.default_))
        .child(std::move(source))
        .child(ui::div().flex_1());
}

// Comes back empty, for the caller to fill from left to right. It has no spacer of its own, so a
// child has to grow if others are to sit at the right.
ui::Div tool_row(const Look& look, float gap)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(gap))
        .h(sz(40))
        .flex_none()
        .px(sz(8))
        .border_b(1)
        .border_color(col(theme.stroke.default_));
}

// Sets the border's width but not its colour, and no background: those are left to the caller,
// along with the content. Content wider than the box is clipped.
ui::Div path_box(const Look& look, ui::ElementId id, float min_width)
{
    const auto& sz = look.sz;
    return ui::div()
        .id(std::move(id))
        .flex_1()
        .min_w(sz(min_width))
        .h(sz(28))
        .px(sz(9))
        .rounded(sz(7))
        .border(1)
        .overflow_hidden()
        .flex()
        .flex_row()
        .items_center();
}

// The input grows with its box, and its zero minimum width lets it become narrower than the typed
// path.
ui::Div typed_path(const Look& look, const ui::Entity<TextInput>& input)
{
    return ui::div().flex_1().min_w(0).text_size(look.sz(12.5F)).child(input);
}

// The scroll handle is shared and comes from outside, because the list element is built again for
// a new frame while the position has to last. As with on_click_do, the result refers to the list
// passed in.
ui::UniformList&& rows_list(
    const Look& look, ui::UniformList&& list, std::shared_ptr<ui::ScrollHandle> scroll)
{
    const auto& sz = look.sz;
    return std::move(list).track_scroll(std::move(scroll)).flex_1().min_h(0).px(sz(6)).py(sz(4));
}

// The values are given by position: clicks, shift, toggle. Control or the platform key sets
// toggle, so a double click with Control held gives 2, false, true. The click count has another
// type in this event, hence the cast.
RowPress press_of(const ui::MouseDownEvent& e)
{
    return { static_cast<int>(e.click_count), e.modifiers.shift,
        e.modifiers.control || e.modifiers.platform };
}

// Must read the modifiers as the mouse-down form does, since a row's press and its click are
// judged by the same fields.
RowPress press_of(const ui::ClickEvent& e)
{
    return { e.click_count, e.modifiers.shift, e.modifiers.control || e.modifiers.platform };
}

// Keeps the order of the drop and does no filtering; an empty drop gives an empty list.
std::vector<std::string> dropped_paths(const ui::ExternalPaths& dropped)
{
    std::vector<std::string> paths;
    for (const auto& path : dropped.paths)
        paths.push_back(path.string());
    return paths;
}

// ----- the transfers panel -----

ui::AnyElement render_transfers(
    const Look& look, const TransfersData& data, const TransfersActions& actions)
{
    using tarvo_core::sftp::TransferState;
    const auto& [theme, sz] = look;
    auto list = components::scroll_column(ui::ElementId("sftp_transfers"))
                    .flex()
                    .flex_col()
                    .px(sz(8))
                    .pb(sz(6));
    // Counts rows to make the element ids distinct within this frame. It is not the transfer's
    // identity: a row's position changes when rows before it come or go.
    std::int64_t position = 0;
    // The bar's fill is the track's width times the fraction, so 0.5 fills 70 of 140. The fraction
    // is not clamped here and should lie between 0 and 1.
    for (const auto& t : data.rows) {
        const bool running = t.state == TransferState::Running;
        // Running, done, partial and cancelled have their own colours; whatever is left, such as a
        // failure, falls through to the danger colour. A new state would therefore look like a
        // failure until it is named here.
        const auto bar = running                  ? col(theme.accent.solid)
            : t.state == TransferState::Done      ? col(theme.status.success.foreground)
            : t.state == TransferState::Partial   ? col(theme.status.warning.foreground)
            : t.state == TransferState::Cancelled ? col(theme.foreground.placeholder)
                                                  : col(theme.status.danger.foreground);
        // Differs from the bar on purpose of reading: running and cancelled share the quiet
        // secondary colour, and here the fall-through is that one, so a failure has to be named.
        const auto status_color = t.state == TransferState::Done
            ? col(theme.status.success.foreground)
            : t.state == TransferState::Partial ? col(theme.status.warning.foreground)
            : t.state == TransferState::Failed  ? col(theme.status.danger.foreground)
                                                : col(theme.foreground.secondary);
        // An empty box of the cancel button's size holds its place in rows that are not running,
        // so the columns do not move when a transfer ends.
        ui::AnyElement last = ui::into_element(ui::div().w(sz(22)).h(sz(22)).flex_none());
        // The cancel action gets the transfer's own id, captured by value, and not the row's
        // position, so the right transfer is cancelled even if the rows have moved since this
        // frame.
        if (running)
            last = ui::into_element(
                on_click_do(ui::div()
                                .id(ui::ElementId("sftp_cancel", position))
                                .flex()
                                .items_center()
                                .justify_center()
                                .w(sz(22))
                                .h(sz(22))
                                .flex_none()
                                .rounded(sz(6))
                                .cursor_pointer()
                                .hover([h = col(theme.interaction.hover_background)](
                                           ui::Style& st) { st.bg(h); })
                                .child(components::icon(
                                    look, "icons/close.svg", col(theme.foreground.secondary), 12)),
                    [cancel = actions.cancel, id = t.id](ui::App& app) {
                        if (cancel)
                            cancel(app, id);
                    }));
        // A failure's or a note's text can be long (paths, names, the reason): the status cell
        // says the word and the text takes one line of its own under the row, cut to its width,
        // so that it never hides the rows below; the line's tooltip holds the text as a notice
        // does (a server's error can run to megabytes: its start and its length).
        auto row
            = ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .h(sz(28))
                  .flex_none()
                  .px(sz(6))
                  .text_size(sz(12))
                  .child(ui::div()
                             .w(sz(64))
                             .flex_none()
                             .text_color(col(theme.foreground.secondary))
                             .child(t.kind))
                  .child(ui::div()
                             .flex_1()
                             .flex_basis(0)
                             .min_w(sz(80))
                             .truncate()
                             .text_color(col(theme.foreground.primary))
                             .child(t.name))
                  .child(
                      ui::div()
                          .w(sz(140))
                          .h(sz(4))
                          .flex_none()
                          .rounded_full()
                          .bg(col(theme.stroke.control))
                          .child(ui::div().h_full().rounded_full().w(sz(140) * t.fraction).bg(bar)))
                  .child(cell(look, t.amount, true, 130, col(theme.foreground.secondary)))
                  .child(ui::div()
                             .id(ui::ElementId("sftp_transfer_status", position))
                             .w(sz(150))
                             .flex_none()
                             .truncate()
                             .text_color(status_color)
                             .child(t.status))
                  .child(std::move(last));
        if (t.detail) {
            // The shortened text is made once and used for both the line and its tooltip, so the
            // full detail never reaches the layout.
            const std::string shown = components::notice_text(*t.detail);
            // Row and detail are wrapped in one column that does not shrink. The left padding of
            // 80 is the row's padding of 6, the kind column's 64 and the gap of 10, which puts the
            // detail under the transfer's name.
            list = std::move(list).child(
                ui::div()
                    .flex()
                    .flex_col()
                    .flex_none()
                    .child(std::move(row))
                    .child(ui::div()
                               .id(ui::ElementId("sftp_transfer_detail", position))
                               .flex_none()
                               .pl(sz(80))
                               .pr(sz(6))
                               .pb(sz(6))
                               .truncate()
                               .text_size(sz(12))
                               .text_color(status_color)
                               .tooltip(components::tooltip(look, shown))
                               .child(shown)));
        } else
            list = std::move(list).child(std::move(row));
        ++position;
    }
    // The panel grows with its rows up to a height of 150. The heading takes 26 of that, so four
    // plain rows of 28 fit and a fifth has to be scrolled to.
    return ui::into_element(
        ui::div()
            .flex()
            .flex_col()
            .flex_none()
            .max_h(sz(150))
            .border_t(1)
            .border_color(col(theme.stroke.default_))
            .bg(col(theme.surface.panel))
            .child(
                ui::div().flex().flex_row().items_center().h(sz(26)).flex_none().px(sz(14)).child(
                    components::field_label(look, "TRANSFERS")))
            .child(std::move(list)));
}

// ----- context menus -----

namespace {

    // A disabled row looks disabled even when it is also marked as dangerous, since that test
    // comes first in the choice of colour.
    ui::Div menu_row(const Look& look, const MenuRow& row, Action action, Action close)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto d = ui::div()
                     .id(row.id)
                     .flex()
                     .flex_row()
                     .items_center()
                     .justify_between()
                     .gap(sz(10))
                     .h(sz(30))
                     .px(sz(10))
                     .rounded(sz(6))
                     .text_size(sz(12.5F))
                     .text_color(!row.enabled ? col(theme.foreground.placeholder)
                             : row.danger     ? col(tints.danger_menu_text)
                                              : col(theme.foreground.primary))
                     .child(row.label);
        if (row.hint)
            d = std::move(d).child(ui::div()
                                       .font_family(components::MONO_FAMILY)
                                       .text_size(sz(11))
                                       .opacity(0.7F)
                                       .child(*row.hint));
        d = std::move(d).on_mouse_down(ui::MouseButton::Left, stop_press);
        // A disabled row still has a click handler, but an empty one: it runs neither the action
        // nor close.
        if (!row.enabled)
            return std::move(d).on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) {});
        return std::move(d)
            .cursor_pointer()
            .hover([h = col(row.danger ? tints.danger_hover : tints.menu_highlight_fill)](
                       ui::Style& st) { st.bg(h); })
            .on_click([action = std::move(action), close = std::move(close)](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // Closes before acting, so that this close cannot undo something the action opens,
                // such as a dialog. Keep this order.
                if (close)
                    close(app);
                if (action)
                    action(app);
            });
    }

} // namespace

// Rows and actions are matched by index. A divided row gets its line above it, so the flag belongs
// to the row that starts a group.
ui::AnyElement render_menu(const Look& look, const MenuData& data, const MenuActions& actions)
{
    const auto& [theme, sz] = look;
    auto surface
        = components::menu_surface(look).flex().flex_col().p(sz(5)).min_w(sz(data.min_width));
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
        if (data.rows[i].divided)
            surface = std::move(surface).child(
                ui::div().h(1).mx(sz(6)).my(sz(4)).bg(col(theme.stroke.default_)));
        // A row without a matching action gets an empty one: clicking it closes the menu and does
        // nothing more.
        surface = std::move(surface).child(menu_row(look, data.rows[i],
            i < actions.rows.size() ? actions.rows[i] : Action {}, actions.close));
    }
    // Drawn late with priority 2, above the click catcher that render_page adds with priority 1;
    // with the order reversed the catcher would cover the menu. Near an edge the menu is moved to
    // stay 8 inside the window.
    return ui::into_element(ui::deferred(ui::anchored()
                                             .position(data.at)
                                             .fit(ui::Fit::SnapToWindowWithMargin)
                                             .snap_margin(8)
                                             .child(std::move(surface)))
                                .priority(2));
}

// ----- the dialog -----

ui::AnyElement render_dialog(const Look& look, const DialogData& data, const DialogActions& actions)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    // Serves both the Cancel button and a click on the scrim, so it is passed by copy and not
    // moved.
    auto close = [cancel = actions.cancel](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (cancel)
            cancel(app);
    };
    auto submit = [ok = actions.submit](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (ok)
            ok(app);
    };
    // Builds the look alone; the caller adds the click handler. The reference captures are fine
    // for a lambda that is used within this function, while the hover and fill handlers inside it
    // hold their colours by value.
    auto button = [&](const char* id_name, std::string label, bool primary) {
        return ui::div()
            .id(ui::ElementId(id_name))
            .flex()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .border(1)
            .border_color(primary ? col(tints.primary_border) : col(theme.stroke.control))
            .text_color(primary ? col(tints.primary_text) : col(theme.foreground.primary))
            .when(primary, [f = col(tints.primary_fill)](ui::Div x) { return std::move(x).bg(f); })
            .hover(
                [h = primary ? col(tints.primary_hover) : col(theme.interaction.hover_background)](
                    ui::Style& st) { st.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .child(std::move(label));
    };
    // The alpha is replaced after the conversion: 170 of 255 is about 0.67, so a third of the
    // page's brightness still shows through.
    ui::Hsla scrim = col(tarvo_ui::theme::hex("#0D0F12"));
    scrim.a = 170.0F / 255.0F;
    auto column = ui::div()
                      .flex()
                      .flex_col()
                      .gap(sz(10))
                      .p(sz(22))
                      .child(ui::div()
                                 .text_size(sz(15))
                                 .font_weight(600)
                                 .text_color(col(theme.foreground.emphasis))
                                 .child(data.title))
                      .child(components::caption(look, data.message));
    // A dialog without an input is a plain question; the same two buttons serve both forms.
    if (data.input)
        column = std::move(column).child(components::input_frame(look, *data.input));
    return ui::into_element(
        ui::div()
            .id(ui::ElementId("sftp_dialog_scrim"))
            .absolute()
            .inset(0)
            .flex()
            .items_center()
            .justify_center()
            .bg(scrim)
            .on_click(close)
            .child(
                components::dialog_surface(look, 420)
                    .child(std::move(column))
                    .child(
                        ui::div()
                            .flex()
                            .flex_row()
                            .justify_end()
                            .gap(sz(8))
                            .px(sz(22))
                            .pb(sz(18))
                            .child(button("sftp_dialog_cancel", "Cancel", false).on_click(close))
                            .child(
                                button("sftp_dialog_ok", data.ok_label, true).on_click(submit)))));
}

// ----- the page -----

namespace {

    // Data and actions must hold matching kinds for the same room, or std::get throws
    // std::bad_variant_access. The last return takes what the two tests left over, so a new kind
    // of room needs its own test above it.
    ui::AnyElement room(const Look& look, const RoomData& data, const RoomActions& actions)
    {
        if (const auto* pane = std::get_if<PaneData>(&data))
            return render_pane(look, *pane, std::get<PaneActions>(actions));
        if (const auto* picker = std::get_if<PickerData>(&data))
            return render_picker(look, *picker, std::get<PickerActions>(actions));
        return render_s3_pane(look, std::get<S3PaneData>(data), std::get<S3PaneActions>(actions));
    }

} // namespace

// Data and actions are matched by room index, 0 on the left and 1 on the right of the dividing
// line. The zero minimum height lets the rooms shrink to make way for the transfers panel.
ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions)
{
    const auto& theme = look.theme;
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_1()
                   .min_h(0)
                   .child(room(look, data.rooms[0], actions.rooms[0]))
                   .child(ui::div().w(1).flex_none().bg(col(theme.stroke.default_)))
                   .child(room(look, data.rooms[1], actions.rooms[1]));
    // Being relative makes the page the reference for its absolute children, so the menu catcher
    // and the dialog's scrim cover the page and not some outer box.
    auto page
        = ui::div().flex().flex_col().flex_1().flex_basis(0).min_w(0).min_h(0).relative().child(
            std::move(row));
    if (data.transfers)
        page = std::move(page).child(render_transfers(look, *data.transfers, actions.transfers));
    // An invisible layer over the page catches a left click or a right press outside the menu and
    // closes it. It exists only while there is a menu, as it would otherwise take the clicks meant
    // for the panes.
    if (!data.menus.empty()) {
        auto close = actions.close_menus;
        page = std::move(page).child(ui::deferred(
            ui::div()
                .id(ui::ElementId("sftp_menu_catcher"))
                .absolute()
                .inset(0)
                .on_click([close](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (close)
                        close(app);
                })
                .on_mouse_down(ui::MouseButton::Right,
                    [close](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                        if (close)
                            close(app);
                    })).priority(1));
        // A menu without matching actions is still drawn, with empty actions, rather than reading
        // past the end of the list.
        for (std::size_t i = 0; i < data.menus.size(); ++i)
            page = std::move(page).child(render_menu(
                look, data.menus[i], i < actions.menus.size() ? actions.menus[i] : MenuActions {}));
    }
    // Added last, so the scrim is laid over the rooms and the transfers panel.
    if (data.dialog)
        page = std::move(page).child(render_dialog(look, *data.dialog, actions.dialog));
    return ui::into_element(std::move(page));
}

} // namespace tarvo_ui::view::vault::sftp
