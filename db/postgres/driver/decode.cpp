#include "db/postgres/driver/decode.hpp"

#include "db/postgres/driver/text_search.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace tarvo_db_postgres::driver {

namespace core = tarvo_db_core::core;

namespace {

    using Bytes = std::span<const std::uint8_t>;

    std::uint16_t be16(const std::uint8_t* p)
    {
        return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    std::uint32_t be32(const std::uint8_t* p)
    {
        return (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16)
            | (std::uint32_t { p[2] } << 8) | p[3];
    }
    std::uint64_t be64(const std::uint8_t* p)
    {
        return (std::uint64_t { be32(p) } << 32) | be32(p + 4);
    }

    std::optional<std::string> utf8_text(Bytes b)
    {
        std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
        if (!tarvo_base::utf8::is_valid(s))
            return std::nullopt;
        return std::string(s);
    }

    constexpr std::int64_t pg_epoch_days = 10957; // 2000-01-01 after 1970-01-01

    // The decoders of the common column types write to an `Out`: a value (ValueOut) or the
    // next cell of packed rows (PackedRows itself), so that both read the bytes the same way.
    // Each returns false when the bytes do not read.
    struct ValueOut {
        std::optional<Value> value;
        void put_bool(bool v) { value = Value::boolean(v); }
        void put_int(std::int64_t v) { value = Value::integer(v); }
        void put_text(std::string_view v) { value = Value::text(std::string(v)); }
        void put_decimal(std::string_view v) { value = Value::decimal(std::string(v)); }
        void put_date(const core::Date& v) { value = Value::date(v); }
        void put_date_time(const core::DateTime& v) { value = Value::date_time(v); }
    };

    // The date of a day since 1970, kept for the next cell: a column of dates or timestamps
    // often holds many of one day in a row.
    core::Date date_of_day(std::int64_t days)
    {
        thread_local std::int64_t last = std::numeric_limits<std::int64_t>::min();
        thread_local core::Date date;
        if (days != last) {
            date = core::civil_from_days(days);
            last = days;
        }
        return date;
    }

    // "yyyy-mm-dd" with the server's year: years before 1 are written as years BC (year 0 is
    // 1 BC), and a year past 9999 with all its digits; `bc` tells whether " BC" is due.
    std::string pg_date_text(const core::Date& d, bool& bc)
    {
        bc = d.year <= 0;
        const std::int64_t year = bc ? 1 - static_cast<std::int64_t>(d.year) : d.year;
        return fmt::format("{:04}-{:02}-{:02}", year, d.month, d.day);
    }

    template <class Out> bool read_date(Bytes b, Out& out)
    {
        if (b.size() != 4)
            return false;
        auto days = static_cast<std::int32_t>(be32(b.data()));
        if (days == INT32_MAX) {
            out.put_text("infinity");
            return true;
        }
        if (days == INT32_MIN) {
            out.put_text("-infinity");
            return true;
        }
        const core::Date d = date_of_day(days + pg_epoch_days);
        if (core::fixed_form(d) && d.year > 0) {
            out.put_date(d);
            return true;
        }
        // A date the shared form would misread (0000 for 1 BC) is the server's text.
        bool bc = false;
        std::string text = pg_date_text(d, bc);
        if (bc)
            text += " BC";
        out.put_text(text);
        return true;
    }

    // A timestamp of a year from 1 to 9999 is the UTC instant with its microseconds (a
    // timestamptz is UTC on the wire; a timestamp is taken as UTC wall-clock time). Any other is
    // the text the server writes in a session whose time zone is UTC: its microseconds when
    // there are any (trailing zeros dropped), "+00" for a timestamptz, and " BC" last for a year
    // before 1; the infinities are "infinity" and "-infinity".
    template <bool Zoned, class Out> bool read_timestamp(Bytes b, Out& out)
    {
        if (b.size() != 8)
            return false;
        auto micros = static_cast<std::int64_t>(be64(b.data()));
        if (micros == INT64_MAX) {
            out.put_text("infinity");
            return true;
        }
        if (micros == INT64_MIN) {
            out.put_text("-infinity");
            return true;
        }
        const std::int64_t day_us = 86'400'000'000LL;
        // Days and the rest by truncating division, the rest then made non-negative: the
        // product of floored days and a day's microseconds can pass INT64_MIN near its end.
        std::int64_t days = micros / day_us;
        std::int64_t rest = micros % day_us;
        if (rest < 0) {
            rest += day_us;
            --days;
        }
        const core::Date date = date_of_day(days + pg_epoch_days);
        const auto seconds = rest / 1'000'000;
        auto micros_part = static_cast<std::uint32_t>(rest % 1'000'000);
        if (core::fixed_form(date) && date.year > 0) {
            out.put_date_time(core::DateTime {
                date, { static_cast<std::uint32_t>(seconds), micros_part * 1000 } });
            return true;
        }
        bool bc = false;
        std::string text = pg_date_text(date, bc);
        fmt::format_to(std::back_inserter(text), " {:02}:{:02}:{:02}", seconds / 3600,
            seconds / 60 % 60, seconds % 60);
        if (micros_part != 0) {
            int digits = 6;
            while (micros_part % 10 == 0) {
                micros_part /= 10;
                --digits;
            }
            fmt::format_to(std::back_inserter(text), ".{:0{}}", micros_part, digits);
        }
        if (Zoned)
            text += "+00";
        if (bc)
            text += " BC";
        out.put_text(text);
        return true;
    }

    std::optional<Value> decode_time(Bytes b)
    {
        if (b.size() != 8)
            return std::nullopt;
        auto micros = static_cast<std::int64_t>(be64(b.data()));
        if (micros < 0 || micros > 86'400'000'000LL)
            return std::nullopt;
        if (micros == 86'400'000'000LL)
            return Value::time(core::Time { 86399, 1'000'000'000 }); // 24:00:00
        return Value::time(core::Time { static_cast<std::uint32_t>(micros / 1'000'000),
            static_cast<std::uint32_t>((micros % 1'000'000) * 1000) });
    }

    std::optional<std::string> uuid_text(Bytes b)
    {
        if (b.size() != 16)
            return std::nullopt;
        static const char* hex = "0123456789abcdef";
        std::string s;
        s.reserve(36);
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                s.push_back('-');
            s.push_back(hex[b[i] >> 4]);
            s.push_back(hex[b[i] & 15]);
        }
        return s;
    }

    // The address as the server writes it: an inet's prefix length only when it is not the
    // whole address, a cidr's always.
    std::optional<std::string> inet_text(Bytes b, bool cidr)
    {
        if (b.size() < 4)
            return std::nullopt;
        const std::uint8_t family = b[0];
        const unsigned bits = b[1];
        const std::uint8_t nb = b[3];
        char buf[INET6_ADDRSTRLEN] = {};
        if (family == 2 && nb == 4 && b.size() == 8) {
            if (!inet_ntop(AF_INET, b.data() + 4, buf, sizeof buf))
                return std::nullopt;
        } else if (family == 3 && nb == 16 && b.size() == 20) {
            if (!inet_ntop(AF_INET6, b.data() + 4, buf, sizeof buf))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        const unsigned full = family == 2 ? 32 : 128;
        if (bits > full)
            return std::nullopt;
        if (cidr || bits != full)
            return std::string(buf) + "/" + std::to_string(bits);
        return std::string(buf);
    }

    // A json value is the text the user stored; a jsonb value the server's own text of it (its
    // key order, spacing and every digit). Neither is parsed: a JSON library would round the
    // numbers to doubles and sort or drop the keys.
    std::optional<Value> decode_json(Bytes b, bool binary_jsonb)
    {
        if (binary_jsonb) {
            if (b.empty() || b[0] != 1)
                return std::nullopt;
            b = b.subspan(1);
        }
        auto t = utf8_text(b);
        if (!t)
            return std::nullopt;
        return Value::json(std::move(*t));
    }

    std::optional<Value> decode_system_integer(Bytes b)
    {
        if (b.size() == 4)
            return Value::integer(be32(b.data()));
        if (b.size() == 8) {
            std::uint64_t v = be64(b.data());
            if (v >= (std::uint64_t { 1 } << 63))
                return Value::text(std::to_string(v));
            return Value::integer(static_cast<std::int64_t>(v));
        }
        return std::nullopt;
    }

    double f32(const std::uint8_t* p)
    {
        std::uint32_t bits = be32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return static_cast<double>(f);
    }
    double f64(const std::uint8_t* p)
    {
        std::uint64_t bits = be64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    template <class Out> bool read_bool(Bytes b, Out& out)
    {
        if (b.size() != 1)
            return false;
        out.put_bool(b[0] != 0);
        return true;
    }
    template <class Out> bool read_int2(Bytes b, Out& out)
    {
        if (b.size() != 2)
            return false;
        out.put_int(static_cast<std::int16_t>(be16(b.data())));
        return true;
    }
    template <class Out> bool read_int4(Bytes b, Out& out)
    {
        if (b.size() != 4)
            return false;
        out.put_int(static_cast<std::int32_t>(be32(b.data())));
        return true;
    }
    template <class Out> bool read_int8(Bytes b, Out& out)
    {
        if (b.size() != 8)
            return false;
        out.put_int(static_cast<std::int64_t>(be64(b.data())));
        return true;
    }
    // A binary numeric's header: its digit groups, weight, sign and display scale, or the text of
    // NaN and the infinities.
    struct Numeric {
        std::int16_t ndigits = 0;
        std::int16_t weight = 0;
        std::uint16_t sign = 0;
        std::uint16_t dscale = 0;
        const char* special = nullptr;
        std::size_t integer_groups() const
        {
            return static_cast<std::size_t>(std::max<int>(weight + 1, 0));
        }
        // Room for the sign, every integer group, the point and the fraction's groups whole.
        std::size_t room() const
        {
            return 1 + std::max<std::size_t>(integer_groups() * 4, 1) + 1 + dscale + 4;
        }
    };

    // Reads and checks the header and the digit groups; what does not read, or null.
    const char* read_numeric_head(Bytes b, Numeric& n)
    {
        if (b.size() < 8)
            return "numeric payload ended unexpectedly";
        n.ndigits = static_cast<std::int16_t>(be16(b.data()));
        n.weight = static_cast<std::int16_t>(be16(b.data() + 2));
        n.sign = be16(b.data() + 4);
        n.dscale = be16(b.data() + 6);
        if (n.sign == 0xC000)
            n.special = "NaN";
        else if (n.sign == 0xD000)
            n.special = "Infinity";
        else if (n.sign == 0xF000)
            n.special = "-Infinity";
        if (n.special)
            return nullptr;
        if (n.sign != 0x0000 && n.sign != 0x4000)
            return "invalid numeric sign";
        if (n.dscale > 0x3FFF)
            return "invalid numeric display scale";
        if (n.ndigits < 0)
            return "negative numeric digit count";
        if (b.size() != 8 + 2 * static_cast<std::size_t>(n.ndigits))
            return "numeric payload length mismatch";
        for (std::size_t i = 0; i < static_cast<std::size_t>(n.ndigits); ++i)
            if (be16(b.data() + 8 + 2 * i) > 9999)
                return "numeric digit group out of range";
        return nullptr;
    }

    // Writes the digits of a numeric whose header read into `out`, which has its room; gives the
    // length written.
    std::size_t write_numeric(Bytes b, const Numeric& n, char* out)
    {
        // The digits are written straight into `out`, four a group, two at a time from a table,
        // through a pointer: a grid decodes one of these for every cell of a numeric column.
        static constexpr auto pairs = [] {
            std::array<char, 200> t {};
            for (int i = 0; i < 100; ++i) {
                t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
                t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
            }
            return t;
        }();
        const std::size_t integer_groups = n.integer_groups();
        const std::int16_t ndigits = n.ndigits;
        const std::int16_t weight = n.weight;
        const std::uint16_t sign = n.sign;
        const std::uint16_t dscale = n.dscale;
        const std::uint8_t* const groups = b.data() + 8;
        auto group_at = [&](long k) -> unsigned {
            return k < 0 || k >= ndigits ? 0u : be16(groups + 2 * static_cast<std::size_t>(k));
        };
        auto four = [&](char* p, unsigned g) {
            std::memcpy(p, pairs.data() + 2 * (g / 100), 2);
            std::memcpy(p + 2, pairs.data() + 2 * (g % 100), 2);
        };
        char* const start = out;
        char* p = start;
        if (sign == 0x4000)
            *p++ = '-';
        if (integer_groups == 0) {
            *p++ = '0';
        } else {
            // The first group without its leading zeros, the others whole.
            const unsigned first = group_at(0);
            const int skip = first >= 1000 ? 0
                : first >= 100             ? 1
                : first >= 10              ? 2
                : first > 0                ? 3
                                           : 4;
            char lead[8] = {}; // four digits, and room to copy four from any of them
            four(lead, first);
            std::memcpy(p, lead + skip, 4);
            p += 4 - skip;
            const bool leading_zero = skip == 4;
            for (long k = 1; k <= weight; ++k) {
                four(p, group_at(k));
                p += 4;
            }
            if (leading_zero && weight == 0)
                *p++ = '0';
            else if (leading_zero) {
                // A zero first group: the integer starts at the first non-zero digit.
                char* digits = start + (sign == 0x4000 ? 1 : 0);
                char* nonzero = digits;
                while (nonzero < p - 1 && *nonzero == '0')
                    ++nonzero;
                std::memmove(digits, nonzero, static_cast<std::size_t>(p - nonzero));
                p -= nonzero - digits;
            }
        }
        if (dscale > 0) {
            *p++ = '.';
            char* const fraction = p;
            for (long k = weight + 1; p - fraction < dscale; ++k) {
                four(p, group_at(k));
                p += 4;
            }
            p = fraction + dscale;
        }
        return static_cast<std::size_t>(p - start);
    }

    template <class Out> bool read_numeric(Bytes b, Out& out)
    {
        Numeric n;
        if (read_numeric_head(b, n))
            return false;
        if (n.special) {
            out.put_decimal(n.special);
            return true;
        }
        // The text is written into a buffer on the stack, or one kept by the thread for a long
        // one: a column of numerics costs no allocation per cell on the packed side.
        char small[80];
        if (n.room() <= sizeof small) {
            out.put_decimal(std::string_view(small, write_numeric(b, n, small)));
            return true;
        }
        thread_local std::string text;
        text.resize(n.room());
        out.put_decimal(std::string_view(text.data(), write_numeric(b, n, text.data())));
        return true;
    }
    template <class Out> bool read_text(Bytes b, Out& out)
    {
        std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
        if (!tarvo_base::utf8::is_valid(s))
            return false;
        out.put_text(s);
        return true;
    }

    template <bool (*Read)(Bytes, ValueOut&)> std::optional<Value> as_value(Bytes b)
    {
        ValueOut out;
        if (!Read(b, out))
            return std::nullopt;
        return std::move(out.value);
    }

    // The decoders of the most common column types, as a value and as a packed cell; decode_scalar
    // reads their cells the same way.
    struct CommonType {
        std::string_view name;
        std::optional<Value> (*value)(Bytes);
        bool (*packed)(Bytes, query::PackedRows&);
    };
    const CommonType* common_type(std::string_view name)
    {
        using P = query::PackedRows;
        static constexpr CommonType types[] = {
            { "bool", as_value<read_bool<ValueOut>>, read_bool<P> },
            { "int2", as_value<read_int2<ValueOut>>, read_int2<P> },
            { "int4", as_value<read_int4<ValueOut>>, read_int4<P> },
            { "int8", as_value<read_int8<ValueOut>>, read_int8<P> },
            { "numeric", as_value<read_numeric<ValueOut>>, read_numeric<P> },
            { "text", as_value<read_text<ValueOut>>, read_text<P> },
            { "varchar", as_value<read_text<ValueOut>>, read_text<P> },
            { "bpchar", as_value<read_text<ValueOut>>, read_text<P> },
            { "name", as_value<read_text<ValueOut>>, read_text<P> },
            { "date", as_value<read_date<ValueOut>>, read_date<P> },
            { "timestamp", as_value<read_timestamp<false, ValueOut>>, read_timestamp<false, P> },
            { "timestamptz", as_value<read_timestamp<true, ValueOut>>, read_timestamp<true, P> },
        };
        for (const auto& t : types)
            if (t.name == name)
                return &t;
        return nullptr;
    }

    std::optional<Value> decode_text(Bytes b)
    {
        auto t = utf8_text(b);
        if (!t)
            return std::nullopt;
        return Value::text(std::move(*t));
    }

    // Decodes one scalar of a built-in type by name; nullopt is a decode failure.
    std::optional<Value> decode_scalar(std::string_view name, Bytes b)
    {
        if (const auto* common = common_type(name))
            return common->value(b);
        if (name == "float4") {
            if (b.size() != 4)
                return std::nullopt;
            return Value::floating(f32(b.data()));
        }
        if (name == "float8") {
            if (b.size() != 8)
                return std::nullopt;
            return Value::floating(f64(b.data()));
        }
        if (name == "citext" || name == "unknown")
            return decode_text(b);
        // The ltree extension's types go out as a version byte (1) and their text.
        if (name == "ltree" || name == "lquery" || name == "ltxtquery") {
            if (b.empty() || b[0] != 1)
                return std::nullopt;
            auto t = utf8_text(b.subspan(1));
            if (!t)
                return std::nullopt;
            return Value::text(std::move(*t));
        }
        if (name == "json")
            return decode_json(b, false);
        if (name == "jsonb")
            return decode_json(b, true);
        if (name == "bytea")
            return Value::bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
        if (name == "uuid") {
            auto t = uuid_text(b);
            if (!t)
                return std::nullopt;
            return Value::text(std::move(*t));
        }
        if (name == "time")
            return decode_time(b);
        // A network address without its prefix length; a cidr value is not decoded.
        if (name == "inet") {
            auto t = inet_text(b, false);
            if (!t)
                return std::nullopt;
            return Value::text(std::move(*t));
        }
        if (name == "tid") {
            if (b.size() != 6)
                return std::nullopt;
            return Value::text("(" + std::to_string(be32(b.data())) + ","
                + std::to_string(be16(b.data() + 4)) + ")");
        }
        if (name == "oid" || name == "xid" || name == "cid" || name == "xid8")
            return decode_system_integer(b);
        if (name == "tsvector" || name == "tsquery") {
            std::string out, err;
            if (!decode_text_search(name, b, out, err))
                return std::nullopt;
            return Value::text(std::move(out));
        }
        if (name == "vector" || name == "halfvec" || name == "sparsevec") {
            std::string out, err;
            if (!decode_pgvector(name, b, out, err))
                return std::nullopt;
            return Value::text(std::move(out));
        }
        return std::nullopt;
    }

    // The one-dimensional elements of a binary array; nullopt for a malformed or
    // multi-dimensional payload. An absent element is NULL.
    std::optional<std::vector<PgCell>> array_elements(Bytes b)
    {
        if (b.size() < 12)
            return std::nullopt;
        auto ndim = static_cast<std::int32_t>(be32(b.data()));
        std::vector<PgCell> out;
        if (ndim == 0)
            return out;
        if (ndim != 1 || b.size() < 20)
            return std::nullopt;
        auto count = static_cast<std::int32_t>(be32(b.data() + 12));
        // Every element carries at least its 4-byte length: a larger count is a lie, and
        // reserving for it would let one cell allocate gigabytes.
        if (count < 0 || static_cast<std::size_t>(count) > (b.size() - 20) / 4)
            return std::nullopt;
        std::size_t off = 20;
        out.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            if (off + 4 > b.size())
                return std::nullopt;
            auto len = static_cast<std::int32_t>(be32(b.data() + off));
            off += 4;
            if (len < 0) {
                out.emplace_back(std::nullopt);
                continue;
            }
            if (off + static_cast<std::size_t>(len) > b.size())
                return std::nullopt;
            out.emplace_back(b.subspan(off, static_cast<std::size_t>(len)));
            off += static_cast<std::size_t>(len);
        }
        if (off != b.size())
            return std::nullopt;
        return out;
    }

    bool standard_array_element(std::string_view element)
    {
        static constexpr std::string_view names[] = { "bool", "int2", "int4", "int8", "float4",
            "float8", "text", "name", "varchar", "bpchar", "citext", "uuid", "inet", "cidr", "json",
            "jsonb", "date", "time", "timestamp", "timestamptz", "numeric", "tsvector", "tsquery",
            "vector", "halfvec", "sparsevec" };
        for (auto n : names)
            if (n == element)
                return true;
        return false;
    }

    bool nulls_allowed(std::string_view element)
    {
        return element == "numeric" || element == "tsvector" || element == "tsquery"
            || element == "vector" || element == "halfvec" || element == "sparsevec";
    }

    // The built-in types the decoders read, by the identity the server gives them: a type of
    // the user that merely shares one of these names is not read as the built-in.
    struct BuiltinType {
        std::string_view name;
        std::uint32_t oid;
    };
    constexpr BuiltinType builtin_types[] = { { "bool", 16 }, { "bytea", 17 }, { "name", 19 },
        { "int8", 20 }, { "int2", 21 }, { "int4", 23 }, { "text", 25 }, { "oid", 26 },
        { "tid", 27 }, { "xid", 28 }, { "cid", 29 }, { "json", 114 }, { "xml", 142 },
        { "cidr", 650 }, { "float4", 700 }, { "float8", 701 }, { "unknown", 705 }, { "inet", 869 },
        { "bpchar", 1042 }, { "varchar", 1043 }, { "date", 1082 }, { "time", 1083 },
        { "timestamp", 1114 }, { "timestamptz", 1184 }, { "numeric", 1700 }, { "uuid", 2950 },
        { "tsvector", 3614 }, { "tsquery", 3615 }, { "jsonb", 3802 }, { "xid8", 5069 },
        { "_json", 199 }, { "_xid8", 271 }, { "_cidr", 651 }, { "_bool", 1000 }, { "_bytea", 1001 },
        { "_name", 1003 }, { "_int2", 1005 }, { "_int4", 1007 }, { "_text", 1009 },
        { "_tid", 1010 }, { "_xid", 1011 }, { "_cid", 1012 }, { "_bpchar", 1014 },
        { "_varchar", 1015 }, { "_int8", 1016 }, { "_float4", 1021 }, { "_float8", 1022 },
        { "_oid", 1028 }, { "_inet", 1041 }, { "_timestamp", 1115 }, { "_date", 1182 },
        { "_time", 1183 }, { "_timestamptz", 1185 }, { "_numeric", 1231 }, { "_uuid", 2951 },
        { "_tsvector", 3643 }, { "_tsquery", 3645 }, { "_jsonb", 3807 } };

    // The name the decoders dispatch on: a built-in's name only for the built-in itself (empty
    // for a namesake); an extension's type (citext, ltree, pgvector) by its name alone.
    std::string_view dispatch_name(const PgType& type)
    {
        if (auto oid = builtin_type_oid(type.name); oid && *oid != type.oid)
            return {};
        return type.name;
    }

    Value unsupported_or_null(const PgType& type, const PgCell& cell)
    {
        return cell ? Value::unsupported(type.name) : Value::null();
    }

} // namespace

std::optional<std::uint32_t> builtin_type_oid(std::string_view name)
{
    for (const auto& t : builtin_types)
        if (t.name == name)
            return t.oid;
    return std::nullopt;
}

bool is_textual_pg_type(const PgType& type, const PgTypeLookup& types)
{
    const PgType* t = &type;
    for (int depth = 0; depth < 32 && t; ++depth) {
        const std::string_view name = dispatch_name(*t);
        if (name == "varchar" || name == "bpchar" || name == "citext" || name == "text"
            || name == "name")
            return true;
        if (t->kind == PgTypeKind::Enum)
            return true;
        if (t->kind != PgTypeKind::Domain || !t->inner)
            return false;
        t = types.find(*t->inner);
    }
    return false;
}

Value postgres_value_to_value(const PgType& type, const PgCell& cell, const PgTypeLookup& types)
{
    if (!cell)
        return Value::null();
    const Bytes bytes = *cell;
    const std::string& name = type.name;
    const std::string_view builtin = dispatch_name(type);

    // Standard arrays by name. One that is not a plain list (a NULL element where none is
    // allowed, more than one dimension) is not decoded.
    if (builtin.size() > 1 && builtin[0] == '_' && standard_array_element(builtin.substr(1))) {
        const std::string_view element = builtin.substr(1);
        auto elements = array_elements(bytes);
        if (!elements)
            return Value::unsupported(name);
        std::vector<Value> items;
        items.reserve(elements->size());
        for (const auto& e : *elements) {
            if (!e) {
                if (!nulls_allowed(element))
                    return Value::unsupported(name);
                items.push_back(Value::null());
                continue;
            }
            auto v = decode_scalar(element, *e);
            if (!v)
                return Value::unsupported(name);
            items.push_back(std::move(*v));
        }
        return Value::array(std::move(items));
    }

    if (auto v = decode_scalar(builtin, bytes))
        return std::move(*v);
    static constexpr std::string_view known[] = { "bool", "int2", "int4", "int8", "float4",
        "float8", "numeric", "text", "name", "bpchar", "citext", "varchar", "json", "jsonb",
        "bytea", "uuid", "date", "time", "timestamp", "timestamptz", "inet", "cidr", "tid", "oid",
        "xid", "cid", "xid8", "tsvector", "tsquery", "vector", "halfvec", "sparsevec", "xml" };
    for (auto k : known)
        if (!builtin.empty() && k == builtin)
            return Value::unsupported(name);

    switch (type.kind) {
    case PgTypeKind::Enum: {
        auto t = utf8_text(bytes);
        return t ? Value::text(std::move(*t)) : Value::unsupported(name);
    }
    case PgTypeKind::Domain:
        if (is_textual_pg_type(type, types)) {
            auto t = utf8_text(bytes);
            return t ? Value::text(std::move(*t)) : Value::unsupported(name);
        }
        return unsupported_or_null(type, cell);
    case PgTypeKind::Array: {
        const PgType* element = type.inner ? types.find(*type.inner) : nullptr;
        if (!element || !is_textual_pg_type(*element, types))
            return unsupported_or_null(type, cell);
        // One dimension without NULL elements, or not decoded.
        auto elements = array_elements(bytes);
        if (!elements)
            return Value::unsupported(name);
        std::vector<Value> items;
        items.reserve(elements->size());
        for (const auto& e : *elements) {
            if (!e)
                return Value::unsupported(name);
            auto t = utf8_text(*e);
            if (!t)
                return Value::unsupported(name);
            items.push_back(Value::text(std::move(*t)));
        }
        return Value::array(std::move(items));
    }
    default:
        return unsupported_or_null(type, cell);
    }
}

ColumnDecoder::ColumnDecoder(const PgType& type, const PgTypeLookup& types, std::size_t cell_bytes)
    : type_(&type)
    , types_(&types)
    , cell_bytes_(cell_bytes)
{
    if (const auto* common = common_type(dispatch_name(type))) {
        common_ = common->value;
        packed_ = common->packed;
    }
    const auto& n = type.name;
    if (n == "text" || n == "varchar" || n == "bpchar" || n == "citext")
        cut_kind_ = core::ValueKind::Text;
    else if (n == "json" || n == "jsonb")
        cut_kind_ = core::ValueKind::Json;
    else if (n == "bytea")
        cut_kind_ = core::ValueKind::Bytes;
    cut_skip_ = n == "jsonb" ? 1 : 0;
}

std::optional<Value> ColumnDecoder::cut(const PgCell& cell) const
{
    if (cell_bytes_ == 0 || cut_kind_ == core::ValueKind::Null || !cell
        || cell->size() <= cell_bytes_ + cut_skip_)
        return std::nullopt;
    const auto bytes = cell->subspan(cut_skip_);
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (cut_kind_ == core::ValueKind::Bytes)
        return Value::cut_bytes(
            std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cell_bytes_), bytes.size());
    // Only the part is read: it is checked as UTF-8 up to the last whole character.
    const auto part = core::utf8_prefix(all, cell_bytes_);
    if (!tarvo_base::utf8::is_valid(part))
        return Value::unsupported(type_->name);
    return cut_kind_ == core::ValueKind::Json ? Value::cut_json(std::string(part), bytes.size())
                                              : Value::cut_text(std::string(part), bytes.size());
}

Value ColumnDecoder::operator()(const PgCell& cell) const
{
    if (auto part = cut(cell))
        return std::move(*part);
    if (!common_)
        return postgres_value_to_value(*type_, cell, *types_);
    if (!cell)
        return Value::null();
    // As postgres_value_to_value: a built-in type's cell that does not read is unsupported.
    auto v = common_(*cell);
    return v ? std::move(*v) : Value::unsupported(type_->name);
}

bool ColumnDecoder::put(const PgCell& cell, query::PackedRows& out) const
{
    if (auto part = cut(cell)) {
        out.put(*part);
        return part->kind() == core::ValueKind::Unsupported;
    }
    if (!packed_) {
        const Value v = postgres_value_to_value(*type_, cell, *types_);
        out.put(v);
        return v.kind() == core::ValueKind::Unsupported;
    }
    if (!cell) {
        out.put_null();
        return false;
    }
    // A reader writes its cell only once the bytes have read.
    if (packed_(*cell, out))
        return false;
    out.put_unsupported(type_->name);
    return true;
}

std::set<std::string> unsupported_type_names(const std::vector<std::vector<Value>>& rows)
{
    std::set<std::string> names;
    for (const auto& row : rows)
        for (const auto& v : row)
            if (const auto* u = v.get_if<core::Unsupported>())
                names.insert(u->text);
    return names;
}

void add_unsupported_type_names(
    const query::PackedRows& rows, std::size_t from, std::set<std::string>& names)
{
    for (std::size_t r = from; r < rows.size(); ++r)
        for (auto cells = rows.walk(r); cells.left() > 0;)
            if (const auto cell = cells.next(); cell.kind() == core::ValueKind::Unsupported)
                names.emplace(cell.text());
}

bool decode_numeric_text(Bytes b, std::string& out, std::string& error)
{
    Numeric n;
    if (const char* wrong = read_numeric_head(b, n))
        return error = wrong, false;
    if (n.special)
        return out = n.special, true;
    out.resize(n.room());
    out.resize(write_numeric(b, n, out.data()));
    return true;
}

std::string format_pgvector_float4(float value)
{
    return core::format_float_shortest(value, true);
}

} // namespace tarvo_db_postgres::driver
