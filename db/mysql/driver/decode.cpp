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

    std::string attribute(const MYSQL_FIELD& field, mariadb_field_attr_t which)
    {
        MARIADB_CONST_STRING attr {};
        if (mariadb_field_attr(&attr, &field, which) != 0 || !attr.str)
            return {};
        return std::string(attr.str, attr.length);
    }

    bool is_json(const FieldInfo& f)
    {
        return f.type == MYSQL_TYPE_JSON || f.format_name == "json";
    }

    bool is_integer_type(enum_field_types t)
    {
        return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_INT24
            || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
    }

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

    struct Cursor {
        std::string_view s;
        std::size_t i = 0;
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
            while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(s[i] - '0');
                ++i;
                ++n;
            }
            if (n == 0)
                return false;
            for (; n < 9; ++n)
                nanos *= 10;
            return true;
        }
    };

    bool valid_date(unsigned y, unsigned m, unsigned d)
    {
        static constexpr unsigned days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        if (y == 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1])
            return false;
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return m != 2 || d <= 28 || leap;
    }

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

    std::optional<core::DateTime> parse_date_time(std::string_view text)
    {
        Cursor c { text };
        auto date = parse_date(c);
        unsigned h = 0, mi = 0, se = 0;
        std::uint32_t nanos = 0;
        if (!date || !c.take(' ') || !c.digits(2, h) || !c.take(':') || !c.digits(2, mi)
            || !c.take(':') || !c.digits(2, se) || !c.fraction(nanos) || !c.done())
            return std::nullopt;
        if (h > 23 || mi > 59 || se > 59)
            return std::nullopt;
        return core::DateTime { *date, core::Time { h * 3600 + mi * 60 + se, nanos } };
    }

    Value text_or_bytes(const char* data, std::size_t length)
    {
        const std::string_view s(data, length);
        if (valid_utf8(s))
            return Value::text(std::string(s));
        return Value::bytes(std::vector<std::uint8_t>(data, data + length));
    }

    Value decode_integer(const FieldInfo& f, std::string_view s)
    {
        if (unsigned_field(f)) {
            std::uint64_t u = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), u);
            if (ec == std::errc() && p == s.data() + s.size()) {
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return Value::integer(static_cast<std::int64_t>(u));
                return Value::decimal(std::string(s)); // never wrapped into a negative number
            }
        } else {
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec == std::errc() && p == s.data() + s.size())
                return Value::integer(v);
        }
        return Value::decimal(std::string(s));
    }

    Value decode_bit(const char* data, std::size_t length)
    {
        std::uint64_t u = 0;
        for (std::size_t i = 0; i < length && i < 8; ++i)
            u = (u << 8) | static_cast<unsigned char>(data[i]);
        if (length > 8)
            return Value::bytes(std::vector<std::uint8_t>(data, data + length));
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Value::integer(static_cast<std::int64_t>(u));
        return Value::decimal(std::to_string(u));
    }

    Value decode_float(std::string_view s)
    {
        double d = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec == std::errc() && p == s.data() + s.size())
            return Value::floating(d);
        return Value::decimal(std::string(s));
    }

    Value decode_time(std::string_view s)
    {
        Cursor c { s };
        unsigned h = 0, mi = 0, se = 0;
        std::uint32_t nanos = 0;
        // Within one day and not negative it is a time of day; otherwise the server's text.
        if (s.size() >= 8 && s[2] == ':' && c.digits(2, h) && c.take(':') && c.digits(2, mi)
            && c.take(':') && c.digits(2, se) && c.fraction(nanos) && c.done() && h < 24 && mi < 60
            && se < 60)
            return Value::time(core::Time { h * 3600 + mi * 60 + se, nanos });
        return Value::text(std::string(s));
    }

    Value decode_timestamp(std::string_view s, std::optional<int> zone_offset)
    {
        auto local = parse_date_time(s);
        if (!local || !zone_offset)
            return Value::text(std::string(s));
        std::int64_t seconds
            = core::days_from_civil(local->date.year, local->date.month, local->date.day) * 86400
            + local->time.seconds - *zone_offset;
        const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
        const auto rest = static_cast<std::uint32_t>(seconds - days * 86400);
        return Value::date_time(
            core::DateTime { core::civil_from_days(days), { rest, local->time.nanos } });
    }

} // namespace

bool valid_utf8(std::string_view s)
{
    return tarvo_base::utf8::is_valid(s);
}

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
    m.nullable = (f.flags & NOT_NULL_FLAG) == 0;
    m.primary_key = (f.flags & PRI_KEY_FLAG) != 0;
    m.kind = column_kind(f);
    return m;
}

Value decode_cell(
    const FieldInfo& f, const char* data, std::size_t length, std::optional<int> zone_offset)
{
    if (!data || f.type == MYSQL_TYPE_NULL)
        return Value::null();
    const std::string_view s(data, length);
    if (is_json(f))
        return Value::json(std::string(s));
    if (is_integer_type(f.type))
        return decode_integer(f, s);
    switch (f.type) {
    case MYSQL_TYPE_BIT:
        return decode_bit(data, length);
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return decode_float(s);
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return Value::decimal(std::string(s));
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: {
        Cursor c { s };
        auto d = parse_date(c);
        if (d && c.done())
            return Value::date(*d);
        return Value::text(std::string(s)); // zero and partial dates keep their text
    }
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2: {
        if (auto dt = parse_date_time(s))
            return Value::date_time(*dt);
        return Value::text(std::string(s));
    }
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return decode_timestamp(s, zone_offset);
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return decode_time(s);
    case MYSQL_TYPE_GEOMETRY:
        return Value::bytes(std::vector<std::uint8_t>(data, data + length));
    default:
        break;
    }
    if (f.charsetnr == binary_charset && is_string_type(f.type)
        && !(f.flags & (ENUM_FLAG | SET_FLAG)))
        return Value::bytes(std::vector<std::uint8_t>(data, data + length));
    return text_or_bytes(data, length);
}

} // namespace tarvo_db_mysql::driver
