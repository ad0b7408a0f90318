#pragma once

// The Hosts page: the saved hosts of the open vault in sections by group, as cards or rows,
// narrowed by the search (which doubles as quick connect) and the group filter, with the
// actions row above and the host inspector beside. Its controller walks the visible hosts with
// the arrow keys, connects with Enter and runs the page's shortcuts (find, new host, delete,
// inspector, group filter, duplicate); it fills the drawing's data and actions (render.hpp)
// from the page state and the window. The declarations are grouped under the file that defines
// them; the vault writes are operations.hpp's.
// Threading: UI thread only; the serial port scan reads the file system on the blocking pool,
// the cloud discovery runs on the core runtime.

#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-ui/view/vault/cloud_import/render.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"

#include <optional>

namespace tarvo_ui::view::vault::hosts {

// ----- the page (page.cpp) -----

Page page(StateOf<HostsState> state);

/// The page element of one frame (the state repaired first).
ui::AnyElement render_hosts(VaultWindow& window, StateOf<HostsState> state);

// ----- the inputs' keys and the pickers' choices (page_inputs.cpp) -----

/// Gives the page's inputs their observers and makes the pickers of the host form, the serial
/// form and the cloud import, once, as the state is built.
void wire_inputs(
    PageBuilder& b, const components::AppTheme& theme, HostsState& s, StateOf<HostsState> state_of);

// ----- the host inspector (page_inspector.cpp) -----

/// What the inspector of the draft shows and what its controls do; the caller draws it only
/// while a draft is open. Every change of the draft goes to the autosave; the sub-pages'
/// buttons close the form's list pickers.
InspectorData inspector_data(VaultWindow& w, HostsState& s);
InspectorActions inspector_actions(VaultWindow& w, StateOf<HostsState> state_of);

// ----- the serial connection form (page_serial.cpp) -----

/// Opens the form: filled from the host when `id` names a host with serial settings, else new
/// (keeping the port and the speed, the rest at their defaults). Starts a port scan.
void open_serial_form(VaultWindow& w, HostsState& s, std::optional<HostId> id);
/// Starts a scan of the serial ports and returns; each scan applies its own result.
void refresh_serial_ports(VaultWindow& w, HostsState& s);
/// Stores the form as a host; the stored record, or nothing (the reason is on the status bar).
std::optional<tarvo_core::model::Host> save_serial_profile(VaultWindow& w, HostsState& s);
/// Opens a serial tab as the form stands; a saved connection is stored first.
void serial_connect(VaultWindow& w, HostsState& s);
/// What the form's panel shows and what its controls do.
SerialFormData serial_form_data(VaultWindow& w, HostsState& s);
SerialFormActions serial_form_actions(VaultWindow& w, StateOf<HostsState> state_of);

// ----- the cloud import beside the list (page_cloud_import.cpp) -----

/// Opens the page for `provider`: the same provider keeps what is typed and shown, another
/// one starts empty (or filled from the remembered credentials); focus goes to the first
/// empty input.
void open_cloud_import(VaultWindow& w, HostsState& s, tarvo_core::cloud::Provider provider);
/// Closes the page and empties its nine inputs: typed credentials do not stay behind it.
void close_cloud_import(VaultWindow& w, HostsState& s);
/// The provider's credentials as typed, trimmed.
tarvo_core::cloud::Credentials cloud_credentials(
    VaultWindow& w, const HostsState& s, tarvo_core::cloud::Provider provider);
/// Starts a fetch unless one runs; incomplete credentials only give the provider's message.
void cloud_fetch(VaultWindow& w, StateOf<HostsState> state_of);
/// Stores the checked new rows as hosts (and the provider's group when it is new), then closes.
void cloud_import_selected(VaultWindow& w, HostsState& s);
/// Flips remembering: off deletes the provider's row, on stores complete credentials of a
/// successful fetch.
void toggle_cloud_remember(VaultWindow& w, HostsState& s);

/// What the page's panel shows and what its controls do.
cloud_import::PanelData cloud_panel_data(VaultWindow& w, HostsState& s);
cloud_import::PanelActions cloud_panel_actions(VaultWindow& w, StateOf<HostsState> state_of);

} // namespace tarvo_ui::view::vault::hosts
