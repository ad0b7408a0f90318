#pragma once

// What the Settings page needs of its window beyond the vault pages' share: the preferences
// and the one way to change them, the data directory and the shared open vault. The main view
// implements it once (ViewVault).
// Threading: UI thread only.

#include "tarvo-core/vault/vault.hpp"
#include "tarvo-state/app/session.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::vault {
class VaultWindow;
}

namespace tarvo_ui::view::vault::settings {

using tarvo_state::session::UiSession;

class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    /// The window's preferences as they stand.
    virtual const UiSession& preferences() const = 0;
    /// Runs `edit` on a copy of the preferences, applies the result to this window at once
    /// (theme, schemes, background, terminal fonts and themes), writes session.json, hands it
    /// to the other windows and redraws.
    virtual void change_preferences(const std::function<void(UiSession&)>& edit) = 0;
    virtual std::filesystem::path data_dir() const = 0;
    /// The open vault as the blocking pool may hold it; null while locked.
    virtual tarvo_core::vault::VaultPtr shared_vault() = 0;
    /// Opens the Export dialog of the Devices section.
    virtual void open_export_dialog() = 0;
    /// Opens the phone dialog of the Devices section.
    virtual void open_phone_dialog() = 0;
    /// Asks for a .tvvault file, then opens the Import dialog on it.
    virtual void choose_import_file() = 0;
    /// The last import's result, shown at the foot of the Devices section until another
    /// dialog opens.
    virtual std::optional<std::string> devices_notice() = 0;
    /// Why the preferences in use are not saved (session.json could not be written); none
    /// while they are.
    virtual std::optional<std::string> preferences_unsaved() = 0;
    /// Asks for a password in the window's masked one-line prompt; `submit` runs on the window
    /// with the text as typed when the user submits it.
    virtual void ask_password(
        std::string title, std::string label, std::function<void(VaultWindow&, std::string)> submit)
        = 0;
    /// After the linked apps changed: the tray menu follows and every window redraws.
    virtual void links_changed() = 0;
};

} // namespace tarvo_ui::view::vault::settings
