#pragma once

// What the host inspector shows of the host being edited and what its controls do: the
// controller between the Hosts page state and the inspector's builders. Every change of the
// draft goes to the autosave; the sub-pages' buttons close the form's list pickers.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/hosts/render.hpp"

namespace tarvo_ui::view::vault::hosts {

/// The inspector of the draft; the caller draws it only while a draft is open.
InspectorData inspector_data(VaultWindow& w, HostsState& s);
InspectorActions inspector_actions(VaultWindow& w, StateOf<HostsState> state_of);

} // namespace tarvo_ui::view::vault::hosts
