#pragma once

// The UI session: every preference and remembered geometry, kept in "session.json" in the
// data directory.
// Threading: plain value; load reads the disk briefly on any thread, save blocks on it (off the
// UI thread), save_behind returns at once on any thread.

#include "tarvo-base/io_error.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvo_state::session {

enum class CursorShape { block, bar, underline };
enum class WorkspaceLayout { columns, rows, grid };

struct UiSession {
    float window_width = 1440.0F;
    float window_height = 900.0F;
    std::string window_theme = "dark";
    std::string dark_scheme = "marro";
    std::string light_scheme = "daylight";
    std::string accent = "#4b9fd5";
    std::string window_background = "#0e1319";
    std::optional<std::string> terminal_font_family;
    float terminal_font_size = 13.0F;
    CursorShape cursor = CursorShape::block;
    std::string terminal_theme = "marro";
    bool terminal_native_rendering = true;
    bool workspaces_by_drag = true;
    WorkspaceLayout workspace_layout = WorkspaceLayout::columns;
    bool workspace_tint = true;
    bool restore_workspaces = true;
    bool zemry_enabled = true;
    bool zemry_learns = true;
    bool mirelock_handoff = true;
    bool mirelock_groups = true;
    std::uint32_t lock_after_minutes = 15;
    bool keep_unlocked = true;
    bool touch_id_to_reveal = true;
    bool snippet_panel_open = true;
    bool terminal_autocomplete = true;
    bool activity_open = false;
    std::uint32_t ui_scale_percent = 100;
    bool launch_at_login = false;
    std::optional<std::string> last_profile;
    databases::GridLook grid_look;
    float db_sidebar_width = 272.0F;
    float db_panel_width = 300.0F;
    float db_editor_height = 220.0F;
    bool db_sidebar_open = true;
    std::map<std::string, std::vector<std::string>> db_pins;
    std::uint32_t db_page_size = 50;

    friend bool operator==(const UiSession&, const UiSession&) = default;
};

/// The file's text: indented JSON, fields in their fixed order, no final line break.
std::string to_text(const UiSession& session);
/// Reads the file's text (object or array form); the error is the parser's text.
tarvo_base::Result<UiSession, std::string> from_text(std::string_view text);

/// The session from data_dir/session.json; defaults when there is no data directory, no
/// readable file, or (after setting the file aside as session.json.broken) a bad one.
UiSession load();
/// Writes data_dir/session.json through session.json.tmp and a rename (made in its folder,
/// made private), after the saves behind already asked for; blocks until it is written.
tarvo_base::Result<void, tarvo_base::IoError> save(const UiSession& session);
/// What a save behind the caller reports: run on the file writer's thread.
using Saved = std::function<void(const tarvo_base::Result<void, tarvo_base::IoError>&)>;
/// As `save`, on the file writer's thread (`tarvo_base::file_io::FileWriter::shared`): returns
/// at once, and `load` reads what it is about to write. `saved` learns the outcome there (at
/// once, from the calling thread, when there is no data directory).
void save_behind(const UiSession& session, Saved saved = {});

} // namespace tarvo_state::session
