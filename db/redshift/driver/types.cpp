/*
 * Turns the binary cells of a result into shared values. decode_row walks the columns and hands
 * each cell to decode_cell, which sends numerics to decode_numeric, tries exact for the other
 * types and ends in decode_defensive_fallback when exact returns nothing. An empty optional from
 * the helpers therefore means "not decodable this way" and is not an error. Cells are borrowed
 * spans into the result, and the values built from text or bytes get their own copy.
 */
#include "db/redshift/driver/types.hpp"

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <bit>
#include <cstring>

namespace tarvo_db_redshift::driver::types {

namespace core = tarvo_db_core::core;

namespace {

    constexpr const char* log_tag = "[tarvo_db_redshift::driver::types]";

    // Days from 1970-01-01 to 2000-01-01, the epoch of the binary date and time formats.
    constexpr std::int64_t pg_epoch_days = 10957;

    // Accepts a payload of exactly the type's size, so a cell of unexpected width reaches the
    // fallback instead of being misread. Bytes are gathered in the unsigned type, where shifting
    // is well defined, and converted at the end: FF FE as int16_t gives 65534 and then -2.
    template <typename T> std::optional<T> big_endian(std::span<const std::uint8_t> b)
    {
        if (b.size() != sizeof(T))
            return std::nullopt;
        std::make_unsigned_t<T> v = 0;
        for (auto byte : b)
            v = static_cast<std::make_unsigned_t<T>>((v << 8) | byte);
        return static_cast<T>(v);
    }

    // Strict check: besides broken sequences it refuses overlong forms, surrogates and code points
    // above 10FFFF. Both exact and the fallback rely on it before they put bytes into a text
    // value.
    bool valid_utf8(std::span<const std::uint8_t> b)
    {
        std::size_t i = 0;
        while (i < b.size()) {
            const std::uint8_t c = b[i];
            // The lead byte gives the sequence length; 0 stands for a stray continuation byte or
            // an invalid lead.
            std::size_t n = c < 0x80 ? 1
                : (c >> 5) == 6      ? 2
                : (c >> 4) == 14     ? 3
                : (c >> 3) == 30     ? 4
                                     : 0;
            if (n == 0 || i + n > b.size())
                return false;
            // The mask keeps the payload bits of the lead byte: 1F for two bytes, 0F for three, 07
            // for four.
            char32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) {
                if ((b[i + k] & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (b[i + k] & 0x3F);
            }
            // The decoded value exposes overlong forms: C0 80 yields 0, below the 0x80 that a
            // two-byte sequence must reach.
            if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)
                || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            i += n;
        }
        return true;
    }

    std::string as_text(std::span<const std::uint8_t> b)
    {
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }

    std::optional<core::DateTime> micros_to_instant(std::int64_t micros)
    {
        // The server's infinities are the extreme values; they have no instant.
        if (micros == INT64_MAX || micros == INT64_MIN)
            return std::nullopt;
        std::int64_t secs = micros / 1'000'000, rest = micros % 1'000'000;
        // Division truncates towards zero, but the sub-second part must not be negative. For -1
        // microsecond this turns 0 s and -1 into -1 s and 999999, the last microsecond of 1999.
        if (rest < 0) {
            rest += 1'000'000;
            --secs;
        }
        return core::date_time_from_unix(
            secs + pg_epoch_days * 86400, static_cast<std::uint32_t>(rest * 1000));
    }

    // The length byte has to agree with the payload, so an IPv4 cell has exactly 8 bytes and an
    // IPv6 cell 20. Any other combination of family and length gives nothing.
    std::optional<std::string> inet_text(std::span<const std::uint8_t> b)
    {
        // family, prefix bits, is-cidr flag, address length, address bytes
        if (b.size() < 4 || b.size() != 4u + b[3])
            return std::nullopt;
        char buf[INET6_ADDRSTRLEN] = {};
        if (b[0] == 2 && b[3] == 4) {
            if (!inet_ntop(AF_INET, b.data() + 4, buf, sizeof buf))
                return std::nullopt;
        } else if (b[0] == 3 && b[3] == 16) {
            if (!inet_ntop(AF_INET6, b.data() + 4, buf, sizeof buf))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        return std::string(buf);
    }

    // The exact reads; none when the cell must go to the fallback.
    std::optional<Value> exact(
        std::uint32_t oid, std::string_view name, std::span<const std::uint8_t> b)
    {
        // Several types must match by OID as well as by name, while others go by name alone. A
        // type that has the name but another OID drops through to the end and is left to the
        // fallback.
        auto builtin = [&](std::uint32_t want) { return oid == want; };
        if (name == "bool") {
            if (b.size() != 1)
                return std::nullopt;
            return Value::boolean(b[0] != 0);
        }
        if (name == "int2" && builtin(21))
            if (auto v = big_endian<std::int16_t>(b))
                return Value::integer(*v);
        if (name == "int4")
            if (auto v = big_endian<std::int32_t>(b))
                return Value::integer(*v);
        if (name == "int8")
            if (auto v = big_endian<std::int64_t>(b))
                return Value::integer(*v);
        // Read as an integer first so that the byte order is settled before the bits are
        // reinterpreted as a float.
        if (name == "float4" && builtin(700))
            if (auto v = big_endian<std::uint32_t>(b))
                return Value::floating(static_cast<double>(std::bit_cast<float>(*v)));
        if (name == "float8")
            if (auto v = big_endian<std::uint64_t>(b))
                return Value::floating(std::bit_cast<double>(*v));
        if (name == "text" || name == "name" || name == "bpchar" || name == "varchar") {
            if (!valid_utf8(b))
                return std::nullopt;
            return Value::text(as_text(b));
        }
        // A jsonb value is the server's text of it after a version byte; like a json value's,
        // that text is never parsed, so its key order and digits stay as the server wrote them.
        if (name == "jsonb" && builtin(3802)) {
            if (b.empty() || b[0] != 1 || !valid_utf8(b.subspan(1)))
                return std::nullopt;
            return Value::text(as_text(b.subspan(1)));
        }
        // Taken as bytes whatever they contain; the fallback would turn those that happen to be
        // valid UTF-8 into text.
        if (name == "bytea" && builtin(17))
            return Value::bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
        if (name == "date" && builtin(1082)) {
            auto days = big_endian<std::int32_t>(b);
            // The two extreme values are the server's infinities, which have no calendar date. Day
            // 0 becomes 10957 and thus 2000-01-01.
            if (!days || *days == INT32_MAX || *days == INT32_MIN)
                return std::nullopt;
            return Value::date(core::civil_from_days(*days + pg_epoch_days));
        }
        if (name == "time" && builtin(1083)) {
            auto us = big_endian<std::int64_t>(b);
            if (!us || *us < 0 || *us > 86'400'000'000LL)
                return std::nullopt;
            // Plain division would give second 86400, one past the last second of a day, so this
            // value is clamped to just before midnight.
            if (*us == 86'400'000'000LL) // 24:00:00 is the last instant of the day
                return Value::time({ 86399, 999'999'999 });
            return Value::time({ static_cast<std::uint32_t>(*us / 1'000'000),
                static_cast<std::uint32_t>(*us % 1'000'000 * 1000) });
        }
        if ((name == "timestamp" && builtin(1114)) || (name == "timestamptz" && builtin(1184))) {
            auto us = big_endian<std::int64_t>(b);
            if (!us)
                return std::nullopt;
            if (auto dt = micros_to_instant(*us))
                return Value::date_time(*dt);
            return std::nullopt;
        }
        if (name == "inet" && builtin(869))
            if (auto t = inet_text(b))
                return Value::text(std::move(*t));
        return std::nullopt;
    }

    // Pads a base-10000 group to its full width, since 5 inside a number stands for 0005. Groups
    // above 9999 are refused before they get here.
    std::string four_digits(unsigned group)
    {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04u", group);
        return buf;
    }

} // namespace

// Dates count as timestamps here. Types without a case, such as bool (16) or bytea (17), are
// Unknown; that affects only the reported kind, because decode_cell goes by type name.
ColumnKind column_kind_of(std::uint32_t oid)
{
    switch (oid) {
    case 1082:
    case 1114:
    case 1184:
        return ColumnKind::Timestamp;
    case 700:
    case 701:
    case 1700:
        return ColumnKind::Float;
    case 20:
    case 21:
    case 23:
        return ColumnKind::Integer;
    case 19:
    case 25:
    case 1042:
    case 1043:
    case 3000:
    case 3001:
    case 3410:
    case 4000:
    case 6001:
        return ColumnKind::Text;
    default:
        return ColumnKind::Unknown;
    }
}

std::vector<ColumnMeta> result_columns(
    tarvo_db_postgres::driver::PgClient& client, const PGresult* description)
{
    std::vector<ColumnMeta> out;
    // Uses only the description, so it also works on a result without rows.
    for (int c = 0; c < PQnfields(description); ++c) {
        ColumnMeta m;
        m.name = PQfname(description, c);
        m.type_name = client.type_of(PQftype(description, c)).name;
        m.nullable = true;
        m.primary_key = false;
        m.kind = column_kind_of(PQftype(description, c));
        out.push_back(std::move(m));
    }
    return out;
}

Value decode_defensive_fallback(
    std::uint32_t oid, std::string_view type_name, const RedshiftRawBytes& payload)
{
    // NULL is told apart from an empty payload, which is valid UTF-8 and becomes an empty text.
    if (!payload)
        return Value::null();
    if (valid_utf8(*payload))
        return Value::text(as_text(*payload));
    spdlog::debug("{} Redshift column of type '{}' (oid {}, kind {}) has a non-UTF8 payload; "
                  "reporting as unsupported",
        log_tag, type_name, oid, tarvo_db_core::query::column_kind_name(column_kind_of(oid)));
    return Value::unsupported(std::string(type_name));
}

// The payload is a header of four 16-bit fields (group count, weight, sign, display scale)
// followed by base-10000 groups. The weight is the power of 10000 of the first group. For example,
// groups 123, 4567, 8900 with weight 1 and scale 2 give "123", then "4567", then ".89", hence
// 1234567.89. The result is kept as text, so no digit is lost to floating point.
Value decode_numeric(std::uint32_t oid, const RedshiftRawBytes& payload)
{
    if (!payload)
        return Value::null();
    const auto b = *payload;
    // A payload that does not parse but is readable text still becomes a decimal, not a plain text
    // value, so the four bytes "12.5" give the decimal 12.5.
    auto fallback = [&] {
        Value v = decode_defensive_fallback(oid, "numeric", payload);
        if (const auto* t = v.get_if<core::Text>())
            return Value::decimal(t->text);
        return v;
    };
    if (b.size() < 8)
        return fallback();
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); };
    const auto ndigits = static_cast<std::int16_t>(u16(0));
    // The signed cast is essential: a number below 1 has a negative weight, and FFFF has to read
    // as -1.
    const auto weight = static_cast<std::int16_t>(u16(2));
    const std::uint16_t sign = u16(4);
    const std::uint16_t dscale = u16(6);
    // The special values are settled by the sign field alone, before the group count and weight
    // are checked.
    if (sign == 0xC000)
        return Value::decimal("NaN");
    if (sign == 0xD000)
        return Value::decimal("Infinity");
    if (sign == 0xF000)
        return Value::decimal("-Infinity");
    if (sign != 0x0000 && sign != 0x4000)
        return fallback();
    // The weight limit bounds the integer part to 97 groups, or 388 digits, however large the
    // header claims it is. The length check makes the group reads below stay inside the payload:
    // three groups need 14 bytes.
    if (weight > 96 || ndigits < 0 || 8u + 2u * static_cast<unsigned>(ndigits) > b.size())
        return fallback();
    std::vector<unsigned> groups;
    for (int i = 0; i < ndigits; ++i) {
        const unsigned g = u16(8 + 2 * static_cast<std::size_t>(i));
        if (g > 9999)
            return fallback();
        groups.push_back(g);
    }
    // Groups outside the stored ones read as zero, as the format omits zero groups at either end.
    // One group of 1 with weight 2 therefore prints as 100000000.
    auto group = [&](int index) {
        return index < 0 || index >= ndigits ? 0u : groups[static_cast<std::size_t>(index)];
    };
    std::string out = sign == 0x4000 ? "-" : "";
    if (weight < 0) {
        out += "0";
    } else {
        // The first group is printed without padding, otherwise the number would start with zeros.
        out += std::to_string(group(0));
        for (int i = 1; i <= weight; ++i)
            out += four_digits(group(i));
    }
    if (dscale > 0) {
        std::string fraction;
        // Starts right after the units group. With weight -2 the index begins at -1, which
        // supplies the leading "0000": group 1200 and scale 8 give 0.00000012.
        for (int i = weight + 1; fraction.size() < dscale; ++i)
            fraction += four_digits(group(i));
        // Whole groups were appended, so the surplus digits are cut to the display scale; trailing
        // zeros within the scale stay.
        out += "." + fraction.substr(0, dscale);
    }
    return Value::decimal(std::move(out));
}

Value decode_cell(std::uint32_t oid, std::string_view type_name, const RedshiftRawBytes& cell)
{
    if (!cell)
        return Value::null();
    // Has to come first, because exact has no branch for numeric and the cell would end up in the
    // generic fallback.
    if (type_name == "numeric")
        return decode_numeric(oid, cell);
    if (auto v = exact(oid, type_name, *cell))
        return std::move(*v);
    return decode_defensive_fallback(oid, type_name, cell);
}

std::vector<Value> decode_row(
    const PGresult* result, int row, const std::vector<DecodeColumn>& columns)
{
    std::vector<Value> out;
    out.reserve(columns.size());
    const int available = PQnfields(result);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int ci = static_cast<int>(c);
        // A result narrower than the expected columns still yields one value per column, so
        // callers can index the row by column position.
        if (ci >= available) {
            spdlog::info("{} Unsupported Redshift type '{}' (oid {}) at column index {}: {}",
                "[tarvo_db_redshift::driver::connection]", columns[c].type_name, columns[c].oid, c,
                "column index out of range");
            out.push_back(Value::unsupported(columns[c].type_name));
            continue;
        }
        // Stays empty for NULL. libpq returns an empty string for a NULL cell, so the null test is
        // what separates the two.
        RedshiftRawBytes cell;
        if (!PQgetisnull(result, row, ci))
            cell = std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, ci)),
                static_cast<std::size_t>(PQgetlength(result, row, ci)));
        out.push_back(decode_cell(columns[c].oid, columns[c].type_name, cell));
    }
    return out;
}

} // namespace tarvo_db_redshift::driver::types
