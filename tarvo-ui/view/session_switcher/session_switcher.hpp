#pragma once

// The session switcher: a drop-down under the left end of the title strip that lists every
// session the window can show (workspace panes, grouped tabs, loose tabs and the Files view),
// narrowed by typed words and brought to the front with Return or a click. Its thin controller:
// opening and closing it, the filter's keys, switching, and the data and actions its drawing
// (render.hpp) gets. The sections come from the window's tabs and workspaces
// (tarvo-state/palette/session_switcher.hpp).
// Threading: UI thread only.

#include "tarvo-state/palette/session_switcher.hpp"
#include "tarvo-ui/view/session_switcher/window.hpp"
#include "ui/element.hpp"

#include <optional>
#include <vector>

namespace tarvo_ui::view::session_switcher {

using tarvo_state::session_switcher::Row;
using tarvo_state::session_switcher::Section;
using tarvo_state::session_switcher::SwitchTarget;

/// Opens the switcher (dropping the vault menu) or closes it, the focus going back.
void toggle(SwitcherWindow& window);
void close(SwitcherWindow& window);
/// The filtered sections; none while closed.
std::vector<Section> sections(SwitcherWindow& window);
/// Closes the switcher and shows the target with the focus in it.
void switch_to(SwitcherWindow& window, SwitchTarget target);
/// The drop-down while the switcher is open.
std::optional<ui::AnyElement> render(SwitcherWindow& window);

} // namespace tarvo_ui::view::session_switcher
