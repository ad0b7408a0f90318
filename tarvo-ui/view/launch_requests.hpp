#pragma once

// The saved host a launch request's Connect names (TarvoView::handle_launch_request acts on
// the requests).
// Threading: pure function.

#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/ids.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_ui::view {

/// The first saved host whose name equals the trimmed target, ASCII letters folded.
std::optional<tarvo_core::model::HostId> host_for_target(
    const std::vector<tarvo_core::model::Host>& hosts, std::string_view target);

} // namespace tarvo_ui::view
