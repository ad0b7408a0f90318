#pragma once

// The Devices dialogs' controller: export chosen vaults to a sealed .tvvault file, import such
// a file into this machine's vaults, and send chosen vaults to a phone as a loop of QR codes
// unlocked with a one-time code. It fills the drawing's data and actions from the dialog state
// (the vault pages' `devices`) and the window, and holds the actions behind the buttons. The
// sealing, reading and merging run on the blocking pool and come back to the window by its
// weak handle, where a result for a dialog that was closed (or replaced) changes nothing.
// Threading: UI thread only; the work it starts runs on the blocking pool.

#include "tarvo-ui/view/vault/devices/state.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <filesystem>
#include <optional>

namespace tarvo_ui::view::vault::devices {

void open_export_dialog(VaultWindow& w);
void open_phone_dialog(VaultWindow& w);
/// Asks for a file first, then opens the Import dialog on it.
void choose_import_file(VaultWindow& w);
/// Opens the Import dialog on a file (a dropped one, or the one chosen).
void open_import_dialog(VaultWindow& w, std::filesystem::path path);

bool devices_dialog_open(const DevicesState& state);
/// Closes the dialog; the secrets its inputs held go with it. False when none was open.
bool close_devices_dialog(VaultWindow& w);

/// The open dialog in its frame; none when no dialog is open.
std::optional<ui::AnyElement> render_devices_dialog(VaultWindow& w);

} // namespace tarvo_ui::view::vault::devices
