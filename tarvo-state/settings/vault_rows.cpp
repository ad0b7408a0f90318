/*
 * Turns vault records into display rows for the settings lists, copying names and colours into the
 * rows so that they don't refer back to the vault. Hosts and workspaces keep their vault order,
 * while snippets are counted per category.
 */
#include "tarvo-state/settings/vault_rows.hpp"

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/settings/settings_page.hpp"
#include "tarvo-state/snippets/snippets.hpp"

#include <fmt/format.h>

#include <map>

namespace tarvo_state::settings_page {

std::vector<ThemedHost> themed_hosts(const tarvo_core::model::VaultData& data)
{
    std::vector<ThemedHost> out;
    for (const auto& host : data.hosts) {
        if (!host.theme || host.theme->empty())
            continue;
        // Starting from the default covers a host without a group, one whose group id matches
        // nothing, and one whose group has no colour.
        std::string dot(DEFAULT_DOT);
        if (host.group)
            for (const auto& g : data.groups)
                if (g.id == *host.group && !g.color.empty())
                    dot = g.color;
        out.push_back({ host.id,
            fmt::format("{} \u00B7 {}", host.name, terminal_themes::theme_by_id(*host.theme).name),
            std::move(dot) });
    }
    return out;
}

std::vector<OpenWorkspace> open_workspaces(const tarvo_core::model::VaultData& data)
{
    std::vector<OpenWorkspace> out;
    for (const auto& ws : data.workspaces)
        out.push_back({ ws.name, ws.color.empty() ? std::string(DEFAULT_DOT) : ws.color,
            panes_text(ws.panes.size()) });
    return out;
}

// A snippet with an override counts twice over: once in the moves and once in its category. Three
// snippets in one category, one of them overridden, give one move and a chip ending in "3".
SnippetSorting snippet_sorting(
    const std::vector<tarvo_core::model::Snippet>& all, const tarvo_core::zemry::Learner& learner)
{
    SnippetSorting out;
    // The map's key order sets the order of the chips, and a category gets a key only when a
    // snippet falls in it, so no chip shows a zero.
    std::map<tarvo_core::zemry::CategoryId, std::size_t> buckets;
    for (const auto& snippet : all) {
        if (snippet.category_override)
            ++out.moves;
        ++buckets[snippets::category_of(snippet, learner)];
    }
    for (const auto& [category, count] : buckets)
        out.categories.push_back({ std::string(snippets::category_color(category)),
            fmt::format("{} \u00B7 {}", snippets::category_title(category), count) });
    return out;
}

} // namespace tarvo_state::settings_page
