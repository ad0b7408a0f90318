#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace terminal::core {

/// Cells a character takes: 0 (combining, joiners, controls), 1 or 2 (wide and emoji).
int char_width(char32_t c);
/// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
/// Decodes standard base64 (padding optional); nothing on a malformed input.
std::optional<std::string> decode_base64(std::string_view text);

} // namespace terminal::core
