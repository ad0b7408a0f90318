// The Keychain page's search row and actions row: the New key split button with its menu, the
// Certificate and FIDO2 buttons, the grouping choice and the inspector toggle.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/keychain/render.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::keychain {

namespace {

    using components::col;

    ui::Div menu_item(const Look& look, std::string id, std::string_view title,
        std::string_view description, components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(12))
            .h(sz(32))
            .px(sz(12))
            .rounded(sz(6))
            .cursor_pointer()
            .hover([h = col(tints.menu_highlight_fill)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(on_click))
            .whitespace_nowrap()
            .child(ui::div()
                       .flex_none()
                       .text_size(sz(13))
                       .text_color(col(t.foreground.primary))
                       .child(std::string(title)))
            .child(ui::div()
                       .flex_none()
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .child(std::string(description)));
    }

    ui::Div new_key_menu(const Look& look, const ActionsRowActions& a)
    {
        auto opener = [&a](NewItem item) { return click<NewItem>(a.open, item); };
        // At least 260 wide, and as wide as its longest line, so that no caption is cut.
        return components::menu_surface(look)
            .id("key_new_menu")
            .min_w(look.sz(260))
            .child(menu_item(look, "key_menu_generate", "Generate key", "Ed25519, ECDSA or RSA",
                opener(NewItem::Generate)))
            .child(menu_item(look, "key_menu_import", "Import key file\u2026",
                "OpenSSH, PEM or a FIDO2 handle (id_ed25519_sk)", click(a.import_key)))
            .child(menu_item(look, "key_menu_fido2", "New FIDO2 key",
                "On a security key, through ssh-keygen", opener(NewItem::Fido2)))
            .child(menu_item(look, "key_menu_identity", "New identity",
                "Username with a password, key or FIDO2 key", opener(NewItem::Identity)));
    }

    ui::Div text_button(
        const Look& look, std::string id, std::string_view label, components::ClickHandler f)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .flex()
            .items_center()
            .h(sz(30))
            .px(sz(10))
            .rounded(sz(8))
            .text_size(sz(12.5F))
            .text_color(col(t.foreground.primary))
            .cursor_pointer()
            .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
            .focus(components::focus_ring(t))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(f))
            .child(std::string(label));
    }

} // namespace

ui::Div render_search_row(const Look& look, const SearchData& d)
{
    const auto& [t, sz] = look;
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .h(sz(44))
                   .px(sz(16))
                   .border_b(1)
                   .border_color(col(t.stroke.default_));
    if (d.search)
        row.child(components::input_frame(look, *d.search,
            ui::into_element(
                components::icon(look, "icons/search.svg", t.foreground.placeholder, 14)))
                      .flex_1()
                      .h(sz(32))
                      .child(chrome::mono(look, d.find_chord)));
    return row;
}

ui::Div render_actions_row(const Look& look, const ActionsRowData& d, const ActionsRowActions& a)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    auto left_half = ui::div()
                         .id("new_key")
                         .tab_stop()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(sz(6))
                         .h(sz(30))
                         .px(sz(12))
                         .rounded_corners(ui::Corners { sz(8), 0, 0, sz(8) })
                         .bg(col(tints.primary_fill))
                         .text_color(col(tints.primary_text))
                         .text_size(sz(12.5F))
                         .font_weight(500)
                         .cursor_pointer()
                         .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); })
                         .focus(components::focus_ring(t))
                         .on_mouse_down(ui::MouseButton::Left, stop_press)
                         .on_click(click<NewItem>(a.open, NewItem::NewKey))
                         .child(components::icon(look, "icons/plus.svg", tints.primary_text, 13))
                         .child("New key");
    auto chevron
        = ui::div()
              .id("new_key_menu_button")
              .tab_stop()
              .flex()
              .items_center()
              .justify_center()
              .w(sz(26))
              .h(sz(30))
              .rounded_corners(ui::Corners { 0, sz(8), sz(8), 0 })
              .bg(col(tints.primary_fill))
              .border_l(1)
              .border_color(col(tints.primary_border))
              .cursor_pointer()
              .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(click(a.toggle_menu))
              .child(components::icon(look, "icons/chevron_down.svg", tints.primary_text, 12));

    // The menu hangs from the chevron half, its left edge on the chevron's; it sits beside the
    // chevron, not in it, so that a click in the menu does not toggle it again.
    auto chevron_box = ui::div().relative().flex_none().child(std::move(chevron));
    if (d.menu_open)
        chevron_box.child(
            ui::deferred(ui::div()
                             .absolute()
                             .top(sz(34))
                             .left(0)
                             // Room for the menu's longest line: the chevron itself is narrow.
                             .w(sz(640))
                             .flex()
                             .flex_col()
                             .items_start()
                             .child(new_key_menu(look, a)))
                .priority(2));

    std::vector<components::Segment> grouping;
    grouping.push_back({ "Vault group", click<bool>(a.group_by_type, false), !d.by_type });
    grouping.push_back({ "Key type", click<bool>(a.group_by_type, true), d.by_type });
    auto toggle
        = ui::div()
              .id("keychain_inspector_toggle")
              .tab_stop()
              .size(sz(30))
              .flex()
              .items_center()
              .justify_center()
              .rounded(sz(8))
              .cursor_pointer()
              .when(d.inspector_open,
                  [c = col(tints.active_fill)](ui::Div div) { return std::move(div).bg(c); })
              .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(click(a.toggle_inspector))
              .child(components::icon(look, "icons/panel_right.svg", t.foreground.secondary, 15));
    auto row = ui::div()
                   .id("keychain_actions")
                   .relative()
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .gap(sz(8))
                   .h(sz(44))
                   .px(sz(16))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .child(ui::div()
                              .flex()
                              .flex_row()
                              .items_center()
                              .child(std::move(left_half))
                              .child(std::move(chevron_box)))
                   .child(text_button(look, "key_certificate", "Certificate", click(a.certificate)))
                   .child(text_button(
                       look, "key_fido2", "FIDO2", click<NewItem>(a.open, NewItem::Fido2)))
                   .child(ui::div().flex_1())
                   .child(components::caption(look, "Group by"))
                   .child(components::segmented(look, "key_group_by", std::move(grouping)))
                   .child(std::move(toggle));
    return row;
}

} // namespace tarvo_ui::view::vault::keychain
