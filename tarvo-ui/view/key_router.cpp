#include "tarvo-ui/view/key_router.hpp"

#include "tarvo-ui/pairing.hpp"
#include "tarvo-ui/shortcuts/table.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/dialogs.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"
#include "tarvo-ui/view/session_switcher/session_switcher.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/key_router.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault_menu/vault_menu.hpp"
#include "tarvo-ui/view/vault_window.hpp"

namespace tarvo_ui::view {

namespace {

    using sessions::KeyResult;
    using sessions::KeySlot;

    bool plain(const ui::Keystroke& k, std::string_view key)
    {
        return k.key == key && !k.modifiers.any();
    }

    // Enter runs the confirmation unless a button of the dialog has the focus (Enter presses
    // that button); Escape cancels it.
    KeyResult confirm_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        auto& vw = ViewWindow::of(sw);
        TarvoView& v = vw.view();
        if (!v.confirm || k.modifiers.any())
            return KeyResult::Pass;
        if (k.key == "enter" && !sw.window().focused_is_pressable()) {
            run_confirm(v, sw.window(), vw.cx());
            return KeyResult::Consumed;
        }
        if (k.key == "escape") {
            v.confirm.reset();
            sw.redraw();
            return KeyResult::Consumed;
        }
        return KeyResult::Pass;
    }

    // While the Settings page shows its shortcuts: the chord being recorded, or the chord
    // searched for.
    KeyResult recording_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        auto& vw = ViewWindow::of(sw);
        TarvoView& v = vw.view();
        if (!v.vault || v.view.kind != MainView::Kind::Vault || v.confirm)
            return KeyResult::Pass;
        ViewVault page(v, sw.window(), vw.cx());
        return vault::settings::shortcut_key(page, v.vault_views.settings, k) ? KeyResult::Consumed
                                                                              : KeyResult::Pass;
    }

    // A connection question that has not got the keys: its chord moves them to it; every other
    // key goes on where it went (prompt_key).
    KeyResult question_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        auto& vw = ViewWindow::of(sw);
        if (!ssh_session::prompt_keys_behind(vw) || vw.view().text_prompt || vw.view().confirm)
            return KeyResult::Pass;
        static const auto chord = ui::Keystroke::parse(ssh_session::TAKE_KEYS_CHORD);
        if (!chord || !k.same_as(*chord))
            return KeyResult::Pass;
        ssh_session::take_prompt_keys(vw);
        return KeyResult::Consumed;
    }

    bool question_has_keys(sessions::SessionWindow& sw)
    {
        const auto& prompt = ViewWindow::of(sw).view().connect_prompt;
        return prompt && prompt->keys;
    }

    /// A prompt that has the keys: a connection question that took them, the text prompt, the
    /// Devices dialog.
    bool prompt_open(sessions::SessionWindow& sw)
    {
        const TarvoView& v = ViewWindow::of(sw).view();
        return question_has_keys(sw) || v.text_prompt.has_value()
            || vault::devices::devices_dialog_open(v.devices);
    }

    // Behind a modal question (a connection question, shown with the keys or not, the text
    // prompt, a confirmation, the Devices dialog, the sibling app's pairing) the chords of the
    // shortcut table that act on tabs, windows and pages do nothing: they would change what the
    // question stands over (Ctrl+Shift+W closing the tab it covers) or take the keys away from it.
    // Quit and the zoom were run before; plain keys and Shift with a key go on to the question or
    // behind it.
    KeyResult modal_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        const TarvoView& v = ViewWindow::of(sw).view();
        const bool modal = v.connect_prompt || v.text_prompt || v.confirm
            || vault::devices::devices_dialog_open(v.devices)
            || (v.vault && tarvo_ui::pairing::prompt().has_value());
        return modal && tarvo_ui::shortcuts::bindable(k) ? KeyResult::Consumed : KeyResult::Pass;
    }

    // Escape closes the Devices dialog and the text prompt, and answers the connection prompt
    // as its cancelling button does; every other key (Shift+Escape too) is left to the prompt's
    // own fields and buttons.
    KeyResult prompt_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        if (!prompt_open(sw)) {
            // A connection question without the keys: they go on where they went (Escape too,
            // which the terminal behind may be waiting for), but not to the lists and
            // shortcuts of what the question stands over.
            return ssh_session::prompt_keys_behind(ViewWindow::of(sw)) ? KeyResult::ToTerminal
                                                                       : KeyResult::Pass;
        }
        if (plain(k, "escape")) {
            TarvoView& v = ViewWindow::of(sw).view();
            if (vault::devices::devices_dialog_open(v.devices) && v.window) {
                ViewVault vw(v, *v.window, ViewWindow::of(sw).cx());
                vault::devices::close_devices_dialog(vw);
                return KeyResult::Consumed;
            }
            v.text_prompt.reset();
            // Escape gives a connection prompt its safe answer (for a host key: don't connect;
            // for a password or the server's questions: cancel the attempt), so that the tab
            // ends its attempt at once instead of waiting for an answer until its time-out.
            if (v.connect_prompt && v.connect_prompt->keys) {
                ssh_session::answer_prompt(ViewWindow::of(sw), ssh_session::PromptAnswer::Cancel);
                return KeyResult::Consumed;
            }
            sw.redraw();
            return KeyResult::Consumed;
        }
        // Return answers the host-key question with its default, unless a button of the dialog
        // has the focus (Return presses that one): a key never seen before is accepted; a key
        // that changed is not trusted on a key press, so Return declines it. In a field of the
        // other prompts Return goes to the next field, and from the last one it submits.
        if (plain(k, "enter") && !sw.window().focused_is_pressable()) {
            TarvoView& v = ViewWindow::of(sw).view();
            if (const auto* key = v.connect_prompt && v.connect_prompt->keys
                    ? std::get_if<ssh_session::ConnectPrompt::HostKey>(&v.connect_prompt->value)
                    : nullptr) {
                ssh_session::answer_prompt(ViewWindow::of(sw),
                    key->prompt.changed ? ssh_session::PromptAnswer::Refuse
                                        : ssh_session::PromptAnswer::Accept);
                return KeyResult::Consumed;
            }
            if (v.connect_prompt && v.connect_prompt->keys
                && ssh_session::return_in_prompt(ViewWindow::of(sw)))
                return KeyResult::Consumed;
        }
        return KeyResult::ToTerminal;
    }

    KeyResult page_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        auto& vw = ViewWindow::of(sw);
        return vault_page_key(vw.view(), k, sw.window(), vw.cx());
    }

    // Escape closes the tab menu first, then the other overlays.
    KeyResult overlay_key(sessions::SessionWindow& sw, const ui::Keystroke& k)
    {
        if (!plain(k, "escape"))
            return KeyResult::Pass;
        auto& vw = ViewWindow::of(sw);
        TarvoView& v = vw.view();
        if (v.vault_views.workspaces.tab_menu) {
            v.vault_views.workspaces.tab_menu.reset();
            sw.redraw();
            return KeyResult::Consumed;
        }
        return v.dismiss_overlays(vw.cx()) ? KeyResult::Consumed : KeyResult::Pass;
    }

    // The shortcut ids the main view runs itself, then those of the vault page shown.
    bool main_view_shortcut(sessions::SessionWindow& sw, std::string_view id)
    {
        auto& vw = ViewWindow::of(sw);
        TarvoView& v = vw.view();
        if (id == "activity") {
            v.activity_open = !v.activity_open;
            v.session.activity_open = v.activity_open;
            v.persist_session(vw.cx());
            sw.redraw();
            return true;
        }
        if (id == "palette") {
            with_overlays(v, sw.window(), vw.cx(), [](ViewOverlays& o) { palette::toggle(o); });
            return true;
        }
        if (id == "session-switcher") {
            with_overlays(
                v, sw.window(), vw.cx(), [](ViewOverlays& o) { session_switcher::toggle(o); });
            return true;
        }
        if (id == "switch-vault") {
            with_overlays(v, sw.window(), vw.cx(), [](ViewOverlays& o) { vault_menu::toggle(o); });
            return true;
        }
        if (id == "new-host" && v.vault) {
            // From anywhere: the vault frame shows the Hosts page with a blank new host.
            ViewVault page(v, sw.window(), vw.cx());
            page.show_page(VaultPage::Hosts);
            vault::hosts::new_host(page, v.vault_views.hosts);
            return true;
        }
        if (id == "new-key" && v.vault) {
            // From anywhere: the Keychain page with a blank New key form.
            ViewVault page(v, sw.window(), vw.cx());
            page.show_page(VaultPage::Keychain);
            vault::keychain::open_page(page, v.vault_views.keychain,
                vault::keychain::Inspected { vault::keychain::Inspected::NewKey {} });
            return true;
        }
        if (id == "sftp-for-host" && v.vault && v.view.kind == MainView::Kind::Session) {
            // An SSH tab, or a serial tab of a saved host: the Files view with its host.
            auto* tab = sw.active_tab();
            auto host = tab ? tab->saved_host() : std::nullopt;
            if (!host)
                return false;
            v.view = MainView::files();
            ViewVault page(v, sw.window(), vw.cx());
            vault::sftp::open_host(page, *host);
            return true;
        }
        return vault_page_shortcut(v, id, sw.window(), vw.cx());
    }

} // namespace

sessions::KeyChain main_view_keys()
{
    sessions::KeyChain chain;
    add_side_panel_keys(chain);
    chain.add(KeySlot::Question, question_key, question_has_keys);
    chain.add(KeySlot::Recording, recording_key);
    chain.add(KeySlot::Modal, modal_key);
    chain.add(KeySlot::Confirm, confirm_key);
    chain.add(KeySlot::Prompts, prompt_key, prompt_open);
    chain.add(KeySlot::Lists, page_key);
    chain.add(KeySlot::Overlays, overlay_key);
    chain.add_shortcuts(main_view_shortcut);
    chain.add_shortcuts(database_shortcut);
    return chain;
}

ui::Subscription install_keystroke_interceptor(
    TarvoView& view, ui::Window& window, ui::Context<TarvoView>& cx)
{
    ViewWindow sw(view, window, cx);
    return sessions::install_session_router(cx, window, sw.weak());
}

} // namespace tarvo_ui::view
