#pragma once

#include <string_view>
#include <vector>

namespace tarvo_core::model {

/// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c);
/// The text without White_Space characters at both ends. Invalid UTF-8 counts as text.
std::string_view trim_white_space(std::string_view text);
/// The non-empty pieces of the text between runs of White_Space.
std::vector<std::string_view> split_white_space(std::string_view text);

} // namespace tarvo_core::model
