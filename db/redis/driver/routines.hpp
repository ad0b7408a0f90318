#pragma once

// The small routines every part of the Redis driver shares: the one classification of
// protocol-client errors into `DbError` (which decides what counts as a lost connection),
// the database switch, the command channel that guarded operations send on, and the
// standard and loose readers of reply values.
// Threading: pure functions; a channel follows the connection it wraps.

#include "db/core/core/error.hpp"
#include "db/core/core/key_value.hpp"
#include "db/redis/client/cluster.hpp"
#include "db/redis/client/connection.hpp"
#include "db/redis/client/error.hpp"
#include "db/redis/client/value.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_redis::driver {

namespace core = tarvo_db_core::core;
using client::ClientError;
using client::ClientResult;
using client::Command;
using client::Value;
using client::ValueKind;
using core::DbError;
using core::DbResult;

/// The log tag of every driver line.
inline constexpr const char* log_tag = "[tarvo_db_redis::driver]";

/// Connection failures (unparsable replies, refused credentials, an unreachable cluster node,
/// and the I/O kinds of a lost connection) become `DbError::Connection`; everything else,
/// every server error reply included, `DbError::Query`. The message is the client's text.
DbError format_redis_query_error(const ClientError& error);
/// A failed command of the user's, as `format_redis_query_error`, except that a connection that
/// ended after the command went out and before its reply could be read is Unanswered: the
/// command may have run.
DbError format_redis_statement_error(const ClientError& error);

/// What a guarded operation sends on: a single connection or the cluster client.
class CommandChannel {
public:
    virtual ~CommandChannel() = default;
    virtual ClientResult<Value> send(const Command& command) = 0;
    /// A plain pipeline on one connection; on a cluster each command goes to its key's node.
    virtual ClientResult<std::vector<Value>> send_pipeline(const std::vector<Command>& commands)
        = 0;
    /// For each argument, every head command with the argument appended, as one pipeline;
    /// the replies argument by argument, the heads in order within each.
    virtual ClientResult<std::vector<Value>> send_each(
        std::span<const Command> heads, const std::vector<std::string>& args)
    {
        std::vector<Command> commands;
        commands.reserve(args.size() * heads.size());
        for (const auto& a : args)
            for (const auto& h : heads) {
                commands.push_back(h);
                commands.back().push_back(a);
            }
        return send_pipeline(commands);
    }
    /// Sends a command whose reply lists names after a cursor (SCAN): such a reply read
    /// without a value per name where the channel can, any other reply as a value.
    virtual ClientResult<std::variant<client::NamePage, Value>> send_for_names(
        const Command& command)
    {
        auto reply = TRY(send(command));
        return std::variant<client::NamePage, Value>(std::move(reply));
    }
    /// The database the channel is known to have selected, absent when unknown (always on a
    /// cluster).
    virtual std::optional<std::uint32_t> selected_database() const { return std::nullopt; }
    /// The cluster client behind the channel, or null.
    virtual client::ClusterClient* cluster() { return nullptr; }
    /// Replies keep at most `n` bytes of each bulk string; 0 keeps them whole.
    virtual void set_bulk_limit(std::size_t n) = 0;
    /// A reply that is an array, set or map keeps at most `n` elements (pairs of a map) and
    /// says how many it had; none keeps them all.
    virtual void set_element_limit(std::optional<std::uint64_t> n) = 0;
};

class SingleChannel final : public CommandChannel {
public:
    explicit SingleChannel(client::Connection& connection)
        : connection_(connection)
    {
    }
    ClientResult<Value> send(const Command& command) override
    {
        return connection_.request(command);
    }
    ClientResult<std::vector<Value>> send_pipeline(const std::vector<Command>& commands) override
    {
        return connection_.pipeline(commands);
    }
    ClientResult<std::vector<Value>> send_each(
        std::span<const Command> heads, const std::vector<std::string>& args) override
    {
        return connection_.pipeline_each(heads, args);
    }
    ClientResult<std::variant<client::NamePage, Value>> send_for_names(
        const Command& command) override
    {
        return connection_.request_name_page(command);
    }
    std::optional<std::uint32_t> selected_database() const override
    {
        return connection_.selected_database();
    }
    void set_bulk_limit(std::size_t n) override { connection_.set_bulk_limit(n); }
    void set_element_limit(std::optional<std::uint64_t> n) override
    {
        connection_.set_element_limit(n);
    }

private:
    client::Connection& connection_;
};

class ClusterChannel final : public CommandChannel {
public:
    explicit ClusterChannel(client::ClusterClient& cluster)
        : cluster_(cluster)
    {
    }
    ClientResult<Value> send(const Command& command) override { return cluster_.request(command); }
    ClientResult<std::vector<Value>> send_pipeline(const std::vector<Command>& commands) override
    {
        return cluster_.pipeline(commands);
    }
    client::ClusterClient* cluster() override { return &cluster_; }
    void set_bulk_limit(std::size_t n) override { cluster_.set_bulk_limit(n); }
    void set_element_limit(std::optional<std::uint64_t> n) override
    {
        cluster_.set_element_limit(n);
    }

private:
    client::ClusterClient& cluster_;
};

/// Sends SELECT with the index in decimal and reads the reply as text; sends nothing when the
/// channel is known to be in that database already.
ClientResult<void> select_db(CommandChannel& channel, std::uint32_t index);

/// The reply, failing on a transport error or on a server error anywhere inside it.
ClientResult<Value> checked(ClientResult<Value> reply);
/// Sends and checks; failures through `format_redis_query_error`.
DbResult<Value> run(CommandChannel& channel, const Command& command);
/// A command of the user's: `run`, its failures through `format_redis_statement_error`.
DbResult<Value> run_statement(CommandChannel& channel, const Command& command);

// The protocol client's standard conversions of a reply; a reply of another kind is the
// client's type error.
ClientResult<std::string> to_text(const Value& v);
ClientResult<std::optional<std::string>> to_optional_text(const Value& v);
ClientResult<std::int64_t> to_i64(const Value& v);
ClientResult<std::uint64_t> to_u64(const Value& v);
/// Any bytes; nil reads as empty.
ClientResult<std::string> to_bytes(const Value& v);
ClientResult<std::optional<std::string>> to_optional_bytes(const Value& v);
/// Nil: empty; array or set: its elements; a bulk string: itself; a map: one single-entry map
/// per entry.
ClientResult<std::vector<Value>> to_list(const Value& v);
ClientResult<std::vector<std::string>> to_text_list(const Value& v);

/// `run` and a conversion, both failures through `format_redis_query_error`.
template <typename Convert>
auto run_as(CommandChannel& channel, const Command& command, Convert convert)
    -> DbResult<typename std::invoke_result_t<Convert, const Value&>::value_type>
{
    const auto reply = TRY(run(channel, command));
    auto converted = convert(reply);
    if (!converted)
        return tarvo_base::fail(format_redis_query_error(converted.error()));
    return std::move(*converted);
}

/// Loose readers: integer as decimal, bulk string lossily decoded, simple, okay ("OK") and
/// verbatim text; nothing for the other kinds.
std::optional<std::string> redis_value_as_string(const Value& v);
/// Integer; a bulk (valid UTF-8) or simple string that reads wholly as a decimal; a double
/// truncated toward zero and held to the 64-bit range (NaN gives 0); nothing otherwise.
std::optional<std::int64_t> redis_value_as_i64(const Value& v);
/// "+"/"-" then digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);
/// An optional "+" then digits only, within the unsigned range of `bits` bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int bits);

/// Calls `each` with every line of a reply text: split at line feeds, a carriage return
/// before the line feed dropped.
template <typename Each> void for_each_line(std::string_view text, Each each)
{
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view {} : text.substr(nl + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        each(line);
    }
}

/// The error the driver makes itself: a `DbError::Query` with the message alone.
DbError query_error(std::string message);
/// "Lock error: poisoned lock: another task failed inside".
DbError lock_error();

} // namespace tarvo_db_redis::driver
