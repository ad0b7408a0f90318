#pragma once

#include <cstdint>
#include <string>

namespace tarvo_core::sftp {

/// Why one SFTP request failed: the server's status reply, no reply within the request
/// limit, the channel gone, a reply that does not fit the request, or the transfer that
/// waited for it cancelled (the request itself still went out).
// Threading: plain value.
class SftpError {
public:
    enum class Kind : std::uint8_t { Status, Timeout, Closed, Unexpected, Cancelled };

    static SftpError status(std::uint32_t code, std::string message);
    static SftpError timeout();
    /// The channel is gone or unusable; `why` may be empty.
    static SftpError closed(std::string why);
    static SftpError unexpected(std::string what);
    /// `went_out`: the request was sent before the cancel, so the server still carries it
    /// out; otherwise it was never sent.
    static SftpError cancelled(bool went_out);

    Kind kind() const { return kind_; }
    bool is_status() const { return kind_ == Kind::Status; }
    /// The status code of a status reply (0 otherwise).
    std::uint32_t code() const { return code_; }
    const std::string& message() const { return message_; }
    /// A cancelled request that had been sent.
    bool went_out() const { return kind_ == Kind::Cancelled && code_ != 0; }

    /// The text shown to the user. A status reply: its status text, then ": " and the
    /// server's message when that, trimmed, is not empty and differs from the status text
    /// other than in ASCII letter case. Otherwise "timeout", "SFTP channel closed" (with
    /// ": " and the reason), "unexpected reply from the server: " and what came, or
    /// "cancelled".
    std::string text() const;

private:
    SftpError(Kind kind, std::uint32_t code, std::string message)
        : kind_(kind)
        , code_(code)
        , message_(std::move(message))
    {
    }
    Kind kind_;
    std::uint32_t code_;
    std::string message_;
};

} // namespace tarvo_core::sftp
