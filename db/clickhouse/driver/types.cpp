/*
 * Reads ClickHouse type names into trees and turns the cells of an answer into typed values.
 * parse_clickhouse_type builds the tree, conversion_kind reduces it to one ConversionKind, and
 * that kind picks the conversion. There are two routes: json_to_value starts from a parsed JSON
 * document, while cell_to_value and put_cell start from a raw cell and share convert_cell. The raw
 * route parses a document only for nested cells, which it then hands to json_to_value, so a rule
 * changed in one route usually needs the same change in the other. Input that does not fit its
 * type is mostly kept as text, decimal or JSON instead of being reported as an error.
 */
#include "db/clickhouse/driver/types.hpp"

#include "db/core/data/json_read.hpp"
#include "tarvo-base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tarvo_db_clickhouse::driver::types {

namespace core = tarvo_db_core::core;
using nlohmann::json;

// An argument holds either a nested type or a literal, so this gives null for a literal. The
// pointer is borrowed from the shared_ptr in the argument and must not outlive the last owner of
// that type.
const ClickHouseType* ClickHouseTypeArgument::type() const
{
    const auto* t = std::get_if<std::shared_ptr<const ClickHouseType>>(&value);
    return t ? t->get() : nullptr;
}

// The counterpart of type(): null when the argument is a nested type. The pointer leads into the
// argument itself, so assigning to the argument or destroying it ends its use.
const std::string* ClickHouseTypeArgument::literal() const
{
    return std::get_if<std::string>(&value);
}

namespace {

    using tarvo_base::text::is_ascii_lower;
    using tarvo_base::text::is_ascii_upper;
    using tarvo_base::text::trim_ascii;

    // Only ASCII counts. A byte of a multi-byte character ends an identifier, which lets
    // white_space_at look at it next.
    bool ident_char(char c)
    {
        return is_ascii_upper(c) || is_ascii_lower(c) || (c >= '0' && c <= '9') || c == '_';
    }

    // Unicode white space as UTF-8: the ASCII controls and space, U+0085, U+00A0, U+1680,
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. The byte length, or 0.
    std::size_t white_space_at(std::string_view s, std::size_t i)
    {
        // The index must be below s.size(), since the first byte is read unchecked; callers test
        // at_end() first.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        // Looks ahead without leaving the view: a byte past the end reads as 0.
        auto at = [&](std::size_t k) {
            return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        };
        if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0))
            return 2;
        if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80)
            return 3;
        if (c == 0xE2 && at(1) == 0x80
            && (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
            return 3;
        if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F)
            return 3;
        if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80)
            return 3;
        return 0;
    }

    // A recursive descent parser in which all methods move the one shared pos. It only views the
    // text, so the text must outlive it. A method that fails may leave pos partway through the
    // input, so a caller that wants another try has to save and restore it.
    struct TypeParser {
        std::string_view text;
        std::size_t pos = 0;

        bool at_end() const { return pos >= text.size(); }
        // The end reads as a NUL character, so consume() and the letter tests in argument() simply
        // fail there without a bounds check of their own.
        char peek() const { return at_end() ? '\0' : text[pos]; }

        // Steps by the byte width of each white space character, so pos does not stop in the
        // middle of a no-break space such as C2 A0.
        void skip_space()
        {
            while (!at_end())
                if (auto n = white_space_at(text, pos))
                    pos += n;
                else
                    return;
        }

        std::optional<std::string> parse_identifier()
        {
            const auto start = pos;
            while (!at_end() && ident_char(text[pos]))
                ++pos;
            // Nothing was read and pos has not moved, so the caller can try something else at the
            // same place.
            if (pos == start)
                return std::nullopt;
            return std::string(text.substr(start, pos - start));
        }

        bool consume(char c)
        {
            if (peek() != c)
                return false;
            ++pos;
            return true;
        }

        // Reads raw text up to the comma or closing parenthesis that ends this argument, and
        // leaves that character for parse_type. Quotes and inner parentheses hide separators: in
        // Enum8('a,b' = 1, 'c' = 2) the first literal is 'a,b' = 1, with its quotes kept.
        std::optional<std::string> literal()
        {
            const auto start = pos;
            int depth = 0;
            char quote = 0;
            bool escaped = false;
            while (!at_end()) {
                const char c = text[pos];
                if (quote) {
                    // Within quotes a backslash covers exactly one following character, so the
                    // middle quote in 'it\'s' does not close the string. The escaped test has to
                    // come first, or the second backslash of a pair would start a new escape.
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == quote)
                        quote = 0;
                } else if (c == '\'' || c == '"') {
                    quote = c;
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')') {
                    // A closing parenthesis at depth 0 belongs to the enclosing type and must stay
                    // unread, because parse_type consumes it to end its list.
                    if (depth == 0)
                        break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
                ++pos;
            }
            auto t = trim_ascii(text.substr(start, pos - start));
            // An argument with no text is a failure, so a doubled comma as in Decimal(10,,2) makes
            // parse_type give up on the whole type.
            if (t.empty())
                return std::nullopt;
            return std::string(t);
        }

        // Picks the reading by the first letter. Upper case is tried as a type, lower case as an
        // element name followed by a type, and whatever fits neither becomes a literal, such as
        // the 10 in Decimal(10, 2) or a quoted time zone.
        std::optional<ClickHouseTypeArgument> argument(std::size_t depth)
        {
            skip_space();
            const auto p = pos;
            const char c = peek();
            if (is_ascii_upper(c)) {
                if (auto t = parse_type(depth + 1))
                    return ClickHouseTypeArgument { std::make_shared<const ClickHouseType>(
                        std::move(*t)) };
                // The failed try may have moved pos, so the literal must start again from the
                // argument's first character. A type nested down to max_type_depth also ends up
                // here: it is kept as literal text while the types around it still parse.
                pos = p;
            } else if (is_ascii_lower(c)) {
                // The name is read only to step over it and is not stored: Tuple(a UInt8, b
                // String) yields the arguments UInt8 and String, matched later by position alone.
                parse_identifier();
                // A name counts only if white space and then an upper-case letter follow. In
                // max_dynamic_paths=16 the identifier stops at the equals sign, so pos goes back
                // and the whole setting is read as a literal.
                if (!at_end() && white_space_at(text, pos)) {
                    skip_space();
                    if (is_ascii_upper(peek()))
                        if (auto t = parse_type(depth + 1))
                            return ClickHouseTypeArgument { std::make_shared<const ClickHouseType>(
                                std::move(*t)) };
                }
                pos = p;
            }
            auto lit = literal();
            if (!lit)
                return std::nullopt;
            return ClickHouseTypeArgument { std::move(*lit) };
        }

        // Reads a name and, if a parenthesis follows, its argument list. A missing name gives an
        // empty string instead of a failure, which parse_clickhouse_type checks for at the top
        // level.
        std::optional<ClickHouseType> parse_type(std::size_t depth)
        {
            // argument() passes depth + 1 on each level, so this bounds the recursion, and with it
            // the stack used by deeply nested input.
            if (depth >= max_type_depth)
                return std::nullopt;
            skip_space();
            ClickHouseType t;
            t.name = parse_identifier().value_or("");
            skip_space();
            if (!consume('('))
                return t;
            while (true) {
                skip_space();
                // Tested before each argument, so both an empty list such as Foo() and a comma
                // just before the closing parenthesis are accepted.
                if (consume(')'))
                    return t;
                auto arg = argument(depth);
                if (!arg)
                    return std::nullopt;
                t.arguments.push_back(std::move(*arg));
                skip_space();
                if (consume(')'))
                    return t;
                // After an argument only a comma or a closing parenthesis may follow. Text that
                // ends early, as in Array(Int8, fails here.
                if (!consume(','))
                    return std::nullopt;
            }
        }
    };

    // Strips the wrappers that do not change how a value is read, in any order and depth:
    // LowCardinality(Nullable(String)) gives String. A wrapper without a type argument is returned
    // as it is. The reference points into the given tree and lives only as long as that tree.
    const ClickHouseType& unwrapped(const ClickHouseType& type)
    {
        const ClickHouseType* t = &type;
        while ((t->name == "Nullable" || t->name == "LowCardinality") && !t->arguments.empty()
            && t->arguments.front().type())
            t = t->arguments.front().type();
        return *t;
    }

    std::optional<std::int64_t> signed_text(std::string_view s)
    {
        // One sign at most: after a "+", a "-" ("+-5") is a second sign.
        if (!s.empty() && s.front() == '+') {
            // from_chars takes a leading minus but not a plus, so the plus is removed by hand.
            s.remove_prefix(1);
            if (!s.empty() && s.front() == '-')
                return std::nullopt;
        }
        std::int64_t v = 0;
        if (s.empty())
            return std::nullopt;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole text must be used up and fit in 64 bits. Trailing characters, or
        // 9223372036854775808, which is one too many, give nullopt, and the callers then keep the
        // text as a decimal.
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    std::optional<std::uint64_t> unsigned_text(std::string_view s)
    {
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        // Any minus is refused, even in -0. The test comes after the plus is removed, so +-5 is
        // refused as well.
        if (s.empty() || s.front() == '-')
            return std::nullopt;
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    bool in_list(std::string_view name, std::initializer_list<std::string_view> names)
    {
        for (auto n : names)
            if (name == n)
                return true;
        return false;
    }

    std::optional<core::Date> parse_date(std::string_view s)
    {
        // year-month-day: an optional sign and digits, then one or two digits each.
        std::size_t i = 0;
        auto number = [&](int& out, std::size_t max_digits) {
            const std::size_t start = i;
            long v = 0;
            // The digit limit keeps the sum within an int, as nine digits reach 999999999 at most.
            // A longer run leaves a digit unread, and the separator or end check that follows then
            // fails.
            while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < max_digits)
                v = v * 10 + (s[i++] - '0');
            out = static_cast<int>(v);
            return i > start;
        };
        int y = 0, m = 0, d = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            negative = s[i++] == '-';
        // Each bounds test stands before the read it guards, and s[i++] steps over the separator
        // as it checks it. The last test refuses trailing text, so a date with a time attached is
        // not a date here.
        if (!number(y, 9) || i >= s.size() || s[i++] != '-' || !number(m, 2) || i >= s.size()
            || s[i++] != '-' || !number(d, 2) || i != s.size())
            return std::nullopt;
        if (negative)
            y = -y;
        if (m < 1 || m > 12 || d < 1 || d > 31)
            return std::nullopt;
        // February is listed with 29 days and the leap test then removes the 29th where needed:
        // 2023-02-29 passes the table but fails the second condition. By the same rule 1900 is not
        // a leap year and 2000 is.
        static constexpr int days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (d > days[m - 1] || (m == 2 && d == 29 && !leap))
            return std::nullopt;
        return core::Date { y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d) };
    }

    // "HH:MM:SS" with an optional fraction, from `s` at `i`; advances `i`.
    std::optional<core::Time> parse_time_at(std::string_view s, std::size_t& i)
    {
        // Takes exactly two digits, and moves i only when both are there.
        auto two = [&](int& out) {
            if (i + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))
                || !std::isdigit(static_cast<unsigned char>(s[i + 1])))
                return false;
            out = (s[i] - '0') * 10 + (s[i + 1] - '0');
            i += 2;
            return true;
        };
        int h = 0, m = 0, sec = 0;
        if (!two(h) || i >= s.size() || s[i++] != ':' || !two(m) || i >= s.size() || s[i++] != ':'
            || !two(sec))
            return std::nullopt;
        // Second 60 is let through for any hour and minute, to be folded below.
        if (h > 23 || m > 59 || sec > 60)
            return std::nullopt;
        std::uint32_t nanos = 0;
        if (i < s.size() && s[i] == '.') {
            ++i;
            int digits = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                // Digits past the ninth are read but dropped, so finer fractions are cut off, not
                // rounded, and nanos stays below one billion.
                if (digits < 9)
                    nanos = nanos * 10 + static_cast<std::uint32_t>(s[i] - '0');
                ++digits;
                ++i;
            }
            if (digits == 0)
                return std::nullopt;
            // Scales a short fraction up to nanoseconds: .25 gives 25 after two digits, and seven
            // more steps make it 250000000.
            for (int k = digits; k < 9; ++k)
                nanos *= 10;
        }
        // The extra second moves into nanos, which may then reach 1999999999: 23:59:60.5 becomes
        // 86399 seconds and 1500000000 nanoseconds. Code that uses the result has to expect nanos
        // of a billion or more.
        if (sec == 60) { // a leap second is held as second 59
            sec = 59;
            nanos += 1'000'000'000;
        }
        return core::Time { static_cast<std::uint32_t>(h * 3600 + m * 60 + sec), nanos };
    }

    std::optional<core::DateTime> parse_date_time(std::string_view s)
    {
        // Nineteen characters are the shortest full form: ten for the date, one separator and
        // eight for the time. The check also makes s[10] and the fixed slice below valid.
        if (s.size() < 19)
            return std::nullopt;
        auto date = parse_date(s.substr(0, 10));
        if (!date || (s[10] != ' ' && s[10] != 'T' && s[10] != 't'))
            return std::nullopt;
        std::size_t i = 11;
        auto time = parse_time_at(s, i);
        if (!time)
            return std::nullopt;
        std::int64_t offset = 0;
        if (i < s.size()) {
            // RFC 3339 needs the T and an offset; the plain forms end here.
            if (s[i] == 'Z' || s[i] == 'z') {
                ++i;
            } else if (s[i] == '+' || s[i] == '-') {
                const int sign = s[i] == '-' ? -1 : 1;
                std::size_t j = i + 1;
                int oh = 0, om = 0;
                // The length test must come first, since it covers all five characters of the
                // hh:mm offset that are read after it.
                if (j + 5 > s.size() || s[j + 2] != ':')
                    return std::nullopt;
                if (!std::isdigit(static_cast<unsigned char>(s[j]))
                    || !std::isdigit(static_cast<unsigned char>(s[j + 1]))
                    || !std::isdigit(static_cast<unsigned char>(s[j + 3]))
                    || !std::isdigit(static_cast<unsigned char>(s[j + 4])))
                    return std::nullopt;
                oh = (s[j] - '0') * 10 + (s[j + 1] - '0');
                om = (s[j + 3] - '0') * 10 + (s[j + 4] - '0');
                // The offset is held in seconds east of UTC, so +05:30 gives 19800.
                offset = sign * (oh * 3600 + om * 60);
                i = j + 5;
            } else {
                return std::nullopt;
            }
            if (i != s.size())
                return std::nullopt;
        }
        // Without an offset or a leap second the fields are the instant's own.
        if (offset == 0 && time->nanos < 1'000'000'000)
            return core::DateTime { *date, *time };
        std::uint32_t nanos = time->nanos;
        // Subtracting the offset gives the instant in UTC: 2024-01-01T00:30:00+01:00 becomes
        // 2023-12-31 23:30:00. Going through seconds since the epoch lets the day, month and year
        // roll over by themselves.
        std::int64_t secs = core::days_from_civil(date->year, date->month, date->day) * 86400
            + time->seconds - offset;
        // Undoes the folding of parse_time_at: second 59 plus a billion nanoseconds becomes the
        // next whole second, so 23:59:60 turns into midnight of the following day.
        if (nanos >= 1'000'000'000) {
            nanos -= 1'000'000'000;
            secs += 1;
        }
        auto dt = core::date_time_from_unix(secs, nanos);
        return dt;
    }

    Value to_int_or_decimal(const json& v)
    {
        // In nlohmann::json is_number_integer() is true for unsigned numbers too, so they are
        // excluded here; reading a large one as int64 would turn it negative.
        if (v.is_number_integer() && !v.is_number_unsigned())
            return Value::integer(v.get<std::int64_t>());
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                return Value::integer(static_cast<std::int64_t>(u));
            // Above INT64_MAX the exact digits are kept as a decimal, since a double would round
            // them.
            return Value::decimal(std::to_string(u));
        }
        // Integers may also arrive quoted. Text that is not a 64-bit integer falls through and is
        // kept as a decimal.
        if (v.is_string())
            if (auto i = signed_text(v.get_ref<const std::string&>()))
                return Value::integer(*i);
        return Value::decimal(json_scalar_text(v));
    }

    Value to_unsigned(const json& v)
    {
        std::optional<std::uint64_t> u;
        if (v.is_number_unsigned())
            u = v.get<std::uint64_t>();
        else if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
            u = static_cast<std::uint64_t>(v.get<std::int64_t>());
        else if (v.is_string())
            u = unsigned_text(v.get_ref<const std::string&>());
        if (!u)
            return Value::decimal(json_scalar_text(v));
        if (*u <= static_cast<std::uint64_t>(INT64_MAX))
            return Value::integer(static_cast<std::int64_t>(*u));
        return Value::decimal(std::to_string(*u));
    }

    Value to_float(const json& v)
    {
        std::optional<double> d;
        if (v.is_number())
            d = v.get<double>();
        else if (v.is_string()) {
            const std::string s = json_scalar_text(v);
            double parsed = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
            if (ec == std::errc() && p == s.data() + s.size())
                d = parsed;
        }
        // from_chars also reads inf and nan, which are turned away here and kept as text. So is a
        // string that overflows a double, because it leaves d empty.
        if (d && std::isfinite(*d))
            return Value::floating(*d);
        return Value::text(json_scalar_text(v));
    }

    // Whole numbers are true only above zero, and a number held as a float is false whatever its
    // value. Of the strings, "true" in any letter case and "1" are true and the rest are false.
    // number_cell and string_cell follow the same rules.
    Value to_bool(const json& v)
    {
        if (v.is_boolean())
            return Value::boolean(v.get<bool>());
        if (v.is_number_unsigned())
            return Value::boolean(v.get<std::uint64_t>() != 0);
        if (v.is_number_integer())
            return Value::boolean(v.get<std::int64_t>() > 0);
        if (v.is_number_float())
            return Value::boolean(false);
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            return Value::boolean(tarvo_base::text::iequals_ascii(s, "true") || s == "1");
        }
        return Value::text(v.dump());
    }

    // Used where the type gives no rule of its own, so the JSON value decides. Unlike
    // to_int_or_decimal, an unsigned number above INT64_MAX becomes a float here and may lose its
    // low digits.
    Value general(const json& v)
    {
        if (v.is_boolean())
            return Value::boolean(v.get<bool>());
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                return Value::integer(static_cast<std::int64_t>(u));
            return Value::floating(static_cast<double>(u));
        }
        if (v.is_number_integer())
            return Value::integer(v.get<std::int64_t>());
        if (v.is_number_float())
            return Value::floating(v.get<double>());
        if (const auto literal = tarvo_db_core::data::exact_number(v))
            return Value::decimal(std::string(*literal));
        if (v.is_string())
            return Value::text(v.get<std::string>());
        return Value::json(tarvo_db_core::data::write_json_exact(v));
    }

    // Calls json_to_value for each element, which comes back here for arrays within arrays, one
    // type level at a time. Without a known element type each element is kept as JSON text.
    Value parse_array(const json& v, const ClickHouseType* element)
    {
        if (!v.is_array())
            return Value::json(tarvo_db_core::data::write_json_exact(v));
        std::vector<Value> items;
        items.reserve(v.size());
        for (const auto& e : v)
            items.push_back(element ? json_to_value(e, *element)
                                    : Value::json(tarvo_db_core::data::write_json_exact(e)));
        return Value::array(std::move(items));
    }

    Value parse_tuple(const json& v, const ClickHouseType& tuple)
    {
        if (!v.is_array())
            return Value::json(tarvo_db_core::data::write_json_exact(v));
        std::vector<Value> items;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Elements pair with types by position. One beyond the type's arguments, or facing a
            // literal argument, has no type and is kept as JSON text.
            const ClickHouseType* t
                = i < tuple.arguments.size() ? tuple.arguments[i].type() : nullptr;
            items.push_back(t ? json_to_value(v[i], *t)
                              : Value::json(tarvo_db_core::data::write_json_exact(v[i])));
        }
        return Value::array(std::move(items));
    }

    // The value must be an object, since key() throws on other JSON; json_to_value checks this
    // first. JSON keys are strings, so the map's key type plays no part, and the entries come out
    // sorted by key instead of in the order received.
    Value parse_map(const json& v, const ClickHouseType* value_type)
    {
        std::map<std::string, Value> entries;
        for (auto it = v.begin(); it != v.end(); ++it)
            entries.insert_or_assign(it.key(),
                value_type ? json_to_value(it.value(), *value_type)
                           : Value::json(tarvo_db_core::data::write_json_exact(it.value())));
        return Value::document(std::move(entries));
    }

} // namespace

ClickHouseType parse_clickhouse_type(std::string_view text)
{
    // The length is checked before any parsing, so the work is bounded by max_type_text.
    if (text.size() > max_type_text)
        return ClickHouseType { "Unknown", {} };
    TypeParser p { text, 0 };
    if (auto t = p.parse_type(0); t && !t->name.empty())
        return std::move(*t);
    // Text that does not parse becomes a type named by the whole trimmed text: Array(Int8 without
    // its closing parenthesis gets that string as its name and no arguments. conversion_kind finds
    // no such name and answers General.
    return ClickHouseType { std::string(trim_ascii(text)), {} };
}

std::string json_scalar_text(const json& value)
{
    // The literal is asked for first so that digits survive which dump() could round. Strings come
    // back without quotes, and the remaining values as JSON text.
    if (const auto literal = tarvo_db_core::data::exact_number(value))
        return std::string(*literal);
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

ConversionKind conversion_kind(const ClickHouseType& type)
{
    // Wrappers are removed first, so Nullable(Int64) converts just like Int64. Names are compared
    // exactly, including letter case.
    const auto& n = unwrapped(type).name;
    using C = ConversionKind;
    if (in_list(n, { "Int8", "Int16", "Int32", "Int64" }))
        return C::Signed;
    if (in_list(n, { "UInt8", "UInt16", "UInt32", "UInt64" }))
        return C::Unsigned;
    // Integers of 128 and 256 bits are treated as decimals, because Value::integer takes an int64.
    if (in_list(n,
            { "Int128", "Int256", "UInt128", "UInt256", "Decimal", "Decimal32", "Decimal64",
                "Decimal128", "Decimal256" }))
        return C::Decimal;
    if (in_list(n, { "Float32", "Float64", "BFloat16" }))
        return C::Float;
    if (n == "Bool")
        return C::Bool;
    if (n == "Date" || n == "Date32")
        return C::Date;
    if (n == "DateTime" || n == "DateTime64")
        return C::DateTime;
    if (in_list(n, { "JSON", "Object", "Nested" }))
        return C::Json;
    if (n == "Nothing")
        return C::Nothing;
    if (n == "Array")
        return C::Array;
    if (n == "Tuple")
        return C::Tuple;
    if (n == "Map")
        return C::Map;
    // Types not named above, such as String, UUID and the enums, have their values read by their
    // JSON form.
    return C::General;
}

// Works out the kind on each call, which compares many names. A caller with many values of one
// type can compute it once and use the overload below.
Value json_to_value(const json& value, const ClickHouseType& type)
{
    return json_to_value(value, type, conversion_kind(type));
}

// The kind must be the one conversion_kind gives for this same type, because the container cases
// read the type's arguments by it. Null is answered before the switch, whatever the type.
Value json_to_value(const json& value, const ClickHouseType& type, ConversionKind kind)
{
    if (value.is_null())
        return Value::null();
    using C = ConversionKind;
    switch (kind) {
    case C::Signed:
        return to_int_or_decimal(value);
    case C::Unsigned:
        return to_unsigned(value);
    case C::Decimal:
        return Value::decimal(json_scalar_text(value));
    case C::Float:
        return to_float(value);
    case C::Bool:
        return to_bool(value);
    case C::Date:
        if (value.is_string())
            if (auto d = parse_date(value.get_ref<const std::string&>()))
                return Value::date(*d);
        return Value::text(json_scalar_text(value));
    case C::DateTime: {
        if (!value.is_string())
            return Value::text(json_scalar_text(value));
        const auto& s = value.get_ref<const std::string&>();
        if (auto dt = parse_date_time(s))
            return Value::date_time(*dt);
        // A bare time such as 12:30:00 is too short for parse_date_time and gets a second try
        // here. The time must use up the whole string, or the string stays text.
        std::size_t i = 0;
        if (auto tm = parse_time_at(s, i); tm && i == s.size())
            return Value::time(*tm);
        return Value::text(s);
    }
    case C::Json:
        return Value::json(tarvo_db_core::data::write_json_exact(value));
    case C::Nothing:
        return Value::null();
    case C::Array: {
        // The type may still carry its wrappers, so it is unwrapped before its arguments are read;
        // otherwise the argument of Nullable would be taken for the element type.
        const ClickHouseType& t = unwrapped(type);
        if (!value.is_array())
            return Value::json(tarvo_db_core::data::write_json_exact(value));
        return parse_array(value, t.arguments.empty() ? nullptr : t.arguments.front().type());
    }
    case C::Tuple:
        if (!value.is_array())
            return Value::json(tarvo_db_core::data::write_json_exact(value));
        return parse_tuple(value, unwrapped(type));
    case C::Map: {
        const ClickHouseType& t = unwrapped(type);
        if (!value.is_object())
            return Value::json(tarvo_db_core::data::write_json_exact(value));
        // The first argument is the key type and the second the value type. With fewer than two,
        // the values are kept as JSON text.
        return parse_map(value, t.arguments.size() >= 2 ? t.arguments[1].type() : nullptr);
    }
    case C::General:
        return general(value);
    }
    return general(value);
}

namespace {

    // A JSON number literal as the JSON value model keeps it: a non-negative integer, a negative
    // integer, or (with a fraction, an exponent, or beyond the 64-bit ranges) a float.
    struct Number {
        // Tells which one of the fields below holds the number; the others keep their zero.
        enum class Kind : std::uint8_t { Unsigned, Negative, Float } kind = Kind::Float;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double d = 0;
    };

    Number read_number(std::string_view raw)
    {
        Number n;
        const char* begin = raw.data();
        const char* end = raw.data() + raw.size();
        // Without a point or an exponent the literal is an integer, tried as int64 after a minus
        // sign and as uint64 otherwise. One too large for 64 bits falls through to the float
        // reading: 18446744073709551616 becomes about 1.8e19.
        if (std::none_of(
                raw.begin(), raw.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            if (raw.starts_with('-')) {
                if (auto [p, ec] = std::from_chars(begin, end, n.i);
                    ec == std::errc() && p == end) {
                    // "-0" also lands here, with i equal to 0, which is how number_cell can tell
                    // it from plain 0.
                    n.kind = Number::Kind::Negative;
                    return n;
                }
            } else if (auto [p, ec] = std::from_chars(begin, end, n.u);
                       ec == std::errc() && p == end) {
                n.kind = Number::Kind::Unsigned;
                return n;
            }
        }
        n.kind = Number::Kind::Float;
        (void)std::from_chars(begin, end, n.d);
        return n;
    }

    // The conversions of one cell, written once for both of its destinations: a `Value`, or a
    // cell of packed rows written in place. `Out` has one member per kind of value.
    template <typename Out> void int_or_decimal(std::uint64_t u, Out& out)
    {
        // The limit itself is still an integer: 9223372036854775807 is passed as one, and
        // 9223372036854775808 as decimal digits.
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            out.integer(static_cast<std::int64_t>(u));
        else
            out.decimal(std::to_string(u));
    }

    // Converts a number straight from its literal. Where the number does not fit the kind, or the
    // kind wants its digits, raw is passed on unchanged, so nothing is lost to a double.
    template <typename Out> void number_cell(std::string_view raw, ConversionKind kind, Out& out)
    {
        using C = ConversionKind;
        const Number n = read_number(raw);
        switch (kind) {
        case C::Signed:
            if (n.kind == Number::Kind::Negative)
                return out.integer(n.i);
            if (n.kind == Number::Kind::Unsigned)
                return int_or_decimal(n.u, out);
            // Reached by a fraction, an exponent or an integer beyond 64 bits, such as 1.5 in an
            // Int32 column.
            return out.decimal(raw);
        case C::Unsigned:
            if (n.kind == Number::Kind::Unsigned)
                return int_or_decimal(n.u, out);
            return out.decimal(raw);
        case C::Decimal:
            return out.decimal(raw);
        case C::Float:
            if (n.kind == Number::Kind::Unsigned)
                return out.floating(static_cast<double>(n.u));
            if (n.kind == Number::Kind::Negative) // "-0" is the negative zero
                return out.floating(n.i == 0 ? -0.0 : static_cast<double>(n.i));
            if (std::isfinite(n.d))
                return out.floating(n.d);
            return out.text(raw);
        case C::Bool:
            return out.boolean(n.kind == Number::Kind::Unsigned && n.u != 0);
        case C::Nothing:
            return out.null();
        case C::Date:
        case C::DateTime:
            return out.text(raw);
        case C::Json:
        case C::Array:
        case C::Tuple:
        case C::Map:
            // A plain number where a container was expected is already valid JSON, so its literal
            // is kept as it stands.
            return out.json(raw);
        case C::General:
            break;
        }
        if (n.kind == Number::Kind::Negative)
            return out.integer(n.i);
        if (n.kind == Number::Kind::Unsigned)
            return n.u <= static_cast<std::uint64_t>(INT64_MAX)
                ? out.integer(static_cast<std::int64_t>(n.u))
                : out.floating(static_cast<double>(n.u));
        return out.floating(n.d);
    }

    // Takes the content of a string without its quotes and applies the rules that json_to_value
    // has for JSON strings.
    template <typename Out> void string_cell(std::string_view s, ConversionKind kind, Out& out)
    {
        using C = ConversionKind;
        switch (kind) {
        case C::Signed:
            if (auto i = signed_text(s))
                return out.integer(*i);
            return out.decimal(s);
        case C::Unsigned:
            if (auto u = unsigned_text(s))
                return int_or_decimal(*u, out);
            return out.decimal(s);
        case C::Decimal:
            return out.decimal(s);
        case C::Float: {
            double parsed = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
            if (ec == std::errc() && p == s.data() + s.size() && std::isfinite(parsed))
                return out.floating(parsed);
            return out.text(s);
        }
        case C::Bool: {
            return out.boolean(tarvo_base::text::iequals_ascii(s, "true") || s == "1");
        }
        case C::Date:
            if (auto d = parse_date(s))
                return out.date(*d);
            return out.text(s);
        case C::DateTime: {
            if (auto dt = parse_date_time(s))
                return out.date_time(*dt);
            std::size_t i = 0;
            // The same second try as in json_to_value: a time alone, which must fill the whole
            // string.
            if (auto tm = parse_time_at(s, i); tm && i == s.size())
                return out.time(*tm);
            return out.text(s);
        }
        case C::Nothing:
            return out.null();
        case C::Json:
        case C::Array:
        case C::Tuple:
        case C::Map:
            // The text has lost its quotes, so it must be quoted and escaped again to be JSON: a"b
            // becomes "a\"b".
            return out.json(json(std::string(s)).dump());
        case C::General:
            break;
        }
        return out.text(s);
    }

    // Deeper than the answer's reader takes: such a cell is kept as its text.
    constexpr std::size_t nested_depth = 128;

    // Makes exactly one call on out for each cell, whatever path it takes. Both destinations rely
    // on this: ToValue keeps a single result, and ToPacked turns each call into one put.
    template <typename Out>
    void convert_cell(const Cell& cell, const ClickHouseType& type, ConversionKind kind, Out& out)
    {
        using C = ConversionKind;
        switch (cell.kind) {
        case Cell::Kind::Null:
            return out.null();
        case Cell::Kind::Number:
            return number_cell(cell.text, kind, out);
        case Cell::Kind::String:
            return string_cell(cell.text, kind, out);
        case Cell::Kind::Bool: {
            // A Bool cell keeps its word where the type is not boolean: as a decimal under the
            // integer and decimal kinds, as JSON under the containers, and as text under floats
            // and dates. This matches what json_to_value gives for a JSON true or false.
            const std::string_view word = cell.boolean ? "true" : "false";
            switch (kind) {
            case C::Bool:
            case C::General:
                return out.boolean(cell.boolean);
            case C::Nothing:
                return out.null();
            case C::Json:
            case C::Array:
            case C::Tuple:
            case C::Map:
                return out.json(word);
            case C::Float:
            case C::Date:
            case C::DateTime:
                return out.text(word);
            case C::Signed:
            case C::Unsigned:
            case C::Decimal:
                return out.decimal(word);
            }
            return out.text(word);
        }
        case Cell::Kind::Nested:
            break;
        }
        // Arrays and objects are rare enough to go through the document model.
        // Read keeping each number's digits: an element of an Array(Decimal) or a 128-bit
        // integer is written as its digits, more than a double keeps.
        auto parsed = tarvo_db_core::data::read_json_exact(cell.text, nested_depth);
        // A cell that cannot be read, or is nested too deeply, still yields a value: its own text,
        // marked as JSON.
        if (!parsed)
            return out.json(cell.text);
        out.value(json_to_value(*parsed, type, kind));
    }

    // Collects one cell as a Value. The views it receives may point into the cell, so they are
    // copied into strings that outlive it.
    struct ToValue {
        Value result;
        void null() { result = Value::null(); }
        void boolean(bool b) { result = Value::boolean(b); }
        void integer(std::int64_t i) { result = Value::integer(i); }
        void floating(double d) { result = Value::floating(d); }
        void text(std::string_view t) { result = Value::text(std::string(t)); }
        void decimal(std::string_view t) { result = Value::decimal(std::string(t)); }
        void json(std::string_view t) { result = Value::json(std::string(t)); }
        void date(const core::Date& d) { result = Value::date(d); }
        void time(const core::Time& t) { result = Value::time(t); }
        void date_time(const core::DateTime& t) { result = Value::date_time(t); }
        void value(Value v) { result = std::move(v); }
    };

    // Passes each call on to the matching put of the rows, handing over text as a view without
    // building a string first. It holds only a reference, so the rows must outlive it.
    struct ToPacked {
        tarvo_db_core::query::PackedRows& rows;
        void null() { rows.put_null(); }
        void boolean(bool b) { rows.put_bool(b); }
        void integer(std::int64_t i) { rows.put_int(i); }
        void floating(double d) { rows.put_float(d); }
        void text(std::string_view t) { rows.put_text(t); }
        void decimal(std::string_view t) { rows.put_decimal(t); }
        void json(std::string_view t) { rows.put_json(t); }
        void date(const core::Date& d) { rows.put_date(d); }
        void time(const core::Time& t) { rows.put_time(t); }
        void date_time(const core::DateTime& t) { rows.put_date_time(t); }
        void value(const Value& v) { rows.put(v); }
    };

} // namespace

// The kind is passed in so that it can be worked out once for a column; it must belong to this
// type, as in json_to_value.
Value cell_to_value(const Cell& cell, const ClickHouseType& type, ConversionKind kind)
{
    ToValue out;
    convert_cell(cell, type, kind, out);
    return std::move(out.result);
}

// The same conversion as cell_to_value, written into rows. For scalar cells no Value is built on
// the way; nested cells still go through one.
void put_cell(const Cell& cell, const ClickHouseType& type, ConversionKind kind,
    tarvo_db_core::query::PackedRows& rows)
{
    ToPacked out { rows };
    convert_cell(cell, type, kind, out);
}

// A coarser grouping than conversion_kind, and not the same one: 128-bit and 256-bit integers
// count as Integer here though their values are decimals, and decimals count as Float.
tarvo_db_core::query::ColumnKind column_kind(const ClickHouseType& type)
{
    using K = tarvo_db_core::query::ColumnKind;
    const auto& n = unwrapped(type).name;
    if (in_list(n,
            { "Int8", "Int16", "Int32", "Int64", "Int128", "Int256", "UInt8", "UInt16", "UInt32",
                "UInt64", "UInt128", "UInt256" }))
        return K::Integer;
    if (in_list(n,
            { "Float32", "Float64", "BFloat16", "Decimal", "Decimal32", "Decimal64", "Decimal128",
                "Decimal256" }))
        return K::Float;
    if (in_list(n, { "Date", "Date32", "DateTime", "DateTime64" }))
        return K::Timestamp;
    if (in_list(n, { "String", "FixedString", "UUID", "IPv4", "IPv6", "Enum8", "Enum16" }))
        return K::Text;
    // Bool, Array, Tuple, Map and JSON are among the types that end here.
    return K::Unknown;
}

// Strips only LowCardinality, since unwrapped() would remove the very Nullable being looked for.
// LowCardinality(Nullable(String)) is nullable; Array(Nullable(Int8)) is not, because there only
// the elements may be null.
bool is_nullable(const ClickHouseType& type)
{
    const ClickHouseType* t = &type;
    while (t->name == "LowCardinality" && !t->arguments.empty() && t->arguments.front().type())
        t = t->arguments.front().type();
    return t->name == "Nullable";
}

} // namespace tarvo_db_clickhouse::driver::types
