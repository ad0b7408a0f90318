#pragma once

// UTF-8 helpers the engine drivers share: validity, lossy decoding, Unicode white space and
// case mapping. Malformed bytes decode as U+FFFD, one byte each.
// Threading: pure functions; any thread.

#include "tarvo-base/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_db_core::text {

bool is_valid_utf8(std::string_view bytes);
/// The bytes as UTF-8 with every malformed byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
/// The code point at byte `i` and its length in bytes.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i);
/// Bytes as the console shows them: UTF-8 as it is; anything else between double quotes, each
/// byte outside a UTF-8 sequence and each control character as \xNN, a backslash and a double
/// quote after a backslash. The console reads the quoted text back as the exact bytes, and two
/// byte strings never show alike.
std::string shown_bytes(std::string_view bytes);
/// The quoted form of `shown_bytes`, whatever the bytes.
std::string quoted_bytes(std::string_view bytes);
/// Unicode White_Space.
bool is_white_space(char32_t c);
/// `s` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);
/// ASCII letters only; every other byte unchanged.
using tarvo_base::text::ascii_lower;
using tarvo_base::text::ascii_upper;
/// Full Unicode case mapping of a whole text; malformed bytes are kept as they are.
std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

} // namespace tarvo_db_core::text
