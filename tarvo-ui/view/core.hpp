#pragma once

// The SSH core of a window: the shared session manager and the event sink through which it
// reports to the window, the channel-backed sink, and the start of the core-event drain.
// Threading: the sink is thread-safe (core threads emit into it); the rest is UI thread only.

#include "tarvo-core/ssh/core_event.hpp"
#include "ui/app.hpp"
#include "ui/channel.hpp"

#include <functional>
#include <memory>

// Views name the manager without its header (and the libssh and Asio headers behind it); the
// files that call into it include tarvo-core/ssh/manager.hpp.
namespace tarvo_core::ssh {
class SshManager;
} // namespace tarvo_core::ssh

namespace tarvo_ui::view {

using tarvo_core::ssh::CoreEvent;
using tarvo_core::ssh::EventSink;
using tarvo_core::ssh::SshManager;

/// The window's SSH core: the manager (shared with every window of the vault) and the sink.
struct Core {
    // Co-owned by every window showing the vault and by the disconnect task of drop_core.
    std::shared_ptr<SshManager> manager;
    // Co-owned by the window and by every session the manager runs for it.
    std::shared_ptr<EventSink> sink;
};

/// The event sink of a window: `emit` puts the event into an unbounded channel without waiting.
// Threading: thread-safe.
class ChannelSink final : public EventSink {
public:
    explicit ChannelSink(ui::Sender<CoreEvent> tx)
        : tx_(std::move(tx))
    {
    }
    void emit(CoreEvent event) override { (void)tx_.send(std::move(event)); }

private:
    ui::Sender<CoreEvent> tx_;
};

/// Starts the foreground task that awaits each core event of the channel and hands it on.
/// The application installs its own (the core-event bridge); without one the events are
/// received and dropped, so the channel never grows.
struct CoreDrainStarter {
    std::function<void(ui::App&, ui::Receiver<CoreEvent>)> start;
};

/// Spawns the drain over `rx` as a detached foreground task.
void start_core_drain(ui::App& app, ui::Receiver<CoreEvent> rx);

} // namespace tarvo_ui::view
