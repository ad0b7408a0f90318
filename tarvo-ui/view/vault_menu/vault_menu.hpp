#pragma once

// The vault menu under the vault chip of the title strip: which vault the window has open, the
// vaults of all profiles to switch to, and New vault, Security and Lock vault. It takes no
// keyboard focus; the chip, the "switch-vault" shortcut and Escape open and close it. Its thin
// controller: opening and closing it, switching vaults, and the data and actions its drawing
// (render.hpp) gets.
// Threading: UI thread only.

#include "tarvo-ui/view/vault_menu/render.hpp"
#include "tarvo-ui/view/vault_menu/window.hpp"

#include <optional>

namespace tarvo_ui::view::vault_menu {

/// Opens the menu with the profiles listed now, or closes it.
void toggle(VaultMenuWindow& window);
/// Switches to the profile's vault (none: a new vault), asking first when SSH sessions or port
/// forwards of any window would end.
void switch_vault(VaultMenuWindow& window, std::optional<std::string> profile);
/// The menu while it is open and a vault is open.
std::optional<ui::AnyElement> render(VaultMenuWindow& window);

} // namespace tarvo_ui::view::vault_menu
