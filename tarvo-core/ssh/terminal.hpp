#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/session_handle.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::ssh::terminal {

/// Output is gathered for at most this long after its first byte while a burst goes on...
inline constexpr std::chrono::milliseconds output_flush_delay { 8 };
/// ...and handed on at once when nothing was handed on for this long before it.
inline constexpr std::chrono::milliseconds output_quiet { 8 };
/// Up to this much output after a quiet moment is handed on as it comes while the terminal has
/// taken all before it (an echo the server sends in two packets); beyond it output is gathered
/// until the next quiet moment, which keeps a flood in large batches.
inline constexpr std::size_t output_burst_limit = 64 * 1024;
inline constexpr std::size_t output_flush_size = 256 * 1024;
/// While a burst is gathered, the session reads its connection once per this time, or sooner
/// once `burst_wake_bytes` wait in its socket, so that one wake-up takes many small packets.
inline constexpr std::chrono::milliseconds output_gather_nap { 1 };
inline constexpr std::size_t command_queue_size = 32;
inline constexpr std::chrono::seconds reply_limit { 5 };
/// Output the UI has not taken yet beyond which a terminal stops reading its channel; the
/// server then waits on the channel window, so a flood of output cannot fill memory.
inline constexpr std::size_t output_backlog_limit = 4 * 1024 * 1024;

struct PtySize {
    std::uint32_t columns = 80;
    std::uint32_t rows = 24;
    friend bool operator==(const PtySize&, const PtySize&) = default;
};

/// Writes input to the terminal's channel on the calling thread, the session's libssh state
/// held by the caller; false (nothing written) when the input must wait its turn in the queue.
class DirectInput {
public:
    virtual bool write_now(std::string_view bytes) = 0;

protected:
    ~DirectInput() = default;
};

/// The manager's side of a terminal: a bounded queue of input and the latest size.
// Threading: thread-safe.
class TerminalInbox {
public:
    explicit TerminalInbox(std::shared_ptr<SessionHandle> handle);
    /// Queues input, waiting while the queue is full; false when the terminal has ended.
    bool push_input(std::string bytes);
    /// Queues input unless the queue is full, never waiting: false (and `bytes` untouched) when
    /// full. Input for an ended terminal is dropped and counts as queued. When nothing waits
    /// before it and the session's thread is waiting for the network, the input is written to
    /// the channel here and then, which spares a key the wake-up of that thread before it
    /// leaves.
    bool try_push_input(std::string& bytes);
    /// Keeps only the latest size.
    void set_size(PtySize size);
    /// Ends the terminal from the manager's side (the pump closes the channel).
    void close();

    // Pump side.
    /// Who writes input at once (the pump, on its session's thread, while its channel is
    /// open); nullptr ends it.
    void set_direct(DirectInput* direct);
    bool take(std::deque<std::string>& input, std::optional<PtySize>& size);
    void mark_ended();
    /// True while the output emitted and not yet released reaches the backlog limit.
    bool output_held() const;
    /// True when all output emitted has been released. Otherwise the pump is woken once it is.
    bool output_taken_or_wake();
    /// Counts `bytes` as emitted; the returned ticket releases them when the last copy of the
    /// output event that carries it is dropped, waking the pump when it was held.
    std::shared_ptr<void> output_ticket(std::size_t bytes);

private:
    struct Backlog;
    std::shared_ptr<SessionHandle> handle_; // co-owned with the session entry, for waking
    std::shared_ptr<Backlog> backlog_; // co-owned with the tickets of events in flight
    std::mutex mutex_;
    std::condition_variable not_full_;
    std::deque<std::string> input_;
    std::optional<PtySize> size_;
    bool closed_ = false;
    DirectInput* direct_ = nullptr;
};

enum class Reply { Success, Failure, NoAnswer };

/// Waits (5 s) for the answer to a channel request that libssh sends with want-reply,
/// repeating the call while the answer is pending.
Reply await_reply(Connection& connection, const std::function<int()>& request);

struct ShellOptions {
    model::TerminalId terminal;
    PtySize size;
    std::vector<model::EnvVar> env;
    bool agent_forwarding = false;
    bool latin1 = false;
    model::SessionId session;
};

/// Opens a session channel with a pty and a shell on the owner thread and adds the pump
/// job that streams its output as events. Log lines go to `sink`.
tarvo_base::Result<void, error::Error> start_shell(SessionContext& context,
    const ShellOptions& options, std::shared_ptr<TerminalInbox> inbox,
    std::shared_ptr<EventSink> sink);

/// Latin-1 bytes as UTF-8.
std::vector<std::uint8_t> latin1_to_utf8(const std::vector<std::uint8_t>& bytes);

} // namespace tarvo_core::ssh::terminal
