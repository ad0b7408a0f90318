#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tarvo_core::ssh::error {

/// Why elevated SFTP could not start through sudo.
enum class SudoFailure : std::uint8_t {
    NeedsPassword,
    WrongPassword,
    NotAllowed,
    NeedsTty,
    NoSudo,
    NoSftpServer,
    Other,
};

/// A sudo failure with its optional free text (used by `Other` only).
struct Sudo {
    SudoFailure failure = SudoFailure::Other;
    std::string detail;
};

/// Error of a manager or channel operation. `text()` is the message shown to the user.
// Threading: plain value.
class Error {
public:
    struct NotConnected { };
    struct Cancelled { };
    struct DestinationExists {
        std::string path;
    };
    struct Message {
        std::string text;
    };
    using Value = std::variant<NotConnected, Cancelled, DestinationExists, Sudo, Message>;

    Error(Value value)
        : value_(std::move(value))
    {
    }
    static Error not_connected() { return Error { NotConnected {} }; }
    static Error cancelled() { return Error { Cancelled {} }; }
    static Error message(std::string text) { return Error { Message { std::move(text) } }; }

    const Value& value() const { return value_; }
    bool is_not_connected() const { return std::holds_alternative<NotConnected>(value_); }
    std::string text() const;

private:
    Value value_;
};

std::string sudo_text(const Sudo& sudo);

} // namespace tarvo_core::ssh::error

namespace tarvo_core::ssh {

/// Failure class of a connection attempt, carried as one byte in the connect-failed event.
enum class FailureClass : std::uint8_t {
    AuthRejected = 0,
    NoCommonAlgorithm = 1,
    HostKeyNotApproved = 2,
    DroppedMidHandshake = 3,
    TimedOut = 4,
    Unreachable = 5,
    Unrecognised = 6,
    ProxyFailed = 7,
    Cancelled = 8,
};

/// A failed connection attempt: its class and the message for the user (never a secret).
struct ConnectFailure {
    FailureClass kind = FailureClass::Unrecognised;
    std::string message;
};

/// A short sentence for a failure class byte, naming `target`; unknown bytes get the
/// unrecognised-reason sentence. Never fails.
std::string describe_error_kind(std::uint8_t kind, std::string_view target);

} // namespace tarvo_core::ssh
