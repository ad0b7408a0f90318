#pragma once

// The event sink of one SSH tab's session: its terminal output goes straight from the session's
// thread to the tab's feed thread, which parses it and wakes the tab's view (a small chunk when
// the feed thread is idle is parsed on the session's thread), so that neither an echo nor a
// flood waits for the window's thread to pass it on. Every other event (and output
// once the tab is gone) goes on to the window's sink in the order it came.
// Threading: thread-safe, as every sink; emit() runs on core threads and never blocks.

#include "tarvo-core/ssh/core_event.hpp"

#include <memory>

namespace terminal::core {
class FeedThread;
}

namespace tarvo_ui::view::ssh_session {

std::shared_ptr<tarvo_core::ssh::EventSink> direct_output_sink(
    std::shared_ptr<tarvo_core::ssh::EventSink> window_sink,
    std::weak_ptr<terminal::core::FeedThread> feed);

} // namespace tarvo_ui::view::ssh_session
