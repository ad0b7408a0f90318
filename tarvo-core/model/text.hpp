#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

/// The non-empty pieces of the text between runs of Unicode White_Space (tarvo-base/text.hpp).
/// Invalid UTF-8 counts as text.
std::vector<std::string_view> split_white_space(std::string_view text);

/// "name copy", or "name copy N" with the first free N from 2 (names compared exactly): the
/// name of a duplicated or re-imported record.
std::string copy_name(std::string_view name, const std::vector<std::string>& existing);

} // namespace tarvo_core::model
