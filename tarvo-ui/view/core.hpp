#pragma once

// The SSH core of a window (tarvo-ui/core_bridge.hpp) as the main view holds it, and the start
// of the core-event drain.
// Threading: UI thread only.

#include "tarvo-ui/core_bridge.hpp"
#include "ui/app.hpp"
#include "ui/channel.hpp"

#include <functional>
#include <memory>

namespace tarvo_ui::view {

using tarvo_core::ssh::CoreEvent;
using tarvo_core::ssh::EventSink;
using tarvo_core::ssh::SshManager;

using tarvo_ui::ChannelSink;
using tarvo_ui::Core;

/// Starts the foreground task that awaits each core event of the channel and hands it on.
/// The application installs its own (the core-event bridge); without one the events are
/// received and dropped, so the channel never grows.
struct CoreDrainStarter {
    std::function<void(ui::App&, ui::Receiver<CoreEvent>)> start;
};

/// Spawns the drain over `rx` as a detached foreground task.
void start_core_drain(ui::App& app, ui::Receiver<CoreEvent> rx);

} // namespace tarvo_ui::view
