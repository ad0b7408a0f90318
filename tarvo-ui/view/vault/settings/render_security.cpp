// The Security page's drawing: the remembered master password, the idle lock and the reveal
// check, the import of another vault and the change of the master password.

#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;

    // Stacks a label over an input frame with a gap of 4. A null input leaves the label alone and
    // the element with this id is not created, so code that looks the field up by id must expect
    // it to be absent.
    ui::Div field(
        const components::Look& look, const char* id, std::string_view label, const Input* input)
    {
        auto block = ui::div()
                         .flex()
                         .flex_col()
                         .gap(look.sz(4))
                         .child(components::field_label(look, label));
        if (input)
            block.child(ui::div().id(id).child(components::input_frame(look, *input)));
        return block;
    }

    // Returns one column: the setting row with its button, the entry panel while pw.open is set,
    // then the error and the notice. All state comes from pw and nothing is kept between draws, so
    // each change on screen needs a new PasswordData and a redraw.
    ui::Div password_rows(const Look& look, const PasswordData& pw, const SettingsActions& a)
    {
        // Binds by position: Look must keep exactly two members, the theme first and the zoom
        // second, or t and sz change meaning here and in the other functions that unpack it.
        const auto& [t, sz] = look;
        const bool unlocked = pw.unlocked;
        auto rows = ui::div().flex().flex_col().gap(sz(8));
        // While a change runs or the vault is locked the button has no handler, so the panel
        // cannot be opened or closed from here. The disabled form keeps the "Change password"
        // label even when the panel is open; "Close" appears only on the live button.
        auto control = pw.busy || !unlocked
            ? components::disabled_button(look, "Change password\u2026")
            : action_button(look, "change_password_toggle",
                pw.open ? "Close" : "Change password\u2026", a.toggle_password_change);
        rows.child(components::setting_row(look, "Change password",
            "Re-encrypts the vault under a new master password.",
            ui::into_element(std::move(control))));
        if (pw.open) {
            auto panel
                = ui::div()
                      .flex()
                      .flex_col()
                      .gap(sz(10))
                      .child(field(look, "change_password_current", "CURRENT PASSWORD", pw.current))
                      .child(field(look, "change_password_new", "NEW PASSWORD", pw.fresh))
                      .child(field(look, "change_password_confirm", "CONFIRM", pw.confirm));
            // Swapping the submit button for a disabled one keeps a second submit from being
            // started here while the first still runs. The three fields stay in place, so the
            // panel does not collapse during the work.
            if (pw.busy)
                panel.child(components::disabled_button(look, "Changing\u2026"));
            else
                panel.child(components::button(look, "change_password_submit", "Change password",
                    false, click(a.change_password)));
            rows.child(ui::div().flex().flex_row().child(panel.w(sz(320))));
        }
        // The error and the notice are drawn outside the open panel, so a result stays readable
        // after the panel closes. The two tests are independent: if both texts are set, both
        // appear, the error first.
        if (pw.error)
            rows.child(ui::div()
                           .id("change_password_error")
                           .text_size(sz(12))
                           .text_color(col(t.status.danger.foreground))
                           .child(*pw.error));
        if (pw.notice)
            rows.child(ui::div()
                           .id("change_password_notice")
                           .text_size(sz(12))
                           .text_color(col(t.status.success.foreground))
                           .child(*pw.notice));
        return rows;
    }

} // namespace

// Builds two groups, the security settings and the vault actions, and moves them under the heading
// once they are filled. Rows appear in the order they are added, and d.prefs must not be null
// because it is dereferenced at once.
ui::Div render_security_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const UiSession& prefs = *d.prefs;
    // The switch shows the saved choice, which the idle lock follows. Without a keyring the
    // password cannot be kept, and the row says so; on, the vault still does not lock for
    // idleness.
    const bool missing = d.password.keyring_missing;
    const bool keep = prefs.keep_unlocked;
    // The switch keeps its click handler even when the keyring is missing; only the row's
    // description changes in that case.
    auto keep_switch = switch_control(look, "keep_unlocked", keep, click(a.toggle_keep_unlocked));

    auto security = group(look, "SECURITY");
    // The missing keyring takes over the description whether the switch is on or off. The
    // explanation of what on and off do is shown only when a keyring exists.
    security.child(components::setting_row(look,
        fmt::format("Keep the vault unlocked on {}", sp::THIS_COMPUTER),
        missing ? std::string(tarvo_core::vault::keyring::NO_KEYRING)
                : fmt::format("The password stays in {}, so the vault opens at launch and does "
                              "not lock for idleness. Off, it is forgotten and asked for at every "
                              "launch.",
                    "your keyring"),
        ui::into_element(std::move(keep_switch))));
    // Keep is tested before missing, so the keyring matters only while the vault is kept unlocked:
    // with keep off and no keyring, the text is still the plain idle one. The lambda writes the
    // chosen minutes into the session it is handed, and the segments stay on the row in all three
    // cases.
    security.child(components::setting_row(look, "Lock vault after",
        !keep         ? "Idle time before the vault locks and asks for the password again."
            : missing ? "Not while the vault is kept unlocked: turn that off to lock it when idle."
                      : "Not while the vault is kept unlocked: it would only ask for a password it "
                        "already has.",
        ui::into_element(segmented_setting<std::uint32_t>(look, a, "lock_after",
            sp::lock_intervals(), prefs.lock_after_minutes,
            [](UiSession& s, std::uint32_t minutes) { s.lock_after_minutes = minutes; }))));
    // The pointer to member names the one UiSession field this row stands for, so the row needs no
    // handler of its own in SettingsActions.
    security.child(toggle_row(look, d, a, "touch_id_to_reveal", "Touch ID to reveal passwords",
        "Ask for Touch ID before a password or passphrase is shown or copied.",
        &UiSession::touch_id_to_reveal));

    auto vault = group(look, "VAULT");
    vault.child(components::setting_row(look, "Import a Kaltmere vault",
        "Copies its hosts, keys, forwards and snippets into this vault.",
        ui::into_element(
            action_button(look, "import_kaltmere", "Choose file\u2026", a.import_kaltmere))));
    // The password rows go in as one child, so the panel and its messages stay inside the vault
    // group, directly under the button that opens them.
    vault.child(password_rows(look, d.password, a));

    return ui::div()
        .flex()
        .flex_col()
        .gap(look.sz(26))
        .child(components::page_heading(look, "Security",
            "Your vault is encrypted with your master password and stays on this computer."))
        .child(std::move(security))
        .child(std::move(vault));
}

} // namespace tarvo_ui::view::vault::settings
