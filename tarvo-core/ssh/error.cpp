/*
 * Turns the error values of the SSH code into sentences for the user. `Error::text` picks the
 * wording by the alternative its variant holds and leaves sudo failures to `sudo_text`.
 * `describe_error_kind` works separately, from a raw failure byte and a target name.
 */
#include "tarvo-core/ssh/error.hpp"

#include <fmt/format.h>

namespace tarvo_core::ssh::error {

std::string sudo_text(const Sudo& sudo)
{
    switch (sudo.failure) {
    case SudoFailure::NeedsPassword:
        return "sudo needs a password";
    case SudoFailure::WrongPassword:
        return "sudo rejected the password";
    case SudoFailure::NotAllowed:
        return "sudo does not allow running sftp-server as root for this user";
    case SudoFailure::NeedsTty:
        return "sudo requires a terminal (requiretty) on this server";
    case SudoFailure::NoSudo:
        return "sudo is not installed on this server";
    case SudoFailure::NoSftpServer:
        return "no sftp-server binary was found on this server";
    case SudoFailure::Other:
        return fmt::format("sudo failed: {}", sudo.detail);
    }
    // Reached only with a value outside the enumerators, since every named failure returns above.
    return {};
}

std::string Error::text() const
{
    // One overload per alternative of `Error::Value`. `std::visit` needs a match for each, so a
    // new alternative without an overload here fails to compile.
    struct Visitor {
        std::string operator()(const NotConnected&) const { return "Session not connected"; }
        std::string operator()(const Cancelled&) const { return "cancelled"; }
        std::string operator()(const DestinationExists& e) const
        {
            return fmt::format("destination exists: {}", e.path);
        }
        std::string operator()(const Sudo& e) const { return sudo_text(e); }
        std::string operator()(const Message& e) const { return e.text; }
    };
    return std::visit(Visitor {}, value_);
}

} // namespace tarvo_core::ssh::error

namespace tarvo_core::ssh {

std::string describe_error_kind(std::uint8_t kind, std::string_view target)
{
    // The numbers are the values of `FailureClass` and must change together with it. Taking the
    // raw byte lets values without an enumerator through to the default, for example 9. Value 6
    // (`Unrecognised`) has no case of its own because the default sentence is its text.
    switch (kind) {
    case 0:
        return fmt::format("{} rejected the login credentials.", target);
    case 1:
        return fmt::format("{} offers no SSH algorithm in common with this app.", target);
    case 2:
        return fmt::format("The host key of {} was not approved.", target);
    case 3:
        return fmt::format("{} closed the connection during the handshake.", target);
    case 4:
        return fmt::format("{} did not answer in time.", target);
    case 5:
        return fmt::format("{} cannot be reached.", target);
    case 7:
        return fmt::format("The proxy in front of {} refused or failed the connection.", target);
    case 8:
        return fmt::format("The connection to {} was cancelled.", target);
    default:
        return fmt::format("Connection to {} failed for an unrecognised reason.", target);
    }
}

} // namespace tarvo_core::ssh
