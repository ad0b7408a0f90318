#pragma once

// The drawing of the admin dialogs, apart from any window: the Drop dialog, the CSV import and
// the dump, restore and DDL dialog. Each draws from a data struct (what this frame shows) and an
// actions struct (what each control does); the dialogs' controllers (drop.cpp, import.cpp,
// tool.cpp) fill both from the tab's open dialog.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_admin.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "ui/element.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::admin {

using AdminAction = std::function<void(ui::App&)>;

struct DropData {
    /// What is dropped, beside the title ("2 tables and 1 view").
    std::string summary;
    std::vector<std::string> statements;
    /// The last run's refusals, one "{name}: {error}" line each.
    std::vector<std::string> refused;
    bool if_exists = false;
    bool busy = false;
    /// Drop is shown dimmed (a read-only connection or a run under way).
    bool dimmed = false;
    tarvo_state::db_admin::DialogNote note;
};

struct DropActions {
    AdminAction close, flip_if_exists, drop;
};

ui::AnyElement drop_dialog(
    const components::Look& look, const DropData& data, const DropActions& actions);

struct ImportData {
    const Input* table = nullptr;
    const Input* file = nullptr;
    bool header = true;
    bool busy = false;
    /// What the file holds, under the fields.
    std::string summary;
    tarvo_state::db_admin::DialogNote note;
    /// Import is pressable.
    bool ready = false;
};

struct ImportActions {
    AdminAction close, flip_header, import;
};

ui::AnyElement import_dialog(
    const components::Look& look, const ImportData& data, const ImportActions& actions);

struct ToolData {
    std::string title;
    const Input* path = nullptr;
    /// The command line (or what the DDL file gets) and the line under it.
    std::string preview;
    std::string hint;
    tarvo_state::db_admin::DialogNote note;
    /// The DDL mode: its button saves instead of running.
    bool ddl = false;
    bool running = false;
    /// The button replaces the existing file the note names.
    bool replace = false;
};

struct ToolActions {
    AdminAction close, run;
};

ui::AnyElement tool_dialog(
    const components::Look& look, const ToolData& data, const ToolActions& actions);

} // namespace tarvo_ui::view::db_session::admin
