/*
 * Tells a lost connection from other errors, first by the error's kind and then by searching the
 * lower-cased text of a message error; an error of any other kind counts as not lost.
 */
#include "tarvo-core/sftp/recovery.hpp"

#include "tarvo-base/text.hpp"

#include <array>
#include <string_view>

namespace tarvo_core::sftp {

bool is_connection_lost(const ssh::error::Error& error)
{
    if (error.is_not_connected())
        return true;
    const auto* message = std::get_if<ssh::error::Error::Message>(&error.value());
    if (!message)
        return false;
    const std::string text = tarvo_base::text::lower(message->text);
    // Matches the whole text or its ending, so "read: timeout" counts but "timeout must be
    // positive" does not.
    if (text == "timeout" || text.ends_with(": timeout"))
        return true;
    static constexpr std::array<std::string_view, 10> SIGNS = { "session closed", "channel closed",
        "senderror", "send error", "broken pipe", "connection reset", "disconnected",
        "unexpected eof", "early eof", "session reconnected while opening" };
    for (std::string_view sign : SIGNS)
        if (text.find(sign) != std::string::npos)
            return true;
    return false;
}

} // namespace tarvo_core::sftp
