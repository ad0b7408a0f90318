// The Keychain page's actions row: the New key split button with its menu, the Certificate
// and FIDO2 buttons, the grouping choice and the inspector toggle.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/keychain/blocks.hpp"
#include "tarvo-ui/view/vault/keychain/handlers.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::keychain {

namespace {

    using components::col;

    ui::Div menu_item(const Frame& fr, std::string id, std::string_view title,
        std::string_view description, components::ClickHandler on_click)
    {
        const auto& [t, sz] = fr.look;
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
            .child(ui::div()
                       .text_size(sz(13))
                       .text_color(col(t.foreground.primary))
                       .child(std::string(title)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .truncate()
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .child(std::string(description)));
    }

    ui::Div new_key_menu(const Frame& fr)
    {
        auto opener = [&fr](Inspected page) {
            return on_page(fr, [page](VaultWindow& w, KeychainState& s) { open_page(w, s, page); });
        };
        return components::menu_surface(fr.look)
            .id("key_new_menu")
            .w(fr.look.sz(260))
            .child(menu_item(fr, "key_menu_generate", "Generate key", "Ed25519, ECDSA or RSA",
                opener(Inspected { Inspected::Generate {} })))
            .child(menu_item(fr, "key_menu_import", "Import key file\u2026",
                "OpenSSH, PEM or a FIDO2 handle (id_ed25519_sk)",
                [ref = fr.w.weak(), state_of = fr.state_of](
                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    ref(app, [&](VaultWindow& w) {
                        state_of(w).new_menu_open = false;
                        w.redraw();
                        import_key(w, state_of);
                    });
                }))
            .child(menu_item(fr, "key_menu_fido2", "New FIDO2 key",
                "On a security key, through ssh-keygen", opener(Inspected { Inspected::Fido2 {} })))
            .child(menu_item(fr, "key_menu_identity", "New identity",
                "Username with a password, key or FIDO2 key",
                opener(Inspected { Inspected::Identity {} })));
    }

    ui::Div text_button(
        const Frame& fr, std::string id, std::string_view label, components::ClickHandler f)
    {
        const auto& [t, sz] = fr.look;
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

ui::Div render_actions_row(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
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
                         .on_click(on_page(fr,
                             [](VaultWindow& w, KeychainState& s) {
                                 open_page(w, s, Inspected { Inspected::NewKey {} });
                             }))
                         .child(components::icon(fr.look, "icons/plus.svg", tints.primary_text, 13))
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
              .on_click(on_page(fr,
                  [](VaultWindow& w, KeychainState& s) {
                      s.new_menu_open = !s.new_menu_open;
                      s.group_picker.open = false;
                      s.key_picker.open = false;
                      w.redraw();
                  }))
              .child(components::icon(fr.look, "icons/chevron_down.svg", tints.primary_text, 12));
    auto anchor = ui::div().relative().child(std::move(chevron));
    if (fr.s.new_menu_open)
        anchor.child(ui::deferred(ui::div().absolute().top(sz(34)).left(0).child(new_key_menu(fr)))
                         .priority(2));

    std::vector<components::Segment> grouping;
    grouping.push_back({ "Vault group",
        on_page(fr,
            [](VaultWindow& w, KeychainState& s) {
                s.by_type = false;
                w.redraw();
            }),
        !fr.s.by_type });
    grouping.push_back({ "Key type",
        on_page(fr,
            [](VaultWindow& w, KeychainState& s) {
                s.by_type = true;
                w.redraw();
            }),
        fr.s.by_type });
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
              .when(fr.s.inspector_open,
                  [c = col(tints.active_fill)](ui::Div d) { return std::move(d).bg(c); })
              .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
              .focus(components::focus_ring(t))
              .on_mouse_down(ui::MouseButton::Left, stop_press)
              .on_click(
                  on_page(fr, [](VaultWindow& w, KeychainState& s) { toggle_inspector(w, s); }))
              .child(
                  components::icon(fr.look, "icons/panel_right.svg", t.foreground.secondary, 15));
    return ui::div()
        .id("keychain_actions")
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
                   .child(std::move(anchor)))
        .child(text_button(fr, "key_certificate", "Certificate",
            [ref = fr.w.weak(), state_of = fr.state_of](
                const ui::ClickEvent&, ui::Window&, ui::App& app) {
                ref(app, [&](VaultWindow& w) { import_certificate(w, state_of); });
            }))
        .child(text_button(fr, "key_fido2", "FIDO2",
            on_page(fr,
                [](VaultWindow& w, KeychainState& s) {
                    open_page(w, s, Inspected { Inspected::Fido2 {} });
                })))
        .child(ui::div().flex_1())
        .child(components::caption(fr.look, "Group by"))
        .child(components::segmented(fr.look, "key_group_by", std::move(grouping)))
        .child(std::move(toggle));
}

} // namespace tarvo_ui::view::vault::keychain
