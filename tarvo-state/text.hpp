#pragma once

// Text rules shared by the page models and the database state: trimming at Unicode white
// space, full Unicode lower case for searches, ASCII case-insensitive comparison for duplicate
// checks, code-point stepping and port texts.
// Threading: plain functions; any thread.

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::text {

// Decoding, white space and trimming are the base library's (tarvo-base/utf8.hpp and text.hpp).
using tarvo_base::text::is_white_space;
using tarvo_base::text::trim;
using tarvo_base::text::trim_end;
using tarvo_base::utf8::decode;

/// Unicode letters and numbers.
bool is_alphanumeric(char32_t c);
/// Full Unicode lower case.
std::string lower(std::string_view text);
/// `lower` in place, without a new string when the text is ASCII.
void lower_in_place(std::string& text);
/// Upper case, one code point for one (utf8proc's simple mapping).
std::string upper(std::string_view text);
/// The text as one line of a label: control characters (C0, DEL, C1) become U+FFFD, so that a
/// name holding escape sequences or line breaks neither vanishes nor breaks the line.
std::string printable(std::string_view text);
/// The search needle: trimmed, lower-cased.
std::string needle(std::string_view search);
/// True when `haystack` lower-cased contains `needle` (already lower-cased); an empty needle
/// is contained everywhere.
bool contains_lower(std::string_view haystack, std::string_view needle);
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
/// Trimmed at Unicode white space, then an optional "+" and decimal digits up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);
/// The pieces between separators; `separator` decides per code point.
std::vector<std::string_view> split_code_points(std::string_view text, bool (*separator)(char32_t));
/// The first `count` code points of the text.
std::string_view first_chars(std::string_view text, std::size_t count);

} // namespace tarvo_state::text
