/*
 * Decodes, counts, checks and repairs UTF-8 held in string views. The public functions rest on
 * decode, which classifies the lead byte, gathers the continuation bytes and rejects values the
 * standard forbids. A result of REPLACEMENT with length 1 is the sign of a malformed byte that
 * is_valid and to_valid look for. No state is kept between calls.
 */
#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvo_base::utf8 {

namespace {

    bool is_continuation(unsigned char b)
    {
        // Continuation bytes have 10 as their top two bits, so 0x80 to 0xBF match.
        return (b & 0xC0) == 0x80;
    }

    // Length of the sequence a lead byte starts, or 0 for a byte that cannot start one
    // (a continuation byte, C0/C1, which could only be overlong, and F5..FF, past U+10FFFF).
    std::size_t sequence_length(unsigned char lead)
    {
        if (lead < 0x80)
            return 1;
        if (lead < 0xC2)
            return 0;
        if (lead < 0xE0)
            return 2;
        if (lead < 0xF0)
            return 3;
        if (lead < 0xF5)
            return 4;
        return 0;
    }

} // namespace

Decoded decode(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return {};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = sequence_length(lead);
    if (length == 1)
        return { lead, 1 };
    constexpr Decoded malformed { REPLACEMENT, 1 };
    // The bounds check comes before any continuation byte is read, so a sequence cut off by the
    // end of the text is malformed and not read past.
    if (length == 0 || text.size() - offset < length)
        return malformed;
    // The shift leaves the lead byte's payload bits. For E2 80 A6 the length is 3 and the mask
    // 0x0F, so c starts at 2, becomes 0x80 and then 0x2026.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation(byte(k)))
            return malformed;
        c = (c << 6) | (byte(k) & 0x3F);
    }
    // Indexed by sequence length: the least value that needs that many bytes. E0 80 80 gives 0,
    // below 0x800, and is rejected as overlong.
    static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return malformed;
    return { c, length };
}

std::size_t previous_start(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0)
        return 0;
    std::size_t i = offset - 1;
    const std::size_t limit = offset >= 4 ? offset - 4 : 0;
    // Goes back over continuation bytes, at most to four bytes before offset, the longest sequence
    // there is.
    while (i > limit && is_continuation(static_cast<unsigned char>(text[i])))
        --i;
    // The candidate counts when its character ends exactly at offset. In "a" followed by a stray
    // 0x80, offset 2 leads back to "a", whose length 1 is not 2, so the stray byte stands alone
    // and 1 is returned.
    if (decode(text, i).length != offset - i)
        return offset - 1;
    return i;
}

std::size_t count(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n)
        i += decode(text, i).length;
    return n;
}

std::vector<char32_t> decode_all(std::string_view text)
{
    std::vector<char32_t> out;
    // Each code point takes at least one byte, so this capacity is enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        out.push_back(d.code_point);
        i += d.length;
    }
    return out;
}

bool is_valid(std::string_view text)
{
    // Runs of ASCII are passed eight bytes at a time.
    std::size_t i = 0;
    while (i + 8 <= text.size()) {
        std::uint64_t word = 0;
        // memcpy reads the word without needing an aligned address. The mask tests the top bit of
        // each byte; the first word with one set ends this loop for good, and the rest is checked
        // character by character.
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode(text, i);
        // A real U+FFFD in the text has length 3 and is accepted.
        if (d.code_point == REPLACEMENT && d.length == 1)
            return false;
        i += d.length;
    }
    return true;
}

std::string to_valid(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0; // start of the well-formed run not yet copied
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode(text, i);
        if (d.code_point == REPLACEMENT && d.length == 1) {
            // For "a", 0xFF, "b" this copies "a", adds the replacement and sets kept to 2; the
            // append after the loop brings "b".
            out.append(text.substr(kept, i - kept));
            out += REPLACEMENT_TEXT;
            kept = i + 1;
        }
        i += d.length;
    }
    out.append(text.substr(kept));
    return out;
}

} // namespace tarvo_base::utf8
