#pragma once

// The serial connection form beside the host list: opening it for a new connection or a saved
// serial host, the port scan, saving the form as a host, connecting, and its drawing.
// Threading: UI thread only; the port scan reads the file system on the blocking pool.

#include "tarvo-core/model/host.hpp"
#include "tarvo-ui/view/vault/hosts/handlers.hpp"

#include <optional>

namespace tarvo_ui::view::vault::hosts {

/// Opens the form: filled from the host when `id` names a host with serial settings, else new
/// (keeping the port and the speed, the rest at their defaults). Starts a port scan.
void open_serial_form(VaultWindow& w, HostsState& s, std::optional<HostId> id);
/// Starts a scan of the serial ports and returns; each scan applies its own result.
void refresh_serial_ports(VaultWindow& w);
/// Stores the form as a host; the stored record, or nothing (the reason is on the status bar).
std::optional<tarvo_core::model::Host> save_serial_profile(VaultWindow& w, HostsState& s);
/// Opens a serial tab as the form stands; a saved connection is stored first.
void serial_connect(VaultWindow& w, HostsState& s);

/// The form's panel.
ui::AnyElement render_serial_form(const Frame& fr);

} // namespace tarvo_ui::view::vault::hosts
