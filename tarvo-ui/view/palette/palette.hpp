#pragma once

// The quick-connect palette: a modal overlay under the title strip in which a few typed letters
// reach a saved host, start or stop a forwarding rule, or connect once to a typed
// user@host[:port]. Its thin controller: opening and closing it, the filter's keys, acting on a
// row, and the data and actions its drawing (render.hpp) gets. The rows come from the window's
// vault snapshot, tabs and running forwards (tarvo-state/palette.hpp).
// Threading: UI thread only.

#include "tarvo-state/palette/palette.hpp"
#include "tarvo-ui/view/palette/window.hpp"
#include "ui/element.hpp"

#include <optional>
#include <vector>

namespace tarvo_ui::view::palette {

/// Opens the palette (with a vault open; the switcher and the vault menu close) or closes it.
void toggle(PaletteWindow& window);
/// Drops the palette and gives the focus back to the tab that had it (else the main view).
void close(PaletteWindow& window);
/// The palette's groups for its filter text, built again only when the text, the vault's
/// snapshot or the live hosts and forwards changed; none while closed or locked.
const std::vector<tarvo_state::palette::PaletteGroup>& groups(PaletteWindow& window);
/// Closes the palette, then opens the host, starts or stops the rule, or connects once.
void run(PaletteWindow& window, tarvo_state::palette::PaletteAction action);
/// The overlay while the palette is open.
std::optional<ui::AnyElement> render(PaletteWindow& window);

} // namespace tarvo_ui::view::palette
