#pragma once

// The state the Settings page keeps in its window: the page shown, the open font menu and the
// master-password change with its three masked inputs. Preferences are never held here: every
// render reads the window's UiSession.
// Threading: UI thread only.

#include "tarvo-state/settings/settings_page.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::settings {

using tarvo_state::settings_page::SettingsPage;

/// The change of the open vault's master password.
struct PasswordChange {
    std::optional<ui::Entity<components::TextInput>> current;
    std::optional<ui::Entity<components::TextInput>> fresh;
    std::optional<ui::Entity<components::TextInput>> confirm;
    bool open = false;
    bool busy = false;
    std::optional<std::string> error;
    std::optional<std::string> notice;
};

/// The Shortcuts page's search, recording and messages.
struct ShortcutsPageState {
    /// The outcome of the last import or export.
    std::optional<std::string> message;
    std::optional<ui::Entity<components::TextInput>> search;
    ui::Subscription search_observer;
    /// The id of the row whose chord is being recorded.
    std::optional<std::string> recording;
    bool global_only = false;
};

struct SettingsState {
    /// Starts on Appearance for every window; never saved.
    SettingsPage page = SettingsPage::Appearance;
    bool font_menu_open = false;
    /// The shortcut list's "by keys" order; reset by the navigation.
    bool by_keys = false;
    PasswordChange password;
    ShortcutsPageState shortcuts;
    /// Whether a keyring answers, asked when the Security page is first shown; unknown until
    /// then.
    std::optional<bool> keyring;
    bool keyring_asked = false;
    /// Whether Mirelock is installed, looked for once as the window opens.
    tarvo_state::settings_page::MirelockProbe mirelock;
    /// When a frame was last asked for, for the next change of the Updates page's "Last check"
    /// time: nothing else redraws an idle window.
    std::optional<ui::Instant> updates_refresh_at;

    static SettingsState create(PageBuilder& builder, const widget_kit::theme::AppTheme& theme);
};

} // namespace tarvo_ui::view::vault::settings
