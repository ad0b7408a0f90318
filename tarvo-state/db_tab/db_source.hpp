#pragma once

// The source row of a CloudWatch Logs console, apart from drawing: which listed log groups its
// picker shows for a search, the choice after a group is ticked or unticked, and what the row
// says of the chosen groups.
// Threading: pure functions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::db_source {

/// The listed log groups whose names hold the search, letter case aside, in listing order.
std::vector<std::string> matching(const std::vector<std::string>& listed, std::string_view search);

/// The chosen groups with `group` added, or taken out when it was chosen: in listing order, and
/// those no longer listed after them in their own order.
std::vector<std::string> toggled(const std::vector<std::string>& chosen, const std::string& group,
    const std::vector<std::string>& listed);

/// What the source row says of the chosen log groups in a mode: the text, and whether more are
/// chosen than one query reads.
struct GroupsLine {
    std::string text;
    bool too_many = false;
};
GroupsLine groups_line(
    const std::vector<std::string>& chosen, std::string_view mode, std::size_t most);

} // namespace tarvo_state::db_source
