#pragma once

// The rows of the Shortcuts page as plain values: every row of the shortcut table with its
// chord, the other rows sharing the chord, the filter by text or keys, the count and reset
// texts, and the reading of a shortcuts file. Pure functions of the overrides, so that they can
// be checked without a window.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-base/result.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::settings {

/// One table row as the page shows it.
struct ShortcutRow {
    const shortcuts::ShortcutSpec* spec = nullptr;
    /// The effective chord text; none when unbound.
    std::optional<std::string> keystroke;
    /// Labels of the other rows with the same chord in an overlapping scope, in table order.
    std::vector<std::string_view> conflicts;
    /// The user's overrides hold the id (changed or removed).
    bool changed = false;
    bool recording = false;
    /// Why the row's system-wide chord is not active, for the desktop-wide rows.
    std::optional<std::string> system_problem;
};

/// "Global", "Window", "Terminal", "Database" or "SFTP".
std::string_view scope_name(shortcuts::ShortcutScope scope);
/// The rows of the table in order, with their conflicts.
std::vector<ShortcutRow> shortcut_rows(
    const shortcuts::Overrides& overrides, const std::optional<std::string>& recording);
/// The label of the row's chord, then of its alternates that parse.
std::vector<std::string> key_labels(const ShortcutRow& row);
/// The rows that pass the global-only rule and the search query (trimmed and lower-cased, by
/// the Unicode rules, by the caller), in order.
std::vector<const ShortcutRow*> visible_rows(
    const std::vector<ShortcutRow>& rows, std::string_view query, bool global_only);
/// "64 shortcuts · 3 changed · 5 shown".
std::string count_text(std::size_t rows, std::size_t changed, std::size_t shown, bool filtered);
/// "3 shortcuts go back to the defaults." ("1 shortcut goes").
std::string reset_all_text(std::size_t changed);
/// The text of a shortcuts file read with a size cap, or the reason it was refused.
tarvo_base::Result<shortcuts::Overrides, std::string> read_shortcuts_file(
    const std::filesystem::path& path);

} // namespace tarvo_ui::view::vault::settings
