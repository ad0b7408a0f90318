#pragma once

// SerialTransport: the transport of a serial tab. It opens the tab's port (closing any link it
// had first), translates the Enter key's carriage return to the line ending of the settings,
// echoes typed input when local echo is on, and brings the port's output and its end into the
// tab's terminal, the end also as the tab's problem.
// Threading: connect, write and shutdown on the UI thread; the link's reader calls back on
// its own thread. The three locks (link, feed, problem) are never held together.

#include "tarvo-core/serial/link.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_ui::view::serial_session {

/// The tab's terminal feed behind its mutex: port output, echo and status lines go through it.
struct SharedFeed {
    std::mutex mutex;
    std::shared_ptr<terminal::core::TerminalFeed> feed;
};

class SerialTransport final : public sessions::SerialLine {
public:
    SerialTransport(tarvo_core::serial::SerialSettings settings, std::shared_ptr<SharedFeed> feed);

    /// (Re)opens the port and starts its link; the message of the failure otherwise.
    tarvo_base::Result<void, std::string> connect();

    using TerminalTransport::write;
    void write(std::span<const std::uint8_t> bytes) override;
    /// A serial line has no window size.
    void resize(std::uint16_t, std::uint16_t) override { }
    void shutdown() override;
    std::optional<std::string> link_error() const override;

    /// Queues a command on the live link; false (nothing queued) without one.
    bool send(tarvo_core::serial::Command command);
    const tarvo_core::serial::SerialSettings& settings() const { return settings_; }

    /// Writes a dim status line into the tab's terminal.
    void print_status(std::string_view text) { print(*feed_, status_line(text)); }
    /// Writes the bytes into the feed under its mutex.
    static void print(SharedFeed& feed, std::string_view bytes);
    /// The dim status line around `text`.
    static std::string status_line(std::string_view text);

private:
    tarvo_core::serial::SerialSettings settings_;
    std::shared_ptr<SharedFeed> feed_; // co-owned with the link's reader
    struct Problem {
        std::mutex mutex;
        std::optional<std::string> text;
    };
    std::shared_ptr<Problem> problem_; // co-owned with the link's reader
    mutable std::mutex link_mutex_;
    std::optional<tarvo_core::serial::SerialLink> link_;
};

/// The bytes the line is sent for typed input: every CR becomes the settings' line ending.
std::string translate_line_endings(std::string_view input, tarvo_core::serial::LineEnding ending);
/// The local echo of typed input: CR as CR LF, DEL as backspace, space, backspace.
std::string local_echo(std::string_view input);

} // namespace tarvo_ui::view::serial_session
