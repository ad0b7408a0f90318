#pragma once

// The serial connection form beside the host list: opening it for a new connection or a saved
// serial host, the port scan, saving the form as a host, connecting, and its drawing from a
// data struct and an actions struct.
// Threading: UI thread only; the port scan reads the file system on the blocking pool.

#include "tarvo-core/model/host.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::vault::hosts {

/// Opens the form: filled from the host when `id` names a host with serial settings, else new
/// (keeping the port and the speed, the rest at their defaults). Starts a port scan.
void open_serial_form(VaultWindow& w, HostsState& s, std::optional<HostId> id);
/// Starts a scan of the serial ports and returns; each scan applies its own result.
void refresh_serial_ports(VaultWindow& w, HostsState& s);
/// Stores the form as a host; the stored record, or nothing (the reason is on the status bar).
std::optional<tarvo_core::model::Host> save_serial_profile(VaultWindow& w, HostsState& s);
/// Opens a serial tab as the form stands; a saved connection is stored first.
void serial_connect(VaultWindow& w, HostsState& s);

/// What the panel shows of the form.
struct SerialFormData {
    bool editing = false; // a saved serial host
    pickers::ListSelectData port;
    std::string port_hint;
    pickers::ListSelectData baud;
    tarvo_core::model::SerialSettings settings;
    std::string framing;
    const Input* name = nullptr;
    pickers::GroupSelectData group;
    bool can_save = false; // a port is chosen
};
struct SerialFormActions {
    Action remove;
    Action close;
    Action refresh;
    pickers::ListSelectActions port;
    pickers::ListSelectActions baud;
    pickers::GroupSelectActions group;
    /// Changes the settings being edited.
    With<std::function<void(tarvo_core::model::SerialSettings&)>> edit;
    Action save;
    Action connect;
};
SerialFormData serial_form_data(VaultWindow& w, HostsState& s);
SerialFormActions serial_form_actions(VaultWindow& w, StateOf<HostsState> state_of);

/// The form's panel.
ui::AnyElement render_serial_form(
    const Look& look, const SerialFormData& data, const SerialFormActions& actions);

} // namespace tarvo_ui::view::vault::hosts
