#include "tarvo-state/snippets/snippets.hpp"

#include "tarvo-base/text.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace tarvo_state::snippets {

namespace model = tarvo_core::model;
namespace zemry = tarvo_core::zemry;

namespace {

    constexpr const char* NO_GROUP_COLOR = "#8c98a6";
    /// The most hosts offered as targets at once.
    constexpr std::size_t OFFERED_HOSTS = 7;

    struct SectionLook {
        std::string_view title;
        std::string_view color;
    };
    constexpr std::array<SectionLook, 10> looks { { { "Access & keys", "#e0b552" },
        { "Containers", "#4b9fd5" }, { "Git", "#f0915a" }, { "Databases", "#b48ef0" },
        { "Media", "#e8799a" }, { "Services & logs", "#e06c75" }, { "Apps", "#22c7e8" },
        { "Downloads", "#5fd0a0" }, { "Files & disk", "#9fb3c6" }, { "Other", "#8c98a6" } } };

    std::vector<std::string_view> lines(std::string_view script)
    {
        std::vector<std::string_view> out;
        std::size_t start = 0;
        while (true) {
            auto end = script.find('\n', start);
            auto line = script.substr(
                start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (end != std::string_view::npos && line.ends_with('\r'))
                line.remove_suffix(1);
            out.push_back(line);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        return out;
    }

    bool has_command(const std::vector<std::string>& list, const std::string& command)
    {
        return std::find(list.begin(), list.end(), command) != list.end();
    }

} // namespace

bool snippet_matches(const Snippet& snippet, std::string_view search)
{
    auto needle = tarvo_base::text::needle(search);
    return needle.empty() || tarvo_base::text::lower(snippet.name).find(needle) != std::string::npos
        || tarvo_base::text::lower(snippet.script).find(needle) != std::string::npos;
}

std::string paste_text(std::string_view script)
{
    std::string out;
    for (auto line : lines(script)) {
        auto kept = tarvo_base::text::trim_end(line);
        if (kept.empty())
            continue;
        if (!out.empty())
            out += " && ";
        out += kept;
    }
    return out;
}

CategoryId category_of(const Snippet& snippet, const Learner& learner)
{
    if (snippet.category_override)
        if (auto c = zemry::parse(*snippet.category_override))
            return *c;
    if (auto it = learner.moves.find(snippet.id); it != learner.moves.end())
        return it->second;
    std::array<std::uint64_t, zemry::CATEGORY_COUNT> votes {};
    bool voted = false;
    for (const auto& token : zemry::leading_tokens(snippet.name, snippet.script)) {
        auto it = learner.weights.find(token);
        if (it == learner.weights.end())
            continue;
        for (const auto& [category, count] : it->second) {
            votes[static_cast<std::size_t>(category)] += count;
            voted = true;
        }
    }
    if (voted) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < votes.size(); ++i)
            if (votes[i] > votes[best])
                best = i;
        return static_cast<CategoryId>(best);
    }
    return zemry::classify(snippet.name, snippet.script);
}

std::string_view category_title(CategoryId category)
{
    return looks[static_cast<std::size_t>(category)].title;
}

std::string_view category_color(CategoryId category)
{
    return looks[static_cast<std::size_t>(category)].color;
}

std::vector<CategorySection> category_sections(
    const std::vector<const Snippet*>& snippets, const Learner& learner, bool keep_empty)
{
    std::vector<CategorySection> out;
    for (std::size_t i = 0; i < looks.size(); ++i)
        out.push_back({ {}, looks[i].title, looks[i].color, static_cast<CategoryId>(i) });
    for (const Snippet* s : snippets)
        out[static_cast<std::size_t>(category_of(*s, learner))].snippets.push_back(s);
    if (!keep_empty)
        std::erase_if(out, [](const CategorySection& s) { return s.snippets.empty(); });
    return out;
}

std::vector<hosts::Section<Snippet>> group_sections(
    const std::vector<model::Group>& groups, const std::vector<const Snippet*>& snippets)
{
    return hosts::sections<Snippet>(groups, snippets, [](const Snippet& s) { return s.group; });
}

HistoryRows history_rows(const std::vector<std::string>& typed,
    const std::vector<model::CommandHistory>& saved, const std::optional<model::HostId>& host,
    std::string_view search)
{
    const auto needle = tarvo_base::text::needle(search);
    auto wanted = [&](const std::string& command) {
        return needle.empty() || tarvo_base::text::lower(command).find(needle) != std::string::npos;
    };
    HistoryRows out;
    for (auto it = typed.rbegin(); it != typed.rend(); ++it)
        if (wanted(*it) && !has_command(out.terminal, *it))
            out.terminal.push_back(*it);
    for (const auto& row : saved) {
        if (row.host_id != host)
            continue;
        if (wanted(row.command) && !has_command(out.terminal, row.command)
            && !has_command(out.saved, row.command))
            out.saved.push_back(row.command);
    }
    return out;
}

std::string default_name(std::string_view script)
{
    if (script.empty())
        return "Snippet";
    return std::string(tarvo_base::text::first_chars(lines(script).front(), 40));
}

std::vector<const model::Host*> untargeted_hosts(const std::vector<model::Host>& all,
    const std::vector<model::HostId>& targets, std::string_view search)
{
    std::vector<const model::Host*> out;
    for (const auto& h : all)
        if (std::find(targets.begin(), targets.end(), h.id) == targets.end()
            && hosts::host_matches(h, search))
            out.push_back(&h);
    return out;
}

std::vector<TargetChip> target_chips(const std::vector<model::HostId>& targets,
    const std::vector<model::Host>& hosts, const std::vector<model::Group>& groups)
{
    std::vector<TargetChip> out;
    for (const auto& id : targets) {
        const auto host = std::find_if(
            hosts.begin(), hosts.end(), [&](const model::Host& h) { return h.id == id; });
        if (host == hosts.end())
            continue;
        std::string color = NO_GROUP_COLOR;
        if (host->group)
            for (const auto& g : groups)
                if (g.id == *host->group)
                    color = g.color;
        out.push_back({ id, host->name, std::move(color) });
    }
    return out;
}

TargetOffer target_offer(const std::vector<model::Host>& hosts,
    const std::vector<model::HostId>& targets, std::string_view search)
{
    TargetOffer offer;
    offer.search = untargeted_hosts(hosts, targets, "").size() > OFFERED_HOSTS;
    offer.hosts = untargeted_hosts(hosts, targets, search);
    if (offer.hosts.size() > OFFERED_HOSTS)
        offer.hosts.resize(OFFERED_HOSTS);
    return offer;
}

} // namespace tarvo_state::snippets
