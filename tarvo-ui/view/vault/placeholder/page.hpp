#pragma once

// The page a vault page shows until it is built: its title and one line on what it will hold.
// It is the smallest page of the pattern every vault page follows (tarvo-ui/README.md): a
// presentational builder over a data struct (it has no actions), and the page descriptor that
// registers it with the frame. Pages with state keep it in tarvo-state and add their
// controller and key handler to the descriptor.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/placeholder/render.hpp"

#include <string>

namespace tarvo_ui::view::vault::placeholder {

/// The descriptor of an unbuilt page: its sidebar entry and the placeholder as its drawing; no
/// controller and no keys.
Page page(
    VaultPage id, std::string label, std::string icon, std::string command, PlaceholderData data);

} // namespace tarvo_ui::view::vault::placeholder
