/*
 * Builds the client's errors from failed system calls and from replies of an unexpected kind. An
 * errno is sorted into the coarser IoKind that callers can branch on, while its number and system
 * text stay in the message.
 */
#include "db/redis/client/error.hpp"

#include <cerrno>
#include <cstring>

namespace tarvo_db_redis::client {

namespace {

    // ENOENT is what connecting to a missing Unix socket path gives. Codes not listed become
    // Other, and then only the message tells them apart.
    IoKind kind_of(int error)
    {
        switch (error) {
        case ENOENT:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return IoKind::NotFound;
        case ECONNREFUSED:
            return IoKind::ConnectionRefused;
        case ECONNRESET:
            return IoKind::ConnectionReset;
        case ECONNABORTED:
            return IoKind::ConnectionAborted;
        case ENOTCONN:
            return IoKind::NotConnected;
        case EPIPE:
            return IoKind::BrokenPipe;
        case ETIMEDOUT:
            return IoKind::TimedOut;
        default:
            return IoKind::Other;
        }
    }

    const char* kind_name(ValueKind kind)
    {
        switch (kind) {
        case ValueKind::Nil:
            return "nil";
        case ValueKind::Integer:
            return "integer";
        case ValueKind::BulkString:
            return "bulk string";
        case ValueKind::Array:
            return "array";
        case ValueKind::SimpleString:
            return "simple string";
        case ValueKind::Okay:
            return "status OK";
        case ValueKind::Map:
            return "map";
        case ValueKind::Attribute:
            return "attribute";
        case ValueKind::Set:
            return "set";
        case ValueKind::Double:
            return "double";
        case ValueKind::Boolean:
            return "boolean";
        case ValueKind::VerbatimString:
            return "verbatim string";
        case ValueKind::BigNumber:
            return "big number";
        case ValueKind::Push:
            return "push";
        case ValueKind::ServerError:
            return "server error";
        }
        // The switch has no default, so a compiler can warn about an enumerator without a case; a
        // value outside the enumeration ends up here.
        return "reply";
    }

} // namespace

// On Linux, ECONNREFUSED with the context "connect" reads "connect: Connection refused (os error
// 111)". An empty context leaves out the colon as well.
ClientError ClientError::from_errno(int error, std::string_view context)
{
    std::string text(context);
    if (!text.empty())
        text += ": ";
    text += std::strerror(error);
    text += " (os error " + std::to_string(error) + ")";
    return io_error(kind_of(error), std::move(text));
}

// Names only the kind of the reply, so its content does not get into the message.
ClientError ClientError::type_error(std::string_view wanted, const Value& got)
{
    return of(ErrorKind::TypeError,
        "Response was of incompatible type: expected " + std::string(wanted) + ", got "
            + kind_name(got.kind));
}

} // namespace tarvo_db_redis::client
