#pragma once

// Titles of new tabs: a second tab of the same host (or any title a tab already has) is told
// apart by a number, "web (2)", "web (3)", the lowest free one.
// Threading: plain functions.

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::tab_titles {

/// `base` when no title in `taken` is `base`, else "{base} ({n})" with the lowest n from 2 on
/// that no title in `taken` is.
std::string numbered(std::string_view base, const std::vector<std::string>& taken);

} // namespace tarvo_state::tab_titles
