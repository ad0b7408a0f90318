#include "tarvo-state/workspaces/closed_tabs.hpp"

namespace tarvo_state::closed_tabs {

void ClosedTabs::push(ClosedEntry entry)
{
    entries_.push_back(std::move(entry));
    if (entries_.size() > LIMIT)
        entries_.erase(entries_.begin());
}

std::optional<ClosedEntry> ClosedTabs::pop()
{
    if (entries_.empty())
        return std::nullopt;
    ClosedEntry last = std::move(entries_.back());
    entries_.pop_back();
    return last;
}

} // namespace tarvo_state::closed_tabs
