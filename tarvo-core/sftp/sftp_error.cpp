/*
 * Builds the error value for each way a request can fail and turns it into the text shown to the
 * user. The factories fill the same three fields, whose meaning depends on the kind: the message
 * holds the server's words, a closing reason or a description of the reply.
 */
#include "tarvo-core/sftp/sftp_error.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/sftp/protocol.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::sftp {

SftpError SftpError::status(std::uint32_t code, std::string message)
{
    return SftpError(Kind::Status, code, std::move(message));
}

SftpError SftpError::timeout()
{
    return SftpError(Kind::Timeout, 0, {});
}

SftpError SftpError::closed(std::string why)
{
    return SftpError(Kind::Closed, 0, std::move(why));
}

SftpError SftpError::unexpected(std::string what)
{
    return SftpError(Kind::Unexpected, 0, std::move(what));
}

// The code field serves as a flag here, which `went_out` reads together with the kind.
SftpError SftpError::cancelled(bool went_out)
{
    return SftpError(Kind::Cancelled, went_out ? 1 : 0, {});
}

std::string SftpError::text() const
{
    switch (kind_) {
    case Kind::Status: {
        std::string out = protocol::status_text(code_);
        const std::string_view said = tarvo_base::text::trim(message_);
        // If the status text is "Failure", a message of " failure " adds nothing, while "disk
        // full" gives "Failure: disk full".
        if (!said.empty() && !tarvo_base::text::iequals_ascii(said, out))
            out += fmt::format(": {}", said);
        return out;
    }
    case Kind::Timeout:
        return "timeout";
    case Kind::Closed:
        return message_.empty() ? std::string("SFTP channel closed")
                                : fmt::format("SFTP channel closed: {}", message_);
    case Kind::Unexpected:
        return fmt::format("unexpected reply from the server: {}", message_);
    case Kind::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumeration, since every kind returns above.
    return {};
}

} // namespace tarvo_core::sftp
