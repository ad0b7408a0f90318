/*
 * Turns the window's tabs and live workspaces into the switcher's sections, then narrows and
 * flattens them for selection. sections builds the full list and filter_sections cuts it by the
 * typed words. flatten, row_counts and opening_selection all walk the sections in the same order,
 * so they must be given the same list for a row number from one to fit the others. No state is
 * kept between calls.
 */
#include "tarvo-state/palette/session_switcher.hpp"

#include "tarvo-base/text.hpp"

#include <sstream>

namespace tarvo_state::session_switcher {

namespace ws = workspaces;

namespace {

    const SwitcherTab* tab_of(const std::vector<SwitcherTab>& tabs, TabId id)
    {
        for (const auto& t : tabs)
            if (t.tab == id)
                return &t;
        return nullptr;
    }

    // Gives nullopt when the tab is not in the list, and the callers then leave the row out, so a
    // workspace or group may name a tab that has no SwitcherTab.
    std::optional<Row> row_of(
        const std::vector<SwitcherTab>& tabs, TabId id, SwitchTarget target, bool current)
    {
        const SwitcherTab* tab = tab_of(tabs, id);
        if (!tab)
            return std::nullopt;
        return Row { std::move(target), tab->title, tab->detail, current };
    }

} // namespace

std::vector<Section> sections(
    const std::vector<SwitcherTab>& tabs, const ws::Workspaces& live, Shown shown)
{
    std::vector<ws::StripTab> items;
    for (const auto& t : tabs)
        items.push_back({ t.tab, t.group });
    // The strip may mix workspaces, groups and loose tabs, so each kind is gathered separately and
    // joined at the end; within a kind, strip order is kept.
    std::vector<Section> workspaces, groups;
    Section loose { "Tabs", {}, std::nullopt };
    // Shown::id holds a tab or a workspace number depending on kind, so the kind must be checked
    // before the id is compared.
    auto shown_tab = [&](TabId id) { return shown.kind == Shown::Kind::Session && shown.id == id; };
    for (const auto& entry : ws::strip_entries(items, live)) {
        if (const auto* w = std::get_if<ws::StripEntry::Workspace>(&entry.value)) {
            const ws::WorkspaceLive* found = nullptr;
            for (const auto& l : live)
                if (l.id == w->workspace)
                    found = &l;
            if (!found)
                continue;
            const bool current = shown.kind == Shown::Kind::Workspace && shown.id == found->id;
            Section s { found->name, {}, found->color };
            // Only the focused pane of the shown workspace is marked, so a workspace with three
            // panes has at most one current row.
            for (auto member : found->members)
                if (auto r
                    = row_of(tabs, member, { SwitchTarget::WorkspacePane { found->id, member } },
                        current && found->focus == member))
                    s.rows.push_back(std::move(*r));
            workspaces.push_back(std::move(s));
        } else if (const auto* g = std::get_if<ws::StripEntry::Group>(&entry.value)) {
            Section s { g->name, {}, g->color };
            for (auto member : g->tabs)
                if (auto r
                    = row_of(tabs, member, { SwitchTarget::Tab { member } }, shown_tab(member)))
                    s.rows.push_back(std::move(*r));
            groups.push_back(std::move(s));
        } else {
            const auto id = std::get<ws::StripEntry::Tab>(entry.value).tab;
            if (auto r = row_of(tabs, id, { SwitchTarget::Tab { id } }, shown_tab(id)))
                loose.rows.push_back(std::move(*r));
        }
    }
    std::vector<Section> out = std::move(workspaces);
    for (auto& g : groups)
        out.push_back(std::move(g));
    // Added even without rows; filter_sections removes it then, also for an empty query. The
    // "Files" section after it has one fixed row, so the unfiltered list is never without a row to
    // select.
    out.push_back(std::move(loose));
    out.push_back({ "Files",
        { { { SwitchTarget::Files {} }, "SFTP", "This computer and your hosts, side by side",
            shown.kind == Shown::Kind::Files } },
        std::nullopt });
    return out;
}

// A blank query gives no words and so keeps every row. Words match anywhere in the text and in any
// order: "prod web" keeps the row "web-1" in a section titled "Prod".
std::vector<Section> filter_sections(std::vector<Section> sections, std::string_view query)
{
    std::vector<std::string> words;
    std::istringstream split { tarvo_base::text::lower(query) };
    for (std::string w; split >> w;)
        words.push_back(std::move(w));
    for (auto& s : sections) {
        const std::string title = tarvo_base::text::lower(s.title);
        std::erase_if(s.rows, [&](const Row& r) {
            const std::string joined
                = tarvo_base::text::lower(r.title + " " + r.detail) + " " + title;
            for (const auto& w : words)
                if (joined.find(w) == std::string::npos)
                    return true;
            return false;
        });
    }
    std::erase_if(sections, [](const Section& s) { return s.rows.empty(); });
    return sections;
}

// "root@box:22" becomes "root@box", while "root@box:2222" stays whole because the colon is part of
// the suffix tested.
std::string ssh_detail(std::string_view label)
{
    if (label.size() >= 3 && label.ends_with(":22"))
        label.remove_suffix(3);
    return std::string(label);
}

// The targets are copies, so they stay usable after the sections are gone.
std::vector<SwitchTarget> flatten(const std::vector<Section>& sections)
{
    std::vector<SwitchTarget> out;
    for (const auto& s : sections)
        for (const auto& r : s.rows)
            out.push_back(r.target);
    return out;
}

// A section without rows still counts, as 0, so that entry i belongs to section i.
std::vector<std::size_t> row_counts(const std::vector<Section>& sections)
{
    std::vector<std::size_t> out;
    for (const auto& s : sections)
        out.push_back(s.rows.size());
    return out;
}

// Counts rows across sections: with two rows in the first section and the current row second in
// the next, the result is 3. It is also 0 when there are no rows, so the caller must check for an
// empty list before using it as an index.
std::size_t opening_selection(const std::vector<Section>& sections)
{
    std::size_t at = 0;
    for (const auto& s : sections)
        for (const auto& r : s.rows) {
            if (r.current)
                return at;
            ++at;
        }
    return 0;
}

} // namespace tarvo_state::session_switcher
