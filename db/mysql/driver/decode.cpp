/*
 * Turns a MariaDB client library column description and the raw bytes of its cells into column
 * metadata and typed values. field_info copies what is needed from the library's struct, and
 * type_name, column_kind and cell_form each derive their answer from that copy. The form then
 * steers decode_into, a template over the destination, so decode_cell (one value) and put_cell
 * (packed rows) follow the same decoding rules. A number or date that does not parse exactly is
 * not an error: its original characters are passed on as decimal or text.
 */
#include "db/mysql/driver/decode.hpp"

#include "tarvo-base/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace tarvo_db_mysql::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::Value;

namespace {

    // Reads one extended metadata attribute. A failed call and an absent attribute both give an
    // empty string, which type_name and is_json take as "not told". The text is copied by its
    // length, so no terminating NUL is relied on.
    std::string attribute(const MYSQL_FIELD& field, mariadb_field_attr_t which)
    {
        MARIADB_CONST_STRING attr {};
        if (mariadb_field_attr(&attr, &field, which) != 0 || !attr.str)
            return {};
        return std::string(attr.str, attr.length);
    }

    // MariaDB sends a JSON column under a string type and marks it only by its format name, so the
    // type code alone would miss it.
    bool is_json(const FieldInfo& f)
    {
        return f.type == MYSQL_TYPE_JSON || f.format_name == "json";
    }

    bool is_integer_type(enum_field_types t)
    {
        return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_INT24
            || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
    }

    // TEXT and BLOB columns share the same type codes, so this says only "string-like"; callers
    // look at charsetnr to tell characters from bytes.
    bool is_string_type(enum_field_types t)
    {
        return t == MYSQL_TYPE_VARCHAR || t == MYSQL_TYPE_VAR_STRING || t == MYSQL_TYPE_STRING
            || t == MYSQL_TYPE_TINY_BLOB || t == MYSQL_TYPE_MEDIUM_BLOB || t == MYSQL_TYPE_LONG_BLOB
            || t == MYSQL_TYPE_BLOB;
    }

    bool unsigned_field(const FieldInfo& f)
    {
        return (f.flags & UNSIGNED_FLAG) != 0;
    }

    // A forward reader over a view. Its methods report failure by returning false, and the parsers
    // chain them with ||, stopping at the first mismatch. It keeps only a view, so the text must
    // outlive it.
    struct Cursor {
        std::string_view s;
        std::size_t i = 0;
        // Reads exactly n digits or fails without moving i; `out` may then hold a partial number
        // and must not be used.
        bool digits(std::size_t n, unsigned& out)
        {
            out = 0;
            if (i + n > s.size())
                return false;
            for (std::size_t k = 0; k < n; ++k) {
                const char c = s[i + k];
                if (c < '0' || c > '9')
                    return false;
                out = out * 10 + static_cast<unsigned>(c - '0');
            }
            i += n;
            return true;
        }
        bool take(char c)
        {
            if (i < s.size() && s[i] == c) {
                ++i;
                return true;
            }
            return false;
        }
        bool done() const { return i == s.size(); }
        // ".ffffff" as nanoseconds; nothing there is 0.
        bool fraction(std::uint32_t& nanos)
        {
            nanos = 0;
            if (!take('.'))
                return true;
            std::size_t n = 0;
            // Stops after nine digits, the most that nanoseconds can hold. A tenth digit stays
            // unread, so the caller's done() check rejects the whole text.
            while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(s[i] - '0');
                ++i;
                ++n;
            }
            // A dot with no digit after it is malformed, unlike a missing fraction, which is 0.
            if (n == 0)
                return false;
            // Scales to nine places by the number of digits read: ".25" gives 25 with n at 2, and
            // seven multiplications make 250000000.
            for (; n < 9; ++n)
                nanos *= 10;
            return true;
        }
    };

    bool valid_date(unsigned y, unsigned m, unsigned d)
    {
        static constexpr unsigned days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        // The month range is tested before days[m - 1] is read, so the index stays within the
        // table. Zero in the year, month or day fails here, which is how "0000-00-00" ends up
        // keeping its text.
        if (y == 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1])
            return false;
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        // The table allows 29 days for February, so only 29 February still needs the leap test:
        // 2000 passes through the 400 rule, 1900 does not.
        return m != 2 || d <= 28 || leap;
    }

    // Reads a date at the cursor and leaves the cursor after it. Trailing characters are not
    // checked, since parse_date_time goes on reading from there; a caller that wants a date alone
    // must test done().
    std::optional<core::Date> parse_date(Cursor& c)
    {
        unsigned y = 0, m = 0, d = 0;
        if (!c.digits(4, y) || !c.take('-') || !c.digits(2, m) || !c.take('-') || !c.digits(2, d))
            return std::nullopt;
        if (!valid_date(y, m, d))
            return std::nullopt;
        return core::Date { static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m),
            static_cast<std::uint8_t>(d) };
    }

    // Does no checking: both characters must already be known to be digits, as the shape test in
    // plain_date_time ensures.
    unsigned two_digits(const char* p)
    {
        return static_cast<unsigned>(p[0] - '0') * 10 + static_cast<unsigned>(p[1] - '0');
    }

    // "YYYY-MM-DD HH:MM:SS", the server's form of a value without fractions, read by place.
    std::optional<core::DateTime> plain_date_time(std::string_view t)
    {
        static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
        if (t.size() != shape.size())
            return std::nullopt;
        // For a 'd' place the subtraction is cast to unsigned, so a character below '0' wraps to a
        // huge number and one comparison rejects both sides of the digit range. Other places must
        // match the shape exactly.
        for (std::size_t i = 0; i < shape.size(); ++i)
            if (shape[i] == 'd' ? static_cast<unsigned>(t[i] - '0') > 9 : t[i] != shape[i])
                return std::nullopt;
        const char* p = t.data();
        const unsigned y = two_digits(p) * 100 + two_digits(p + 2);
        // The offsets are the field positions in the shape: month at 5, day at 8, hour at 11,
        // minute at 14, second at 17. Changing the shape means changing these too.
        const unsigned m = two_digits(p + 5), d = two_digits(p + 8);
        const unsigned h = two_digits(p + 11), mi = two_digits(p + 14), se = two_digits(p + 17);
        if (!valid_date(y, m, d) || h > 23 || mi > 59 || se > 59)
            return std::nullopt;
        // The time is kept as seconds since midnight: 13:05:09 becomes 46800 + 300 + 9 = 47109.
        return core::DateTime { { static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m),
                                    static_cast<std::uint8_t>(d) },
            core::Time { h * 3600 + mi * 60 + se, 0 } };
    }

    std::optional<core::DateTime> parse_date_time(std::string_view text)
    {
        // The fixed-width form is tried first. A miss is not yet a failure, since the text may
        // carry a fraction, so the cursor parse below starts again from the beginning.
        if (auto plain = plain_date_time(text))
            return plain;
        Cursor c { text };
        auto date = parse_date(c);
        unsigned h = 0, mi = 0, se = 0;
        std::uint32_t nanos = 0;
        // The date is tested before the cursor is used again, because after a failed parse_date
        // its position means nothing. done() at the end makes trailing characters a failure.
        if (!date || !c.take(' ') || !c.digits(2, h) || !c.take(':') || !c.digits(2, mi)
            || !c.take(':') || !c.digits(2, se) || !c.fraction(nanos) || !c.done())
            return std::nullopt;
        if (h > 23 || mi > 59 || se > 59)
            return std::nullopt;
        return core::DateTime { *date, core::Time { h * 3600 + mi * 60 + se, nanos } };
    }

    // Where a decoded cell goes: a value object, or straight into packed rows. Each method
    // takes one decoded form; the decoding itself is written once, over either.
    struct ToValue {
        using Out = Value;
        Value null() { return Value::null(); }
        Value integer(std::int64_t v) { return Value::integer(v); }
        Value floating(double v) { return Value::floating(v); }
        Value decimal(std::string_view s) { return Value::decimal(std::string(s)); }
        Value text(std::string_view s) { return Value::text(std::string(s)); }
        Value json(std::string_view s) { return Value::json(std::string(s)); }
        Value bytes(const char* data, std::size_t length)
        {
            return Value::bytes(std::vector<std::uint8_t>(data, data + length));
        }
        Value date(const core::Date& d) { return Value::date(d); }
        Value time(const core::Time& t) { return Value::time(t); }
        Value date_time(const core::DateTime& dt) { return Value::date_time(dt); }
    };

    // Forwards each form to the rows it refers to and does not own. Out is void, and a void
    // function may return a void call, so the decoders can write "return to.text(s)" for both
    // destinations.
    struct ToPacked {
        using Out = void;
        query::PackedRows& rows;
        void null() { rows.put_null(); }
        void integer(std::int64_t v) { rows.put_int(v); }
        void floating(double v) { rows.put_float(v); }
        void decimal(std::string_view s) { rows.put_decimal(s); }
        void text(std::string_view s) { rows.put_text(s); }
        void json(std::string_view s) { rows.put_json(s); }
        void bytes(const char* data, std::size_t length)
        {
            rows.put(Value::bytes(std::vector<std::uint8_t>(data, data + length)));
        }
        void date(const core::Date& d) { rows.put_date(d); }
        void time(const core::Time& t) { rows.put_time(t); }
        void date_time(const core::DateTime& dt) { rows.put_date_time(dt); }
    };

    // Text is handed on only when it is well-formed UTF-8; a cell that is not goes out unchanged
    // as bytes, whatever the column's character set says.
    template <class To> typename To::Out text_or_bytes(To& to, const char* data, std::size_t length)
    {
        const std::string_view s(data, length);
        if (valid_utf8(s))
            return to.text(s);
        return to.bytes(data, length);
    }

    // Up to 18 digits, with a minus sign where `sign` allows one, cannot overflow: read
    // directly. Anything else is left to the full parse.
    std::optional<std::int64_t> short_integer(std::string_view s, bool sign)
    {
        std::size_t i = sign && !s.empty() && s[0] == '-' ? 1 : 0;
        // An empty text or a lone "-" has no digits and is refused here, which also makes reading
        // s[0] at the end valid. Eighteen nines are below the signed 64-bit maximum of about
        // 9.22e18, so the loop needs no overflow check.
        if (i == s.size() || s.size() - i > 18)
            return std::nullopt;
        std::int64_t v = 0;
        for (; i < s.size(); ++i) {
            const auto d = static_cast<unsigned>(s[i] - '0');
            if (d > 9)
                return std::nullopt;
            v = v * 10 + static_cast<std::int64_t>(d);
        }
        // With `sign` false a leading '-' has already failed the digit test, so the negation is
        // reached only for signed columns.
        return s[0] == '-' ? -v : v;
    }

    // Tries the short path, then a full 64-bit parse, then falls back to decimal text. For an
    // unsigned column 18446744073709551615 has 20 digits, so it skips the short path, parses as u,
    // exceeds the signed maximum and stays decimal.
    template <class To>
    typename To::Out decode_integer(To& to, const FieldInfo& f, std::string_view s)
    {
        if (auto v = short_integer(s, !unsigned_field(f)))
            return to.integer(*v);
        if (unsigned_field(f)) {
            std::uint64_t u = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), u);
            // from_chars succeeds on a numeric prefix as well, so the end pointer is compared to
            // make sure that the whole cell was read.
            if (ec == std::errc() && p == s.data() + s.size()) {
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return to.integer(static_cast<std::int64_t>(u));
                return to.decimal(s); // never wrapped into a negative number
            }
        } else {
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec == std::errc() && p == s.data() + s.size())
                return to.integer(v);
        }
        return to.decimal(s);
    }

    // BIT cells arrive as raw bytes, most significant first, not as digits: the bytes 01 02 give 1
    // * 256 + 2 = 258. A value above the signed 64-bit maximum becomes decimal text, as for
    // unsigned integers.
    template <class To> typename To::Out decode_bit(To& to, const char* data, std::size_t length)
    {
        std::uint64_t u = 0;
        for (std::size_t i = 0; i < length && i < 8; ++i)
            u = (u << 8) | static_cast<unsigned char>(data[i]);
        // More than eight bytes do not fit in u, so what the loop gathered is dropped and the cell
        // is passed on whole.
        if (length > 8)
            return to.bytes(data, length);
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return to.integer(static_cast<std::int64_t>(u));
        return to.decimal(std::to_string(u));
    }

    // Text that does not parse in full, or is out of range for a double, is kept as decimal text.
    template <class To> typename To::Out decode_float(To& to, std::string_view s)
    {
        double d = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec == std::errc() && p == s.data() + s.size())
            return to.floating(d);
        return to.decimal(s);
    }

    template <class To> typename To::Out decode_time(To& to, std::string_view s)
    {
        Cursor c { s };
        unsigned h = 0, mi = 0, se = 0;
        std::uint32_t nanos = 0;
        // Within one day and not negative it is a time of day; otherwise the server's text.
        if (s.size() >= 8 && s[2] == ':' && c.digits(2, h) && c.take(':') && c.digits(2, mi)
            && c.take(':') && c.digits(2, se) && c.fraction(nanos) && c.done() && h < 24 && mi < 60
            && se < 60)
            return to.time(core::Time { h * 3600 + mi * 60 + se, nanos });
        return to.text(s);
    }

    // Converts the session's local time to UTC by subtracting the offset, then splits the result
    // into date and time again. The fraction is carried over untouched, since an offset is in
    // whole seconds.
    template <class To>
    typename To::Out decode_timestamp(To& to, std::string_view s, std::optional<int> zone_offset)
    {
        auto local = parse_date_time(s);
        // An offset of 0 counts as known, because the test is on the optional and not on its
        // number.
        if (!local || !zone_offset)
            return to.text(s);
        std::int64_t seconds
            = core::days_from_civil(local->date.year, local->date.month, local->date.day) * 86400
            + local->time.seconds - *zone_offset;
        // Rounds down, where plain division would round toward zero and leave a negative time of
        // day. With seconds at -1800, (-1800 - 86399) / 86400 is -1, and rest becomes 84600, which
        // is 23:30 on the day before.
        const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
        const auto rest = static_cast<std::uint32_t>(seconds - days * 86400);
        return to.date_time(
            core::DateTime { core::civil_from_days(days), { rest, local->time.nanos } });
    }

    // The done() test keeps a date with anything after it from being cut down to its date part.
    template <class To> typename To::Out decode_date(To& to, std::string_view s)
    {
        Cursor c { s };
        auto d = parse_date(c);
        if (d && c.done())
            return to.date(*d);
        return to.text(s); // zero and partial dates keep their text
    }

    template <class To> typename To::Out decode_date_time(To& to, std::string_view s)
    {
        if (auto dt = parse_date_time(s))
            return to.date_time(*dt);
        return to.text(s);
    }

    // Every path calls exactly one method of `to`, so a cell adds one entry to packed rows; a new
    // form must keep to that or the columns of a row would shift.
    template <class To>
    typename To::Out decode_into(To& to, const FieldInfo& f, CellForm form, const char* data,
        std::size_t length, std::optional<int> zone_offset)
    {
        // Tested before the view is built and whatever the form, so SQL NULL stays distinct from
        // an empty cell, which has a non-null pointer and length 0.
        if (!data)
            return to.null();
        const std::string_view s(data, length);
        switch (form) {
        case CellForm::Null:
            return to.null();
        case CellForm::Json:
            return to.json(s);
        case CellForm::Integer:
            return decode_integer(to, f, s);
        case CellForm::Bit:
            return decode_bit(to, data, length);
        case CellForm::Float:
            return decode_float(to, s);
        case CellForm::Decimal:
            return to.decimal(s);
        case CellForm::Date:
            return decode_date(to, s);
        case CellForm::DateTime:
            return decode_date_time(to, s);
        case CellForm::Timestamp:
            return decode_timestamp(to, s, zone_offset);
        case CellForm::Time:
            return decode_time(to, s);
        case CellForm::Bytes:
            return to.bytes(data, length);
        case CellForm::Text:
            break;
        }
        return text_or_bytes(to, data, length);
    }

} // namespace

bool valid_utf8(std::string_view s)
{
    return tarvo_base::utf8::is_valid(s);
}

// The strings are copied, so the result stays usable after the library's field is freed.
FieldInfo field_info(const MYSQL_FIELD& field)
{
    FieldInfo f;
    f.name.assign(field.name ? field.name : "", field.name_length);
    f.type = field.type;
    f.flags = field.flags;
    f.charsetnr = field.charsetnr;
    f.length = field.length;
    f.data_type_name = attribute(field, MARIADB_FIELD_ATTR_DATA_TYPE_NAME);
    f.format_name = attribute(field, MARIADB_FIELD_ATTR_FORMAT_NAME);
    return f;
}

// The order decides the name: the server's own type name wins, then JSON, then the ENUM and SET
// flags, because such columns arrive under a string type code and would otherwise be called
// "char".
std::string type_name(const FieldInfo& f)
{
    if (!f.data_type_name.empty())
        return f.data_type_name;
    if (is_json(f))
        return "json";
    if (f.flags & ENUM_FLAG)
        return "enum";
    if (f.flags & SET_FLAG)
        return "set";
    // The character set alone separates the paired names in the second switch, such as "varbinary"
    // from "varchar" and "blob" from "text".
    const bool binary = f.charsetnr == binary_charset;
    const char* base = nullptr;
    bool may_be_unsigned = true;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
        base = "tinyint";
        break;
    case MYSQL_TYPE_SHORT:
        base = "smallint";
        break;
    case MYSQL_TYPE_INT24:
        base = "mediumint";
        break;
    case MYSQL_TYPE_LONG:
        base = "int";
        break;
    case MYSQL_TYPE_LONGLONG:
        base = "bigint";
        break;
    case MYSQL_TYPE_FLOAT:
        base = "float";
        break;
    case MYSQL_TYPE_DOUBLE:
        base = "double";
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        base = "decimal";
        break;
    default:
        may_be_unsigned = false;
        break;
    }
    // Only types named in the first switch can take the suffix: LONGLONG with UNSIGNED_FLAG gives
    // "bigint unsigned", while a year column stays "year" even if the flag is set.
    if (base)
        return std::string(base) + (may_be_unsigned && unsigned_field(f) ? " unsigned" : "");
    switch (f.type) {
    case MYSQL_TYPE_YEAR:
        return "year";
    case MYSQL_TYPE_BIT:
        return "bit";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return "date";
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return "time";
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
        return "datetime";
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return "timestamp";
    case MYSQL_TYPE_GEOMETRY:
        return "geometry";
    case MYSQL_TYPE_NULL:
        return "null";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
        return binary ? "varbinary" : "varchar";
    case MYSQL_TYPE_STRING:
        return binary ? "binary" : "char";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return binary ? "blob" : "text";
    case MYSQL_TYPE_ENUM:
        return "enum";
    case MYSQL_TYPE_SET:
        return "set";
    default:
        return "unknown";
    }
}

// A coarser grouping than cell_form, and not a promise about the cell's value: decimals count as
// Float here though their cells stay decimal text, and plain dates count as Timestamp. TIME
// columns and binary strings are Unknown.
query::ColumnKind column_kind(const FieldInfo& f)
{
    if (is_integer_type(f.type) || f.type == MYSQL_TYPE_BIT)
        return query::ColumnKind::Integer;
    switch (f.type) {
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return query::ColumnKind::Float;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return query::ColumnKind::Timestamp;
    default:
        break;
    }
    if (is_string_type(f.type) && f.charsetnr != binary_charset)
        return query::ColumnKind::Text;
    return query::ColumnKind::Unknown;
}

query::ColumnMeta column_meta(const FieldInfo& f)
{
    query::ColumnMeta m;
    m.name = f.name;
    m.type_name = type_name(f);
    // A missing flag reads as nullable, so a column the server says nothing about is taken to
    // allow NULL.
    m.nullable = (f.flags & NOT_NULL_FLAG) == 0;
    m.primary_key = (f.flags & PRI_KEY_FLAG) != 0;
    m.kind = column_kind(f);
    return m;
}

// JSON is tested before the string types, since a MariaDB JSON column has one of those. The result
// depends only on the column, so a caller can compute it once and reuse it for each row.
CellForm cell_form(const FieldInfo& f)
{
    if (f.type == MYSQL_TYPE_NULL)
        return CellForm::Null;
    if (is_json(f))
        return CellForm::Json;
    if (is_integer_type(f.type))
        return CellForm::Integer;
    switch (f.type) {
    case MYSQL_TYPE_BIT:
        return CellForm::Bit;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return CellForm::Float;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return CellForm::Decimal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return CellForm::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
        return CellForm::DateTime;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return CellForm::Timestamp;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return CellForm::Time;
    case MYSQL_TYPE_GEOMETRY:
        return CellForm::Bytes;
    default:
        break;
    }
    // ENUM and SET cells hold member names, so they stay Text even with the binary character set.
    if (f.charsetnr == binary_charset && is_string_type(f.type)
        && !(f.flags & (ENUM_FLAG | SET_FLAG)))
        return CellForm::Bytes;
    // Also takes in type codes not handled above; text_or_bytes still checks the content of each
    // such cell.
    return CellForm::Text;
}

Value decode_cell(
    const FieldInfo& f, const char* data, std::size_t length, std::optional<int> zone_offset)
{
    // Works out the form anew on each call; a loop over many rows avoids that by passing the form
    // to the other overload.
    return decode_cell(f, cell_form(f), data, length, zone_offset);
}

Value decode_cell(const FieldInfo& f, CellForm form, const char* data, std::size_t length,
    std::optional<int> zone_offset)
{
    ToValue to;
    return decode_into(to, f, form, data, length, zone_offset);
}

void put_cell(query::PackedRows& rows, const FieldInfo& f, CellForm form, const char* data,
    std::size_t length, std::optional<int> zone_offset)
{
    // The adapter lives only for this call and writes through its reference, so there is nothing
    // to return.
    ToPacked to { rows };
    decode_into(to, f, form, data, length, zone_offset);
}

} // namespace tarvo_db_mysql::driver
