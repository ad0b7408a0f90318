#include "tarvo-state/palette/vault_menu.hpp"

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

} // namespace tarvo_state::vault_menu
