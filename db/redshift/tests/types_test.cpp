// Redshift's cell decoding: NUMERIC payloads, the exact reads and the fallback.

#include "db/redshift/driver/types.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace {

using tarvo_db_core::core::Value;
using tarvo_db_redshift::driver::types::decode_cell;
using tarvo_db_redshift::driver::types::decode_numeric;

// Builds PostgreSQL's binary NUMERIC form: four 16-bit header words, then groups that are digits
// in base 10000. `weight` is the power of 10000 of the first group. `ndigits` is passed apart from
// `groups`, so a test can announce a count that does not match.
std::vector<std::uint8_t> numeric(std::int16_t ndigits, std::int16_t weight, std::uint16_t sign,
    std::uint16_t dscale, std::vector<std::uint16_t> groups)
{
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint16_t v) {
        // Network byte order, high byte first; a weight of -1 travels as 0xFFFF.
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    };
    put(static_cast<std::uint16_t>(ndigits));
    put(static_cast<std::uint16_t>(weight));
    put(sign);
    put(dscale);
    for (auto g : groups)
        put(g);
    return b;
}

Value numeric_of(const std::vector<std::uint8_t>& b)
{
    // 1700 is PostgreSQL's OID for numeric.
    return decode_numeric(1700, std::span<const std::uint8_t>(b));
}

TEST(RedshiftNumeric, PayloadsAndLimits)
{
    // 1 * 10000 + 2345 + 6780 / 10000 is 12345.6780, shown with the three decimals that `dscale`
    // asks for.
    EXPECT_EQ(numeric_of(numeric(3, 1, 0, 3, { 1, 2345, 6780 })), Value::decimal("12345.678"));
    // Weight -1 puts the first group right after the point: 500 / 10000 is 0.0500, cut to 0.05.
    EXPECT_EQ(numeric_of(numeric(1, -1, 0, 2, { 500 })), Value::decimal("0.05"));
    EXPECT_EQ(numeric_of(numeric(1, -1, 0x4000, 1, { 5000 })), Value::decimal("-0.5"));
    EXPECT_EQ(numeric_of(numeric(0, 0, 0, 2, {})), Value::decimal("0.00"));
    // The group for the units is left out of the payload, so the decoder has to supply its zeros:
    // 1 * 10000 * 10000.
    EXPECT_EQ(numeric_of(numeric(2, 2, 0, 0, { 1, 0 })), Value::decimal("100000000"));
    EXPECT_EQ(numeric_of(numeric(0, 0, 0xC000, 0, {})), Value::decimal("NaN"));
    EXPECT_EQ(numeric_of(numeric(0, 0, 0xD000, 0, {})), Value::decimal("Infinity"));
    // Outside the decoder's limits the payload goes to the fallback: its bytes as text when
    // they are UTF-8, else unsupported.
    auto raw = [](const std::vector<std::uint8_t>& b) {
        return Value::decimal(std::string(b.begin(), b.end()));
    };
    // Every byte here is below 0x80, so the payload counts as UTF-8 and comes back as text.
    const auto weight97 = numeric(1, 97, 0, 0, { 1 });
    EXPECT_EQ(numeric_of(weight97), raw(weight97));
    // A group is a base-10000 digit, so 9999 is the largest valid one.
    const auto big_group = numeric(1, 0, 0, 0, { 10000 });
    EXPECT_EQ(numeric_of(big_group), raw(big_group));
    // One byte short of the eight-byte header.
    const std::vector<std::uint8_t> seven { 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(numeric_of(seven), raw(seven));
    // 0xFF can never occur in UTF-8, so the text fallback fails as well.
    EXPECT_EQ(numeric_of(numeric(1, 0, 0x1234, 0, { 0xFFFF })), Value::unsupported("numeric"));
    // Read as a header, '1' and '2' are 0x3132 and would announce 12594 groups, but no bytes
    // follow the eighth.
    const std::vector<std::uint8_t> text { '1', '2', '.', '5', '0', '0', '0', '0' };
    EXPECT_EQ(numeric_of(text), Value::decimal("12.50000")); // valid UTF-8 falls back to text
    EXPECT_EQ(decode_numeric(1700, std::nullopt), Value::null());
}

TEST(RedshiftDecode, ExactReadsAndFallback)
{
    auto cell = [](std::initializer_list<std::uint8_t> bytes) {
        return std::vector<std::uint8_t>(bytes);
    };
    auto decode = [](std::uint32_t oid, const char* name, const std::vector<std::uint8_t>& b) {
        return decode_cell(oid, name, std::span<const std::uint8_t>(b));
    };
    EXPECT_EQ(decode(21, "int2", cell({ 0xFF, 0xFF })), Value::integer(-1));
    // 0.5F has the bits 0x3F000000, so the cell holds 3F 00 00 00.
    const auto half = std::bit_cast<std::uint32_t>(0.5F);
    EXPECT_EQ(decode(700, "float4",
                  cell({ std::uint8_t(half >> 24), std::uint8_t(half >> 16),
                      std::uint8_t(half >> 8), std::uint8_t(half) })),
        Value::floating(0.5));
    // 10.0.0.1/8: family, bits, is_cidr, length, address.
    EXPECT_EQ(decode(869, "inet", cell({ 2, 8, 0, 4, 10, 0, 0, 1 })), Value::text("10.0.0.1"));
    EXPECT_EQ(decode(114, "json", cell({ '{', '}' })), Value::text("{}"));
    // jsonb's version byte is not part of its text.
    EXPECT_EQ(decode(3802, "jsonb", cell({ 1, '[', '1', '.', '0', ']' })), Value::text("[1.0]"));
    // These bytes are not UTF-8, so only the type's name is left to report.
    EXPECT_EQ(decode(9999, "super", cell({ 0xFF, 0xFE })), Value::unsupported("super"));
    EXPECT_EQ(decode_cell(23, "int4", std::nullopt), Value::null());
    // A 16-bit type whose OID is not the built-in one is read as raw bytes.
    EXPECT_EQ(decode(5000, "int2", cell({ 'a' })), Value::text("a"));
    // The binary date counts days from 2000-01-01, so zero is that day itself.
    EXPECT_EQ(decode(1082, "date", cell({ 0, 0, 0, 0 })), Value::date({ 2000, 1, 1 }));
}

} // namespace
