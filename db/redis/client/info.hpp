#pragma once

// Connection information of one server, and its parse from a connection URI:
//   redis://[user[:password]@]host[:port][/db][?protocol=resp3][#insecure]
//   rediss://...  (TLS; the fragment "insecure" turns certificate verification off)
//   unix:///path/to/socket[?db=N]  or  redis+unix:///path/to/socket
// User name and password are percent-decoded.
// Threading: plain value.

#include "db/redis/client/error.hpp"
#include "tarvo-base/secret.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarvo_db_redis::client {

class Stream;

/// How long opening a connection waits for the TCP connect and the TLS handshake.
inline constexpr std::chrono::milliseconds DEFAULT_CONNECT_TIMEOUT { 10000 };
/// How long a read or a write waits without a byte moving.
inline constexpr std::chrono::milliseconds DEFAULT_READ_TIMEOUT { 30000 };

/// The streams of one driver connection, so that closing it can stop every blocked read and
/// write at once. Once interrupted, streams that join later are interrupted as they join.
/// A deadline, while set, bounds every wait of every stream of the group (the whole connect
/// road of a driver connection, whatever the server answers or leaves unanswered).
// Threading: thread-safe.
class InterruptGroup {
public:
    using Clock = std::chrono::steady_clock;
    struct Deadline {
        Clock::time_point at;
        /// The whole time given, for messages.
        std::chrono::milliseconds budget;
    };
    void add(Stream* stream);
    void remove(Stream* stream);
    void interrupt_all();
    bool interrupted() const;
    /// Every wait from now on ends within `budget`, until `unlimit`.
    void limit(std::chrono::milliseconds budget);
    void unlimit();
    std::optional<Deadline> deadline() const;

private:
    mutable std::mutex lock_;
    std::set<Stream*> streams_;
    bool interrupted_ = false;
    std::optional<Deadline> deadline_;
};

/// PEM material for a verified TLS connection: the trust anchors (absent: the system's) and
/// the client identity (both or neither).
struct TlsCertificates {
    std::optional<std::string> root_cert;
    std::optional<std::string> client_cert;
    std::optional<tarvo_base::SecretString> client_key;
};

struct ConnectionInfo {
    enum class Address : std::uint8_t { Tcp, Unix };
    Address address = Address::Tcp;
    std::string host = "127.0.0.1";
    std::uint16_t port = 6379;
    std::string socket_path;
    bool tls = false;
    /// TLS without certificate verification.
    bool insecure = false;
    std::optional<TlsCertificates> certificates;
    std::optional<std::string> username;
    std::optional<tarvo_base::SecretString> password;
    /// Selected right after connecting when not 0.
    std::uint32_t db = 0;
    /// 2 or 3; with 3 the connection opens with HELLO 3.
    int protocol = 2;
    /// Bounds of the TCP connect with the TLS handshake, and of each later wait for a byte to
    /// move; zero waits without a bound.
    std::chrono::milliseconds connect_timeout = DEFAULT_CONNECT_TIMEOUT;
    std::chrono::milliseconds read_timeout = DEFAULT_READ_TIMEOUT;
    /// The group whose interruption stops this connection's stream; none for no group.
    std::shared_ptr<InterruptGroup> interrupts;

    /// "host:port" (or the socket path), for messages.
    std::string address_text() const;
};

/// The URI as connection information; a text that is no such URI gives the client's
/// invalid-configuration error "Redis URL did not parse".
ClientResult<ConnectionInfo> parse_redis_url(std::string_view url);

/// Percent-decoding: "%" and two hexadecimal digits become that byte; anything else passes.
std::string percent_decode(std::string_view text);

} // namespace tarvo_db_redis::client
