/*
 * Works out a console's source row from plain lists and typed texts, with no state of its own. The
 * log group functions take the listing and the choice as separate vectors and return new ones, so
 * a picker can narrow its view without losing chosen groups that are hidden or no longer listed.
 * The time window goes through one parser for both ends, and a failure comes back as a message for
 * the user.
 */
#include "tarvo-state/db_tab/db_source.hpp"

#include "db/core/core/value.hpp"
#include "db/core/data/document_json.hpp"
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
    // Read once up front, since it sets the direction for the whole call: the group is flipped
    // while other names keep their state.
    const bool was = std::ranges::find(chosen, group) != chosen.end();
    auto keep = [&](const std::string& name) {
        return name == group ? !was : std::ranges::find(chosen, name) != chosen.end();
    };
    std::vector<std::string> out;
    // With chosen {c, x}, group a and listing {a, b, c}, this pass gives {a, c} and the next adds
    // x. The search in `out` keeps a name from appearing twice.
    for (const auto& name : listed)
        if (keep(name) && std::ranges::find(out, name) == out.end())
            out.push_back(name);
    for (const auto& name : chosen)
        if (keep(name) && std::ranges::find(out, name) == out.end())
            out.push_back(name);
    // Covers a group that is neither listed nor chosen yet, which both passes miss.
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
        // Tested before a name is added, so names stay whole and the text may run past 160 bytes.
        // The count in front still covers all chosen groups.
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

namespace {

    tarvo_base::Result<std::optional<std::int64_t>, std::string> end_of(
        std::string_view text, std::string_view label)
    {
        const auto trimmed = tarvo_base::text::trim(text);
        // Blank text is a success without a value, which lets `window_of` tell an end left out
        // from a bad one.
        if (trimmed.empty())
            return std::optional<std::int64_t>();
        const auto dt = tarvo_db_core::data::parse_date_time(trimmed);
        if (!dt)
            return tarvo_base::fail(fmt::format(
                "{} is not a date and time: \"{}\"", label, tarvo_base::text::printable(trimmed)));
        const auto days
            = tarvo_db_core::core::days_from_civil(dt->date.year, dt->date.month, dt->date.day);
        // Days, seconds and nanoseconds are summed as milliseconds: one day, 1 s and 500,000,000
        // ns give 86,401,500. Anything finer than a millisecond is cut off.
        return std::optional<std::int64_t>(days * 86'400'000
            + static_cast<std::int64_t>(dt->time.seconds) * 1000 + dt->time.nanos / 1'000'000);
    }

} // namespace

tarvo_base::Result<Window, std::string> window_of(std::string_view start, std::string_view end,
    std::string_view start_label, std::string_view end_label)
{
    Window w;
    w.start_ms = TRY(end_of(start, start_label));
    w.end_ms = TRY(end_of(end, end_label));
    // Both ends have parsed by now, so a mismatch means exactly one was left blank.
    if (w.start_ms.has_value() != w.end_ms.has_value())
        return tarvo_base::fail(fmt::format(
            "A time window needs both ends: give {} and {}, or neither", start_label, end_label));
    return w;
}

} // namespace tarvo_state::db_source
