#include "tarvo-state/workspaces/workspaces.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvo_state::workspaces {

// ---- pane tree ----

PaneTree PaneTree::leaf(TabId tab)
{
    return PaneTree(Leaf { tab });
}

PaneTree PaneTree::pair(Axis axis, std::uint16_t ratio, PaneTree first, PaneTree second)
{
    return PaneTree(Split { axis, ratio, std::make_unique<PaneTree>(std::move(first)),
        std::make_unique<PaneTree>(std::move(second)) });
}

PaneTree::PaneTree(const PaneTree& other)
    : node_(Leaf { 0 })
{
    *this = other;
}

PaneTree& PaneTree::operator=(const PaneTree& other)
{
    if (this == &other)
        return *this;
    if (const auto* l = std::get_if<Leaf>(&other.node_)) {
        node_ = *l;
    } else {
        const auto& s = std::get<Split>(other.node_);
        node_ = Split { s.axis, s.ratio, std::make_unique<PaneTree>(*s.first),
            std::make_unique<PaneTree>(*s.second) };
    }
    return *this;
}

bool operator==(const PaneTree& a, const PaneTree& b)
{
    if (a.node_.index() != b.node_.index())
        return false;
    if (const auto* l = std::get_if<PaneTree::Leaf>(&a.node_))
        return l->tab == std::get<PaneTree::Leaf>(b.node_).tab;
    const auto& x = std::get<PaneTree::Split>(a.node_);
    const auto& y = std::get<PaneTree::Split>(b.node_);
    return x.axis == y.axis && x.ratio == y.ratio && *x.first == *y.first && *x.second == *y.second;
}

std::optional<PaneTree> PaneTree::chain(Axis axis, std::vector<PaneTree> trees)
{
    if (trees.empty())
        return std::nullopt;
    const std::size_t n = trees.size();
    PaneTree result = std::move(trees.back());
    for (std::size_t k = 2; k <= n; ++k)
        result = pair(
            axis, static_cast<std::uint16_t>(1000 / k), std::move(trees[n - k]), std::move(result));
    return result;
}

std::optional<PaneTree> PaneTree::preset(WorkspaceLayout layout, const std::vector<TabId>& tabs)
{
    std::vector<PaneTree> leaves;
    for (TabId t : tabs)
        leaves.push_back(leaf(t));
    switch (layout) {
    case WorkspaceLayout::columns:
        return chain(Axis::SideBySide, std::move(leaves));
    case WorkspaceLayout::rows:
        return chain(Axis::Stacked, std::move(leaves));
    case WorkspaceLayout::grid: {
        std::vector<PaneTree> rows;
        for (std::size_t i = 0; i < leaves.size(); i += 2) {
            std::vector<PaneTree> pair_of;
            pair_of.push_back(std::move(leaves[i]));
            if (i + 1 < leaves.size())
                pair_of.push_back(std::move(leaves[i + 1]));
            rows.push_back(*chain(Axis::SideBySide, std::move(pair_of)));
        }
        return chain(Axis::Stacked, std::move(rows));
    }
    }
    return std::nullopt;
}

bool PaneTree::split(TabId target, SplitSide side, TabId new_tab)
{
    if (auto* l = std::get_if<Leaf>(&node_)) {
        if (l->tab != target)
            return false;
        const Axis axis = side == SplitSide::Left || side == SplitSide::Right ? Axis::SideBySide
                                                                              : Axis::Stacked;
        const bool new_first = side == SplitSide::Left || side == SplitSide::Top;
        *this = new_first ? pair(axis, 500, leaf(new_tab), leaf(target))
                          : pair(axis, 500, leaf(target), leaf(new_tab));
        return true;
    }
    auto& s = std::get<Split>(node_);
    return s.first->split(target, side, new_tab) || s.second->split(target, side, new_tab);
}

bool PaneTree::set_ratio(const std::vector<std::uint8_t>& path, std::uint16_t ratio)
{
    PaneTree* node = this;
    for (std::uint8_t step : path) {
        auto* split = std::get_if<Split>(&node->node_);
        if (!split)
            return false;
        node = step ? split->second.get() : split->first.get();
    }
    auto* split = std::get_if<Split>(&node->node_);
    if (!split || split->ratio == ratio)
        return false;
    split->ratio = ratio;
    return true;
}

const PaneTree* PaneTree::at(const std::vector<std::uint8_t>& path) const
{
    const PaneTree* node = this;
    for (std::uint8_t step : path) {
        const auto* split = std::get_if<Split>(&node->node_);
        if (!split)
            return nullptr;
        node = step ? split->second.get() : split->first.get();
    }
    return node;
}

float PaneTree::min_length(Axis axis, float pane, float divider) const
{
    const auto* s = std::get_if<Split>(&node_);
    if (!s)
        return pane;
    const float first = s->first->min_length(axis, pane, divider);
    const float second = s->second->min_length(axis, pane, divider);
    if (s->axis != axis)
        return std::max(first, second);
    // Each side gets its share of what the divider leaves: that must be long enough for both.
    const float share = float(s->ratio) / 1000.0F;
    return std::max(first / share, second / (1.0F - share)) + divider;
}

std::optional<std::uint16_t> divider_ratio(
    const PaneTree& node, float length, float pane, float divider, long wanted)
{
    const auto* s = std::get_if<PaneTree::Split>(&node.node());
    const float sides = length - divider;
    if (!s || sides <= 0)
        return std::nullopt;
    const float low
        = std::max(150.0F, s->first->min_length(s->axis, pane, divider) / sides * 1000.0F);
    const float high = std::min(
        850.0F, 1000.0F - s->second->min_length(s->axis, pane, divider) / sides * 1000.0F);
    if (low > high)
        return std::nullopt;
    const auto lo = static_cast<long>(std::ceil(low));
    const auto hi = static_cast<long>(std::floor(high));
    if (lo > hi)
        return std::nullopt;
    return static_cast<std::uint16_t>(std::clamp(wanted, lo, hi));
}

std::vector<TabId> PaneTree::leaves() const
{
    if (const auto* l = std::get_if<Leaf>(&node_))
        return { l->tab };
    const auto& s = std::get<Split>(node_);
    auto out = s.first->leaves();
    auto rest = s.second->leaves();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::optional<PaneTree> PaneTree::without(TabId tab) &&
{
    if (const auto* l = std::get_if<Leaf>(&node_)) {
        if (l->tab == tab)
            return std::nullopt;
        return std::move(*this);
    }
    auto& s = std::get<Split>(node_);
    auto first = std::move(*s.first).without(tab);
    auto second = std::move(*s.second).without(tab);
    if (first && second)
        return pair(s.axis, s.ratio, std::move(*first), std::move(*second));
    if (first)
        return first;
    return second;
}

namespace {

    void collect_axes(const PaneTree& t, std::vector<Axis>& out)
    {
        if (const auto* s = std::get_if<PaneTree::Split>(&t.node())) {
            out.push_back(s->axis);
            collect_axes(*s->first, out);
            collect_axes(*s->second, out);
        }
    }

    const WorkspaceLive* first_containing(const Workspaces& list, TabId tab)
    {
        for (const auto& w : list)
            if (w.contains(tab))
                return &w;
        return nullptr;
    }

    const WorkspaceLive* by_number(const Workspaces& list, WorkspaceNumber id)
    {
        for (const auto& w : list)
            if (w.id == id)
                return &w;
        return nullptr;
    }

} // namespace

WorkspaceLayout PaneTree::nearest_layout() const
{
    std::vector<Axis> axes;
    collect_axes(*this, axes);
    const auto stacked = std::count(axes.begin(), axes.end(), Axis::Stacked);
    if (stacked == 0)
        return WorkspaceLayout::columns;
    if (static_cast<std::size_t>(stacked) == axes.size())
        return WorkspaceLayout::rows;
    return WorkspaceLayout::grid;
}

// ---- live workspace ----

WorkspaceLive WorkspaceLive::make(NewWorkspace fresh, PaneTree tree)
{
    auto members = tree.leaves();
    auto layout = tree.nearest_layout();
    TabId focus = members.front();
    return { std::nullopt, std::move(fresh.name), std::move(fresh.color), std::move(members),
        std::move(tree), fresh.id, fresh.uuid, focus, false, layout };
}

void WorkspaceLive::set_tree(PaneTree next)
{
    tree = std::move(next);
    members = tree.leaves();
    layout = tree.nearest_layout();
}

std::optional<WorkspaceLayout> WorkspaceLive::preset() const
{
    for (auto candidate :
        { layout, WorkspaceLayout::columns, WorkspaceLayout::rows, WorkspaceLayout::grid }) {
        auto built = PaneTree::preset(candidate, members);
        if (built && *built == tree)
            return candidate;
    }
    return std::nullopt;
}

bool WorkspaceLive::contains(TabId tab) const
{
    return std::find(members.begin(), members.end(), tab) != members.end();
}

// ---- functions over a window's workspaces ----

std::optional<TabRemoval> remove_tab(Workspaces& list, TabId tab)
{
    auto it = std::find_if(
        list.begin(), list.end(), [&](const WorkspaceLive& w) { return w.contains(tab); });
    if (it == list.end())
        return std::nullopt;
    auto rest = PaneTree(it->tree).without(tab);
    if (rest)
        it->set_tree(std::move(*rest));
    else
        it->members.clear();
    if (it->focus == tab && !it->members.empty())
        it->focus = it->members.front();
    if (it->zoomed == tab)
        it->zoomed.reset();
    const WorkspaceNumber id = it->id;
    if (it->members.size() >= 2)
        return TabRemoval { TabRemoval::Kept { id } };
    std::optional<TabId> remaining;
    if (!it->members.empty())
        remaining = it->members.front();
    list.erase(it);
    return TabRemoval { TabRemoval::Dissolved { id, remaining } };
}

std::optional<SplitOffer> split_offer(const Workspaces& list, TabId dragged, TabId target)
{
    if (dragged == target)
        return SplitOffer { SplitOffer::Same {} };
    const WorkspaceLive* w = first_containing(list, target);
    if (w == nullptr)
        return std::nullopt;
    if (w->contains(dragged) || w->members.size() < MAX_PANES)
        return SplitOffer { SplitOffer::Join { w->id } };
    return SplitOffer { SplitOffer::Full {} };
}

std::vector<StripEntry> strip_entries(const std::vector<StripTab>& items, const Workspaces& list)
{
    std::vector<StripEntry> out;
    for (const auto& item : items) {
        if (const WorkspaceLive* w = first_containing(list, item.tab)) {
            bool present = std::any_of(out.begin(), out.end(), [&](const StripEntry& e) {
                const auto* ws = std::get_if<StripEntry::Workspace>(&e.value);
                return ws != nullptr && ws->workspace == w->id;
            });
            if (!present)
                out.emplace_back().value.emplace<StripEntry::Workspace>(w->id);
            continue;
        }
        if (item.group) {
            auto existing = std::find_if(out.begin(), out.end(), [&](const StripEntry& e) {
                const auto* g = std::get_if<StripEntry::Group>(&e.value);
                return g != nullptr && g->name == item.group->first;
            });
            if (existing != out.end())
                std::get<StripEntry::Group>(existing->value).tabs.push_back(item.tab);
            else
                out.emplace_back().value.emplace<StripEntry::Group>(
                    StripEntry::Group { item.group->first, item.group->second, { item.tab } });
            continue;
        }
        out.emplace_back().value.emplace<StripEntry::Tab>(item.tab);
    }
    return out;
}

std::vector<CycleStop> cycle_stops(const std::vector<StripEntry>& entries)
{
    std::vector<CycleStop> out;
    for (const auto& e : entries) {
        if (const auto* t = std::get_if<StripEntry::Tab>(&e.value))
            out.push_back({ CycleStop::Tab { t->tab } });
        else if (const auto* g = std::get_if<StripEntry::Group>(&e.value))
            for (TabId tab : g->tabs)
                out.push_back({ CycleStop::Tab { tab } });
        else
            out.push_back(
                { CycleStop::Workspace { std::get<StripEntry::Workspace>(e.value).workspace } });
    }
    return out;
}

std::vector<TabId> broadcast_targets(const Workspaces& list, TabId tab)
{
    for (const auto& w : list) {
        if (!w.broadcast || !w.contains(tab))
            continue;
        std::vector<TabId> out;
        for (TabId m : w.members)
            if (m != tab)
                out.push_back(m);
        return out;
    }
    return {};
}

std::optional<TabId> close_target_in_workspace(const Workspaces& list, WorkspaceNumber workspace)
{
    const WorkspaceLive* w = by_number(list, workspace);
    if (w == nullptr || w->members.empty())
        return std::nullopt;
    return w->contains(w->focus) ? w->focus : w->members.front();
}

std::optional<CycleStop> stand_in(
    const std::vector<TabId>& tabs, const Workspaces& list, TabId closing)
{
    auto it = std::find(tabs.begin(), tabs.end(), closing);
    if (it == tabs.end() || tabs.size() == 1)
        return std::nullopt;
    const TabId neighbour = it == tabs.begin() ? *(it + 1) : *(it - 1);
    if (const WorkspaceLive* w = first_containing(list, neighbour))
        return CycleStop { CycleStop::Workspace { w->id } };
    return CycleStop { CycleStop::Tab { neighbour } };
}

std::vector<const tarvo_core::model::Workspace*> restorable(
    const std::vector<tarvo_core::model::Workspace>& saved)
{
    std::vector<const tarvo_core::model::Workspace*> out;
    for (const auto& w : saved)
        if (w.panes.size() >= 2)
            out.push_back(&w);
    return out;
}

WorkspaceLayout layout_of(const tarvo_core::model::Workspace& saved)
{
    switch (saved.layout) {
    case tarvo_core::model::WorkspaceLayout::cols:
        return WorkspaceLayout::columns;
    case tarvo_core::model::WorkspaceLayout::rows:
        return WorkspaceLayout::rows;
    case tarvo_core::model::WorkspaceLayout::grid:
        return WorkspaceLayout::grid;
    }
    return WorkspaceLayout::grid;
}

std::vector<WorkspaceNumber> prune(Workspaces& list, const std::vector<TabId>& open_tabs)
{
    std::set<TabId> closed;
    for (const auto& w : list)
        for (TabId m : w.members)
            if (std::find(open_tabs.begin(), open_tabs.end(), m) == open_tabs.end())
                closed.insert(m);
    std::vector<WorkspaceNumber> dissolved;
    for (TabId tab : closed) {
        auto removal = remove_tab(list, tab);
        if (removal)
            if (const auto* d = std::get_if<TabRemoval::Dissolved>(&removal->value))
                dissolved.push_back(d->workspace);
    }
    return dissolved;
}

namespace {

    struct PairedEntry {
        StripEntry entry;
        std::vector<TabId> tabs;
    };

    std::optional<std::size_t> position_of(
        const std::vector<PairedEntry>& strip, const StripItem& item)
    {
        for (std::size_t i = 0; i < strip.size(); ++i) {
            const auto& e = strip[i].entry.value;
            if (const auto* t = std::get_if<StripItem::Tab>(&item.value)) {
                if (!std::holds_alternative<StripEntry::Workspace>(e)
                    && std::find(strip[i].tabs.begin(), strip[i].tabs.end(), t->tab)
                        != strip[i].tabs.end())
                    return i;
            } else if (const auto* g = std::get_if<StripItem::Group>(&item.value)) {
                if (const auto* eg = std::get_if<StripEntry::Group>(&e);
                    eg != nullptr && eg->name == g->name)
                    return i;
            } else {
                const auto& w = std::get<StripItem::Workspace>(item.value);
                if (const auto* ew = std::get_if<StripEntry::Workspace>(&e);
                    ew != nullptr && ew->workspace == w.workspace)
                    return i;
            }
        }
        return std::nullopt;
    }

} // namespace

std::optional<std::vector<TabId>> reorder(const std::vector<StripTab>& items,
    const Workspaces& list, const StripItem& dragged, const StripItem& target, bool after)
{
    Workspaces copy = list;
    // A tab taken out of its workspace changes the strip even where it lands in place.
    bool left_workspace = false;
    if (const auto* t = std::get_if<StripItem::Tab>(&dragged.value))
        left_workspace = remove_tab(copy, t->tab).has_value();
    std::vector<TabId> current;
    for (const auto& item : items)
        current.push_back(item.tab);
    const auto unmoved = [&]() -> std::optional<std::vector<TabId>> {
        if (left_workspace)
            return current;
        return std::nullopt;
    };
    std::vector<PairedEntry> strip;
    for (auto& e : strip_entries(items, copy)) {
        std::vector<TabId> tabs;
        if (const auto* t = std::get_if<StripEntry::Tab>(&e.value))
            tabs = { t->tab };
        else if (const auto* g = std::get_if<StripEntry::Group>(&e.value))
            tabs = g->tabs;
        else if (const WorkspaceLive* w
            = by_number(copy, std::get<StripEntry::Workspace>(e.value).workspace))
            tabs = w->members;
        strip.push_back({ std::move(e), std::move(tabs) });
    }
    const auto concatenated = [&] {
        std::vector<TabId> order;
        for (const auto& e : strip)
            order.insert(order.end(), e.tabs.begin(), e.tabs.end());
        return order;
    };
    const std::vector<TabId> before = concatenated();
    auto from = position_of(strip, dragged);
    auto to = position_of(strip, target);
    if (!from || !to)
        return unmoved();
    if (*from != *to) {
        PairedEntry moving = std::move(strip[*from]);
        strip.erase(strip.begin() + static_cast<std::ptrdiff_t>(*from));
        std::size_t at = *to + (after ? 1 : 0) - (*from < *to ? 1 : 0);
        strip.insert(strip.begin() + static_cast<std::ptrdiff_t>(std::min(at, strip.size())),
            std::move(moving));
    } else {
        const auto* dt = std::get_if<StripItem::Tab>(&dragged.value);
        const auto* tt = std::get_if<StripItem::Tab>(&target.value);
        if (dt == nullptr || tt == nullptr)
            return unmoved();
        auto& tabs = strip[*from].tabs;
        std::erase(tabs, dt->tab);
        auto where = std::find(tabs.begin(), tabs.end(), tt->tab);
        if (where == tabs.end())
            return unmoved(); // dropped on itself
        tabs.insert(after ? where + 1 : where, dt->tab);
    }
    std::vector<TabId> order = concatenated();
    if (order == before)
        return unmoved();
    return order;
}

} // namespace tarvo_state::workspaces
