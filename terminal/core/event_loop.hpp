#pragma once

#include "tarvo-base/channel.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/core/processor.hpp"
#include "terminal/core/pty.hpp"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace terminal::core {

struct LoopInput {
    std::vector<uint8_t> bytes;
};
struct LoopResize {
    WindowSize size;
};
struct LoopShutdown { };
using LoopMessage = std::variant<LoopInput, LoopResize, LoopShutdown>;

/// The sending side of an I/O loop: a channel plus an eventfd that wakes the loop's poll.
/// Threading: thread-safe.
class LoopSender {
public:
    LoopSender(tarvo_base::Sender<LoopMessage> sender, std::shared_ptr<const int> wake_fd)
        : sender_(std::move(sender))
        , wake_fd_(std::move(wake_fd))
    {
    }
    /// False when the loop has ended.
    bool send(LoopMessage message);

private:
    tarvo_base::Sender<LoopMessage> sender_;
    // Shared with the loop, which owns the descriptor's lifetime through the same pointer.
    std::shared_ptr<const int> wake_fd_;
};

/// Reads the pseudo-terminal into the terminal and carries out input, resize and shutdown
/// commands. When the child ends: ChildExit, the remaining output, Exit, a wake-up; on
/// shutdown it stops without Exit. Threading: run() owns the thread it runs on.
class EventLoop {
public:
    static tarvo_base::Result<std::unique_ptr<EventLoop>, std::string> create(
        TerminalHandle term, TerminalListener listener, Pty pty, bool drain_on_exit);

    LoopSender channel() const { return LoopSender(sender_, wake_fd_); }
    void run();

private:
    EventLoop(TerminalHandle term, TerminalListener listener, Pty pty, bool drain_on_exit,
        std::shared_ptr<const int> wake_fd, tarvo_base::Sender<LoopMessage> sender,
        tarvo_base::Receiver<LoopMessage> receiver);
    /// Reads what is there; false once the pseudo-terminal reports end of file or an error.
    bool read_available(size_t budget);
    bool take_commands(std::vector<uint8_t>& pending);
    void flush_writes(std::vector<uint8_t>& pending, size_t& written);

    TerminalHandle term_;
    TerminalListener listener_;
    Pty pty_;
    bool drain_on_exit_;
    std::shared_ptr<const int> wake_fd_;
    tarvo_base::Sender<LoopMessage> sender_;
    tarvo_base::Receiver<LoopMessage> receiver_;
    Processor processor_;
};

} // namespace terminal::core
