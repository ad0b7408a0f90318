#pragma once

// The split tree of a workspace as it is saved: its shape and divider ratios without its tabs,
// so that a restored workspace is laid out as it was left.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-state/workspaces.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::workspaces {

/// Each split in pre-order as "h" (side by side) or "v" (stacked) with its ratio, each pane as
/// "p": "h300pv500pp" is a pane beside two stacked ones, the first taking 30 %.
std::string splits_text(const PaneTree& tree);
/// The tree of `splits_text` with `tabs` in its panes, in order; none when the text is not such
/// a tree of exactly that many panes with ratios from 1 to 999.
std::optional<PaneTree> tree_from_splits(std::string_view text, const std::vector<TabId>& tabs);

} // namespace tarvo_state::workspaces
