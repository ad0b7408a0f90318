#pragma once

#include "terminal/core/event_loop.hpp"
#include "terminal/core/transport.hpp"

namespace terminal::core {

/// The transport of a local shell: commands to its I/O loop. Never reports an error to the
/// caller; a write after the loop ended prints one line to standard error.
/// Threading: thread-safe.
class LocalPty : public TerminalTransport {
public:
    explicit LocalPty(LoopSender sender)
        : sender_(std::move(sender))
    {
    }
    using TerminalTransport::write;
    void write(std::span<const uint8_t> bytes) override;
    void resize(uint16_t columns, uint16_t rows) override;
    void shutdown() override;
    void write_answer(std::string_view text, AnswerTicket ticket) override;

private:
    LoopSender sender_;
};

} // namespace terminal::core
