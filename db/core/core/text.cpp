/*
 * Checks, repairs, quotes and case-maps UTF-8 text, mostly by forwarding to the shared helpers.
 * The quoting and the upper-casing are worked out here: both walk the bytes with a decoder that
 * returns a character and its length, and move on by that length. Both tell a malformed byte from
 * a real U+FFFD by the length of one.
 */
#include "db/core/core/text.hpp"

#include "db/core/detail/utf8.hpp"
#include "tarvo-base/utf8.hpp"

#include <utf8proc.h>

namespace tarvo_db_core::text {

bool is_valid_utf8(std::string_view bytes)
{
    return tarvo_base::utf8::is_valid(bytes);
}

std::string utf8_lossy(std::string_view bytes)
{
    return tarvo_base::utf8::to_valid(bytes);
}

std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i)
{
    return utf8::decode(s, i);
}

// The bytes 61 0A 22 FF come out as "a\x0a\"\xff": the letter stays, the control character and the
// malformed byte become lower-case hex, and the quote gets a backslash.
std::string quoted_bytes(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(bytes.size() + 8);
    auto escaped = [&](unsigned char byte) {
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto d = tarvo_base::utf8::decode(bytes, i);
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // A malformed byte reads as U+FFFD of one byte; the character itself takes three.
        if (d.code_point == tarvo_base::utf8::REPLACEMENT && d.length == 1)
            escaped(byte);
        else if (byte == '\\' || byte == '"')
            out.append({ '\\', static_cast<char>(byte) });
        else if (byte < 0x20 || byte == 0x7F)
            escaped(byte);
        else
            out.append(bytes.substr(i, d.length));
        i += d.length;
    }
    out += '"';
    return out;
}

std::string shown_bytes(std::string_view bytes)
{
    return is_valid_utf8(bytes) ? std::string(bytes) : quoted_bytes(bytes);
}

bool is_white_space(char32_t c)
{
    return utf8::is_white_space(c);
}

std::string_view trim_white_space(std::string_view s)
{
    return tarvo_base::text::trim(s);
}

std::string unicode_lower(std::string_view s)
{
    return utf8::unicode_lower(s);
}

// "straße" becomes "STRASSE". The other characters map one to one, though the mapped character may
// take a different number of bytes, so the reserved size is only a first guess.
std::string unicode_upper(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto [cp, len] = utf8::decode(s, i);
        if (cp == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
            out += s[i]; // keep malformed bytes as they were
        } else if (cp == U'\u00DF') {
            out += "SS"; // the one common expansion that the simple mapping lacks
        } else {
            // One encoded character takes at most four bytes, so eight are enough.
            utf8proc_uint8_t buf[8];
            const auto n
                = utf8proc_encode_char(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        }
        i += len;
    }
    return out;
}

} // namespace tarvo_db_core::text
