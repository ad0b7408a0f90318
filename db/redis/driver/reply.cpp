/*
 * Turns a server reply into what the console shows: a line of text, a table or raw bytes.
 * redis_value_to_result chooses by the kind of the reply and sends arrays, sets and pushes to
 * redis_array_to_result, which makes a table when all elements are scalar and a numbered text
 * otherwise. Nested values go through redis_value_to_display, which calls itself for their
 * elements. Strings are tried as UTF-8 first, then as a quoted escape, and then as bytes or a
 * size, while those read only in part keep their full size beside the part that was read.
 */
#include "db/redis/driver/reply.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/driver/routines.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>

namespace tarvo_db_redis::driver {

namespace {

    query::QueryResult text_result(std::string text, query::Elapsed elapsed)
    {
        query::QueryResult r;
        r.kind = query::ResultKind::Text;
        r.message = std::move(text);
        r.elapsed = elapsed;
        return r;
    }

    std::string error_detail(const Value& v)
    {
        const auto detail = v.error_detail();
        return detail ? std::string(*detail) : std::string("unknown");
    }

    // The most characters of a quoted byte string shown in its place: what the grid shows of a
    // text before it cuts it. Past that the escapes would neither read back whole nor be read by
    // anyone, and the value is shown by its size.
    constexpr std::size_t max_quoted_chars = 1000;

    // A bulk string that is not UTF-8 as the console shows it, quoted with its bytes escaped so
    // that it can be typed back; none when the quoted form is longer than the grid shows.
    std::optional<std::string> quoted_text(std::string_view bytes)
    {
        // The quotes alone add two characters and escaping does not shorten the bytes, so a string
        // that fails here cannot fit. This spares building the escaped form of a large value just
        // to throw it away.
        if (bytes.size() + 2 > max_quoted_chars)
            return std::nullopt;
        auto text = tarvo_db_core::text::quoted_bytes(bytes);
        // Escapes can make the text much longer than its bytes. At four characters per byte, 249
        // bytes give 998 characters with the quotes and fit, while 400 bytes give 1602 and do not.
        if (tarvo_base::utf8::count(text) > max_quoted_chars)
            return std::nullopt;
        return text;
    }

    // The kinds a table cell can hold. The list must agree with the cases in cell: a kind accepted
    // here without a case there would show as null.
    bool is_scalar(const Value& v)
    {
        switch (v.kind) {
        case ValueKind::Nil:
        case ValueKind::Integer:
        case ValueKind::BulkString:
        case ValueKind::SimpleString:
        case ValueKind::Okay:
        case ValueKind::Double:
        case ValueKind::Boolean:
            return true;
        default:
            return false;
        }
    }

    // The first part of a string past the bulk limit: text when it is UTF-8 up to a character
    // the cut may have split, else bytes; either with the string's real size.
    core::Value cut_cell(Value v)
    {
        // Leaves out an incomplete character at the end. If a cut falls after the first byte of a
        // two-byte character, that byte is dropped and the rest still counts as text.
        const std::size_t whole = core::utf8_whole_prefix(v.text);
        if (tarvo_db_core::text::is_valid_utf8(std::string_view(v.text).substr(0, whole))) {
            v.text.resize(whole);
            return core::Value::cut_text(std::move(v.text), v.full_size);
        }
        // The bytes are taken from the uncut string, so the tail that was set aside for the text
        // check is kept here.
        return core::Value::cut_bytes(
            std::vector<std::uint8_t>(v.text.begin(), v.text.end()), v.full_size);
    }

    // A string reply read in part: one cell that shows its first part and its size.
    query::QueryResult cut_result(Value v, query::Elapsed elapsed)
    {
        query::QueryResult r;
        r.kind = query::ResultKind::Table;
        r.elapsed = elapsed;
        r.columns = { { "value", "redis", true, false, query::ColumnKind::Text } };
        r.rows.push_back({ cut_cell(std::move(v)) });
        return r;
    }

    core::Value cell(Value v)
    {
        switch (v.kind) {
        case ValueKind::Nil:
            return core::Value::null();
        case ValueKind::Integer:
            return core::Value::integer(v.integer);
        case ValueKind::BulkString:
            // The partial read is tested before the UTF-8 check. A cut through a character would
            // otherwise make ordinary text look binary.
            if (v.full_size)
                return cut_cell(std::move(v));
            if (tarvo_db_core::text::is_valid_utf8(v.text))
                return core::Value::text(std::move(v.text));
            if (auto text = quoted_text(v.text))
                return core::Value::text(std::move(*text));
            return core::Value::bytes(std::vector<std::uint8_t>(v.text.begin(), v.text.end()));
        case ValueKind::SimpleString:
            return core::Value::text(std::move(v.text));
        case ValueKind::Okay:
            return core::Value::text("OK");
        case ValueKind::Double:
            return core::Value::floating(v.number);
        case ValueKind::Boolean:
            return core::Value::boolean(v.integer != 0);
        default:
            return core::Value::null();
        }
    }

    template <typename Each> std::string joined(const std::vector<Value>& items, Each each)
    {
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ", ";
            out += each(items[i]);
        }
        return out;
    }

    // Maps arrive as a flat list of key, value, key, value, so the loop takes two at a time: a, 1,
    // b, 2 with ", " gives "a: 1, b: 2". A last key without a value is left out.
    std::string map_text(const std::vector<Value>& pairs, const char* separator)
    {
        std::string out;
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            if (i)
                out += separator;
            out += redis_value_to_display(pairs[i]) + ": " + redis_value_to_display(pairs[i + 1]);
        }
        return out;
    }

} // namespace

// Gives a value as plain text for use inside other values. Containers call back into this function
// through joined and map_text, so the depth of the recursion follows the nesting of the reply.
std::string redis_value_to_display(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Nil:
        return "(nil)";
    case ValueKind::Integer:
        return std::to_string(v.integer);
    case ValueKind::BulkString:
        if (tarvo_db_core::text::is_valid_utf8(v.text))
            return v.text;
        if (auto text = quoted_text(v.text))
            return std::move(*text);
        return "<" + std::to_string(v.text.size()) + " bytes>";
    case ValueKind::SimpleString:
    case ValueKind::BigNumber:
        return v.text;
    case ValueKind::Okay:
        return "OK";
    case ValueKind::VerbatimString:
        return std::string(v.verbatim_text());
    case ValueKind::Double:
        return core::format_float_positional(v.number);
    case ValueKind::Boolean:
        return v.integer ? "true" : "false";
    case ValueKind::ServerError:
        return "ERR " + error_detail(v);
    case ValueKind::Array:
    case ValueKind::Set:
        return "[" + joined(v.elements, redis_value_to_display) + "]";
    // The empty test matters because begin() + 1 on an empty list would point past its end.
    case ValueKind::Push: {
        // The first element is the push kind, which is not shown.
        const std::vector<Value> values(
            v.elements.empty() ? v.elements.end() : v.elements.begin() + 1, v.elements.end());
        return "PUSH[" + joined(values, redis_value_to_display) + "]";
    }
    case ValueKind::Map:
        return "{" + map_text(v.elements, ", ") + "}";
    case ValueKind::Attribute:
        return redis_value_to_display(v.attribute_inner());
    }
    return {};
}

query::QueryResult redis_array_to_result(std::vector<Value> elements, query::Elapsed elapsed,
    std::optional<std::uint32_t> row_limit, std::uint64_t declared)
{
    // The declared count can exceed the elements that were kept, and it may be 0 when the caller
    // has none to give. Taking the larger of the two makes the total right in both cases.
    const std::uint64_t total = std::max<std::uint64_t>(declared, elements.size());
    if (total == 0)
        return text_result("(empty array)", elapsed);
    // A single nested element turns the whole reply into text, because a cell has no form for a
    // container.
    if (!std::all_of(elements.begin(), elements.end(), is_scalar)) {
        std::string out;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i)
                out += '\n';
            // Entries are numbered from 1 in this text, while the "#" column of the table below
            // counts from 0.
            out += std::to_string(i + 1) + ") " + redis_value_to_display(elements[i]);
        }
        if (total > elements.size())
            out += "\n\u2026 " + core::thousands(total - elements.size()) + " more";
        return text_result(std::move(out), elapsed);
    }
    query::QueryResult r;
    r.kind = query::ResultKind::Table;
    r.elapsed = elapsed;
    r.columns = { { "#", "int", false, false, query::ColumnKind::Integer },
        { "value", "redis", true, false, query::ColumnKind::Text } };
    std::size_t rows = elements.size();
    if (row_limit && *row_limit < rows)
        rows = *row_limit;
    r.rows.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
        r.rows.push_back(
            { core::Value::integer(static_cast<std::int64_t>(i)), cell(std::move(elements[i])) });
    // Compares with the total and not with the kept elements, so it covers both kinds of
    // shortening. With 5000 declared, 1000 kept and a row limit of 200, the table has 200 rows, is
    // marked truncated and reports 5000.
    if (rows < total) {
        r.set_rows_truncated(true);
        r.set_total_rows(total);
    }
    return r;
}

query::QueryResult redis_value_to_result(
    Value reply, query::Elapsed elapsed, std::optional<std::uint32_t> row_limit)
{
    switch (reply.kind) {
    case ValueKind::Nil:
        return text_result("(nil)", elapsed);
    case ValueKind::Integer:
        return text_result("(integer) " + std::to_string(reply.integer), elapsed);
    case ValueKind::BulkString:
        // Follows the same order as cell, but a long binary string becomes a Binary result that
        // holds all its bytes, not a table cell.
        if (reply.full_size)
            return cut_result(std::move(reply), elapsed);
        if (tarvo_db_core::text::is_valid_utf8(reply.text))
            return text_result(std::move(reply.text), elapsed);
        if (auto text = quoted_text(reply.text))
            return text_result(std::move(*text), elapsed);
        {
            query::QueryResult r;
            r.kind = query::ResultKind::Binary;
            r.binary = std::vector<std::uint8_t>(reply.text.begin(), reply.text.end());
            r.elapsed = elapsed;
            return r;
        }
    case ValueKind::SimpleString:
        return text_result(std::move(reply.text), elapsed);
    case ValueKind::Okay:
        return text_result("OK", elapsed);
    case ValueKind::VerbatimString:
        if (reply.full_size) {
            // The format marker ("txt:") leads the part that was kept.
            reply.text.erase(0, std::min<std::size_t>(4, reply.text.size()));
            // The size shrinks with the text, so 5004 bytes with the marker are reported as 5000.
            // The minimum on both lines keeps a very short string from being cut below zero.
            reply.full_size -= std::min<std::uint64_t>(4, reply.full_size);
            return cut_result(std::move(reply), elapsed);
        }
        return text_result(std::string(reply.verbatim_text()), elapsed);
    case ValueKind::Double:
        return text_result("(double) " + core::format_float_positional(reply.number), elapsed);
    case ValueKind::Boolean:
        return text_result(reply.integer ? "(true)" : "(false)", elapsed);
    case ValueKind::BigNumber:
        return text_result("(big number) " + reply.text, elapsed);
    case ValueKind::ServerError:
        return text_result("(error) " + error_detail(reply), elapsed);
    case ValueKind::Map: {
        std::string text = map_text(reply.elements, "\n");
        // Both sizes count keys and values separately, hence the division by 2: 2000 declared and
        // 200 kept leave 900 pairs. A full size of 0 adds no such line.
        if (reply.full_size > reply.elements.size())
            text += "\n\u2026 " + core::thousands((reply.full_size - reply.elements.size()) / 2)
                + " more";
        return text_result(std::move(text), elapsed);
    }
    case ValueKind::Attribute: {
        // The value that the attribute describes is the last element, so the list must not be
        // empty. It is moved out and shown as if it had come alone; the attributes themselves are
        // dropped.
        Value inner = std::move(reply.elements.back());
        return redis_value_to_result(std::move(inner), elapsed, row_limit);
    }
    case ValueKind::Array:
    case ValueKind::Set:
        return redis_array_to_result(
            std::move(reply.elements), elapsed, row_limit, reply.full_size);
    case ValueKind::Push:
        // Removes the kind of the push, so that the rows start with its data; an empty push goes
        // on to show as an empty array.
        if (!reply.elements.empty())
            reply.elements.erase(reply.elements.begin());
        return redis_array_to_result(std::move(reply.elements), elapsed, row_limit);
    }
    // Reached only when the kind matches none of the cases above, and gives an empty text.
    return text_result({}, elapsed);
}

} // namespace tarvo_db_redis::driver
