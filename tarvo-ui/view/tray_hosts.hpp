#pragma once

// The host names the tray's connect rows list. The tray reads them under its lock; the main
// view replaces them after every vault refresh and empties them on a lock.
// Threading: thread-safe.

#include <string>
#include <vector>

namespace tarvo_ui::view::tray {

void set_hosts(std::vector<std::string> hosts);
std::vector<std::string> hosts();

} // namespace tarvo_ui::view::tray
