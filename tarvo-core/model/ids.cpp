/*
 * Creates, parses and prints 128-bit identifiers. Parsing picks the accepted form from the text's
 * length alone, strips braces or prefix, and leaves the digits to one shared reader. Printing
 * builds in layers: the plain digits feed the hyphenated form, which in turn feeds the debugging
 * texts of a session id.
 */
#include "tarvo-core/model/ids.hpp"

#include "tarvo-base/text.hpp"

#include <openssl/rand.h>

#include <cstdlib>

namespace tarvo_core::model {

namespace {

    constexpr char hex_digits[] = "0123456789abcdef";

    using tarvo_base::text::hex_digit;

    // Reads 32 hex digits, skipping hyphens exactly at the given offsets (or none).
    std::optional<Uuid> read_digits(std::string_view text, bool hyphenated, std::string* why)
    {
        // Callers pass exactly 32 characters without hyphens or 36 with them, so at most 32 digits
        // arrive and the byte index stays below 16.
        Uuid out;
        int nibble = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
                if (c != '-') {
                    if (why)
                        *why = "invalid group separator at position " + std::to_string(i);
                    return std::nullopt;
                }
                continue;
            }
            int v = hex_digit(c);
            if (v < 0) {
                if (why)
                    *why = std::string("invalid character at position ") + std::to_string(i);
                return std::nullopt;
            }
            auto& byte = out.bytes[static_cast<std::size_t>(nibble / 2)];
            // The first digit of a pair overwrites the byte, the second is merged in: "a7" gives
            // 0xa0, then 0xa7.
            byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
            ++nibble;
        }
        return out;
    }

} // namespace

Uuid Uuid::new_v4()
{
    Uuid u;
    if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1) {
        // The process cannot go on without a random source: identifiers must not collide.
        std::abort();
    }
    // These masks must follow the random fill. Byte 6 gets version 4 in its high half (0xff
    // becomes 0x4f), byte 8 the variant bits 10 at its top (0xff becomes 0xbf).
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text, std::string* why)
{
    switch (text.size()) {
    case 32:
        return read_digits(text, false, why);
    case 36:
        return read_digits(text, true, why);
    case 38:
        if (text.front() != '{' || text.back() != '}') {
            if (why)
                *why = "expected a hyphenated UUID in braces";
            return std::nullopt;
        }
        // Error positions count from the text handed on, so here the brace is not counted.
        return read_digits(text.substr(1, 36), true, why);
    case 45:
        if (!tarvo_base::text::iequals_ascii(text.substr(0, 9), "urn:uuid:")) {
            if (why)
                *why = "expected the prefix urn:uuid:";
            return std::nullopt;
        }
        return read_digits(text.substr(9), true, why);
    default:
        if (why)
            *why = "invalid length: expected 32, 36, 38 or 45 characters, found "
                + std::to_string(text.size());
        return std::nullopt;
    }
}

std::string Uuid::row_text() const
{
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : bytes) {
        out.push_back(hex_digits[b >> 4]);
        out.push_back(hex_digits[b & 0x0f]);
    }
    return out;
}

std::string Uuid::json_text() const
{
    std::string digits = row_text();
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // These are digit counts, not output offsets: the hyphens land at 8, 13, 18 and 23, where
        // read_digits expects them.
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out.push_back('-');
        out.push_back(digits[i]);
    }
    return out;
}

std::string debug_text(const SessionId& id)
{
    return "SessionId(" + id.uuid.json_text() + ")";
}

std::string debug_text_pretty(const SessionId& id)
{
    return "SessionId(\n    " + id.uuid.json_text() + ",\n)";
}

} // namespace tarvo_core::model
