#include "tarvo-state/db_tab/db_source.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::db_source {

std::vector<std::string> matching(const std::vector<std::string>& listed, std::string_view search)
{
    const std::string wanted = tarvo_base::text::lower(tarvo_base::text::trim(search));
    std::vector<std::string> out;
    for (const auto& name : listed)
        if (wanted.empty() || tarvo_base::text::lower(name).find(wanted) != std::string::npos)
            out.push_back(name);
    return out;
}

std::vector<std::string> toggled(const std::vector<std::string>& chosen, const std::string& group,
    const std::vector<std::string>& listed)
{
    const bool was = std::ranges::find(chosen, group) != chosen.end();
    auto keep = [&](const std::string& name) {
        return name == group ? !was : std::ranges::find(chosen, name) != chosen.end();
    };
    std::vector<std::string> out;
    for (const auto& name : listed)
        if (keep(name) && std::ranges::find(out, name) == out.end())
            out.push_back(name);
    for (const auto& name : chosen)
        if (keep(name) && std::ranges::find(out, name) == out.end())
            out.push_back(name);
    if (!was && std::ranges::find(out, group) == out.end())
        out.push_back(group);
    return out;
}

GroupsLine groups_line(
    const std::vector<std::string>& chosen, std::string_view mode, std::size_t most)
{
    if (mode == "sql")
        return { "named by the statement", false };
    if (chosen.empty())
        return { "none chosen", false };
    if (chosen.size() == 1)
        return { chosen.front(), false };
    std::string names;
    for (const auto& name : chosen) {
        if (names.size() > 160) {
            names += ", \u2026";
            break;
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    GroupsLine line { fmt::format("{} \u00b7 {}", chosen.size(), names), chosen.size() > most };
    if (line.too_many)
        line.text = fmt::format(
            "{} chosen, a query reads at most {} \u00b7 {}", chosen.size(), most, names);
    return line;
}

} // namespace tarvo_state::db_source
