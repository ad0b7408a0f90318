#pragma once

// The saved host a launch request's Connect names (TarvoView::handle_launch_request acts on
// the requests), and the opening of a tab asked for from outside the window, which keeps the
// shown tab and the keys where they are while the user types.
// Threading: UI thread only (host_for_target: pure function).

#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/ids.hpp"
#include "ui/context.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ui {
class Window;
}

namespace tarvo_ui::view {

struct TarvoView;

/// Runs `open`, which adds a tab to the window and shows it. While the user types in the
/// window (tarvo_state::key_home::typing), the window goes on showing what it showed with the
/// keys where they were, and the status line names the new tab beside it; otherwise the new
/// tab shows as `open` left it.
void open_tab_from_outside(TarvoView& view, ui::Window& window, ui::Context<TarvoView>& cx,
    const std::function<void()>& open);

/// The first saved host whose name equals the trimmed target, ASCII letters folded.
std::optional<tarvo_core::model::HostId> host_for_target(
    const std::vector<tarvo_core::model::Host>& hosts, std::string_view target);

} // namespace tarvo_ui::view
