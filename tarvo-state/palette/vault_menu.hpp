#pragma once

// What the vault menu lists: the open vault and its host count, and one row per profile of the
// data folder with what choosing it does, and what is asked before leaving the open vault.
// Threading: plain functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::vault_menu {

/// The number of tile colours, and the one a name gets: the sum of its bytes modulo 8.
inline constexpr std::size_t TILE_COLOURS = 8;
std::size_t tile_colour_index(std::string_view name);

/// The tile's letter: the first character of the vault's name in upper case, with the full
/// mappings ("ß" gives "SS"), after a byte order mark if there is one; "V" for an empty name.
std::string vault_initial(std::string_view name);

/// "1 host", "0 hosts", "12 hosts".
std::string host_count_text(std::size_t hosts);

/// One vault of the profile list.
struct VaultRow {
    std::string profile;
    bool open = false; // the window's open vault
    std::string detail; // "Open · 3 hosts" or "Locked · asks for its password"
    friend bool operator==(const VaultRow&, const VaultRow&) = default;
};
/// The profiles in the order listed, the one named `open` marked with the host count.
std::vector<VaultRow> vault_rows(
    const std::vector<std::string>& profiles, std::string_view open, std::size_t hosts);

/// The list of vaults is unfolded as the menu opens when there is more than one.
bool unfolded_at_opening(std::size_t profiles);

/// "closes 1 SSH session", "stops 2 port forwards", or both joined by "and".
std::string switch_effect_text(std::size_t sessions, std::size_t forwards);

/// The question asked before leaving the open vault `current` for `target` (none: a new vault)
/// while SSH sessions or port forwards of any window would end.
struct SwitchQuestion {
    std::string title;
    std::string message;
    std::string button;
    friend bool operator==(const SwitchQuestion&, const SwitchQuestion&) = default;
};
/// None when nothing would end: the switch goes ahead without asking.
std::optional<SwitchQuestion> switch_question(std::string_view current,
    const std::optional<std::string>& target, std::size_t sessions, std::size_t forwards);

} // namespace tarvo_state::vault_menu
