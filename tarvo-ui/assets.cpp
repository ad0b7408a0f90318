/*
 * Serves the compiled-in assets from a constant table: bytes finds an entry by its exact path, and
 * load copies what it finds into a string. Listing does not read that table but builds the paths
 * from ICON_NAMES, so a new interface icon needs an entry in both.
 */
#include "tarvo-ui/assets.hpp"

namespace tarvo_ui {

// The array has a fixed size: an extra name does not compile, while a missing one leaves an empty
// view at the end, which list would turn into "icons/.svg". Change the count together with the
// names.
const std::array<std::string_view, 68> ICON_NAMES
    = { "home", "chevron_down", "chevron_up", "users", "cloud", "chevron_right", "plus", "minus",
          "close", "search", "settings", "server", "key", "forward", "braces", "shield_check",
          "clock", "filter", "grid", "list", "panel_right", "columns", "trash", "chevrons_right",
          "check", "history", "palette", "maximize", "window-maximize", "window-restore",
          "external", "laptop", "folder", "file", "bookmark", "sparkles", "user", "lock", "eye",
          "warning", "branch", "database", "globe", "zoom", "arrow_left", "refresh", "activity",
          "keyboard", "undo", "db_table", "db_prompt", "db_play", "db_minus", "db_download",
          "db_reload", "db_fts", "copy", "db_first", "db_prev", "db_next", "db_last", "db_sort",
          "db_column", "db_structure", "panel_left", "pin", "db_sort_up", "db_sort_down" };

std::optional<std::string_view> TarvoAssets::bytes(std::string_view path)
{
    // The shortest asset path is "icons/key.svg"; anything shorter than ten is no asset.
    if (path.size() < 10)
        return std::nullopt;
    for (std::size_t i = 0; i < embedded::ASSET_COUNT; ++i) {
        const auto& asset = embedded::ASSETS[i];
        if (asset.path.size() == path.size() && asset.path == path)
            return asset.bytes;
    }
    return std::nullopt;
}

std::optional<std::string> TarvoAssets::load(std::string_view path) const
{
    auto data = bytes(path);
    if (!data)
        return std::nullopt;
    // The copy belongs to the caller, unlike the view from bytes.
    return std::string(*data);
}

std::vector<std::string> TarvoAssets::list(std::string_view path) const
{
    std::vector<std::string> out;
    if (path != "icons" && path != "icons/")
        return out;
    out.reserve(ICON_NAMES.size());
    for (auto name : ICON_NAMES)
        out.push_back("icons/" + std::string(name) + ".svg");
    return out;
}

} // namespace tarvo_ui
