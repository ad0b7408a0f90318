/*
 * Turns parsed JSON into BSON, and BSON back into relaxed Extended JSON. An object is first
 * offered to wrapper_of, which recognises the $oid, $date and $number forms; if it is none of
 * them, it is built member by member through append_json, which recurses into nested objects and
 * arrays. The HexText choice is handed down unchanged through every level. The first fault in any
 * member ends the conversion and is returned in place of a document. The way back goes through
 * libbson's text and the JSON parser, and no state is kept between calls.
 */
#include "db/mongodb/driver/json_bson.hpp"

#include "db/core/core/value.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <climits>
#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace tarvo_db_mongodb::driver {

namespace {

    // Plain range tests also hold for a negative char, such as a byte of UTF-8 text, for which
    // std::isxdigit would be undefined.
    bool is_hex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Called only for text that is_object_id_hex has refused. A bad character is reported before a
    // bad length: "xyz" gives 'x' at position 0, while "abc" gives the length 3. Positions count
    // bytes from 0.
    std::string object_id_fault(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!is_hex(text[i]))
                return fmt::format("Invalid character '{}' at position {}", text[i], i);
        return fmt::format("expected 24 hexadecimal digits, got {}", text.size());
    }

    // Declared ahead because it and the two builders below call each other.
    DbResult<void> append_json(
        bson_t& parent, std::string_view key, const nlohmann::json& json, HexText hex);

    // libbson's append functions report failure as a bare false, so the key is all the message can
    // name.
    DbResult<void> checked(bool appended, std::string_view key)
    {
        if (!appended)
            return tarvo_base::fail(query_error(fmt::format("Invalid document key: {}", key)));
        return {};
    }

    // The key's length is passed explicitly, since a string_view need not end in a zero byte.
    DbResult<void> append_value(bson_t& parent, std::string_view key, const BsonValue& value)
    {
        return checked(
            bson_append_value(&parent, key.data(), static_cast<int>(key.size()), &value.get()),
            key);
    }

    DbResult<BsonPtr> object_to_document(const nlohmann::json& object, HexText hex)
    {
        auto doc = new_document();
        for (const auto& [key, member] : object.items())
            TRY(append_json(*doc, key, member, hex));
        return doc;
    }

    // BSON stores an array as a document keyed by decimal positions: [7, 8] becomes "0": 7, "1":
    // 8. The caller must append the result as an array, or it would read back as a document.
    DbResult<BsonPtr> array_to_bson(const nlohmann::json& array, HexText hex)
    {
        auto doc = new_document();
        std::size_t i = 0;
        for (const auto& element : array)
            TRY(append_json(*doc, std::to_string(i++), element, hex));
        return doc;
    }

    // Keep in step with wrapped_number, which treats a name it does not test for as $numberInt.
    bool number_wrapper(std::string_view name)
    {
        return name == "$numberDecimal" || name == "$numberLong" || name == "$numberInt"
            || name == "$numberDouble";
    }

    // An optional sign and digits within the signed 64-bit range.
    std::optional<std::int64_t> whole_text(std::string_view t)
    {
        // std::from_chars accepts a leading minus but no plus.
        if (t.starts_with('+'))
            t.remove_prefix(1);
        std::int64_t n = 0;
        const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // Parsing must use up the whole text: "12a" stops at the 'a' and is refused.
        // 9223372036854775808, one past the largest value, fails through ec.
        if (t.empty() || ec != std::errc() || p != t.data() + t.size())
            return std::nullopt;
        return n;
    }

    DbResult<BsonValue> wrapped_number(std::string_view name, const std::string& text)
    {
        if (name == "$numberDecimal") {
            bson_decimal128_t d;
            if (!bson_decimal128_from_string(text.c_str(), &d))
                return tarvo_base::fail(query_error(fmt::format(
                    "Invalid $numberDecimal: \"{}\" is not a decimal128 number", text)));
            return BsonValue::decimal128(d);
        }
        if (name == "$numberDouble") {
            // The doubles a JSON number cannot be, or any other as its digits.
            if (text == "NaN")
                return BsonValue::dbl(std::numeric_limits<double>::quiet_NaN());
            if (text == "Infinity" || text == "-Infinity")
                return BsonValue::dbl(text.front() == '-'
                        ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity());
            // std::from_chars ignores the locale, so the decimal separator is always a point.
            // "-0.0" keeps its sign, "1.5x" is refused for the text left over and "1e999" for its
            // range.
            double d = 0;
            const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
            if (text.empty() || ec != std::errc() || p != text.data() + text.size())
                return tarvo_base::fail(query_error(
                    fmt::format("Invalid $numberDouble: \"{}\" is not a double", text)));
            return BsonValue::dbl(d);
        }
        // Only $numberLong and $numberInt get this far, and both are parsed as 64 bits first.
        const auto n = whole_text(text);
        if (name == "$numberLong") {
            if (!n)
                return tarvo_base::fail(query_error(
                    fmt::format("Invalid $numberLong: \"{}\" is not a 64-bit integer", text)));
            return BsonValue::int64(*n);
        }
        // The narrower range is checked before the cast: "2147483648" is refused here, though
        // $numberLong takes it.
        if (!n || *n < INT32_MIN || *n > INT32_MAX)
            return tarvo_base::fail(query_error(
                fmt::format("Invalid $numberInt: \"{}\" is not a 32-bit integer", text)));
        return BsonValue::int32(static_cast<std::int32_t>(*n));
    }

    // The special forms of an object, when it is one: an ObjectId, a date or a number.
    DbResult<std::optional<BsonValue>> wrapper_of(const nlohmann::json& object)
    {
        if (!object.empty()) {
            auto oid = object.find("$oid");
            if (oid != object.end() && oid->is_string()) {
                const auto& text = oid->get_ref<const std::string&>();
                // Checked first because bson_oid_init_from_string expects 24 valid digits and has
                // no way to report a fault.
                if (!is_object_id_hex(text))
                    return tarvo_base::fail(
                        query_error("Invalid ObjectId: " + object_id_fault(text)));
                bson_oid_t id;
                bson_oid_init_from_string(&id, text.c_str());
                return std::optional<BsonValue>(BsonValue::object_id(id));
            }
        }
        // A $date or $number name beside other members does not make a wrapper, and neither does
        // one whose value is not a string.
        if (object.size() == 1) {
            auto date = object.find("$date");
            if (date != object.end() && date->is_string()) {
                auto millis = parse_rfc3339_millis(date->get_ref<const std::string&>());
                if (!millis)
                    return tarvo_base::fail(query_error("Invalid date: " + millis.error()));
                return std::optional<BsonValue>(BsonValue::date_time(*millis));
            }
            // The numbers of Extended JSON, which a plain JSON number cannot be: a Decimal128
            // with its digits, an Int64 or Int32 as written, a double that is not finite or is
            // a negative zero.
            const auto only = object.begin();
            if (only->is_string() && number_wrapper(only.key()))
                return std::optional<BsonValue>(
                    TRY(wrapped_number(only.key(), only->get_ref<const std::string&>())));
        }
        // Success without a value means an ordinary object. Callers thus tell three outcomes
        // apart: a special value, no special form, and a malformed one, which is an error.
        return std::optional<BsonValue>();
    }

    // Appends one member of any type. Nested objects and arrays are built as documents of their
    // own and then copied into the parent; both branches return, so json_to_bson is reached from
    // here only with scalars.
    DbResult<void> append_json(
        bson_t& parent, std::string_view key, const nlohmann::json& json, HexText hex)
    {
        if (json.is_object()) {
            if (auto special = TRY(wrapper_of(json)))
                return append_value(parent, key, *special);
            auto doc = TRY(object_to_document(json, hex));
            return checked(
                bson_append_document(&parent, key.data(), static_cast<int>(key.size()), doc.get()),
                key);
        }
        if (json.is_array()) {
            auto arr = TRY(array_to_bson(json, hex));
            return checked(
                bson_append_array(&parent, key.data(), static_cast<int>(key.size()), arr.get()),
                key);
        }
        return append_value(parent, key, TRY(json_to_bson(json, hex)));
    }

    // A forward-only position in the text. A step that does not match leaves the position where it
    // was, so another form can be tried at the same place.
    struct Reader {
        std::string_view s;
        std::size_t i = 0;
        // Wants exactly n digits. On failure out may hold a partial number and must not be used.
        // The callers ask for at most four, which cannot overflow an int.
        bool digits(std::size_t n, int& out)
        {
            if (i + n > s.size())
                return false;
            out = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const char c = s[i + k];
                if (c < '0' || c > '9')
                    return false;
                out = out * 10 + (c - '0');
            }
            i += n;
            return true;
        }
        bool lit(char c)
        {
            if (i < s.size() && s[i] == c) {
                ++i;
                return true;
            }
            return false;
        }
        // The second character is tried only if the first did not match, so at most one is
        // consumed.
        bool lit_either(char a, char b) { return lit(a) || lit(b); }
    };

} // namespace

bool is_object_id_hex(std::string_view text)
{
    if (text.size() != 24)
        return false;
    for (char c : text)
        if (!is_hex(c))
            return false;
    return true;
}

// Checks the form from left to right and the date and time ranges only afterwards, then computes
// UTC milliseconds. The error text names the first part that failed.
tarvo_base::Result<std::int64_t, std::string> parse_rfc3339_millis(std::string_view text)
{
    Reader r { text };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!(r.digits(4, year) && r.lit('-') && r.digits(2, month) && r.lit('-') && r.digits(2, day)))
        return tarvo_base::fail(std::string("expected a date as YYYY-MM-DD"));
    if (!r.lit_either('T', 't'))
        return tarvo_base::fail(std::string("expected 'T' between the date and the time"));
    if (!(r.digits(2, hour) && r.lit(':') && r.digits(2, minute) && r.lit(':')
            && r.digits(2, second)))
        return tarvo_base::fail(std::string("expected a time as HH:MM:SS"));
    std::int64_t nanos = 0;
    if (r.lit('.')) {
        int digits = 0;
        while (r.i < text.size() && text[r.i] >= '0' && text[r.i] <= '9') {
            // Digits past the ninth are read but not added, which keeps nanos below one second
            // however long the fraction is.
            if (digits < 9)
                nanos = nanos * 10 + (text[r.i] - '0');
            ++digits;
            ++r.i;
        }
        if (digits == 0)
            return tarvo_base::fail(std::string("expected digits after the decimal point"));
        // Scales a short fraction up to nanoseconds: ".5" reads as 5 and is multiplied by ten
        // eight times, giving 500000000, or 500 ms.
        for (int k = digits; k < 9; ++k)
            nanos *= 10;
    }
    int offset_minutes = 0;
    if (!r.lit_either('Z', 'z')) {
        const bool plus = r.lit('+');
        if (!plus && !r.lit('-'))
            return tarvo_base::fail(std::string("expected a time zone offset (Z or +HH:MM)"));
        int oh = 0, om = 0;
        if (!(r.digits(2, oh) && r.lit(':') && r.digits(2, om)) || oh > 23 || om > 59)
            return tarvo_base::fail(std::string("expected a time zone offset as +HH:MM"));
        // "-05:30" gives -330. With Z the offset stays 0.
        offset_minutes = (plus ? 1 : -1) * (oh * 60 + om);
    }
    if (r.i != text.size())
        return tarvo_base::fail(std::string("unexpected text after the date-time"));
    static constexpr int month_days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested first because the || chain then never indexes month_days out of bounds.
    // February has 29 in the table, so 2023-02-29 passes the day test and is refused by the leap
    // test.
    if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1]
        || (month == 2 && day == 29 && !leap))
        return tarvo_base::fail(std::string("the date is out of range"));
    // Second 60 is let through for leap seconds; 23:59:60 adds up to 86400 and so equals midnight
    // of the next day.
    if (hour > 23 || minute > 59 || second > 60)
        return tarvo_base::fail(std::string("the time is out of range"));
    const std::int64_t days = tarvo_db_core::core::days_from_civil(
        year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus its offset is UTC: 10:00:00+02:00 is 36000 - 7200 = 28800, which is 08:00.
    const std::int64_t seconds
        = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    // Parts of a millisecond are dropped: .9999 gives 999. The fraction is always added, so half a
    // second after second -1 is -500.
    return seconds * 1000 + nanos / 1'000'000;
}

DbResult<BsonValue> json_to_bson(const nlohmann::json& json, HexText hex)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return BsonValue::null();
    case nlohmann::json::value_t::boolean:
        return BsonValue::boolean(json.get<bool>());
    // The parser stores non-negative integers as unsigned, so a plain 5 comes this way and becomes
    // an Int64. Above INT64_MAX the value becomes a double, which may lose its last digits.
    case nlohmann::json::value_t::number_unsigned: {
        const auto n = json.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX))
            return BsonValue::int64(static_cast<std::int64_t>(n));
        return BsonValue::dbl(static_cast<double>(n));
    }
    case nlohmann::json::value_t::number_integer:
        return BsonValue::int64(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
        return BsonValue::dbl(json.get<double>());
    case nlohmann::json::value_t::string: {
        const auto& text = json.get_ref<const std::string&>();
        // Only under HexText::ObjectId does a string of 24 hex digits become an ObjectId;
        // otherwise it stays text.
        if (hex == HexText::ObjectId && is_object_id_hex(text)) {
            bson_oid_t id;
            bson_oid_init_from_string(&id, text.c_str());
            return BsonValue::object_id(id);
        }
        return BsonValue::utf8(text);
    }
    case nlohmann::json::value_t::array: {
        auto arr = TRY(array_to_bson(json, hex));
        return BsonValue::array(*arr);
    }
    case nlohmann::json::value_t::object: {
        // Serves an object passed in directly; append_json deals with nested ones itself.
        if (auto special = TRY(wrapper_of(json)))
            return std::move(*special);
        auto doc = TRY(object_to_document(json, hex));
        return BsonValue::document(*doc);
    }
    case nlohmann::json::value_t::binary: {
        // Only a document built in the program holds bytes (parsed text never does).
        const auto& bytes = json.get_binary();
        const auto subtype = bytes.has_subtype() ? static_cast<bson_subtype_t>(bytes.subtype())
                                                 : BSON_SUBTYPE_BINARY;
        return BsonValue::binary(subtype, bytes.data(), bytes.size());
    }
    }
    // Every JSON type returns inside the switch, so this only satisfies the signature.
    return BsonValue::null();
}

DbResult<BsonPtr> json_to_bson_doc(const nlohmann::json& json, HexText hex)
{
    if (!json.is_object())
        return tarvo_base::fail(query_error("Expected BSON document"));
    // A wrapper such as a lone $oid stands for a single value, not a document. A malformed one
    // returns its own, more exact error through TRY.
    if (TRY(wrapper_of(json)))
        return tarvo_base::fail(query_error("Expected BSON document"));
    return object_to_document(json, hex);
}

// Keeps the order of the list. The first element that fails ends the call, and the documents built
// so far are released.
DbResult<std::vector<BsonPtr>> json_to_bson_docs(
    const std::vector<nlohmann::json>& list, HexText hex)
{
    std::vector<BsonPtr> out;
    out.reserve(list.size());
    for (const auto& element : list)
        out.push_back(TRY(json_to_bson_doc(element, hex)));
    return out;
}

std::string document_text(const bson_t& document)
{
    std::size_t len = 0;
    char* text = bson_as_relaxed_extended_json(&document, &len);
    // libbson returns null when it cannot write the document, for instance when its bytes are
    // corrupt. Otherwise the text belongs to the caller, who must release it with bson_free after
    // copying.
    if (!text)
        return "{}";
    std::string out(text, len);
    bson_free(text);
    return out;
}

// Relaxed text writes Int32 and Int64 alike as plain numbers, so the width is not kept. Text that
// cannot be parsed yields an empty object, not an exception.
nlohmann::json document_to_relaxed_json(const bson_t& document)
{
    try {
        return nlohmann::json::parse(document_text(document));
    } catch (const nlohmann::json::exception&) {
        return nlohmann::json::object();
    }
}

// libbson writes whole documents only, so the value is wrapped under "v" and taken out again: 7
// becomes {"v": 7} and then 7.
nlohmann::json value_to_relaxed_json(const bson_value_t& value)
{
    auto wrapper = new_document();
    bson_append_value(wrapper.get(), "v", 1, &value);
    auto json = document_to_relaxed_json(*wrapper);
    auto v = json.find("v");
    // "v" is missing when the conversion fell back to an empty object; the result is then a JSON
    // null.
    return v == json.end() ? nlohmann::json(nullptr) : *v;
}

} // namespace tarvo_db_mongodb::driver
