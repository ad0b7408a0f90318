#pragma once

// SshTransport: the input side of an SSH tab's terminal. Typed keys, pastes, broadcast input
// and snippets come in as byte strings, size changes as columns and rows; they go to the
// session manager's remote terminal once the shell is open. Until then, and after it ends,
// input is dropped and the size is remembered for the shell start.
//
// Every call is put on one ordered queue per transport, which a single delivery job on the core
// runtime works off: bytes reach the remote side in call order, the last size given is the one
// that stays, and the UI thread never waits (the manager's own queue of a terminal is bounded,
// and the job waits there instead).
// Threading: thread-safe; called on the UI thread, delivered on the core runtime.

#include "tarvo-core/model/ids.hpp"
#include "terminal/core/transport.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarvo_core::ssh {
class SshManager;
}

namespace tarvo_ui::view::ssh_session {

struct PtySize {
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    friend bool operator==(const PtySize&, const PtySize&) = default;
};

struct Command;

class SshTransport final : public terminal::core::TerminalTransport {
public:
    explicit SshTransport(std::shared_ptr<tarvo_core::ssh::SshManager> manager,
        std::optional<tarvo_core::model::TerminalId> terminal = std::nullopt,
        PtySize size = PtySize {});

    using TerminalTransport::write;
    void write(std::span<const std::uint8_t> bytes) override;
    void resize(std::uint16_t columns, std::uint16_t rows) override;
    void shutdown() override;
    void write_answer(std::string_view text, terminal::core::AnswerTicket ticket) override;

    std::optional<tarvo_core::model::TerminalId> terminal() const;
    void set_terminal(std::optional<tarvo_core::model::TerminalId> terminal);
    PtySize size() const;

    struct Queue;

private:
    void push(Command command);

    std::shared_ptr<tarvo_core::ssh::SshManager> manager_; // co-owned with the window's core
    mutable std::mutex terminal_mutex_;
    std::optional<tarvo_core::model::TerminalId> terminal_;
    mutable std::mutex size_mutex_;
    PtySize size_;
    std::shared_ptr<Queue> queue_; // co-owned with its delivery job
};

} // namespace tarvo_ui::view::ssh_session
