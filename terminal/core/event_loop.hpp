#pragma once

#include "tarvo-base/channel.hpp"
#include "terminal/core/answers.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/core/processor.hpp"
#include "terminal/core/pty.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace terminal::core {

struct LoopInput {
    std::vector<uint8_t> bytes;
    /// Set for an answer to the program's query, which waits while the program leaves its input
    /// unread and is dropped when it waited too long or its program is gone.
    std::optional<AnswerTicket> answer;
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
    bool take_commands();
    /// Writes what the pseudo-terminal takes, in order; an answer waits while the program goes
    /// on writing or has more unread than a burst of answers needs.
    void flush_writes();
    /// Answers for a program that is gone, or that it left unread for a second, are taken back
    /// (unless keys lie among them), so that they are never typed into the next program.
    void drop_unread_answers();
    /// The terminal's foreground group when output read at `at` was parsed.
    pid_t group_at(std::chrono::steady_clock::time_point at) const;
    /// How long poll may sleep while answers wait or lie unread; -1 when nothing waits.
    int answer_recheck_ms() const;

    struct Pending {
        std::vector<uint8_t> bytes;
        size_t written = 0;
        std::optional<AnswerTicket> answer;
        std::chrono::steady_clock::time_point made; // an answer's; the time it came otherwise
        pid_t group = -1; // an answer's program: the foreground group when its query was read
    };

    TerminalHandle term_;
    TerminalListener listener_;
    Pty pty_;
    bool drain_on_exit_;
    std::shared_ptr<const int> wake_fd_;
    tarvo_base::Sender<LoopMessage> sender_;
    tarvo_base::Receiver<LoopMessage> receiver_;
    Processor processor_;
    std::deque<Pending> pending_;
    std::chrono::steady_clock::time_point last_output_; // the program last wrote
    // The foreground group as output was read: when each group was first seen, oldest first.
    std::deque<std::pair<std::chrono::steady_clock::time_point, pid_t>> groups_;
    bool answer_waits_ = false;
    // Answer bytes written that the program may not have read, for the group they were for.
    size_t answers_unread_ = 0;
    pid_t answers_group_ = -1;
    std::chrono::steady_clock::time_point answers_since_;
    bool keys_unread_ = false; // typed keys lie among them
    // The group of a program that left answers unread for a second, and whether keys went to it
    // since (read, they show it reads again).
    pid_t deaf_group_ = -1;
    bool keys_for_deaf_ = false;
};

} // namespace terminal::core
