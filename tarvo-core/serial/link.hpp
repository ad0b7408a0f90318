#pragma once

// An open serial port served by two threads: "serial-write" carries out Commands in order,
// "serial-read" hands the device's output to on_data and reports the end of the link once.

#include "tarvo-base/result.hpp"
#include "tarvo-core/serial/settings.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::serial {

namespace command {
    struct Write {
        std::vector<uint8_t> bytes;
    };
    /// A line break of 250 ms.
    struct Break { };
    struct SetDtr {
        bool level;
    };
    struct SetRts {
        bool level;
    };
    /// Ends the writer once the commands before it are done.
    struct Close { };
} // namespace command

using Command = std::variant<command::Write, command::Break, command::SetDtr, command::SetRts,
    command::Close>;

namespace detail {
    struct CommandQueue;
}

/// Threading: open, send, is_closed and close are called by the owner (the UI thread); the
/// callbacks run on the reader thread and must do their own locking.
class SerialLink {
public:
    using DataCallback = std::function<void(std::span<const uint8_t>)>;
    using CloseCallback = std::function<void(std::string)>;

    /// Opens the port named by the settings (trimmed). The message on failure is for the user.
    static tarvo_base::Result<SerialLink, std::string> open(
        const SerialSettings& settings, DataCallback on_data, CloseCallback on_close);
    SerialLink(SerialLink&& other) noexcept;
    SerialLink& operator=(SerialLink&& other) noexcept;
    SerialLink(const SerialLink&) = delete;
    /// Drops the sending end: the writer ends after the queued commands.
    ~SerialLink();

    /// Queues without blocking; dropped silently when the writer has gone.
    void send(Command command);
    bool is_closed() const { return closed->load(); }
    void close();

    // Shared with the writer thread, which holds the receiving end.
    std::shared_ptr<detail::CommandQueue> commands;
    // Shared with the reader thread. Once true it stays true.
    std::shared_ptr<std::atomic<bool>> closed;

private:
    SerialLink(std::shared_ptr<detail::CommandQueue> queue, std::shared_ptr<std::atomic<bool>> flag)
        : commands(std::move(queue))
        , closed(std::move(flag))
    {
    }
    void release();
};

} // namespace tarvo_core::serial
