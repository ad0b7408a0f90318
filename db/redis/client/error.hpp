#pragma once

// The errors of the Redis protocol client: I/O failures by kind, server error replies and the
// client's own refusals. Their text is the client's rendering; the driver classifies them.
// Threading: plain value.

#include "db/redis/client/value.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <string>

namespace tarvo_db_redis::client {

enum class ErrorKind : std::uint8_t {
    /// A socket or TLS failure; `io` tells which.
    Io,
    /// The server refused the credentials.
    AuthenticationFailed,
    /// A reply that does not follow the protocol.
    ParseError,
    /// A cluster node that no connection could be opened to.
    ClusterConnectionNotFound,
    /// A server error reply.
    ResponseError,
    /// A reply of another kind than the one asked for.
    TypeError,
    /// Settings the client cannot use.
    InvalidClientConfig,
    /// A refusal of the client itself (a command it cannot route, for instance).
    ClientError,
    MasterNameNotFound,
    NoValidReplica,
    EmptySentinelList,
};

enum class IoKind : std::uint8_t {
    NotFound,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    BrokenPipe,
    UnexpectedEof,
    TimedOut,
    Other,
};

struct ClientError {
    ErrorKind kind = ErrorKind::ClientError;
    IoKind io = IoKind::Other;
    std::string detail;

    static ClientError io_error(IoKind which, std::string text)
    {
        return { ErrorKind::Io, which, std::move(text) };
    }
    /// The I/O error of a failed system call, by its errno.
    static ClientError from_errno(int error, std::string_view context);
    static ClientError server(const Value& error_reply)
    {
        return { ErrorKind::ResponseError, IoKind::Other, error_reply.text };
    }
    static ClientError of(ErrorKind kind, std::string text)
    {
        return { kind, IoKind::Other, std::move(text) };
    }
    static ClientError type_error(std::string_view wanted, const Value& got);

    /// The client's text of the error. A server error reads as the server wrote it
    /// ("WRONGTYPE Operation against a key holding the wrong kind of value").
    std::string text() const { return detail; }
};

template <typename T> using ClientResult = tarvo_base::Result<T, ClientError>;

} // namespace tarvo_db_redis::client
