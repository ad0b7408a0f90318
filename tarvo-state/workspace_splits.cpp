#include "tarvo-state/workspace_splits.hpp"

namespace tarvo_state::workspaces {

namespace {

    void write_splits(const PaneTree& t, std::string& out)
    {
        const auto* s = std::get_if<PaneTree::Split>(&t.node());
        if (!s) {
            out.push_back('p');
            return;
        }
        out.push_back(s->axis == Axis::SideBySide ? 'h' : 'v');
        out += std::to_string(s->ratio);
        write_splits(*s->first, out);
        write_splits(*s->second, out);
    }

    // Reads the node at `at`, its panes taking the tabs from `next` on; none on any fault. The
    // depth bound keeps a long text from running deep: no workspace holds more than 4 panes.
    std::optional<PaneTree> read_splits(std::string_view text, std::size_t& at,
        const std::vector<TabId>& tabs, std::size_t& next, int depth)
    {
        if (at >= text.size() || depth > 8)
            return std::nullopt;
        const char kind = text[at++];
        if (kind == 'p') {
            if (next >= tabs.size())
                return std::nullopt;
            return PaneTree::leaf(tabs[next++]);
        }
        if (kind != 'h' && kind != 'v')
            return std::nullopt;
        unsigned ratio = 0;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 4)
            ratio = ratio * 10 + unsigned(text[at++] - '0');
        if (at == digits || ratio < 1 || ratio > 999)
            return std::nullopt;
        auto first = read_splits(text, at, tabs, next, depth + 1);
        if (!first)
            return std::nullopt;
        auto second = read_splits(text, at, tabs, next, depth + 1);
        if (!second)
            return std::nullopt;
        return PaneTree::pair(kind == 'h' ? Axis::SideBySide : Axis::Stacked,
            static_cast<std::uint16_t>(ratio), std::move(*first), std::move(*second));
    }

} // namespace

std::string splits_text(const PaneTree& tree)
{
    std::string out;
    write_splits(tree, out);
    return out;
}

std::optional<PaneTree> tree_from_splits(std::string_view text, const std::vector<TabId>& tabs)
{
    std::size_t at = 0, next = 0;
    auto tree = read_splits(text, at, tabs, next, 0);
    if (!tree || at != text.size() || next != tabs.size())
        return std::nullopt;
    return tree;
}

} // namespace tarvo_state::workspaces
