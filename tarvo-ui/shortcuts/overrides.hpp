#pragma once

// The user's shortcut changes: id to chord, or to unbound, kept apart from the table in
// shortcuts.json in the per-user data directory, and the shortcut export file.
// Threading: `Overrides` is a plain value; the application-wide one lives on the UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-ui/shortcuts/table.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {
class App;
}

namespace tarvo_ui::shortcuts {

/// Shortcut id to a chord, or to nothing (unbound); ordered by id in byte order.
using Bindings = std::map<std::string, std::optional<std::string>, std::less<>>;

class Overrides {
public:
    /// The chord in effect for a row; nothing when unbound. Fixed rows always give the default.
    std::optional<std::string> effective(const ShortcutSpec& spec) const;
    /// Changes one shortcut; unknown ids, fixed rows and a chord that is not `bindable` (it
    /// would swallow typing) change nothing. A chord equal to the default removes the
    /// override; unbinding a row without a default removes it too.
    void set(std::string_view id, std::optional<std::string> chord);
    /// Builds overrides from a file's map: unknown ids, fixed rows and chords that are not
    /// `bindable` (a plain letter saved by an older build) are skipped, so those rows keep
    /// their defaults; a chord that is not a keystroke is an error ("“chord” is not a
    /// keystroke").
    static tarvo_base::Result<Overrides, std::string> from_bindings(const Bindings& bindings);

    const Bindings& bindings() const { return map_; }
    bool operator==(const Overrides&) const = default;

private:
    Bindings map_;
};

/// The text of shortcuts.json: schema 1 and the bindings, indented by two spaces.
std::string shortcuts_file_text(const Overrides& overrides);
/// Overrides from shortcuts.json's text; empty for anything that is not a valid schema-1 file
/// or that names a chord that is not a keystroke.
Overrides overrides_from_file_text(std::string_view text);
/// Reads data_dir/shortcuts.json (what a save on its way is about to write there, when one
/// is); empty overrides when it is missing or damaged.
Overrides load_overrides(const std::optional<std::filesystem::path>& data_dir);
/// Queues data_dir/shortcuts.json, written whole on the file writer's thread (a failed write
/// leaves the file as it was), creating the directory; `saved` learns there why it was not
/// written (none when it was), or at once when there is no data folder.
void save_overrides_behind(const std::optional<std::filesystem::path>& data_dir,
    const Overrides& overrides, std::function<void(std::optional<std::string>)> saved);

/// The export file offered as "torvane-shortcuts.json": every non-fixed row with its
/// effective chord.
inline constexpr std::string_view EXPORT_FILE_NAME = "torvane-shortcuts.json";
std::string export_file_text(const Overrides& overrides);
/// The overrides an export file stands for, or "not a shortcuts file: …" / "a shortcuts file
/// for …" / the chord error of from_bindings.
tarvo_base::Result<Overrides, std::string> import_file_text(std::string_view text);

/// The parsed chords of the non-fixed, non-system rows under some overrides (effective chord
/// and alternates), so that a pressed key is matched without parsing the table's texts again.
class PressedTable {
public:
    explicit PressedTable(const Overrides& overrides);
    /// Ids, in table order, of the rows one of whose chords is `key`; with none, those of the
    /// digit at the key's Shift level (`Keystroke::reaches_digit_of`).
    std::vector<std::string_view> pressed(const ui::Keystroke& key) const;
    /// pressed() of a key as the keyboard delivers it (its storage_of_pressed chord), kept for
    /// the keys pressed again: typing repeats a few keys, each of which would be written out
    /// and parsed anew.
    const std::vector<std::string_view>& pressed_key(const ui::Keystroke& key) const;

private:
    std::vector<std::pair<std::string_view, ui::Keystroke>> chords_; // a row's chords in a run
    mutable std::unordered_map<std::string, std::vector<std::string_view>> by_key_;
};

/// Ids, in table order, of the non-fixed, non-system rows whose effective chord or one of
/// whose alternates is the pressed chord.
std::vector<std::string_view> pressed_in(const Overrides& overrides, std::string_view pressed);

// ----- the application-wide overrides -----

/// Where shortcuts.json lives; by default the per-user data directory. Tests point it elsewhere.
struct ShortcutsHome {
    std::optional<std::filesystem::path> data_dir;
};

/// The application-wide overrides, loaded from shortcuts.json on first use.
const Overrides& overrides(ui::App& app);
/// The chords of the application-wide overrides, for matching pressed keys.
const PressedTable& pressed_table(ui::App& app);
/// What `apply` tells once shortcuts.json is written: why it was not (none when it was). It
/// runs on the UI thread.
using Saved = std::function<void(ui::App&, const std::optional<std::string>&)>;
/// Makes `next` current: replaces the value, rebinds every key, re-registers the desktop-wide
/// hotkeys and has shortcuts.json written behind the window. A failed write still leaves `next`
/// current, until the program quits: `saved` gets its text, and `unsaved_shortcuts` holds it
/// until a later write gets through.
void apply(ui::App& app, Overrides next, Saved saved = {});
/// Why the shortcuts in use are not in shortcuts.json; none once they are.
std::optional<std::string> unsaved_shortcuts(ui::App& app);
/// label() of the row's effective chord; empty for an unknown id, unbound or unparsable chord.
std::string chord_label(ui::App& app, std::string_view id);
/// The last key cap of the row's effective chord ("1" for secondary-1); empty as chord_label.
std::string chord_badge(ui::App& app, std::string_view id);

/// Registers the effective chords of show-app and quick-connect as desktop-wide hotkeys.
/// Until the desktop integration provides it, this is a hook that does nothing by default.
struct GlobalHotkeySync {
    void (*sync)(ui::App& app) = nullptr;
};
void sync_global_hotkeys(ui::App& app);

} // namespace tarvo_ui::shortcuts
