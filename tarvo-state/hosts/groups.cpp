/*
 * Builds the rows of a group picker from the groups, the hosts and a typed filter, and turns a row
 * back into the choice it stands for. picker_rows makes the list, highlighted_row finds the
 * default row in that same list, and PickerRow::pick gives a GroupPick: an existing group, no
 * group, or a name for a group yet to be made. Group rows point into the caller's groups, so that
 * vector must stay unchanged while the rows are in use.
 */
#include "tarvo-state/hosts/groups.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/app_state.hpp"

namespace tarvo_state::groups {

GroupPick PickerRow::pick() const
{
    if (std::holds_alternative<NoGroup>(value))
        return { GroupPick::Existing { std::nullopt } };
    if (const auto* g = std::get_if<GroupRow>(&value))
        return { GroupPick::Existing { g->group->id } };
    return { GroupPick::New { std::get<Create>(value).name } };
}

std::vector<PickerRow> picker_rows(const std::vector<Group>& groups,
    const std::vector<tarvo_core::model::Host>& hosts, std::string_view filter)
{
    const auto trimmed = tarvo_base::text::trim(filter);
    const auto q = tarvo_base::text::lower(trimmed);
    std::vector<PickerRow> rows;
    if (q.empty() || std::string_view("no group").find(q) != std::string_view::npos) {
        std::size_t loose = 0;
        for (const auto& h : hosts) {
            bool known = h.group && std::any_of(groups.begin(), groups.end(), [&](const Group& g) {
                return g.id == *h.group;
            });
            // A host whose group id matches none of the groups counts here too, not just a host
            // without a group.
            if (!known)
                ++loose;
        }
        rows.push_back({ PickerRow::NoGroup { loose } });
    }
    bool exact = false;
    for (const auto& g : groups) {
        auto name = tarvo_base::text::lower(g.name);
        // Tested before the name filter, on whole names without case: typing "prod" beside a group
        // "Prod" offers no Create row, while "pro" does.
        exact = exact || name == q;
        if (name.find(q) == std::string::npos)
            continue;
        std::size_t n = 0;
        for (const auto& h : hosts)
            if (h.group == g.id)
                ++n;
        rows.push_back({ PickerRow::GroupRow { &g, n } });
    }
    if (!trimmed.empty() && !exact)
        rows.push_back({ PickerRow::Create { std::string(trimmed) } });
    return rows;
}

std::optional<std::size_t> highlighted_row(const std::vector<PickerRow>& rows,
    std::optional<std::size_t> explicit_row, std::string_view filter)
{
    // A row number left from a longer list falls through to the default.
    if (explicit_row && *explicit_row < rows.size())
        return explicit_row;
    if (tarvo_base::text::trim(filter).empty() || rows.empty())
        return std::nullopt;
    // Typing "no" also brings up the "no group" row; it is passed over, so that a group or the
    // Create row is highlighted instead.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!std::holds_alternative<PickerRow::NoGroup>(rows[i].value))
            return i;
    return 0;
}

Group new_group(const std::vector<Group>& existing, std::string_view name)
{
    return { GroupId::new_v4(), std::string(tarvo_base::text::trim(name)),
        app_state::next_group_color(existing), static_cast<std::int64_t>(existing.size()) };
}

} // namespace tarvo_state::groups
