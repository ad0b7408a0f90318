/*
 * Parses a JSON command envelope into a typed scan, query, put, update or delete, and finds the
 * leading verb of a PartiQL statement. The envelope is read once, its `op` picks a branch, and
 * that branch first refuses unknown fields and then pulls out each value through small typed
 * readers. The first failure ends the parse, so a caller gets either a complete command or one
 * error. Text that is not a JSON object is a syntax error, a bad field a query error, and an
 * unknown operation is reported as not supported.
 */
#include "db/dynamodb/query_parser/envelope.hpp"

#include "db/core/core/text.hpp"
#include "db/core/data/json_read.hpp"

#include <algorithm>
#include <array>

namespace tarvo_db_dynamodb::query_parser {

using tarvo_base::fail;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;
using json = nlohmann::json;
template <typename T> using Res = tarvo_base::Result<T, DbError>;

namespace {

    // Items nest at most 32 levels; the envelope and its filter add a few.
    constexpr std::size_t max_envelope_depth = 128;

    // Used for envelopes that are sound JSON but have a missing, mistyped or contradictory field.
    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    std::string quoted(std::string_view key)
    {
        return "'" + std::string(key) + "'";
    }

    // Null means the key is absent. A key whose value is JSON null still gives a pointer, and each
    // reader below decides for itself whether to take that as absent. The pointer refers into `o`
    // and lives no longer than it does.
    const json* find(const json& o, std::string_view key)
    {
        const auto it = o.find(std::string(key));
        return it == o.end() ? nullptr : &*it;
    }

    // The value is trimmed before the emptiness test and returned trimmed: " users " gives users,
    // while "  " is refused as empty.
    Res<std::string> required_string(const json& o, std::string_view key)
    {
        const auto* v = find(o, key);
        if (!v)
            return fail(query_error("Missing required field " + quoted(key)));
        if (!v->is_string())
            return fail(query_error("Field " + quoted(key) + " must be a string"));
        auto t
            = std::string(tarvo_db_core::text::trim_white_space(v->get_ref<const std::string&>()));
        if (t.empty())
            return fail(query_error("Field " + quoted(key) + " must not be empty"));
        return t;
    }

    // A blank string counts as absent, so an empty database field behaves like none. JSON null is
    // not a string and is refused.
    Res<std::optional<std::string>> optional_string(const json& o, std::string_view key)
    {
        const auto* v = find(o, key);
        if (!v)
            return std::optional<std::string>();
        if (!v->is_string())
            return fail(query_error("Field " + quoted(key) + " must be a string"));
        auto t
            = std::string(tarvo_db_core::text::trim_white_space(v->get_ref<const std::string&>()));
        return t.empty() ? std::optional<std::string>() : std::optional(std::move(t));
    }

    // Checks the type alone, so an empty object passes. The result is a copy, independent of the
    // parsed document.
    Res<json> required_object_value(const json& o, std::string_view key)
    {
        const auto* v = find(o, key);
        if (!v)
            return fail(query_error("Missing required field " + quoted(key)));
        if (!v->is_object())
            return fail(query_error("Field " + quoted(key) + " must be a JSON object"));
        return *v;
    }

    // Unlike the string and boolean readers, this one takes JSON null as absent, so "filter": null
    // means no filter.
    Res<std::optional<json>> optional_object_value(const json& o, std::string_view key)
    {
        const auto* v = find(o, key);
        if (!v || v->is_null())
            return std::optional<json>();
        if (!v->is_object())
            return fail(
                query_error("Field " + quoted(key) + " must be a JSON object when provided"));
        return std::optional(*v);
    }

    // One bad element refuses the whole array, and the message names its position from zero: for
    // [{}, 5] under items it is 'items[1]'. An empty array is returned as present but empty, which
    // the put branch relies on to tell it from a missing one.
    Res<std::optional<std::vector<json>>> optional_object_array_value(
        const json& o, std::string_view key)
    {
        const auto* v = find(o, key);
        if (!v || v->is_null())
            return std::optional<std::vector<json>>();
        if (!v->is_array())
            return fail(query_error("Field " + quoted(key) + " must be a JSON array"));
        std::vector<json> out;
        for (std::size_t i = 0; i < v->size(); ++i) {
            if (!(*v)[i].is_object())
                return fail(query_error("Field '" + std::string(key) + "[" + std::to_string(i)
                    + "]' must be a JSON object"));
            out.push_back((*v)[i]);
        }
        return std::optional(std::move(out));
    }

    // Leaves absence visible instead of applying a default, because `parse_read_options` treats an
    // absent flag differently from a false one.
    Res<std::optional<bool>> optional_bool(const json& o, std::string_view key)
    {
        const auto* v = find(o, key);
        if (!v)
            return std::optional<bool>();
        if (!v->is_boolean())
            return fail(query_error("Field " + quoted(key) + " must be a boolean"));
        return std::optional(v->get<bool>());
    }

    // Negative numbers and fractions are not unsigned in nlohmann's sense and are refused; zero
    // passes. `max` is inclusive.
    Res<std::optional<std::uint64_t>> optional_unsigned(
        const json& o, std::string_view key, std::uint64_t max)
    {
        const auto* v = find(o, key);
        if (!v)
            return std::optional<std::uint64_t>();
        if (!v->is_number_unsigned())
            return fail(query_error("Field " + quoted(key) + " must be a positive integer"));
        const auto n = v->get<std::uint64_t>();
        if (n > max)
            return fail(
                query_error("Field " + quoted(key) + " exceeds maximum supported integer range"));
        return std::optional(n);
    }

    // A misspelt field is refused rather than ignored, so a typo such as "limt" cannot silently
    // turn a bounded read into an unbounded one. With several unknown fields, the first in byte
    // order is reported.
    Res<void> validate_allowed_fields(
        const json& o, const std::vector<std::string_view>& allowed, const std::string& op)
    {
        for (auto it = o.begin(); it != o.end(); ++it) // nlohmann keeps keys in byte order
            if (std::ranges::find(allowed, it.key()) == allowed.end())
                return fail(query_error("Unsupported field '" + it.key() + "' for DynamoDB '" + op
                    + "' command envelope"));
        return {};
    }

    // Reads the options shared by scan and query. `has_filter` comes from the caller, which must
    // therefore have read the filter already.
    Res<DynamoReadOptions> parse_read_options(const json& o, const std::string& op, bool has_filter)
    {
        DynamoReadOptions out;
        if (const auto* index = find(o, "index")) {
            if (!index->is_string())
                return fail(query_error("Field 'index' must be a string"));
            auto t = std::string(
                tarvo_db_core::text::trim_white_space(index->get_ref<const std::string&>()));
            if (t.empty())
                return fail(query_error("Field 'index' must not be empty when provided"));
            out.index = std::move(t);
        }
        const auto consistent = TRY(optional_bool(o, "consistent_read"));
        const auto fallback = TRY(optional_bool(o, "allow_filter_fallback"));
        const auto require = TRY(optional_bool(o, "require_server_filter"));
        out.scan_index_forward = TRY(optional_bool(o, "scan_index_forward"));
        // An absent `allow_filter_fallback` counts as true here, so `require_server_filter` needs
        // the fallback turned off explicitly: {"require_server_filter": true} alone is refused,
        // and adding "allow_filter_fallback": false lets it through.
        if (require.value_or(false) && fallback.value_or(true))
            return fail(query_error("DynamoDB '" + op
                + "' envelope cannot set both 'allow_filter_fallback' and 'require_server_filter' "
                  "to true"));
        if (require.value_or(false) && !has_filter)
            return fail(query_error("DynamoDB '" + op
                + "' envelope requires a 'filter' when 'require_server_filter' is true"));
        out.consistent_read = consistent.value_or(false);
        // Comparing the optional with false holds only for an explicit false; absent and true both
        // leave the read lenient. `require_server_filter` needs no field of its own, since past
        // the checks above it implies this one.
        out.strict = fallback == false;
        return out;
    }

} // namespace

Res<DynamoCommandEnvelope> parse_command_envelope(std::string_view text)
{
    // A number keeps its digits: the service holds 38 of them, a double 17.
    auto parsed = tarvo_db_core::data::read_json_exact(text, max_envelope_depth);
    if (!parsed) {
        // The reader's own description of what is wrong: a syntax error, a number too large
        // for a double, or nesting deeper than the bound.
        return fail(DbError::syntax(
            FormattedError::create("Invalid DynamoDB command envelope JSON: " + parsed.error()
                + ". Expected an object with fields like {\"op\":\"scan\",\"table\":\"...\"}")));
    }
    // Kept until the function returns, because the readers look values up in it by pointer.
    const json doc = std::move(*parsed);
    if (!doc.is_object())
        return fail(DbError::syntax(
            FormattedError::create("DynamoDB command envelope must be a JSON object")));
    const auto op = TRY(required_string(doc, "op"));
    // Indexing a const JSON object with a missing key is undefined in nlohmann, so this must
    // follow `required_string`, which has proved that the key exists. The untrimmed spelling is
    // used for the unknown-field message, while the branches compare the trimmed one.
    const std::string op_as_written = doc["op"].get<std::string>();
    static const std::vector<std::string_view> read_keys { "op", "database", "table", "filter",
        "limit", "offset", "index", "consistent_read", "allow_filter_fallback",
        "require_server_filter", "scan_index_forward", "select" };
    // Starts as an empty read merely to have a value; every branch that reaches the end replaces
    // it.
    DynamoCommandEnvelope out { DynamoCommandEnvelope::Read {} };
    if (op == "scan" || op == "query") {
        // Field names are checked before any value, so an unknown field is reported ahead of a
        // missing table.
        TRY(validate_allowed_fields(doc, read_keys, op_as_written));
        DynamoCommandEnvelope::Read read;
        read.query = op == "query";
        read.filter = TRY(optional_object_value(doc, "filter"));
        // Must follow the filter, whose presence decides whether `require_server_filter` is
        // allowed. A null filter counts as missing here as well.
        read.read_options = TRY(parse_read_options(doc, op, read.filter.has_value()));
        read.database = TRY(optional_string(doc, "database"));
        read.table = TRY(required_string(doc, "table"));
        // The bound is the largest unsigned 32-bit number, so the cast cannot lose anything.
        if (auto limit = TRY(optional_unsigned(doc, "limit", 4294967295u)))
            read.limit = static_cast<std::uint32_t>(*limit);
        read.offset = TRY(optional_unsigned(doc, "offset", UINT64_MAX));
        // The service's own word for a count; the plan of a table count is written so.
        if (const auto select = TRY(optional_string(doc, "select"))) {
            // The match is exact after trimming: "COUNT" passes and "count" is refused. A blank
            // value has already become absent.
            if (*select != "COUNT")
                return fail(query_error("Field 'select' must be \"COUNT\" when provided"));
            // The offset is tested for presence, not value, so even an offset of 0 is refused with
            // a count.
            if (read.limit || read.offset)
                return fail(query_error("DynamoDB '" + op
                    + "' envelope cannot page a count: drop 'limit' and 'offset'"));
            read.count = true;
        }
        out.command = std::move(read);
    } else if (op == "put") {
        TRY(validate_allowed_fields(
            doc, { "op", "database", "table", "item", "items" }, op_as_written));
        DynamoCommandEnvelope::Put put;
        auto item = TRY(optional_object_value(doc, "item"));
        auto items = TRY(optional_object_array_value(doc, "items"));
        // Null has already been read as absent, so {"item": null, "items": [{}]} passes as a
        // batch. Together with the next test this leaves exactly one of the two set.
        if (item && items)
            return fail(
                query_error("DynamoDB put envelope accepts either 'item' or 'items', not both"));
        if (!item && !items)
            return fail(query_error("DynamoDB put envelope requires 'item' or 'items'"));
        if (items && items->empty())
            return fail(query_error("DynamoDB put envelope requires at least one item"));
        // A single item becomes a batch of one, so later code handles one shape. `items` is
        // dereferenced only when `item` is absent, and then the tests above guarantee it is there.
        put.items = item ? std::vector<json> { std::move(*item) } : std::move(*items);
        put.database = TRY(optional_string(doc, "database"));
        put.table = TRY(required_string(doc, "table"));
        out.command = std::move(put);
    } else if (op == "update") {
        TRY(validate_allowed_fields(
            doc, { "op", "database", "table", "key", "update", "many", "upsert" }, op_as_written));
        DynamoCommandEnvelope::Update update;
        update.database = TRY(optional_string(doc, "database"));
        update.table = TRY(required_string(doc, "table"));
        // Both objects must be present, though neither is looked into here: which attributes form
        // the key and what the update says are left to whoever runs the command.
        update.key = TRY(required_object_value(doc, "key"));
        update.update = TRY(required_object_value(doc, "update"));
        // An absent flag means false, but a flag of the wrong type is an error, not a false.
        update.many = TRY(optional_bool(doc, "many")).value_or(false);
        update.upsert = TRY(optional_bool(doc, "upsert")).value_or(false);
        out.command = std::move(update);
    } else if (op == "delete") {
        TRY(validate_allowed_fields(
            doc, { "op", "database", "table", "key", "many" }, op_as_written));
        DynamoCommandEnvelope::Delete del;
        del.database = TRY(optional_string(doc, "database"));
        del.table = TRY(required_string(doc, "table"));
        // A delete without a key is refused here, so leaving the field out cannot be taken to mean
        // every item.
        del.key = TRY(required_object_value(doc, "key"));
        del.many = TRY(optional_bool(doc, "many")).value_or(false);
        out.command = std::move(del);
    } else {
        return fail(DbError::not_supported("Unsupported DynamoDB operation '" + op
            + "'. MVP supports only: scan, query, put, update, delete."));
    }
    return out;
}

// Skips leading blanks and "--" comment lines, then compares the first word without regard to case
// and returns it in lower case. "-- old rows", a line break and "DELETE FROM t" give delete; any
// word outside the four verbs gives nothing.
std::optional<std::string> partiql_verb(std::string_view text)
{
    for (;;) {
        text = tarvo_db_core::text::trim_white_space(text);
        if (!text.starts_with("--"))
            break;
        // A comment with no line break runs to the end of the text, so no statement can follow it.
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(nl + 1);
    }
    // Without a blank after the word, `end` is npos and `substr` takes the whole remaining text,
    // so a bare "select" is recognised too.
    const auto end = text.find_first_of(" \t\n\r\f");
    const auto word = tarvo_db_core::text::ascii_lower(text.substr(0, end));
    for (const char* verb : { "select", "insert", "update", "delete" })
        if (word == verb)
            return std::string(verb);
    return std::nullopt;
}

} // namespace tarvo_db_dynamodb::query_parser
