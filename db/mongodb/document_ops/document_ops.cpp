/*
 * Turns edited cell values into BSON for writing to MongoDB. value_to_bson picks the BSON type
 * from the value's kind alone, while conform_to_existing looks first at the value already stored
 * and tries to keep its type, falling back to the plain conversion when the types are unrelated.
 * Arrays and documents recurse: the two container helpers call back into one of these converters
 * for each child, handing down the stored child where there is one. Failures travel up through TRY
 * as a DbError, so one bad child fails the whole edit. identity_filter uses only the plain path.
 */
#include "db/mongodb/document_ops/document_ops.hpp"

#include "db/core/data/document_json.hpp"
#include "db/core/data/json_read.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <climits>
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarvo_db_mongodb::document_ops {

namespace core = tarvo_db_core::core;
using driver::query_error;

namespace {

    DbError mismatch(const std::string& text, const char* label)
    {
        return query_error(fmt::format(
            "{} cannot be stored in a field that holds {} without changing its type", text, label));
    }

    // The checks run in a fixed order: characters first, then an even digit count, then the byte
    // count. "xyz" reports 'x' at position 0, "abc" reports an odd number of digits, and "abcd"
    // reports 2 bytes instead of 12. fault is written only when nullopt is returned.
    std::optional<std::vector<std::uint8_t>> decode_object_id(
        const std::string& text, std::string& fault)
    {
        std::vector<std::uint8_t> bytes;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        for (std::size_t i = 0; i < text.size(); ++i)
            if (nibble(text[i]) < 0) {
                fault = fmt::format("Invalid character '{}' at position {}", text[i], i);
                return std::nullopt;
            }
        if (text.size() % 2 != 0) {
            fault = "Odd number of digits";
            return std::nullopt;
        }
        // Two digits make one byte, high half first: "1f" gives 1 * 16 + 15 = 31. The parity check
        // above keeps i + 1 inside the text, and the character check means nibble cannot return -1
        // here.
        for (std::size_t i = 0; i < text.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
        if (bytes.size() != 12) {
            fault = fmt::format("Invalid string length {}, expected 12 bytes", bytes.size());
            return std::nullopt;
        }
        return bytes;
    }

    DbResult<BsonValue> decimal_of(const std::string& text)
    {
        bson_decimal128_t d;
        if (!bson_decimal128_from_string(text.c_str(), &d))
            return tarvo_base::fail(
                query_error(fmt::format("Invalid decimal \"{}\": not a decimal128 number", text)));
        return BsonValue::decimal128(d);
    }

    // Milliseconds since 1970-01-01, the unit of a BSON date. One day, 1 second and 500'000'000
    // nanos give 86'400'000 + 1000 + 500 = 86'401'500. The integer division drops what is finer
    // than a millisecond.
    std::int64_t datetime_millis(const core::DateTime& dt)
    {
        const auto days = core::days_from_civil(dt.date.year, dt.date.month, dt.date.day);
        return days * 86'400'000 + static_cast<std::int64_t>(dt.time.seconds) * 1000
            + dt.time.nanos / 1'000'000;
    }

    // A null stored means plain conversion throughout. Otherwise items are paired with stored
    // elements by index, and items past the stored end get a null counterpart, which
    // conform_to_existing converts plainly: items 6 and 7 over a stored array holding one int64 5
    // become int64 6 and int32 7.
    DbResult<BsonValue> array_to_bson(
        const std::vector<Value>& items, const std::vector<BsonValue>* stored)
    {
        std::vector<BsonValue> out;
        out.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bson_value_t* s = stored && i < stored->size() ? &(*stored)[i].get() : nullptr;
            out.push_back(TRY(stored ? conform_to_existing(items[i], s) : value_to_bson(items[i])));
        }
        auto arr = driver::array_of(out);
        return BsonValue::array(*arr);
    }

    // Pairs each entry with the stored field of the same name, so nested numbers keep their types
    // too. The result holds the given entries only: a field found in stored but not in entries is
    // left out.
    DbResult<BsonValue> document_to_bson(
        const std::map<std::string, Value>& entries, const bson_t* stored)
    {
        auto doc = driver::new_document();
        for (const auto& [key, v] : entries) {
            const bson_value_t* s = nullptr;
            bson_iter_t it;
            // The lookup takes a C string, which ends at the first NUL, so a key with a NUL inside
            // could match a shorter field name; comparing lengths rules that out.
            if (stored && bson_iter_init_find(&it, stored, key.c_str())
                && bson_iter_key_len(&it) == key.size())
                s = bson_iter_value(&it);
            auto converted = TRY(stored ? conform_to_existing(v, s) : value_to_bson(v));
            if (!bson_append_value(
                    doc.get(), key.data(), static_cast<int>(key.size()), &converted.get()))
                return tarvo_base::fail(query_error(fmt::format("Invalid document key: {}", key)));
        }
        return BsonValue::document(*doc);
    }

    // Signed 64-bit decimal: an optional sign, then one or more ASCII digits, nothing else.
    std::optional<std::int64_t> read_i64(const std::string& text)
    {
        std::size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i == text.size())
            return std::nullopt;
        unsigned long long magnitude = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return std::nullopt;
            const unsigned d = static_cast<unsigned>(c - '0');
            // Tested before multiplying, so magnitude never passes 2^63. With 922337203685477580
            // read so far, a digit 8 gives the bound (2^63 - 8) / 10 = 922337203685477580 and is
            // accepted, while a 9 gives 922337203685477579 and is refused.
            if (magnitude > (static_cast<unsigned long long>(INT64_MAX) + 1 - d) / 10)
                return std::nullopt;
            magnitude = magnitude * 10 + d;
        }
        // The loop lets 2^63 through for the sake of INT64_MIN; without a minus sign it does not
        // fit.
        if (!negative && magnitude > static_cast<unsigned long long>(INT64_MAX))
            return std::nullopt;
        // INT64_MIN is returned directly, because 2^63 has no positive int64 that could be
        // negated.
        if (negative)
            return magnitude == static_cast<unsigned long long>(INT64_MAX) + 1
                ? INT64_MIN
                : -static_cast<std::int64_t>(magnitude);
        return static_cast<std::int64_t>(magnitude);
    }

    // Decimal or exponent form, or inf, infinity and nan in any letter case.
    std::optional<double> read_f64(const std::string& text)
    {
        // strtod skips leading white space by itself, so it is turned away here; trailing
        // characters are caught by the end check below.
        if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
            return std::nullopt;
        for (char c : text)
            if (c == 'x' || c == 'X' || c == 'p' || c == 'P' || c == '(')
                return std::nullopt; // no hexadecimal floats, no nan(payload)
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The number must use up the whole text: "1.5kg" stops at 'k' and is refused.
        if (end != text.c_str() + text.size())
            return std::nullopt;
        return v;
    }

    std::int64_t saturating_i64(double f)
    {
        // 9223372036854775807.0 has no exact double and rounds to 2^63, so this catches the
        // doubles too large for int64. The cast below would be undefined for them.
        if (f >= 9223372036854775807.0)
            return INT64_MAX;
        if (f <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<std::int64_t>(f);
    }

    bool is_integer_type(bson_type_t t)
    {
        return t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64;
    }

} // namespace

DbError numeric_mismatch(const std::string& text)
{
    return mismatch(text, "Double");
}

// Converts a value that has no stored counterpart. Arrays, documents and parsed JSON recurse, so
// an unsupported value deep inside fails the whole conversion.
DbResult<BsonValue> value_to_bson(const Value& value)
{
    switch (value.kind()) {
    case core::ValueKind::Null:
        return BsonValue::null();
    case core::ValueKind::Bool:
        return BsonValue::boolean(*value.get_if<bool>());
    case core::ValueKind::Int: {
        const auto n = *value.get_if<std::int64_t>();
        // The smaller type is taken when the number fits: 5 becomes an int32, 3'000'000'000 an
        // int64.
        if (n >= INT32_MIN && n <= INT32_MAX)
            return BsonValue::int32(static_cast<std::int32_t>(n));
        return BsonValue::int64(n);
    }
    case core::ValueKind::Float:
        return BsonValue::dbl(*value.get_if<double>());
    case core::ValueKind::Text:
        return BsonValue::utf8(value.get_if<core::Text>()->text);
    case core::ValueKind::Bytes: {
        const auto& b = value.get_if<core::Bytes>()->bytes;
        return BsonValue::binary(BSON_SUBTYPE_BINARY, b.data(), b.size());
    }
    case core::ValueKind::Json: {
        // JSON text is parsed and turned into a Value, then sent back through this function, so
        // its numbers and nested documents follow the same rules.
        auto json = tarvo_db_core::data::read_json(value.get_if<core::Json>()->text, 128);
        if (!json)
            return tarvo_base::fail(query_error("Invalid JSON value: " + json.error()));
        return value_to_bson(tarvo_db_core::data::document_json_to_value(*json));
    }
    case core::ValueKind::Decimal:
        return decimal_of(value.get_if<core::Decimal>()->text);
    case core::ValueKind::DateTime:
        return BsonValue::date_time(datetime_millis(*value.get_if<core::DateTime>()));
    case core::ValueKind::Date: {
        const auto& d = *value.get_if<core::Date>();
        // BSON has no date without a time, so the date is stored as its midnight: day 1 gives
        // 86'400'000.
        return BsonValue::date_time(core::days_from_civil(d.year, d.month, d.day) * 86'400'000);
    }
    case core::ValueKind::Time:
        // BSON has no time-of-day type either, so the time is kept as text.
        return BsonValue::utf8(core::format_time(*value.get_if<core::Time>(), true));
    case core::ValueKind::Array:
        return array_to_bson(value.get_if<core::Array>()->items, nullptr);
    case core::ValueKind::Document:
        return document_to_bson(value.get_if<core::Document>()->entries, nullptr);
    case core::ValueKind::ObjectId: {
        const auto& text = value.get_if<core::ObjectId>()->text;
        std::string fault;
        auto bytes = decode_object_id(text, fault);
        if (!bytes)
            return tarvo_base::fail(
                query_error(fmt::format("Invalid ObjectId \"{}\": {}", text, fault)));
        bson_oid_t oid;
        // This call reads 12 bytes without being told a length; decode_object_id returns exactly
        // 12 or nothing.
        bson_oid_init_from_data(&oid, bytes->data());
        return BsonValue::object_id(oid);
    }
    case core::ValueKind::Unsupported:
        return tarvo_base::fail(query_error(fmt::format(
            "A {} value cannot be written back", value.get_if<core::Unsupported>()->text)));
    }
    return BsonValue::null();
}

// There are three outcomes: a value in the stored number type, an error when n is outside the
// Int32 range, or an empty optional for other types, which tells the caller to choose another
// conversion.
DbResult<std::optional<BsonValue>> integer_as(const bson_value_t& stored, std::int64_t n)
{
    switch (stored.value_type) {
    case BSON_TYPE_DOUBLE:
        return std::optional<BsonValue>(BsonValue::dbl(static_cast<double>(n)));
    case BSON_TYPE_INT32:
        if (n < INT32_MIN || n > INT32_MAX)
            return tarvo_base::fail(mismatch(std::to_string(n), "Int32"));
        return std::optional<BsonValue>(BsonValue::int32(static_cast<std::int32_t>(n)));
    case BSON_TYPE_INT64:
        return std::optional<BsonValue>(BsonValue::int64(n));
    case BSON_TYPE_DECIMAL128:
        // decimal128 holds 34 digits, so the 19 digits an int64 can have pass through the text
        // form exactly.
        return std::optional<BsonValue>(TRY(decimal_of(std::to_string(n))));
    default:
        return std::optional<BsonValue>();
    }
}

// A break out of the switch means there is no type to keep, and ends in the plain conversion at
// the bottom, which may change the field's type: 7 entered over a stored string is written as an
// int32.
DbResult<BsonValue> conform_to_existing(const Value& value, const bson_value_t* stored)
{
    if (!stored)
        return value_to_bson(value);
    // What the edit did not change keeps its stored BSON value and type.
    if (driver::bson_to_value(*stored) == value)
        return BsonValue(*stored);
    const auto type = stored->value_type;
    switch (value.kind()) {
    case core::ValueKind::Int:
        if (auto as = TRY(integer_as(*stored, *value.get_if<std::int64_t>())))
            return std::move(*as);
        break;
    case core::ValueKind::Float: {
        const double f = *value.get_if<double>();
        if (is_integer_type(type)) {
            // An infinity equals its own trunc, so finiteness is tested separately. 5.0 goes on as
            // 5, and 5.5 is refused rather than rounded.
            if (!std::isfinite(f) || std::trunc(f) != f)
                return tarvo_base::fail(mismatch(core::format_float_positional(f), "an integer"));
            // The narrower Int32 range is left to integer_as: 3e9 is whole and passes this far,
            // then is refused for an int32 field.
            if (auto as = TRY(integer_as(*stored, saturating_i64(f))))
                return std::move(*as);
            break;
        }
        if (type == BSON_TYPE_DOUBLE)
            return BsonValue::dbl(f);
        if (type == BSON_TYPE_DECIMAL128) {
            const auto text = core::format_float_positional(f);
            bson_decimal128_t d;
            if (!bson_decimal128_from_string(text.c_str(), &d))
                return tarvo_base::fail(query_error("not a decimal128 number: " + text));
            return BsonValue::decimal128(d);
        }
        break;
    }
    case core::ValueKind::Decimal: {
        const auto& text = value.get_if<core::Decimal>()->text;
        if (is_integer_type(type)) {
            // Only plain integer text passes for an integer field: "12" is taken and "12.0" is
            // refused.
            auto n = read_i64(text);
            if (!n)
                return tarvo_base::fail(mismatch(text, "an integer"));
            if (auto as = TRY(integer_as(*stored, *n)))
                return std::move(*as);
            break;
        }
        if (type == BSON_TYPE_DOUBLE) {
            auto f = read_f64(text);
            if (!f)
                return tarvo_base::fail(numeric_mismatch(text));
            return BsonValue::dbl(*f);
        }
        // A stored decimal128 also comes through here, since value_to_bson makes a decimal128 of a
        // Decimal anyway.
        break;
    }
    case core::ValueKind::Array: {
        if (type != BSON_TYPE_ARRAY)
            break;
        // The view borrows the bytes of stored, so stored has to stay alive while it is read.
        bson_t view;
        driver::view_of(*stored, view);
        // Copies: a value borrowed from an iterator lives only until the iterator moves on.
        std::vector<BsonValue> elements;
        bson_iter_t it;
        if (bson_iter_init(&it, &view))
            while (bson_iter_next(&it))
                elements.emplace_back(*bson_iter_value(&it));
        return array_to_bson(value.get_if<core::Array>()->items, &elements);
    }
    case core::ValueKind::Document: {
        if (type != BSON_TYPE_DOCUMENT)
            break;
        bson_t view;
        driver::view_of(*stored, view);
        return document_to_bson(value.get_if<core::Document>()->entries, &view);
    }
    default:
        break;
    }
    return value_to_bson(value);
}

DbResult<BsonPtr> identity_filter(const Identity& identity)
{
    // An empty filter would match every document in the collection, so it is refused before one is
    // built.
    if (identity.empty())
        return tarvo_base::fail(query_error("A document edit needs the document's identity (_id)"));
    auto filter = driver::new_document();
    for (const auto& [name, v] : identity) {
        // The stored type is not needed here: MongoDB compares numbers by value across types, so
        // an int32 5 finds an _id stored as int64 5.
        auto converted = TRY(value_to_bson(v));
        if (!bson_append_value(
                filter.get(), name.data(), static_cast<int>(name.size()), &converted.get()))
            return tarvo_base::fail(query_error(fmt::format("Invalid document key: {}", name)));
    }
    return filter;
}

} // namespace tarvo_db_mongodb::document_ops
