#pragma once

// The UI side of the core's event interface: a sink any thread can call without waiting, over
// one unbounded queue per opened vault whose receiving side the drain task awaits on the UI
// thread (tarvo-ui/src/windows/core_drain.hpp).
// Threading: ChannelSink::emit from any thread; the receiver belongs to the UI thread.

#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-ui/view/core.hpp"
#include "ui/channel.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace tarvo_ui {

using CoreEvent = tarvo_core::ssh::CoreEvent;
using CoreEventReceiver = ui::Receiver<CoreEvent>;

/// The window's core (session manager and sink) and the channel-backed sink, as the main view
/// holds them: an event emitted after the queue closed is dropped without a word.
using Core = view::Core;
using ChannelSink = view::ChannelSink;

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
