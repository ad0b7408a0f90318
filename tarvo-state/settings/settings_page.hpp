#pragma once

// The model of the Settings page that needs no window: its navigation table, the choice tables
// of its segmented controls, the lookup of a stored colour among the presets, and the texts it
// builds from files and times (the activity log summary, the last update check).
// Bad input: every function takes any text and never fails; what it cannot read gives the
// documented fallback ("Custom", "Nothing logged yet.").
// Threading: pure functions and read-only tables; any thread. `log_summary` reads one file.

#include "tarvo-state/app/session.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_state::settings_page {

/// The pages of the Settings page, in navigation order.
enum class SettingsPage : std::uint8_t {
    Appearance = 0,
    Terminal = 1,
    Workspaces = 2,
    SnippetSorting = 3,
    Mirelock = 4,
    Shortcuts = 5,
    Security = 6,
    Devices = 7,
    Updates = 8,
    About = 9,
};
inline constexpr std::size_t SETTINGS_PAGE_COUNT = 10;

/// The navigation label of each page, which is also its element id.
std::string_view page_label(SettingsPage page);
std::array<SettingsPage, SETTINGS_PAGE_COUNT> all_pages();

/// The place word of the page's texts.
inline constexpr std::string_view THIS_COMPUTER = "this computer";

/// One choice of a segmented control: its label and the value it stores.
template <class T> struct Choice {
    std::string_view label;
    T value;
};

/// The idle lock interval, in minutes (0: never).
std::span<const Choice<std::uint32_t>> lock_intervals();
std::span<const Choice<session::WorkspaceLayout>> workspace_layouts();
std::span<const Choice<session::CursorShape>> cursor_shapes();
/// The appearance modes: "dark", "light", "automatic".
std::span<const Choice<std::string_view>> window_themes();

/// The position of a colour among the presets: the current appearance's accent list, then the
/// other accent list, then the current and the other background list; the first exact match
/// of the already lower-cased text.
struct PresetLists {
    std::span<const std::string_view> accent_current, accent_other, background_current,
        background_other;
};
std::optional<std::size_t> swatch_index(std::string_view lowered, const PresetLists& lists);
/// ASCII lower case.
std::string lowered(std::string_view text);

/// "999 B", "1.0 KB", "1.5 MB", up to TB.
std::string size_text(std::uint64_t bytes);
/// The time of the last entry of a log tail ("2026-03-05 14:22:01 UTC"), decided by its last
/// non-empty line alone; none when that line does not start with an RFC 3339 UTC time.
std::optional<std::string> last_entry_time(std::string_view tail);
/// "{size}, last entry {time}." or "{size}."; from the file's size and the text of its tail.
std::string summary_text(std::uint64_t size, std::string_view tail);
/// The summary of the log file: its size and last entry, reading at most its last 4096 bytes;
/// "Nothing logged yet." when there is no path or the file cannot be read.
std::string log_summary(const std::optional<std::filesystem::path>& path);

/// "Not yet", "just now", "{} min ago" or "{} h ago" for the time since the last check.
std::string last_check_text(std::optional<std::chrono::steady_clock::duration> elapsed);

/// The preferences a reset returns to: the defaults, keeping the last profile and the window size.
session::UiSession reset_preferences(const session::UiSession& current);

/// "{n} snippet(s) moved by hand." and "{n} snippet(s) back where Zemry puts them."
std::string manual_moves_text(std::size_t n);
std::string undo_moves_notice(std::size_t n);
/// "1 pane", "3 panes", "0 panes".
std::string panes_text(std::size_t n);

/// "Linked 5 Mar 2026 · Home vault" in the local time zone; "{} vault" alone for a time
/// outside the supported years.
std::string linked_line(std::int64_t linked_at_ms, std::string_view vault);

/// Whether the sibling app Mirelock is installed here: the first folder of `PATH` (split at
/// ":", searched in order) that holds a regular file named "mirelock" that may be run (a file
/// without an execute bit is not a program the shell would find). This desktop has no app
/// bundle that would carry a version, so a found app has none.
struct MirelockProbe {
    bool found = false;
    std::optional<std::string> version;
    std::string folder; // where it was found
};
/// The probe over a `PATH` value (none: not set, so not found). Reads the file system.
MirelockProbe probe_mirelock(std::optional<std::string_view> path);
/// The probe over this process's `PATH`.
MirelockProbe probe_mirelock();
/// The Mirelock page's connection line: "Mirelock {version}", "Mirelock" or "Mirelock not
/// found", with its caption.
std::pair<std::string, std::string> mirelock_texts(const MirelockProbe& probe);
/// The Mirelock page's pill: "Connected" while a Mirelock app is linked, else "Installed" when
/// the probe found it, else "Not installed".
enum class MirelockPill : std::uint8_t { Connected, Installed, NotInstalled };
MirelockPill mirelock_pill(const MirelockProbe& probe, bool linked);
std::string_view mirelock_pill_text(MirelockPill pill);
/// Whether a linked client is a Mirelock app: every client but the other sibling app.
bool is_mirelock_client(std::string_view client);

/// The font size after a click on "−" or "+": one step, kept within 10 to 24.
float font_size_step(float size, bool up);
/// "13 px": the size rounded to the nearest whole number.
std::string font_size_text(float size);

} // namespace tarvo_state::settings_page
