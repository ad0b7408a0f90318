#pragma once

// The open vault menu: the profile names it listed when it opened and whether its list of vaults
// is unfolded. The main view holds it while the menu is open.
// Threading: UI thread only.

#include <string>
#include <vector>

namespace tarvo_ui::view::vault_menu {

struct VaultMenuState {
    std::vector<std::string> profiles;
    bool expanded = false;
};

} // namespace tarvo_ui::view::vault_menu
