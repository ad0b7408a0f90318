/*
 * Parses bytes on the caller's thread under the terminal's lock, then sends one wake-up after
 * releasing it.
 */
#include "terminal/core/transport.hpp"

namespace terminal::core {

void TerminalFeed::feed(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    {
        auto locked = term->lock();
        processor.advance(*locked, bytes);
    }
    listener.send_event(Event { EventKind::Wakeup, {}, 0 });
}

} // namespace terminal::core
