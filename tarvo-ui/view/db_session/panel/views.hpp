#pragma once

// The drawing of the side panel's Structure, Queries, History and Look bodies, apart from any
// window: each builder takes the look, what the frame shows and what each control does. The
// controllers (panel.hpp) fill both from the tab and the window. Threading: UI thread only.

#include "tarvo-db/details/details.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::panel {

using PanelInput = ui::Entity<widget_kit::kit::text_input::TextInput>;
/// Opens a statement unrun in a new console.
using OpenStatement = std::function<void(ui::App&, const std::string& statement)>;

struct StructureData {
    std::int64_t tab = 0;
    /// The browsed table; none draws "No table selected".
    std::optional<tarvo_db::ObjectSummary> object;
    PanelInput filter;
    /// The filter trimmed and lower-cased, and the rows it keeps.
    std::string search;
    tarvo_state::db_panels::StructureRows rows;
    /// The table's structure once read; `loading` while it is on its way.
    std::shared_ptr<const tarvo_db::TableDetail> detail;
    bool loading = false;
    /// The grid's hidden columns.
    std::vector<std::string> hidden;
    /// Which of COLUMNS, KEYS and INDEXES are open.
    std::array<bool, 3> open { true, true, true };
    /// The column the keys have reached.
    std::optional<std::size_t> cursor;
};
struct StructureActions {
    std::function<void(ui::App&, std::size_t section)> fold;
    std::function<void(ui::App&)> show_all;
    std::function<void(ui::App&, const std::string& column, bool hide)> hide;
    std::function<void(ui::App&, const std::string& column)> sort;
    /// Opens the copy menu with these items at a window point.
    std::function<void(ui::App&, const std::string& title,
        const tarvo_state::db_panels::CopyItems& items, ui::Point at)>
        copy_menu;
};
ui::AnyElement structure_panel(
    const components::Look& look, const StructureData& data, const StructureActions& actions);

struct QueriesData {
    /// The tab's id, for the list's element id.
    std::int64_t tab = 0;
    PanelInput filter;
    std::vector<tarvo_state::databases::QueryGroup> groups;
    /// The label of the run chord, for the hint.
    std::string run_chord;
};
struct QueriesActions {
    OpenStatement open;
};
ui::AnyElement queries_panel(
    const components::Look& look, const QueriesData& data, const QueriesActions& actions);

/// One run as the History panel lists it.
struct HistoryLine {
    /// The statement's first characters on one line, and the whole of it for a click.
    std::string preview;
    StatementText statement;
    std::string at;
    std::uint64_t elapsed_ms = 0;
    bool ok = true;
    bool unanswered = false;
    /// The size of a statement too large to keep (0 when kept).
    std::size_t cut = 0;
};
struct HistoryData {
    std::int64_t tab = 0;
    PanelInput filter;
    /// The runs shown, newest first, and how many the tab holds.
    std::vector<HistoryLine> lines;
    std::size_t all = 0;
    /// The search (trimmed, lower case), the chip picked and each chip's count.
    std::string search;
    std::uint8_t mode = 0;
    std::array<std::size_t, 4> counts {};
    /// The line the keys have reached.
    std::optional<std::size_t> cursor;
    /// The saved connection's name and the empty list's message.
    std::string connection;
    std::string empty_text;
};
struct HistoryActions {
    std::function<void(ui::App&, std::uint8_t mode)> pick_mode;
    OpenStatement open;
    /// A click on an entry whose statement was not kept.
    std::function<void(ui::App&)> refuse_cut;
};
ui::AnyElement history_panel(
    const components::Look& look, const HistoryData& data, const HistoryActions& actions);

struct LookData {
    tarvo_state::databases::GridLook grid;
    /// The saved connection's name and colour: none hides the colour chips.
    std::optional<std::string> connection;
    tarvo_core::model::ConnColor colour {};
};
struct LookActions {
    std::function<void(ui::App&, const tarvo_state::db_panels::LookPick&)> pick;
    std::function<void(ui::App&, tarvo_core::model::ConnColor)> colour;
};
ui::AnyElement look_panel(
    const components::Look& look, const LookData& data, const LookActions& actions);

} // namespace tarvo_ui::view::db_session::panel
