#pragma once

// The vault menu under the vault chip of the title strip: which vault the window has open, the
// vaults of all profiles to switch to, and New vault, Security and Lock vault. It takes no
// keyboard focus; the chip, the "switch-vault" shortcut and Escape open and close it.
// TarvoView's menu members are defined beside this header.
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

#include <string>
#include <string_view>

namespace tarvo_ui::view::vault_menu {

/// The tile's colour index (the sum of the name's bytes modulo 8) and its letter (the first
/// character in upper case, which may be more than one letter; "V" for an empty name).
std::size_t tile_colour_index(std::string_view name);
std::string tile_letter(std::string_view name);

/// The square letter tile that stands for a vault; sizes are design px.
ui::AnyElement vault_tile(
    const components::Look& look, std::string_view name, float side, float radius, float letter);

/// One row of the menu's action list, without its click handler.
ui::Div action_row(
    const components::Look& look, std::string id, std::string_view icon, std::string_view label);

/// "1 host", "0 hosts", "12 hosts".
std::string host_count_text(std::size_t hosts);

} // namespace tarvo_ui::view::vault_menu
