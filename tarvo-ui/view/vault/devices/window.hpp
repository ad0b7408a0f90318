#pragma once

// What the Devices dialogs need of their window beyond the vault pages' share: their state,
// the data directory, the keep-unlocked choice and the shared open vault. The main view
// implements it once (ViewVault).
// Threading: UI thread only.

#include "tarvo-core/vault/vault.hpp"

#include <filesystem>

namespace tarvo_ui::view::vault::devices {

struct DevicesState;

class DevicesWindow {
public:
    virtual ~DevicesWindow() = default;
    /// The dialogs' state of this window.
    virtual DevicesState& devices_state() = 0;
    virtual std::filesystem::path devices_data_dir() const = 0;
    /// Vault passwords are kept in the desktop keyring on this computer.
    virtual bool keep_unlocked() const = 0;
    /// The open vault as the blocking pool may hold it; null while locked.
    virtual tarvo_core::vault::VaultPtr open_vault() = 0;
};

} // namespace tarvo_ui::view::vault::devices
