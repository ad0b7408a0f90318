#pragma once

#include <cstdint>
#include <string>

namespace tarvo_core::sftp {

/// Why one SFTP request failed: the server's status reply, no reply within the request
/// limit, the channel gone, or a reply that does not fit the request.
// Threading: plain value.
class SftpError {
public:
    enum class Kind : std::uint8_t { Status, Timeout, Closed, Unexpected };

    static SftpError status(std::uint32_t code, std::string message);
    static SftpError timeout();
    /// The channel is gone or unusable; `why` may be empty.
    static SftpError closed(std::string why);
    static SftpError unexpected(std::string what);

    Kind kind() const { return kind_; }
    bool is_status() const { return kind_ == Kind::Status; }
    /// The status code of a status reply (0 otherwise).
    std::uint32_t code() const { return code_; }
    const std::string& message() const { return message_; }

    /// The text shown to the user. A status reply: its status text, then ": " and the
    /// server's message when that, trimmed, is not empty and differs from the status text
    /// other than in ASCII letter case. Otherwise "timeout", "SFTP channel closed" (with
    /// ": " and the reason) or "unexpected reply from the server: " and what came.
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
