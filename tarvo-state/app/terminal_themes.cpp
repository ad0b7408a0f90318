/*
 * Holds the built-in colour themes and system tiles as constant tables and looks entries up by
 * normalised text. Lookups do not fail: the first theme and the last tile stand in for anything
 * unmatched, so the position of those two rows matters. Results refer to the tables themselves,
 * which last as long as the program.
 */
#include "tarvo-state/app/terminal_themes.hpp"

#include "tarvo-base/text.hpp"

#include <array>
#include <string>

namespace tarvo_state::terminal_themes {

namespace {

    // "marro" must stay first, since theme_by_id falls back to index 0. Ids must be lower case,
    // because they are compared with lowered input as they stand; display names are lowered during
    // the search.
    constexpr std::array<TerminalTheme, 12> theme_table { {
        { "marro", "Marro", "Torvane default", "#080c11", "#c9d4de", "#6f7d8b", "#5fd0a0",
            "#6cb6e8", "#b48ef0", "#e0b552", "#e06c75", false },
        { "deep", "Deep", "Torvane", "#040608", "#d6dde4", "#5f6a77", "#5fd0a0", "#6cb6e8",
            "#b48ef0", "#e0b552", "#e06c75", false },
        { "harbor", "Harbor", "Torvane", "#0c1a2b", "#d4e4f2", "#7891a8", "#6fe0b4", "#8cc8f0",
            "#c3a3f5", "#f0c46a", "#f07a84", false },
        { "ember", "Ember", "Torvane \u00B7 for production", "#1a0d0e", "#f1dcdc", "#94696b",
            "#f2a65a", "#f5c07a", "#ff8f8f", "#ffd27a", "#ff6b6b", false },
        { "tide", "Tide", "Torvane \u00B7 light", "#f4f7fa", "#1d2731", "#6a7480", "#1f8a5c",
            "#1f6fae", "#7a4fc9", "#a87410", "#c23b47", true },
        { "phosphor", "Phosphor", "Torvane \u00B7 retro", "#050a06", "#58e27a", "#2f7a44",
            "#9cff9c", "#58e27a", "#b6ff6a", "#d8ff6a", "#ff7a6a", false },
        { "nightowl", "Night Owl", "Community", "#011627", "#d6deeb", "#637777", "#addb67",
            "#82aaff", "#c792ea", "#ecc48d", "#ef5350", false },
        { "kanagawa", "Kanagawa Wave", "Community", "#1f1f28", "#dcd7ba", "#727169", "#98bb6c",
            "#7e9cd8", "#957fb8", "#e6c384", "#e46876", false },
        { "rosepine", "Ros\u00E9 Pine", "Community", "#191724", "#e0def4", "#6e6a86", "#9ccfd8",
            "#c4a7e7", "#ebbcba", "#f6c177", "#eb6f92", false },
        { "everforest", "Everforest", "Community", "#2d353b", "#d3c6aa", "#859289", "#a7c080",
            "#7fbbb3", "#d699b6", "#dbbc7f", "#e67e80", false },
        { "flexoki", "Flexoki", "Community", "#100f0f", "#cecdc3", "#878580", "#879a39", "#4385be",
            "#8b7ec8", "#d0a215", "#d14d41", false },
        { "rosedawn", "Ros\u00E9 Pine Dawn", "Community \u00B7 light", "#faf4ed", "#575279",
            "#9893a5", "#56949f", "#907aa9", "#d7827e", "#ea9d34", "#b4637a", true },
    } };

    // "generic" must stay last, since os_tile falls back to back(). Keys must be lower case to be
    // found.
    constexpr std::array<OsTile, 7> tile_table { {
        { "ubuntu", "ub", "#f0915a", "#24170f", "#43291a" },
        { "debian", "db", "#e8799a", "#25121a", "#43202e" },
        { "centos", "ce", "#e0b552", "#231c0d", "#433418" },
        { "alpine", "al", "#6cb6e8", "#0f1d29", "#1f3a50" },
        { "pi", "pi", "#e06c75", "#261315", "#462227" },
        { "serial", "tty", "#5fd0a0", "#0f211a", "#1d3d30" },
        { "generic", "sh", "#9fb3c6", "#131b24", "#24303c" },
    } };

} // namespace

std::span<const TerminalTheme> themes()
{
    return theme_table;
}

const TerminalTheme& theme_by_id(std::string_view id)
{
    const std::string wanted = tarvo_base::text::ascii_lower(tarvo_base::text::trim(id));
    // The longest name, "Rosé Pine Dawn", takes 15 bytes in UTF-8, where é is two bytes, so longer
    // input cannot match. Raise the bound when adding a longer id or name.
    if (wanted.size() > 15)
        return theme_table[0];
    // The sizes are compared first so that a name is lowered just when it could match. " Night Owl
    // " becomes "night owl", which misses the id "nightowl" but matches the lowered name.
    for (const auto& theme : theme_table)
        if (theme.id == wanted
            || (theme.name.size() == wanted.size()
                && tarvo_base::text::ascii_lower(theme.name) == wanted))
            return theme;
    return theme_table[0];
}

const OsTile& os_tile(const std::optional<std::string_view>& hint)
{
    // No hint becomes "generic" and finds its row in the loop; an empty or unknown hint matches no
    // key and reaches the same row through the fallback.
    const std::string wanted
        = tarvo_base::text::ascii_lower(tarvo_base::text::trim(hint.value_or("generic")));
    for (const auto& tile : tile_table)
        if (tile.key == wanted)
            return tile;
    return tile_table.back();
}

} // namespace tarvo_state::terminal_themes
