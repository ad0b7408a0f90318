/*
 * Builds the cards of the places picker from a vault snapshot and a search text, and moves the
 * highlight over them. The cards come out in a fixed order, this computer, hosts, then S3
 * connections, and each kind is matched in its own way. Names, ids and badges are copied into the
 * cards, so they hold no pointers into the snapshot. Stepping works from a card count alone, which
 * has to be that of the list on screen.
 */
#include "tarvo-state/sftp/sftp_places.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/sftp/s3_pane.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::sftp {

namespace {

    std::optional<PickerCard::Badge> badge_of(
        const app_state::VaultData& data, const tarvo_core::model::Host& h)
    {
        if (!h.group)
            return std::nullopt;
        // A group id that the snapshot does not hold gives no badge, the same as a host without a
        // group.
        auto g = std::find_if(data.groups.begin(), data.groups.end(),
            [&](const tarvo_core::model::Group& x) { return x.id == *h.group; });
        if (g == data.groups.end())
            return std::nullopt;
        return PickerCard::Badge { g->color, g->name };
    }

} // namespace

std::vector<PickerCard> picker_cards(
    const app_state::VaultData* data, std::string_view query, Side side)
{
    std::vector<PickerCard> out;
    const auto needle = tarvo_base::text::needle(query);
    // Only the card's own name is searched, so "computer" keeps it and a host's name does not.
    if (std::string_view(THIS_COMPUTER_SEARCH).find(needle) != std::string_view::npos)
        out.push_back(PickerCard { PickerCard::Kind::ThisComputer, std::string(THIS_COMPUTER),
            "Files on this computer", {}, {}, {}, {} });
    if (!data)
        return out;
    // Hosts go through the shared host filter with the query as typed; the needle serves only the
    // other two kinds of card.
    for (const auto* h : hosts::filter_hosts(data->hosts, query, {})) {
        if (h->serial)
            continue;
        // An empty user shows as "?", so a host at "web" reads "?@web".
        out.push_back(PickerCard { PickerCard::Kind::Host, h->name,
            fmt::format("{}@{}", h->user.empty() ? "?" : h->user, h->addr), h->os_hint,
            badge_of(*data, *h), h->id, {} });
    }
    if (side != Side::Right)
        return out;
    for (const auto& d : data->databases)
        if (d.engine == tarvo_core::model::DbEngine::S3
            && (needle.empty() || tarvo_base::text::contains_lower(d.name, needle)))
            out.push_back(PickerCard { PickerCard::Kind::S3, d.name,
                fmt::format("{}  \u00b7  {}", s3::location(d, ""), s3::provider_line(&d)),
                std::nullopt, std::nullopt, {}, d.id });
    return out;
}

std::string picker_title(Side side)
{
    return side == Side::Right ? "Choose this computer, a host or a bucket"
                               : "Choose this computer or a host";
}

std::string picker_caption(bool has_hosts)
{
    return has_hosts ? "Its files appear here, beside the other pane's. An open session is reused."
                     : "No hosts in this vault yet. Add one under Hosts to see its files here.";
}

std::size_t step_card(std::size_t current, int step, std::size_t cards)
{
    // Without cards the answer is still 0, so it is no proof that a card exists at that index.
    if (cards == 0)
        return 0;
    return hosts::step_selection(current, step, cards).value_or(0);
}

} // namespace tarvo_state::sftp
