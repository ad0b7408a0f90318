#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 as RFC 3629 defines it. A sequence is malformed when its first byte cannot start one,
// when it is cut short, when it is overlong, or when it encodes a surrogate (U+D800..U+DFFF) or a
// value past U+10FFFF. Decoding reads a malformed sequence as U+FFFD one byte at a time, so every
// byte of the input is accounted for and decoding never stalls.
// Threading: pure functions; any thread.
namespace tarvo_base::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;
inline constexpr std::string_view REPLACEMENT_TEXT = "\xEF\xBF\xBD";

/// One decoded character: its code point and how many bytes it took.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
};

/// The character that starts at byte `offset`: a malformed sequence reads as U+FFFD of length 1,
/// an offset at or past the end as {0, 0}.
Decoded decode(std::string_view text, std::size_t offset);

/// The start of the character that ends at `offset` (clamped to the text); 0 for offset 0. A
/// malformed run counts byte by byte, as `decode` reads it.
std::size_t previous_start(std::string_view text, std::size_t offset);

/// Every code point of the text in order, a malformed byte as U+FFFD.
std::vector<char32_t> decode_all(std::string_view text);

/// How many characters `decode` reads in the text (a malformed byte counts as one).
std::size_t count(std::string_view text);

/// True when every byte belongs to a well-formed sequence.
bool is_valid(std::string_view text);

/// The text with each byte of a malformed sequence replaced by U+FFFD; valid text comes back as
/// it is.
std::string to_valid(std::string_view text);

/// Appends the encoding of `c`; a surrogate or a value past U+10FFFF appends U+FFFD.
/// Inline: terminal frames append every cell through it.
inline void append(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = REPLACEMENT;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace tarvo_base::utf8
