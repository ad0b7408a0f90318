#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::core {

namespace detail {
    inline constexpr char32_t WIDTH_TABLE_SIZE = 0x20000;
    /// Widths of the first two planes (scripts, symbols, most emoji), filled at start-up.
    extern const int8_t* const width_table;
    int lookup_width(char32_t c);
} // namespace detail

/// Cells a character takes: 0 (combining, joiners, controls), 1 or 2 (wide and emoji).
inline int char_width(char32_t c)
{
    return c < detail::WIDTH_TABLE_SIZE ? detail::width_table[c] : detail::lookup_width(c);
}
/// Decodes standard base64 (padding optional); nothing on a malformed input.
std::optional<std::string> decode_base64(std::string_view text);

} // namespace terminal::core
