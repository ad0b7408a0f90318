#pragma once

#include <string_view>
#include <vector>

namespace tarvo_core::model {

/// The non-empty pieces of the text between runs of Unicode White_Space (tarvo-base/text.hpp).
/// Invalid UTF-8 counts as text.
std::vector<std::string_view> split_white_space(std::string_view text);

} // namespace tarvo_core::model
