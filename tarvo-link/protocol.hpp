#pragma once

#include "tarvo-link/db.hpp"
#include "tarvo-link/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The messages of the per-user socket: one request line in, one reply line out. Both are
// JSON objects tagged internally, by "request" and by "reply".
// Threading: plain values and pure functions; any thread.
namespace tarvo_link::protocol {

// ---- requests ----

struct Show {
    bool operator==(const Show&) const = default;
};

/// The "open" payload. `cwd` holds the folder exactly as typed, as bytes.
struct OpenTab {
    std::optional<std::string> cwd;
    std::optional<std::string> title;
    std::optional<std::string> group;
    std::optional<std::string> branch;
    std::optional<std::string> from;
    bool operator==(const OpenTab&) const = default;
};

struct ConnectTarget {
    std::string target;
    bool operator==(const ConnectTarget&) const = default;
};

struct LinkBegin {
    std::string client;
    std::string name;
    std::string code;
    bool operator==(const LinkBegin&) const = default;
};

struct LinkStatusQuery {
    std::string code;
    bool operator==(const LinkStatusQuery&) const = default;
};

struct Unlink {
    std::string token;
    bool operator==(const Unlink&) const = default;
};

struct SnapshotQuery {
    std::string token;
    bool operator==(const SnapshotQuery&) const = default;
};

struct OpenHost {
    std::string token;
    std::string host;
    bool new_window = false;
    bool operator==(const OpenHost&) const = default;
};

struct SetForward {
    std::string token;
    std::string forward;
    bool running = false;
    bool operator==(const SetForward&) const = default;
};

struct CloseTabs {
    std::string token;
    std::vector<std::uint64_t> tabs;
    bool operator==(const CloseTabs&) const = default;
};

struct OpenDatabase {
    std::string token;
    std::string database;
    bool console = false;
    bool operator==(const OpenDatabase&) const = default;
};

struct DbAdd {
    std::string token;
    db::NewConnection connection;
    bool open = false;
    bool operator==(const DbAdd&) const = default;
};

struct DbTest {
    std::string token;
    db::NewConnection connection;
    bool operator==(const DbTest&) const = default;
};

struct DbEdit {
    std::string token;
    std::string database;
    bool operator==(const DbEdit&) const = default;
};

struct NewHost {
    std::string token;
    bool operator==(const NewHost&) const = default;
};

/// The fifteen kinds, in declaration order (the order of the reader's error text).
using RequestKind = std::variant<Show, OpenTab, ConnectTarget, LinkBegin, LinkStatusQuery, Unlink,
    SnapshotQuery, OpenHost, SetForward, CloseTabs, OpenDatabase, DbAdd, DbTest, DbEdit, NewHost>;

struct Request {
    RequestKind kind;

    /// The tag written in the "request" member ("show", "db_test", ...).
    std::string_view tag() const;
    bool operator==(const Request&) const = default;
};

/// Reads one request line (trailing white space already removed). Bad input gives the
/// reader's error text; envelope and syntax errors end with " at line 1 column C".
tarvo_base::Result<Request, std::string> read_request(std::string_view line);

/// Writes one request as compact JSON without the line end. Fails only for an "open"
/// whose folder is not UTF-8: "path contains invalid UTF-8 characters".
tarvo_base::Result<std::string, std::string> write_request(const Request& request);

// ---- replies ----

enum class ErrorKind { locked, unauthorised, not_found, refused, other };
enum class LinkState { pending, approved, denied, expired, unknown };

std::string_view to_string(ErrorKind kind);
std::string_view to_string(LinkState state);

struct Ok {
    bool operator==(const Ok&) const = default;
};

struct ErrorReply {
    std::string message;
    ErrorKind kind = ErrorKind::other;
    bool operator==(const ErrorReply&) const = default;
};

struct LinkStatus {
    LinkState state = LinkState::unknown;
    std::optional<std::string> token;
    std::optional<std::string> version;
    std::optional<std::string> vault;
    bool operator==(const LinkStatus&) const = default;
};

struct Snapshot {
    std::string version;
    std::string vault;
    std::vector<Group> groups;
    std::vector<Host> hosts;
    std::vector<Forward> forwards;
    std::vector<Database> databases;
    std::vector<Tab> tabs;
    bool operator==(const Snapshot&) const = default;
};

using ReplyKind = std::variant<Ok, ErrorReply, LinkStatus, Snapshot, db::DbAdded, db::DbTested>;

struct Reply {
    ReplyKind kind;

    static Reply ok() { return Reply { Ok {} }; }
    static Reply error(std::string message, ErrorKind kind = ErrorKind::other)
    {
        return Reply { ErrorReply { std::move(message), kind } };
    }
    std::string_view tag() const;
    bool is_error() const { return std::holds_alternative<ErrorReply>(kind); }
    bool operator==(const Reply&) const = default;
};

/// Reads one reply line; every error text ends with " at line L column C".
tarvo_base::Result<Reply, std::string> read_reply(std::string_view line);

/// Writes one reply as compact JSON without the line end. Fails only for a snapshot
/// holding a local tab whose folder is not UTF-8.
tarvo_base::Result<std::string, std::string> write_reply(const Reply& reply);

} // namespace tarvo_link::protocol
