#pragma once

// The two one-way paths between a terminal view and what runs behind it: TerminalTransport
// carries input out, TerminalFeed carries remote output into the emulator.

#include "terminal/core/answers.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/core/processor.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace terminal::core {

/// The input side of a terminal. Threading: implementations are thread-safe.
class TerminalTransport {
public:
    virtual ~TerminalTransport() = default;
    /// Delivers the bytes unchanged and in call order.
    virtual void write(std::span<const uint8_t> bytes) = 0;
    virtual void resize(uint16_t columns, uint16_t rows) = 0;
    /// Asks the other side to end. Does nothing by default.
    virtual void shutdown() { }
    /// An answer to the program's query. A transport that queues its input holds the ticket
    /// until the answer has left the queue, and may drop an answer the program leaves unread;
    /// by default the answer is written as input and its ticket given back at once.
    virtual void write_answer(std::string_view text, AnswerTicket ticket)
    {
        (void)ticket;
        write(text);
    }

    void write(std::string_view text)
    {
        write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
};

/// The output side of an SSH or serial terminal: bytes parsed into the terminal.
/// Threading: callers serialise calls (the tabs keep it behind a mutex).
struct TerminalFeed {
    TerminalFeed(TerminalHandle terminal, TerminalListener terminal_listener)
        : term(std::move(terminal))
        , listener(std::move(terminal_listener))
    {
    }

    /// Parses the bytes under the fair lock, then sends a wake-up. An empty chunk does nothing.
    void feed(std::span<const uint8_t> bytes);
    void feed(std::string_view text)
    {
        feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    TerminalHandle term;
    TerminalListener listener;
    Processor processor;
};

} // namespace terminal::core
