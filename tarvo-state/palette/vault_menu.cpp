#include "tarvo-state/palette/vault_menu.hpp"

#include <fmt/format.h>

namespace tarvo_state::vault_menu {

std::size_t tile_colour_index(std::string_view name)
{
    std::size_t sum = 0;
    for (unsigned char c : name)
        sum += c;
    return sum % TILE_COLOURS;
}

std::string host_count_text(std::size_t hosts)
{
    return std::to_string(hosts) + (hosts == 1 ? " host" : " hosts");
}

std::vector<VaultRow> vault_rows(
    const std::vector<std::string>& profiles, std::string_view open, std::size_t hosts)
{
    std::vector<VaultRow> out;
    for (const auto& p : profiles) {
        const bool is_open = p == open;
        out.push_back({ p, is_open,
            is_open ? "Open \u00B7 " + host_count_text(hosts)
                    : std::string("Locked \u00B7 asks for its password") });
    }
    return out;
}

bool unfolded_at_opening(std::size_t profiles)
{
    return profiles >= 2;
}

namespace {

    std::string phrase(std::size_t n, std::string_view one, std::string_view many)
    {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    }

} // namespace

std::string switch_effect_text(std::size_t sessions, std::size_t forwards)
{
    std::string s = phrase(sessions, "SSH session", "SSH sessions");
    std::string f = phrase(forwards, "port forward", "port forwards");
    if (sessions > 0 && forwards > 0)
        return fmt::format("closes {} and stops {}", s, f);
    return sessions > 0 ? "closes " + s : "stops " + f;
}

std::optional<SwitchQuestion> switch_question(std::string_view current,
    const std::optional<std::string>& target, std::size_t sessions, std::size_t forwards)
{
    if (sessions == 0 && forwards == 0)
        return std::nullopt;
    std::string title = target ? fmt::format("Switch to {}?", *target)
                               : fmt::format("Leave {} for a new vault?", current);
    std::string message = fmt::format("This locks {} and {}. Local terminals stay open.", current,
        switch_effect_text(sessions, forwards));
    return SwitchQuestion { std::move(title), std::move(message), "Lock and continue" };
}

} // namespace tarvo_state::vault_menu
