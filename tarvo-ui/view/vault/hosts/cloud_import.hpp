#pragma once

// The cloud-import page beside the host list: opening it for a provider, fetching the
// provider's servers, importing the checked rows, remembering the credentials, and its drawing.
// Threading: UI thread only; the discovery itself runs on the core runtime.

#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-ui/view/vault/cloud_import/render.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"

namespace tarvo_ui::view::vault::hosts {

/// Opens the page for `provider`: the same provider keeps what is typed and shown, another
/// one starts empty (or filled from the remembered credentials); focus goes to the first
/// empty input.
void open_cloud_import(VaultWindow& w, HostsState& s, tarvo_core::cloud::Provider provider);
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
