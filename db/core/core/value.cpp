/*
 * Orders, formats, measures and serializes single database values; most functions switch on a
 * value's kind and recurse into arrays and documents. A value has three text forms: the bounded
 * display text, the tagged JSON that serialize appends, and the plain JSON that to_json_value
 * builds and write_json prints. Two of the float writers share shortest_digits and positional,
 * while dates and times go through format_date and clock_text. display_code_points predicts the
 * length of the display text without building it, so the two must change together. No function
 * keeps state between calls.
 */
#include "db/core/core/value.hpp"

#include "tarvo-base/civil.hpp"
#include "tarvo-base/json.hpp"
#include "tarvo-base/text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

namespace tarvo_db_core::core {

bool Array::operator==(const Array& other) const
{
    return items == other.items;
}
bool Document::operator==(const Document& other) const
{
    return entries == other.entries;
}

namespace {

    // Shortest round-trip digits of a finite, non-zero |value| and the decimal exponent of
    // the first digit: value = 0.d1d2d3... * 10^(exp+1).
    struct Digits {
        std::string digits;
        int exponent = 0;
    };

    // Reads both parts from the scientific form: 1234.5 prints as "1.2345e+03" and gives digits
    // "12345" with exponent 3. The sign is dropped, so callers write it themselves. They also
    // handle zero, infinities and NaN first, since "inf" has no 'e' to split at.
    Digits shortest_digits(double value)
    {
        char buf[64];
        // Without a precision, to_chars gives the fewest digits that read back as the same double;
        // these fit easily in 64 bytes, so the error code is not looked at.
        auto res
            = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
        std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
        Digits d;
        auto e = s.find('e');
        for (char c : s.substr(0, e))
            if (c != '.')
                d.digits.push_back(c);
        int exp = 0;
        // from_chars takes a leading '-' but not a '+', so only the plus is stepped over.
        std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
        d.exponent = exp;
        // At least one digit stays, because callers read digits[0] and positional needs something
        // to place around the point.
        while (d.digits.size() > 1 && d.digits.back() == '0')
            d.digits.pop_back();
        return d;
    }

    // Writes the digits without an exponent, in three cases. Digits "12" with exponent -4 put the
    // point at -3 and give "0.00012"; "5" with exponent 6 is padded to "5000000"; "12345" with
    // exponent 3 is split into "1234.5". Whole numbers get no point, which write_json_float relies
    // on when it adds ".0".
    std::string positional(const Digits& d)
    {
        std::string out;
        int point = d.exponent + 1; // digits before the point
        if (point <= 0) {
            out = "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += d.digits;
        } else if (static_cast<std::size_t>(point) >= d.digits.size()) {
            out = d.digits;
            out.append(static_cast<std::size_t>(point) - d.digits.size(), '0');
        } else {
            out = d.digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += d.digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }

    // The rank of each kind when cmp meets two different kinds. The numbers are a sort order of
    // their own, so that a change to the enum's order does not change how mixed columns sort. cmp
    // settles nulls and pairs of Int and Float before it asks for a rank.
    int position(ValueKind kind)
    {
        switch (kind) {
        case ValueKind::Bool:
            return 0;
        case ValueKind::Int:
            return 1;
        case ValueKind::Float:
            return 2;
        case ValueKind::Decimal:
            return 3;
        case ValueKind::Text:
            return 4;
        case ValueKind::Json:
            return 5;
        case ValueKind::DateTime:
            return 6;
        case ValueKind::Date:
            return 7;
        case ValueKind::Time:
            return 8;
        case ValueKind::Bytes:
            return 9;
        case ValueKind::ObjectId:
            return 10;
        case ValueKind::Array:
            return 11;
        case ValueKind::Document:
            return 12;
        case ValueKind::Unsupported:
            return 13;
        case ValueKind::Null:
            return 14;
        }
        return 14;
    }

    // IEEE 754 totalOrder as a signed-integer key.
    std::int64_t total_order_key(double v)
    {
        auto bits = std::bit_cast<std::int64_t>(v);
        // Negative doubles grow in bit pattern as they fall in value, so all bits but the sign are
        // flipped for them. -0.0 becomes -1 and +0.0 stays 0, which puts -0.0 just before +0.0,
        // and a NaN gets a fixed place instead of being unordered.
        return bits < 0 ? bits ^ INT64_MAX : bits;
    }

    std::strong_ordering cmp_float(double a, double b)
    {
        return total_order_key(a) <=> total_order_key(b);
    }

    std::strong_ordering cmp_bytes(std::string_view a, std::string_view b)
    {
        int c = a.compare(b); // char_traits<char> compares as unsigned char
        return c < 0 ? std::strong_ordering::less
            : c > 0  ? std::strong_ordering::greater
                     : std::strong_ordering::equal;
    }

    // Years 0 to 9999 take four digits; others carry a sign so that the longer form stays
    // readable: 10000 gives "+10000" and -44 gives "-0044". The year is widened before llabs, as
    // the lowest 32-bit value has no positive counterpart in 32 bits.
    std::string year_text(std::int32_t year)
    {
        char buf[16];
        if (year >= 0 && year <= 9999)
            std::snprintf(buf, sizeof buf, "%04d", year);
        else
            std::snprintf(buf, sizeof buf, "%c%04lld", year < 0 ? '-' : '+',
                std::llabs(static_cast<long long>(year)));
        return buf;
    }

    std::string two(unsigned v)
    {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02u", v);
        return buf;
    }

    // Cuts by characters, not bytes: the lead byte tells how far to step, so a cut does not fall
    // inside a well-formed UTF-8 sequence. A stray continuation byte counts as one character.
    std::string cut_chars(const std::string& text, std::size_t max_chars)
    {
        std::size_t i = 0, chars = 0;
        while (i < text.size() && chars < max_chars) {
            auto c = static_cast<unsigned char>(text[i]);
            std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            i += len;
            ++chars;
        }
        // A sequence broken off at the end of the text can carry i past it, hence the clamp.
        return text.substr(0, std::min(i, text.size()));
    }

    std::string bounded_text(const std::string& text)
    {
        if (text.size() <= 1000)
            return text;
        return cut_chars(text, 1000) + "...";
    }

    // The first part of a value read in part, marked as cut and followed by its real size.
    std::string cut_text_display(const std::string& part, std::uint64_t full_size)
    {
        // A part over 1000 bytes gets its dots from bounded_text, a shorter one gets them here, so
        // they appear once either way. The size shown is that of the full value, not of the part
        // held.
        std::string out = part.size() <= 1000 ? part + "..." : bounded_text(part);
        return out + " (" + byte_count_text(full_size) + ")";
    }

    // "hh:mm:ss" written into a buffer: a grid formats one for every date-time cell it
    // shows or measures, where string pieces joined cost several allocations each.
    std::string clock_text(unsigned hours, unsigned minutes, unsigned seconds)
    {
        // The buffer has room for two digits per field; anything larger takes the slower joined
        // form, so 100 hours give "100:00:00" rather than a wrong digit.
        if (hours > 99 || minutes > 99 || seconds > 99)
            return two(hours) + ":" + two(minutes) + ":" + two(seconds);
        char buf[8];
        for (auto [at, v] : { std::pair { 0, hours }, { 3, minutes }, { 6, seconds } }) {
            buf[at] = static_cast<char>('0' + v / 10);
            buf[at + 1] = static_cast<char>('0' + v % 10);
        }
        buf[2] = buf[5] = ':';
        return std::string(buf, sizeof buf);
    }

    // Drops the fraction. Nanos of a billion or more mark a leap second, so 23:59:59 with
    // 1,500,000,000 nanos shows as "23:59:60".
    std::string display_time(const Time& t)
    {
        unsigned s = t.seconds % 60 + (t.nanos >= 1'000'000'000 ? 1 : 0);
        return clock_text(t.seconds / 3600, t.seconds / 60 % 60, s);
    }

} // namespace

DateTime date_time_from_unix(std::int64_t seconds, std::uint32_t nanos)
{
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest, which is
    // moved into the day before. For -1 second, day 0 and rest -1 become day -1 and rest 86399:
    // 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    return DateTime { civil_from_days(days), { static_cast<std::uint32_t>(rest), nanos } };
}

DateTime now_utc()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return date_time_from_unix(ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000));
}

// The display form of a float: never an exponent, however large or small, so 1e21 is written with
// all its zeros. Negative zero keeps its sign as "-0".
std::string format_float_positional(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0)
        return sign + "0";
    return sign + positional(shortest_digits(value));
}

// Differs from format_float_positional in switching to an exponent for large and small values and
// in spelling out "Infinity". With `single` the value is narrowed to float first, so that a stored
// 0.1f gives "0.1" and not the long digits of its double.
std::string format_float_shortest(double value, bool single)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    char buf[64];
    auto res = single
        ? std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<float>(value)),
            std::chars_format::scientific)
        : std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits.push_back(c);
    int exponent = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    std::string out = value < 0 ? "-" : "";
    // The leading digit's exponent chooses the form: plain from -4 up to 5 for a single and up to
    // 14 for a double. So 0.0001 stays plain, 0.00001 becomes "1e-05", and a double of 1e15
    // becomes "1e+15".
    if (exponent >= -4 && exponent < (single ? 6 : 15)) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // The number of digits before the point. Fewer digits than that are padded with zeros:
            // digit "5" with exponent 2 has int_len 3 and gives "500".
            auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int mag = exponent < 0 ? -exponent : exponent;
        // The exponent takes at least two digits, as in "1e-05".
        if (mag < 10)
            out += '0';
        out += std::to_string(mag);
    }
    return out;
}

std::string format_date(const Date& date)
{
    // The buffer below holds four year digits and two each for month and day; a date outside that
    // takes the joined form. fixed_form repeats this test for the length prediction, so both must
    // change together.
    if (date.year < 0 || date.year > 9999 || date.month > 99 || date.day > 99)
        return year_text(date.year) + "-" + two(date.month) + "-" + two(date.day);
    // "yyyy-mm-dd" written into a buffer, as clock_text writes a time.
    char buf[10];
    const auto year = static_cast<unsigned>(date.year);
    buf[0] = static_cast<char>('0' + year / 1000);
    buf[1] = static_cast<char>('0' + year / 100 % 10);
    buf[2] = static_cast<char>('0' + year / 10 % 10);
    buf[3] = static_cast<char>('0' + year % 10);
    buf[4] = buf[7] = '-';
    buf[5] = static_cast<char>('0' + date.month / 10);
    buf[6] = static_cast<char>('0' + date.month % 10);
    buf[8] = static_cast<char>('0' + date.day / 10);
    buf[9] = static_cast<char>('0' + date.day % 10);
    return std::string(buf, sizeof buf);
}

// Writes the fraction in the shortest of three widths that loses nothing: 500,000,000 nanos give
// ".500", 1,000 give ".000001" and 1,500 give ".000001500". A zero fraction is left out even when
// one is asked for.
std::string format_time(const Time& time, bool with_fraction)
{
    std::uint32_t nanos = time.nanos;
    unsigned sec = time.seconds % 60;
    // The leap second's extra billion is moved into the seconds first, so the rest fits the nine
    // digits below: 1,250,000,000 after second 59 gives ":60.250".
    if (nanos >= 1'000'000'000) {
        nanos -= 1'000'000'000;
        sec += 1; // leap second shows as :60
    }
    std::string out = clock_text(time.seconds / 3600, time.seconds / 60 % 60, sec);
    if (!with_fraction || nanos == 0)
        return out;
    char buf[16];
    if (nanos % 1'000'000 == 0)
        std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
    else if (nanos % 1000 == 0)
        std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
    else
        std::snprintf(buf, sizeof buf, ".%09u", nanos);
    return out + buf;
}

// A total order over values of any kinds, so a sort is well defined on columns of mixed kinds.
// Numbers compare by value across Int and Float, making Int 1 and Float 1.0 equal here; other
// mixed pairs go by position, and equal kinds by their content.
std::strong_ordering cmp(const Value& a, const Value& b)
{
    using SO = std::strong_ordering;
    ValueKind ka = a.kind(), kb = b.kind();
    // Null is greater than everything else and equal to itself, so an ascending sort puts nulls
    // last. This comes first because the branches below dereference a value of the kind they
    // expect.
    if (ka == ValueKind::Null || kb == ValueKind::Null) {
        if (ka == kb)
            return SO::equal;
        return ka == ValueKind::Null ? SO::greater : SO::less;
    }
    if ((ka == ValueKind::Int || ka == ValueKind::Float)
        && (kb == ValueKind::Int || kb == ValueKind::Float)) {
        // Two integers are compared as integers: as doubles, 9007199254740993 and 9007199254740992
        // would come out equal.
        if (ka == ValueKind::Int && kb == ValueKind::Int)
            return *a.get_if<std::int64_t>() <=> *b.get_if<std::int64_t>();
        double x = ka == ValueKind::Int ? static_cast<double>(*a.get_if<std::int64_t>())
                                        : *a.get_if<double>();
        double y = kb == ValueKind::Int ? static_cast<double>(*b.get_if<std::int64_t>())
                                        : *b.get_if<double>();
        return cmp_float(x, y);
    }
    // From here on both sides have the same kind, which is what lets each case below dereference
    // both get_if results without a check.
    if (ka != kb)
        return position(ka) <=> position(kb);
    switch (ka) {
    case ValueKind::Null:
    case ValueKind::Int:
    case ValueKind::Float:
        return SO::equal; // handled above
    case ValueKind::Bool:
        return *a.get_if<bool>() <=> *b.get_if<bool>();
    case ValueKind::Text:
        return cmp_bytes(a.get_if<Text>()->text, b.get_if<Text>()->text);
    case ValueKind::Json:
        return cmp_bytes(a.get_if<Json>()->text, b.get_if<Json>()->text);
    case ValueKind::Decimal:
        return cmp_bytes(a.get_if<Decimal>()->text, b.get_if<Decimal>()->text);
    case ValueKind::ObjectId:
        return cmp_bytes(a.get_if<ObjectId>()->text, b.get_if<ObjectId>()->text);
    case ValueKind::Unsupported:
        return cmp_bytes(a.get_if<Unsupported>()->text, b.get_if<Unsupported>()->text);
    case ValueKind::Bytes: {
        const auto& x = a.get_if<Bytes>()->bytes;
        const auto& y = b.get_if<Bytes>()->bytes;
        return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    }
    case ValueKind::Date:
        return *a.get_if<Date>() <=> *b.get_if<Date>();
    case ValueKind::DateTime:
        return *a.get_if<DateTime>() <=> *b.get_if<DateTime>();
    case ValueKind::Time:
        return *a.get_if<Time>() <=> *b.get_if<Time>();
    case ValueKind::Array: {
        const auto& x = a.get_if<Array>()->items;
        const auto& y = b.get_if<Array>()->items;
        // The first differing item decides; if one array is the start of the other, the shorter
        // comes first: [1, 2] before [1, 2, 0].
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (auto c = cmp(x[i], y[i]); c != SO::equal)
                return c;
        return x.size() <=> y.size();
    }
    case ValueKind::Document: {
        const auto& x = a.get_if<Document>()->entries;
        const auto& y = b.get_if<Document>()->entries;
        auto i = x.begin();
        auto j = y.begin();
        // Entries are compared in pairs, key before value, so {"a": 2} comes before {"b": 1}: the
        // keys already differ and the values are not looked at.
        for (; i != x.end() && j != y.end(); ++i, ++j) {
            if (auto c = cmp_bytes(i->first, j->first); c != SO::equal)
                return c;
            if (auto c = cmp(i->second, j->second); c != SO::equal)
                return c;
        }
        return x.size() <=> y.size();
    }
    }
    return SO::equal;
}

// The text a cell shows, kept short for long text and for containers: arrays and documents give
// only their count, as in "[3 items]", and bytes only their size. A change to the length of any
// result here must be matched in display_code_points, which skips this function for the common
// kinds.
std::string as_display_string_truncated(const Value& value)
{
    switch (value.kind()) {
    case ValueKind::Null:
        return "NULL";
    case ValueKind::Bool:
        return *value.get_if<bool>() ? "true" : "false";
    case ValueKind::Int:
        return std::to_string(*value.get_if<std::int64_t>());
    case ValueKind::Float:
        return format_float_positional(*value.get_if<double>());
    case ValueKind::Text:
        // A nonzero full_size means that only the first part of the value was read; the text then
        // states the full size, which the part held cannot tell.
        if (const auto* t = value.get_if<Text>(); t->full_size)
            return cut_text_display(t->text, t->full_size);
        return bounded_text(value.get_if<Text>()->text);
    case ValueKind::Json:
        if (const auto* j = value.get_if<Json>(); j->full_size)
            return cut_text_display(j->text, j->full_size);
        return bounded_text(value.get_if<Json>()->text);
    case ValueKind::Decimal:
        return bounded_text(value.get_if<Decimal>()->text);
    case ValueKind::Bytes:
        // For bytes read in part the full size is shown, not the number of bytes held.
        if (const auto* b = value.get_if<Bytes>(); b->full_size)
            return "<" + byte_count_text(b->full_size) + ">";
        return "<" + std::to_string(value.get_if<Bytes>()->bytes.size()) + " bytes>";
    case ValueKind::DateTime: {
        const auto& dt = *value.get_if<DateTime>();
        return format_date(dt.date) + " " + display_time(dt.time);
    }
    case ValueKind::Date:
        return format_date(*value.get_if<Date>());
    case ValueKind::Time:
        return display_time(*value.get_if<Time>());
    case ValueKind::Array:
        return "[" + std::to_string(value.get_if<Array>()->items.size()) + " items]";
    case ValueKind::Document:
        return "{" + std::to_string(value.get_if<Document>()->entries.size()) + " fields}";
    case ValueKind::ObjectId: {
        const auto& t = value.get_if<ObjectId>()->text;
        if (t.size() <= 1000)
            return "ObjectId(" + t + ")";
        std::size_t cut = 988;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
            --cut; // never split a character
        return "ObjectId(" + t.substr(0, cut) + "...)";
    }
    case ValueKind::Unsupported:
        return "UNSUPPORTED<" + value.get_if<Unsupported>()->text + ">";
    }
    return {};
}

// The full size of a value read in part. Zero means that the value is whole or of a kind that
// carries no such size, so callers can use the result as a flag.
std::uint64_t Value::cut_size() const
{
    if (const auto* t = get_if<Text>())
        return t->full_size;
    if (const auto* b = get_if<Bytes>())
        return b->full_size;
    if (const auto* j = get_if<Json>())
        return j->full_size;
    return 0;
}

std::string thousands(std::uint64_t n)
{
    return tarvo_base::text::thousands(n);
}

std::string byte_count_text(std::uint64_t n)
{
    return thousands(n) + (n == 1 ? " byte" : " bytes");
}

// Returns at most `limit` bytes as a view into `text`, which must outlive it. With "aé" (bytes 61
// C3 A9) and limit 2, the byte at 2 is a continuation byte, so the cut moves back to 1 and leaves
// "a".
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The text is longer than the limit here, so text[cut] is in range; it is the first byte left
    // out, and the cut is good once that byte starts a character.
    std::size_t cut = limit;
    // Back over continuation bytes to the start of the character the limit falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// The length of `part` without a character broken off at its end. Unlike utf8_prefix it cannot see
// the byte after the cut, so it looks back for the last lead byte and checks that its sequence
// fits.
std::size_t utf8_whole_prefix(std::string_view part)
{
    // The last lead byte within the last four bytes, and whether its sequence is complete.
    for (std::size_t back = 1; back <= 4 && back <= part.size(); ++back) {
        const auto c = static_cast<unsigned char>(part[part.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // `back` is the number of bytes present from the lead byte on. A part ending in E2 82 has
        // back 2 but needs 3, so both bytes are dropped; a complete sequence keeps the whole part.
        return len > back ? part.size() - back : part.size();
    }
    return part.size();
}

// The length of the number as std::to_string writes it, minus sign included: -42 starts at 2 for
// the sign and first digit and ends at 3.
std::size_t decimal_digits(std::int64_t v)
{
    // Negating in unsigned arithmetic keeps the lowest 64-bit integer defined, whose magnitude
    // does not fit the signed type.
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::size_t n = v < 0 ? 2 : 1;
    for (; m >= 10; m /= 10)
        ++n;
    return n;
}

// True when format_date writes exactly ten characters, "yyyy-mm-dd".
bool fixed_form(const Date& d)
{
    return d.year >= 0 && d.year <= 9999 && d.month <= 99 && d.day <= 99;
}

// Only the hours can outgrow two digits, since minutes and seconds are remainders; a leap second
// still shows as 60.
bool fixed_form(const Time& t)
{
    return t.seconds / 3600 <= 99;
}

namespace {

    // The display length of a date or time written in its fixed form, none for the rest.
    std::optional<std::size_t> fixed_length(const Value& value)
    {
        if (const auto* d = value.get_if<Date>(); d && fixed_form(*d))
            return 10;
        if (const auto* t = value.get_if<Time>(); t && fixed_form(*t))
            return 8;
        // Ten for the date, one for the space and eight for the time, which is shown without its
        // fraction.
        if (const auto* dt = value.get_if<DateTime>();
            dt && fixed_form(dt->date) && fixed_form(dt->time))
            return 19;
        return std::nullopt;
    }

    // The text of the kinds whose display is the stored text itself while it is short, null for
    // the others. ObjectId and Unsupported are left out because their display wraps the text. The
    // pointer is valid as long as the value is.
    const std::string* stored_text(const Value& value)
    {
        if (const auto* t = value.get_if<Text>())
            return &t->text;
        if (const auto* j = value.get_if<Json>())
            return &j->text;
        if (const auto* d = value.get_if<Decimal>())
            return &d->text;
        return nullptr;
    }

} // namespace

std::size_t code_points_up_to(std::string_view text, std::size_t limit)
{
    // Eight bytes at a time while the limit is out of reach: a byte starts a code point unless
    // it is a continuation byte (10xxxxxx), whose top bit is set and the next one clear.
    std::size_t n = 0;
    std::size_t i = 0;
    constexpr std::uint64_t tops = 0x8080808080808080ULL;
    // The block is taken only while eight more code points still stay below the limit, so no early
    // return is needed inside it; the last bytes go one at a time below.
    for (; i + 8 <= text.size() && n + 8 < limit; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        // Shifting left by one brings each byte's second bit under the mask. A byte is counted if
        // its top bit is clear or its second bit is set: 41 and C3 count, A9 does not. Bits
        // shifted into the neighbouring byte land outside the mask, and byte order does not matter
        // to the count.
        n += static_cast<std::size_t>(std::popcount((~word | (word << 1)) & tops));
    }
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++n >= limit)
            return n;
    return n;
}

// The number of code points in the display text, up to `limit`, for measuring cells without
// building a string for each. Nulls, booleans, integers, short texts and ordinary dates and times
// are worked out directly; everything else is formatted and counted.
std::size_t display_code_points(const Value& value, std::size_t limit)
{
    std::optional<std::size_t> n;
    if (value.is_null())
        n = 4;
    else if (const auto* b = value.get_if<bool>())
        n = *b ? 4 : 5;
    else if (const auto* i = value.get_if<std::int64_t>())
        n = decimal_digits(*i);
    else if (const auto* t = stored_text(value); t && t->size() <= 1000 && !value.cut_size())
        return code_points_up_to(*t, limit); // longer ones are cut and marked when shown
    else
        n = fixed_length(value);
    // The directly known lengths are all of ASCII text, so characters and bytes agree.
    if (n)
        return std::min(*n, limit);
    return code_points_up_to(as_display_string_truncated(value), limit);
}

void write_json_string(std::string& out, std::string_view text)
{
    tarvo_base::json::write_string(out, text);
}

// JSON has no infinities or NaN, so those become null. Every finite result carries a point or an
// exponent, so that a reader can tell a float from an integer: 3 is written "3.0" and zero "0.0",
// with its sign kept.
void write_json_float(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (std::signbit(value))
        out += '-';
    if (value == 0) {
        out += "0.0";
        return;
    }
    Digits d = shortest_digits(value);
    // Plain notation runs from exponent -5 to 15: 1e15 gives "1000000000000000.0", while 1e16
    // gives "1e+16". The exponent is not padded, unlike in format_float_shortest.
    if (d.exponent >= -5 && d.exponent <= 15) {
        std::string p = positional(d);
        if (p.find('.') == std::string::npos)
            p += ".0";
        out += p;
        return;
    }
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += 'e';
    out += d.exponent < 0 ? '-' : '+';
    out += std::to_string(std::abs(d.exponent));
}

// Appends the value under the name of its kind, as in {"Int":5}, so that kinds sharing a JSON
// form, such as Text and Decimal, stay distinct. Items of arrays and documents are tagged in the
// same way. The text goes onto the end of `out`, which is not cleared.
void serialize(const Value& value, std::string& out)
{
    auto tagged = [&](const char* name) {
        out += "{\"";
        out += name;
        out += "\":";
    };
    switch (value.kind()) {
    case ValueKind::Null:
        // Null has no content and is written as a bare string, not an object; it returns at once
        // because the brace that closes the other kinds must not follow.
        out += "\"Null\"";
        return;
    case ValueKind::Bool:
        tagged("Bool");
        out += *value.get_if<bool>() ? "true" : "false";
        break;
    case ValueKind::Int:
        tagged("Int");
        out += std::to_string(*value.get_if<std::int64_t>());
        break;
    case ValueKind::Float:
        tagged("Float");
        write_json_float(out, *value.get_if<double>());
        break;
    case ValueKind::Text:
        tagged("Text");
        write_json_string(out, value.get_if<Text>()->text);
        break;
    case ValueKind::Bytes: {
        tagged("Bytes");
        out += '[';
        bool first = true;
        // Bytes are written as numbers, so 01 FF gives [1,255].
        for (auto b : value.get_if<Bytes>()->bytes) {
            if (!first)
                out += ',';
            first = false;
            out += std::to_string(b);
        }
        out += ']';
        break;
    }
    case ValueKind::Json:
        tagged("Json");
        write_json_string(out, value.get_if<Json>()->text);
        break;
    case ValueKind::Decimal:
        tagged("Decimal");
        write_json_string(out, value.get_if<Decimal>()->text);
        break;
    case ValueKind::DateTime: {
        const auto& dt = *value.get_if<DateTime>();
        tagged("DateTime");
        write_json_string(out, format_date(dt.date) + "T" + format_time(dt.time, true) + "Z");
        break;
    }
    case ValueKind::Date:
        tagged("Date");
        write_json_string(out, format_date(*value.get_if<Date>()));
        break;
    case ValueKind::Time:
        tagged("Time");
        write_json_string(out, format_time(*value.get_if<Time>(), true));
        break;
    case ValueKind::Array: {
        tagged("Array");
        out += '[';
        bool first = true;
        for (const auto& item : value.get_if<Array>()->items) {
            if (!first)
                out += ',';
            first = false;
            serialize(item, out);
        }
        out += ']';
        break;
    }
    case ValueKind::Document: {
        tagged("Document");
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.get_if<Document>()->entries) {
            if (!first)
                out += ',';
            first = false;
            write_json_string(out, key);
            out += ':';
            serialize(item, out);
        }
        out += '}';
        break;
    }
    case ValueKind::ObjectId:
        tagged("ObjectId");
        write_json_string(out, value.get_if<ObjectId>()->text);
        break;
    case ValueKind::Unsupported:
        tagged("Unsupported");
        write_json_string(out, value.get_if<Unsupported>()->text);
        break;
    }
    // Closes the object that `tagged` opened; each case that calls it must leave the switch by
    // break to get here.
    out += '}';
}

// The plain JSON form, without the kind tags of serialize. Kinds that JSON lacks become strings or
// small objects with a "$" key, such as {"$oid": ...}; Decimal stays a string so that its digits
// are not rounded to a double.
nlohmann::json to_json_value(const Value& value)
{
    using nlohmann::json;
    switch (value.kind()) {
    case ValueKind::Null:
        return nullptr;
    case ValueKind::Bool:
        return *value.get_if<bool>();
    case ValueKind::Int:
        return *value.get_if<std::int64_t>();
    case ValueKind::Float: {
        // A float that is not finite has no JSON number and becomes null, as in write_json_float.
        double f = *value.get_if<double>();
        if (!std::isfinite(f))
            return nullptr;
        return f;
    }
    case ValueKind::Text:
        return value.get_if<Text>()->text;
    case ValueKind::Bytes: {
        static const char* hex = "0123456789abcdef";
        std::string h;
        // Two lower-case hex digits per byte, high half first: 0A FF gives "0aff".
        for (auto b : value.get_if<Bytes>()->bytes) {
            h += hex[b >> 4];
            h += hex[b & 15];
        }
        return json { { "$binary", json { { "hex", h } } } };
    }
    case ValueKind::Json: {
        const auto& text = value.get_if<Json>()->text;
        // Parsing is told not to throw; text that is not valid JSON comes back as discarded and is
        // kept as a plain string, so one bad value does not fail the whole conversion.
        auto parsed = json::parse(text, nullptr, false);
        if (parsed.is_discarded())
            return text;
        return parsed;
    }
    case ValueKind::Decimal:
        return value.get_if<Decimal>()->text;
    case ValueKind::DateTime: {
        const auto& dt = *value.get_if<DateTime>();
        return json { { "$date",
            format_date(dt.date) + "T" + format_time(dt.time, true) + "+00:00" } };
    }
    case ValueKind::Date:
        return format_date(*value.get_if<Date>());
    case ValueKind::Time:
        return format_time(*value.get_if<Time>(), true);
    case ValueKind::Array: {
        json arr = json::array();
        for (const auto& item : value.get_if<Array>()->items)
            arr.push_back(to_json_value(item));
        return arr;
    }
    case ValueKind::Document: {
        json obj = json::object();
        for (const auto& [key, item] : value.get_if<Document>()->entries)
            obj[key] = to_json_value(item);
        return obj;
    }
    case ValueKind::ObjectId:
        return json { { "$oid", value.get_if<ObjectId>()->text } };
    case ValueKind::Unsupported:
        return json { { "$unsupported", value.get_if<Unsupported>()->text } };
    }
    return nullptr;
}

namespace {

    // Walks the tree itself, rather than using the library's dump, so that floats and strings are
    // written by the same functions as in serialize. No spaces are written between tokens.
    void write_json_into(std::string& out, const nlohmann::json& j)
    {
        using nlohmann::json;
        switch (j.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            out += "null";
            break;
        case json::value_t::boolean:
            out += j.get<bool>() ? "true" : "false";
            break;
        case json::value_t::number_integer:
            out += std::to_string(j.get<std::int64_t>());
            break;
        // Unsigned numbers have their own case because values above the signed 64-bit maximum
        // would not survive the signed read above.
        case json::value_t::number_unsigned:
            out += std::to_string(j.get<std::uint64_t>());
            break;
        case json::value_t::number_float:
            write_json_float(out, j.get<double>());
            break;
        case json::value_t::string:
            write_json_string(out, j.get_ref<const std::string&>());
            break;
        case json::value_t::binary:
            out += "null";
            break;
        case json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : j) {
                if (!first)
                    out += ',';
                first = false;
                write_json_into(out, item);
            }
            out += ']';
            break;
        }
        case json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!first)
                    out += ',';
                first = false;
                write_json_string(out, it.key());
                out += ':';
                write_json_into(out, it.value());
            }
            out += '}';
            break;
        }
        }
    }

} // namespace

std::string write_json(const nlohmann::json& json)
{
    std::string out;
    write_json_into(out, json);
    return out;
}

// A top-level Json value is returned as stored, keeping its spacing and key order and sparing a
// parse. One nested in an array or document goes through to_json_value and is parsed and written
// anew.
std::string to_json_string(const Value& value)
{
    if (auto j = value.get_if<Json>())
        return j->text;
    return write_json(to_json_value(value));
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    return tarvo_base::civil::to_days({ y, m, d });
}

// The inverse of days_from_civil, with day 0 at 1970-01-01 as date_time_from_unix needs. The casts
// narrow to the field sizes of Date, so the year must fit 32 bits.
Date civil_from_days(std::int64_t z)
{
    const auto d = tarvo_base::civil::from_days(z);
    return Date { static_cast<std::int32_t>(d.year), static_cast<std::uint8_t>(d.month),
        static_cast<std::uint8_t>(d.day) };
}

} // namespace tarvo_db_core::core
