/*
 * Builds the picker's cards in one pass over a vault snapshot: this computer, hosts, then S3
 * connections. One matcher serves all three kinds, and both panes get the same cards, since the
 * side is not looked at.
 */
#include "tarvo-state/sftp_places.hpp"

#include "tarvo-state/s3_pane.hpp"
#include "tarvo-state/text.hpp"

#include <fmt/format.h>

namespace tarvo_state::sftp {

std::vector<PickerCard> picker_cards(const app_state::VaultData* data, std::string_view query, Side)
{
    std::vector<PickerCard> out;
    const auto needle = text::needle(query);
    // Either text may contain the needle, and an empty needle matches everything. The second text
    // can be a fixed keyword: searching "s3" keeps every S3 connection whatever its name.
    auto matches = [&](std::string_view a, std::string_view b) {
        return needle.empty() || text::lower(a).find(needle) != std::string::npos
            || text::lower(b).find(needle) != std::string::npos;
    };
    if (matches("This Mac", "this computer"))
        out.push_back(PickerCard {
            PickerCard::Kind::ThisComputer, "This Mac", "Files on this computer", {}, {}, {} });
    if (!data)
        return out;
    for (const auto& h : data->hosts) {
        if (h.serial)
            continue;
        auto address = h.user.empty() ? h.addr : fmt::format("{}@{}", h.user, h.addr);
        // The address is matched first and moved into the card only afterwards.
        if (matches(h.name, address))
            out.push_back(PickerCard {
                PickerCard::Kind::Host, h.name, std::move(address), h.os_hint, h.id, {} });
    }
    for (const auto& d : data->databases)
        if (d.engine == tarvo_core::model::DbEngine::S3 && matches(d.name, "s3"))
            out.push_back(PickerCard {
                PickerCard::Kind::S3, d.name, s3::location(d, ""), std::nullopt, {}, d.id });
    return out;
}

} // namespace tarvo_state::sftp
