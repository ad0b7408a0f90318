/*
 * Turns parsed JSON into database values, reading one-member objects such as {"$oid": "..."} as
 * the typed value they wrap. document_json_to_value walks the tree recursively and offers a
 * one-member object to unwrap before treating it as a document. The text parsers behind unwrap
 * give an empty result for malformed input, which sends the object back to the plain document path
 * instead of raising an error. Date text goes through Reader and make, millisecond counts through
 * date_time_from_millis, and both end as a UTC core::DateTime. Calls share no mutable state.
 */
#include "db/core/data/document_json.hpp"

#include "tarvo-base/text.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvo_db_core::data {

using core::Value;

namespace {

    bool valid_date(int y, int m, int d)
    {
        static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        // Must come before the table lookup, since m - 1 is its index.
        if (m < 1 || m > 12 || d < 1)
            return false;
        // 2024-02-29 passes because February gets 28 + 1 days; 1900-02-29 fails because 1900
        // divides by 100 but not by 400.
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
    }

    // Cursor over the text. A failed lit or digits leaves i in place, so alternatives such as 'T'
    // or 't' can be tried in turn; a failed digits may still have overwritten out.
    struct Reader {
        std::string_view s;
        std::size_t i = 0;
        // Takes exactly n digits and no sign. Callers ask for 2 or 4, which keeps out far from
        // overflow.
        bool digits(std::size_t n, int& out)
        {
            if (i + n > s.size())
                return false;
            out = 0;
            for (std::size_t k = 0; k < n; ++k) {
                char c = s[i + k];
                if (!std::isdigit(static_cast<unsigned char>(c)))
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
        bool done() const { return i == s.size(); }
    };

    // Joins the fields into a UTC time. The offset is subtracted because it tells how far local
    // time runs ahead of UTC: 1970-01-01T00:00:00+01:00 gives total = -3600, which becomes day -1
    // and second 82800, or 1969-12-31 23:00.
    std::optional<core::DateTime> make(int y, int mo, int d, int h, int mi, int sec,
        std::uint32_t nanos, std::int64_t offset_seconds)
    {
        // Negative times need no test, as the fields come from unsigned digits or are literal
        // zeros. Second 60 passes at any hour and minute.
        if (!valid_date(y, mo, d) || h > 23 || mi > 59 || sec > 60)
            return std::nullopt;
        std::int64_t total
            = core::days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400
            + h * 3600 + mi * 60 + std::min(sec, 59) - offset_seconds;
        if (sec == 60)
            nanos += 1'000'000'000; // a leap second stays second 59 with the excess in nanoseconds
        // Rounds down rather than towards zero, so that secs stays within 0..86399 before 1970:
        // total = -1 gives day -1 and second 86399.
        std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
        auto secs = static_cast<std::uint32_t>(total - days * 86400);
        return core::DateTime { core::civil_from_days(days), { secs, nanos } };
    }

    // Form with date, separator, time[.fraction][offset]; `need_offset` for RFC 3339.
    std::optional<core::DateTime> parse_form(
        std::string_view text, bool rfc3339, bool with_seconds, bool fraction)
    {
        Reader r { text };
        int y, mo, d, h, mi, sec = 0;
        if (!r.digits(4, y) || !r.lit('-') || !r.digits(2, mo) || !r.lit('-') || !r.digits(2, d))
            return std::nullopt;
        if (rfc3339 ? !(r.lit('T') || r.lit('t')) : !r.lit(' '))
            return std::nullopt;
        if (!r.digits(2, h) || !r.lit(':') || !r.digits(2, mi))
            return std::nullopt;
        if (with_seconds && (!r.lit(':') || !r.digits(2, sec)))
            return std::nullopt;
        std::uint32_t nanos = 0;
        if (fraction && r.lit('.')) {
            std::size_t count = 0;
            while (r.i < text.size() && std::isdigit(static_cast<unsigned char>(text[r.i]))) {
                // Digits past the ninth are consumed but dropped, so a longer fraction is cut off,
                // not rounded, and nanos cannot overflow.
                if (count < 9)
                    nanos = nanos * 10 + static_cast<std::uint32_t>(text[r.i] - '0');
                ++count;
                ++r.i;
            }
            if (count == 0)
                return std::nullopt;
            // Scales to nanoseconds: ".25" is read as 25 with count 2, and seven multiplications
            // make it 250,000,000.
            for (std::size_t k = count; k < 9; ++k)
                nanos *= 10;
        }
        std::int64_t offset = 0;
        if (rfc3339) {
            // The branch is empty because offset is already 0; without it 'Z' would end in the
            // failure below.
            if (r.lit('Z') || r.lit('z')) {
            } else if (r.i < text.size() && (text[r.i] == '+' || text[r.i] == '-')) {
                int sign = text[r.i++] == '-' ? -1 : 1, oh, om;
                if (!r.digits(2, oh) || !r.lit(':') || !r.digits(2, om) || oh > 23 || om > 59)
                    return std::nullopt;
                // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800; make subtracts it, so the UTC
                // time is later than the written one.
                offset = sign * (oh * 3600 + om * 60);
            } else {
                return std::nullopt;
            }
        }
        // Left-over text is a mismatch, so a shorter form cannot accept just the front of a longer
        // text.
        if (!r.done())
            return std::nullopt;
        return make(y, mo, d, h, mi, sec, nanos, offset);
    }

    std::optional<std::int64_t> parse_i64(std::string_view s)
    {
        if (s.empty())
            return std::nullopt;
        std::size_t start = s[0] == '+' || s[0] == '-' ? 1 : 0;
        if (start == s.size())
            return std::nullopt;
        for (std::size_t k = start; k < s.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(s[k])))
                return std::nullopt;
        std::int64_t v = 0;
        // from_chars reads a leading '-' but not a '+', so the plus is skipped here. The digit
        // loop has already refused a second sign.
        auto first = s.data() + (s[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(first, s.data() + s.size(), v);
        // A number past 64 bits, such as "9223372036854775808", fails here instead of wrapping.
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    std::optional<double> parse_double(std::string_view s)
    {
        std::string t(s);
        const std::string lower = tarvo_base::text::ascii_lower(t);
        std::string_view body = lower;
        bool negative = !body.empty() && body[0] == '-';
        if (!body.empty() && (body[0] == '-' || body[0] == '+'))
            body.remove_prefix(1);
        // One sign at most: "+-5" is no number.
        if (!body.empty() && (body[0] == '-' || body[0] == '+'))
            return std::nullopt;
        // The words are matched on the lower-cased copy, so "Infinity" and "-INF" are both read. A
        // sign before nan has no effect.
        if (body == "nan")
            return std::nan("");
        if (body == "infinity" || body == "inf")
            return negative ? -INFINITY : INFINITY;
        double v = 0;
        auto first = t.data() + (t.size() && t[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(first, t.data() + t.size(), v);
        // Trailing characters and magnitudes outside a double's range, such as "1e999", give no
        // value.
        if (ec != std::errc() || p != t.data() + t.size() || t.empty())
            return std::nullopt;
        return v;
    }

    // Tries the member as a wrapper. A known key whose content has the wrong type or does not
    // parse falls through to the final nullopt, and the caller then keeps the object as a
    // document.
    std::optional<Value> unwrap(const std::string& key, const nlohmann::json& v)
    {
        if (key == "$oid" && v.is_string())
            return Value::object_id(v.get<std::string>());
        if (key == "$numberDecimal" && v.is_string())
            return Value::decimal(v.get<std::string>());
        if (key == "$unsupported" && v.is_string())
            return Value::unsupported(v.get<std::string>());
        if ((key == "$numberInt" || key == "$numberLong") && v.is_string())
            if (auto n = parse_i64(v.get_ref<const std::string&>()))
                return Value::integer(*n);
        if (key == "$numberDouble" && v.is_string())
            if (auto d = parse_double(v.get_ref<const std::string&>()))
                return Value::floating(*d);
        // Accepts date text, an integer count of milliseconds, or that count as a string inside a
        // nested "$numberLong" object. The unsigned test keeps counts above INT64_MAX from turning
        // negative in the signed read.
        if (key == "$date") {
            if (v.is_string()) {
                if (auto dt = parse_date_time(v.get_ref<const std::string&>()))
                    return Value::date_time(*dt);
            } else if (v.is_number_integer()
                && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
                if (auto dt = date_time_from_millis(v.get<std::int64_t>()))
                    return Value::date_time(*dt);
            } else if (v.is_object() && v.contains("$numberLong") && v["$numberLong"].is_string()) {
                if (auto n = parse_i64(v["$numberLong"].get_ref<const std::string&>()))
                    if (auto dt = date_time_from_millis(*n))
                        return Value::date_time(*dt);
            }
        }
        if (key == "$binary" && v.is_object() && v.contains("hex") && v["hex"].is_string())
            if (auto bytes = decode_hex(v["hex"].get_ref<const std::string&>()))
                return Value::bytes(std::move(*bytes));
        return std::nullopt;
    }

} // namespace

std::optional<core::DateTime> date_time_from_millis(std::int64_t millis)
{
    // Floored division without a product that could overflow near the ends of the range.
    std::int64_t secs = millis / 1000;
    std::int64_t ms = millis % 1000;
    // C++ division rounds towards zero, so negative remainders are moved up: -1 ms becomes second
    // -1 with 999 ms, then day -1 with second 86399, or 1969-12-31 23:59:59.999.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    const auto rem = static_cast<std::uint32_t>(ms);
    std::int64_t days = secs / 86400;
    std::int64_t day_secs = secs % 86400;
    if (day_secs < 0) {
        day_secs += 86400;
        --days;
    }
    // Years -9999 to 9999 lie well within this many days of 1970.
    if (days < -10'000LL * 366 || days > 10'000LL * 366)
        return std::nullopt;
    // The coarse bound above has kept extreme day counts out of this conversion; the exact year
    // limit is tested on its result.
    auto date = core::civil_from_days(days);
    if (date.year < -9999 || date.year > 9999)
        return std::nullopt;
    return core::DateTime { date, { static_cast<std::uint32_t>(day_secs), rem * 1'000'000 } };
}

// Tries the forms in turn. Each attempt starts a new Reader at the first character, so a failed
// one leaves nothing behind.
std::optional<core::DateTime> parse_date_time(std::string_view text)
{
    if (auto dt = parse_form(text, true, true, true))
        return dt;
    if (auto dt = parse_form(text, false, true, true))
        return dt;
    if (auto dt = parse_form(text, false, false, false))
        return dt;
    Reader r { text };
    int y, mo, d;
    if (r.digits(4, y) && r.lit('-') && r.digits(2, mo) && r.lit('-') && r.digits(2, d) && r.done())
        return make(y, mo, d, 0, 0, 0, 0, 0);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text)
{
    // An even length also makes text[i + 1] valid in the loop. Empty text decodes to an empty
    // vector, which differs from the absent result for bad input.
    if (text.size() % 2)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "fF" gives 15 * 16 + 15 = 255.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

Value document_json_to_value(const nlohmann::json& j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return Value::null();
    case nlohmann::json::value_t::boolean:
        return Value::boolean(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value::integer(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        // Integers above INT64_MAX do not fit the signed value and become doubles, which may round
        // them.
        return u <= INT64_MAX ? Value::integer(static_cast<std::int64_t>(u))
                              : Value::floating(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float:
        return Value::floating(j.get<double>());
    case nlohmann::json::value_t::string:
        return Value::text(j.get<std::string>());
    case nlohmann::json::value_t::binary:
        return Value::null();
    case nlohmann::json::value_t::array: {
        std::vector<Value> items;
        for (const auto& e : j)
            items.push_back(document_json_to_value(e));
        return Value::array(std::move(items));
    }
    case nlohmann::json::value_t::object: {
        // Wrappers are tried before the members are converted, so "$date" sees its nested
        // "$numberLong" object unconverted. If the count is out of range, the outer object stays a
        // document and the recursion below turns the inner one into an integer.
        if (j.size() == 1)
            if (auto v = unwrap(j.begin().key(), j.begin().value()))
                return std::move(*v);
        std::map<std::string, Value> entries;
        for (auto it = j.begin(); it != j.end(); ++it)
            entries.emplace(it.key(), document_json_to_value(it.value()));
        return Value::document(std::move(entries));
    }
    }
    return Value::null();
}

} // namespace tarvo_db_core::data
