#pragma once

// The UI side of the core's event interface: a sink any thread can call without waiting, over
// one unbounded queue per opened vault whose receiving side the drain task awaits on the UI
// thread (tarvo-ui/windows/core_drain.hpp).
// Threading: ChannelSink::emit from any thread; the receiver belongs to the UI thread.

#include "tarvo-core/ssh/core_event.hpp"
#include "ui/channel.hpp"

#include <memory>
#include <optional>
#include <utility>

// Windows name the manager without its header (and the libssh and Asio headers behind it); the
// files that call into it include tarvo-core/ssh/manager.hpp.
namespace tarvo_core::ssh {
class SshManager;
} // namespace tarvo_core::ssh

namespace tarvo_ui {

using CoreEvent = tarvo_core::ssh::CoreEvent;
using CoreEventReceiver = ui::Receiver<CoreEvent>;

/// A window's SSH core: the manager (shared with every window of the vault) and the sink.
struct Core {
    // Co-owned by every window showing the vault and by the disconnect task of drop_core.
    std::shared_ptr<tarvo_core::ssh::SshManager> manager;
    // Co-owned by the window and by every session the manager runs for it.
    std::shared_ptr<tarvo_core::ssh::EventSink> sink;
};

/// The event sink of a window: `emit` puts the event into an unbounded channel without waiting;
/// an event emitted after the queue closed is dropped without a word.
// Threading: thread-safe.
class ChannelSink final : public tarvo_core::ssh::EventSink {
public:
    explicit ChannelSink(ui::Sender<CoreEvent> tx)
        : tx_(std::move(tx))
    {
    }
    void emit(CoreEvent event) override { (void)tx_.send(std::move(event)); }

private:
    ui::Sender<CoreEvent> tx_;
};

/// A fresh queue: its sink and its receiving side.
inline std::pair<std::shared_ptr<ChannelSink>, CoreEventReceiver> core_event_queue()
{
    auto [sender, receiver] = ui::unbounded<CoreEvent>();
    return { std::make_shared<ChannelSink>(std::move(sender)), std::move(receiver) };
}

/// The session of a prompt event (host key, keyboard-interactive, secret); nothing for the
/// other kinds, which go to every window.
std::optional<tarvo_core::model::SessionId> prompt_session(const CoreEvent& event);

} // namespace tarvo_ui
