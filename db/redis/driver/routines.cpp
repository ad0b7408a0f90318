/*
 * Turns Redis replies and client failures into the driver's own results. A reply from a
 * CommandChannel passes through checked, which makes a server error inside it a failure; run and
 * run_statement then differ only in how they classify that failure. The to_ readers are strict and
 * answer a reply of the wrong kind with a type error, while the redis_value_as_ readers give
 * nothing instead. Signed numbers held as text go through one parser in both families. No state is
 * kept here; the selected database is asked of the channel.
 */
#include "db/redis/driver/routines.hpp"

#include "db/core/core/text.hpp"
#include "db/core/core/value.hpp"

#include <charconv>
#include <cmath>

namespace tarvo_db_redis::driver {

using client::ErrorKind;
using client::IoKind;

// The switches list their kinds with no default, so a compiler that checks enum switches can point
// out a new one; until it is listed, a new kind counts as a plain query error.
DbError format_redis_query_error(const ClientError& error)
{
    auto formatted = core::FormattedError::create(error.text());
    bool lost = false;
    switch (error.kind) {
    // After a reply that cannot be parsed, the place where the next reply starts is unknown, so
    // the connection cannot be used further.
    case ErrorKind::ParseError:
    case ErrorKind::AuthenticationFailed:
    case ErrorKind::ClusterConnectionNotFound:
        lost = true;
        break;
    case ErrorKind::Io:
        switch (error.io) {
        case IoKind::NotFound:
        case IoKind::ConnectionRefused:
        case IoKind::ConnectionReset:
        case IoKind::ConnectionAborted:
        case IoKind::NotConnected:
        case IoKind::BrokenPipe:
        case IoKind::UnexpectedEof:
        // A reply still on its way would answer the next command: the connection is done.
        case IoKind::TimedOut:
            lost = true;
            break;
        case IoKind::Other:
            break;
        }
        break;
    case ErrorKind::ResponseError:
    case ErrorKind::TypeError:
    case ErrorKind::InvalidClientConfig:
    case ErrorKind::ClientError:
    case ErrorKind::MasterNameNotFound:
    case ErrorKind::NoValidReplica:
    case ErrorKind::EmptySentinelList:
        break;
    }
    if (lost)
        return DbError::connection(std::move(formatted));
    return std::move(formatted).into_query_error();
}

// The unanswered kinds are picked out first because format_redis_query_error would report them as
// a lost connection. TimedOut gives unanswered here, while ConnectionRefused falls through and
// gives a connection error.
DbError format_redis_statement_error(const ClientError& error)
{
    bool unanswered = error.kind == ErrorKind::ParseError;
    if (error.kind == ErrorKind::Io)
        switch (error.io) {
        case IoKind::ConnectionReset:
        case IoKind::ConnectionAborted:
        case IoKind::BrokenPipe:
        case IoKind::UnexpectedEof:
        case IoKind::TimedOut:
            unanswered = true;
            break;
        // No connection to send it on: the command never went out.
        case IoKind::NotFound:
        case IoKind::ConnectionRefused:
        case IoKind::NotConnected:
        case IoKind::Other:
            break;
        }
    if (unanswered)
        return DbError::unanswered(core::FormattedError::create(error.text()));
    return format_redis_query_error(error);
}

ClientResult<void> select_db(CommandChannel& channel, std::uint32_t index)
{
    // An unknown database is an empty optional, which equals no index, so SELECT is then sent even
    // for index 0.
    if (channel.selected_database() == index)
        return {}; // already there: no round trip
    const auto reply = TRY(checked(channel.send({ "SELECT", std::to_string(index) })));
    // The text itself is dropped; the call only makes a reply that does not read as text fail.
    TRY(to_text(reply));
    return {};
}

// A transport failure passes through unchanged. One error nested in an array fails the whole
// reply, so the caller does not get the elements beside it.
ClientResult<Value> checked(ClientResult<Value> reply)
{
    if (!reply)
        return reply;
    if (const auto* e = reply->find_error())
        return tarvo_base::fail(ClientError::server(*e));
    return reply;
}

DbResult<Value> run(CommandChannel& channel, const Command& command)
{
    auto reply = checked(channel.send(command));
    if (!reply)
        return tarvo_base::fail(format_redis_query_error(reply.error()));
    return std::move(*reply);
}

DbResult<Value> run_statement(CommandChannel& channel, const Command& command)
{
    auto reply = checked(channel.send(command));
    if (!reply)
        return tarvo_base::fail(format_redis_statement_error(reply.error()));
    return std::move(*reply);
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view t)
{
    if (t.empty())
        return std::nullopt;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty())
        return std::nullopt;
    // The digits are gathered unsigned and the sign applied last, because the negative range
    // reaches one further than the positive: for -9223372036854775808 the magnitude is 2^63, which
    // no int64_t holds.
    std::uint64_t magnitude = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiply, which would wrap: magnitude * 10 + d fits exactly when
        // magnitude is at most (UINT64_MAX - d) / 10.
        if (magnitude > (UINT64_MAX - d) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    if (negative) {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
            return std::nullopt;
        // Unsigned negation wraps by definition, so 2^63 becomes INT64_MIN with no signed
        // overflow.
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view t, int bits)
{
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    if (t.empty())
        return std::nullopt;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. With 8 bits max is 255:
    // for "256", v is 25 at the last digit and (255 - 6) / 10 is 24, so it is refused, while "255"
    // compares 25 with 25 and passes.
    const std::uint64_t max = bits >= 64 ? UINT64_MAX : (std::uint64_t(1) << bits) - 1;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Nil is a type error here; a caller that expects a missing value uses to_optional_text.
ClientResult<std::string> to_text(const Value& v)
{
    switch (v.kind) {
    case ValueKind::BulkString:
        if (!tarvo_db_core::text::is_valid_utf8(v.text))
            return tarvo_base::fail(ClientError::of(
                ErrorKind::TypeError, "Response was of incompatible type: invalid UTF-8"));
        return v.text;
    case ValueKind::SimpleString:
    case ValueKind::BigNumber:
        return v.text;
    case ValueKind::Okay:
        return std::string("OK");
    case ValueKind::Integer:
        return std::to_string(v.integer);
    case ValueKind::VerbatimString:
        return std::string(v.verbatim_text());
    case ValueKind::Double:
        return core::format_float_positional(v.number);
    case ValueKind::Attribute:
        return to_text(v.attribute_inner());
    default:
        return tarvo_base::fail(ClientError::type_error("a text", v));
    }
}

ClientResult<std::optional<std::string>> to_optional_text(const Value& v)
{
    if (v.is_nil())
        return std::optional<std::string> {};
    return TRY(to_text(v));
}

ClientResult<std::int64_t> to_i64(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Integer:
        return v.integer;
    case ValueKind::BulkString:
    case ValueKind::SimpleString:
        if (const auto n = parse_decimal_i64(v.text))
            return *n;
        break;
    case ValueKind::Attribute:
        return to_i64(v.attribute_inner());
    default:
        break;
    }
    return tarvo_base::fail(ClientError::type_error("an integer", v));
}

ClientResult<std::uint64_t> to_u64(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Integer:
        // A negative integer leaves the switch and ends as the type error below, not as a huge
        // wrapped number.
        if (v.integer >= 0)
            return static_cast<std::uint64_t>(v.integer);
        break;
    case ValueKind::BulkString:
    case ValueKind::SimpleString:
        // Text may exceed the signed range, as a SCAN cursor can: "18446744073709551615" is read
        // here but refused by to_i64.
        if (const auto n = parse_unsigned(v.text, 64))
            return *n;
        break;
    case ValueKind::Attribute:
        return to_u64(v.attribute_inner());
    default:
        break;
    }
    return tarvo_base::fail(ClientError::type_error("an unsigned integer", v));
}

// Takes bulk strings without the UTF-8 test of to_text, so binary names and values come through
// unchanged. A double is refused here, though to_text formats it.
ClientResult<std::string> to_bytes(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Nil:
        return std::string();
    case ValueKind::BulkString:
    case ValueKind::SimpleString:
        return v.text;
    case ValueKind::Okay:
        return std::string("OK");
    case ValueKind::Integer:
        return std::to_string(v.integer);
    case ValueKind::VerbatimString:
        return std::string(v.verbatim_text());
    case ValueKind::Attribute:
        return to_bytes(v.attribute_inner());
    default:
        return tarvo_base::fail(ClientError::type_error("bytes", v));
    }
}

ClientResult<std::optional<std::string>> to_optional_bytes(const Value& v)
{
    // Nil has to be caught first: to_bytes would turn it into an empty string, and a missing value
    // would look like an empty one.
    if (v.is_nil())
        return std::optional<std::string> {};
    return TRY(to_bytes(v));
}

ClientResult<std::vector<Value>> to_list(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Nil:
        return std::vector<Value> {};
    case ValueKind::Array:
    case ValueKind::Set:
        return v.elements;
    case ValueKind::BulkString:
        return std::vector<Value> { v };
    case ValueKind::Map: {
        std::vector<Value> out;
        // Keys and values alternate in elements, so k1, v1, k2, v2 gives two maps of two elements
        // each. The bound on i + 1 keeps each pair in range and leaves out a last key with no
        // value.
        for (std::size_t i = 0; i + 1 < v.elements.size(); i += 2) {
            Value m;
            m.kind = ValueKind::Map;
            m.elements = { v.elements[i], v.elements[i + 1] };
            out.push_back(std::move(m));
        }
        return out;
    }
    case ValueKind::Attribute:
        return to_list(v.attribute_inner());
    default:
        return tarvo_base::fail(ClientError::type_error("a list", v));
    }
}

ClientResult<std::vector<std::string>> to_text_list(const Value& v)
{
    // Arrays and sets are read in place; to_list would first copy the elements.
    if (v.kind == ValueKind::Array || v.kind == ValueKind::Set) {
        std::vector<std::string> out;
        out.reserve(v.elements.size());
        for (const auto& e : v.elements)
            out.push_back(TRY(to_text(e)));
        return out;
    }
    // Nil gives an empty list and a bulk string a list of one. A map with entries fails, since
    // to_text takes no map.
    const auto items = TRY(to_list(v));
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& e : items)
        out.push_back(TRY(to_text(e)));
    return out;
}

// Attributes are not unwrapped here, unlike in to_text: they give nothing, as nil, doubles and
// containers do.
std::optional<std::string> redis_value_as_string(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Integer:
        return std::to_string(v.integer);
    case ValueKind::BulkString:
        return tarvo_db_core::text::utf8_lossy(v.text);
    case ValueKind::SimpleString:
        return v.text;
    case ValueKind::Okay:
        return std::string("OK");
    case ValueKind::VerbatimString:
        return std::string(v.verbatim_text());
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> redis_value_as_i64(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Integer:
        return v.integer;
    case ValueKind::BulkString:
        if (!tarvo_db_core::text::is_valid_utf8(v.text))
            return std::nullopt;
        return parse_decimal_i64(v.text);
    case ValueKind::SimpleString:
        return parse_decimal_i64(v.text);
    case ValueKind::Double: {
        const double d = v.number;
        // NaN compares false with both bounds below and would reach the cast, which is undefined
        // for it.
        if (std::isnan(d))
            return 0;
        // The literal rounds to 2^63, the first double too large for int64_t, so >= catches
        // exactly those that do not fit; casting one would be undefined. A value such as -2.7 is
        // in range and becomes -2.
        if (d >= 9223372036854775807.0)
            return INT64_MAX;
        if (d <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    default:
        return std::nullopt;
    }
}

DbError query_error(std::string message)
{
    return DbError::query(core::FormattedError::create(std::move(message)));
}

// Built through query_error, so callers see a failed query and not a lost connection.
DbError lock_error()
{
    return query_error("Lock error: poisoned lock: another task failed inside");
}

} // namespace tarvo_db_redis::driver
