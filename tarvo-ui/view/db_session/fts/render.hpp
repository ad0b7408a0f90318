#pragma once

// The drawing of the data search dialog, apart from any window: the tables column, the search
// row with the mode menu, the options, the status bar, the statement preview or the results,
// and the footer. It draws from `FtsData` (what this frame shows) and `FtsActions` (what each
// control does); the dialog's controller (dialog.cpp) fills both from the tab's dialog.
// Threading: UI thread only.

#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_fts.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::fts {

using FtsAction = std::function<void(ui::App&)>;

struct FtsData {
    /// The connection's name beside the title, and the dialog's shortcut.
    std::string connection;
    std::string chord;
    /// The "all tables" row's label, the tables with their column counts, and how many are
    /// ticked.
    std::string all_label;
    std::vector<tarvo_state::db_fts::FtsTableRow> tables;
    std::size_t ticked = 0;
    tarvo_state::db_fts::FtsMode mode = tarvo_state::db_fts::FtsMode::Contains;
    bool mode_menu_open = false;
    const Input* term = nullptr;
    const Input* limit = nullptr;
    bool match_case = false;
    bool all_columns = false;
    std::string status;
    /// The status is a run that found something.
    bool found = false;
    /// The results are shown instead of the preview; the Results switch's badge.
    bool show_results = false;
    std::optional<std::string> hits;
    /// The column load's progress while it goes on.
    std::optional<float> progress;
    /// The preview's statements, coloured as the engine's syntax on the console's palette.
    tarvo_core::model::DbEngine engine = tarvo_core::model::DbEngine::Postgres;
    tarvo_state::databases::GridTheme grid {};
    std::vector<std::string> preview;
    /// The last run, for the results; read while the frame is built.
    const tarvo_state::db_fts::FtsRun* run = nullptr;
    bool running = false;
};

struct FtsActions {
    FtsAction close, flip_all, flip_mode_menu, close_mode_menu, flip_case, console, search;
    std::function<void(ui::App&, const std::string& table)> flip_table;
    std::function<void(ui::App&, tarvo_state::db_fts::FtsMode mode)> set_mode;
    std::function<void(ui::App&, bool all_columns)> set_scope;
    std::function<void(ui::App&, bool results)> show_results;
    /// Opens the run's table at this position filtered by its predicate.
    std::function<void(ui::App&, std::size_t table)> open_filtered;
};

ui::AnyElement fts_dialog(
    const components::Look& look, const FtsData& data, const FtsActions& actions);
/// The body that lists a run's results; each hit and "Open filtered" opens its table.
ui::AnyElement fts_results(const components::Look& look, const tarvo_state::db_fts::FtsRun* run,
    const std::function<void(ui::App&, std::size_t table)>& open_filtered);

/// One segment of `segments`: its label, an optional badge, whether it is selected, its click.
struct FtsSegment {
    std::string label;
    std::optional<std::string> badge;
    bool selected = false;
    components::ClickHandler on_click;
};
/// A small segmented control of the given height (px at 100 %).
ui::Div segments(
    const components::Look& look, std::string id, std::vector<FtsSegment> items, float height);

} // namespace tarvo_ui::view::db_session::fts
