#pragma once

// The drawing of the results grid, apart from any window: the sticky header, the rows on screen
// (only those, and only the columns near the viewport), the markings of pending changes and the
// selection, the inline editor, the floating pager and the empty-state message. It draws from a
// data struct (what this frame shows) and an actions struct (what each press, drag and click
// does); the grid's controller (grid.cpp) fills both from the inner tab.
// Threading: UI thread only.

#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/grid/look.hpp"
#include "tarvo-ui/view/db_session/grid/model.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarvo_ui::view::db_session::grid {

/// The grid's row height at a density, px at 100 %: the one table of it, so a new density
/// fails to build until it has a height.
constexpr float row_height_of(tarvo_state::databases::Density density)
{
    switch (density) {
    case tarvo_state::databases::Density::Compact:
        return 26;
    case tarvo_state::databases::Density::Regular:
        return 30;
    case tarvo_state::databases::Density::Roomy:
        return 36;
    }
    return 30; // not reached: the switch names every density
}

/// The height at the foot of the rows that the floating pager covers, with a margin, px at 100 %:
/// the rows end with this much blank so that the last one scrolls clear of the pager, and the
/// keys that move the selection keep the selected row above it.
constexpr float PAGER_CLEARANCE = 64;

struct GridData {
    /// The inner tab's id, for the element ids.
    std::int64_t inner = 0;
    /// A page is on its way: "Loading…" in place of the grid while there is none yet; a page
    /// on screen stays until the next one replaces it.
    bool loading = false;
    std::shared_ptr<const tarvo_db::Grid> grid;
    std::shared_ptr<const Shown> view;
    Edits edits;
    std::set<std::size_t> deleted;
    NewRows new_rows;
    /// The selection's fixed end and the end Shift and drags move.
    std::optional<GridPos> anchor;
    std::optional<GridPos> head;
    /// The cell with the inline editor open, and that editor.
    std::optional<std::pair<std::size_t, std::size_t>> editing;
    std::optional<ui::AnyView> editor;
    std::shared_ptr<ui::ScrollHandle> scroll_x;
    std::shared_ptr<ui::ScrollHandle> scroll_y;
    ui::FocusHandle focus;
    GridPalette palette;
    tarvo_state::databases::NullDisplay null_as = tarvo_state::databases::NullDisplay::Null;
    bool zebra = false;
    float row_height = row_height_of(tarvo_state::databases::Density::Regular);
    /// The header shows each column's type.
    bool types = true;
    /// A header click orders the rows (a table browse).
    bool sortable = false;
    std::optional<Sorted> sorted;
    std::set<std::size_t> filtered;
    /// The pager: the rows of the whole result (0 hides the pager), the page shown, its size and
    /// whether the page-size menu is open.
    std::uint64_t total = 0;
    std::uint32_t page = 0;
    std::uint32_t page_size = 50;
    bool page_menu_open = false;
    /// The line shown over an empty grid, or in place of a grid that is not there (a page that
    /// was cancelled); none shows nothing.
    std::optional<std::string> empty_text;
};

/// Window points reach the actions in px at 100 %.
struct GridActions {
    /// A press on a cell or, without a column, on a row number.
    std::function<void(ui::App&, std::size_t data, std::optional<std::size_t> column, bool shift)>
        press;
    /// The held pointer moved onto a cell or a row number.
    std::function<void(ui::App&, std::size_t data, std::optional<std::size_t> column)> drag_over;
    std::function<void(ui::App&)> end_drag;
    std::function<void(ui::App&, std::size_t data, std::size_t column)> edit;
    std::function<void(ui::App&, std::size_t column, ui::Point at)> filter_menu;
    std::function<void(ui::App&, std::size_t column, ui::Point at)> column_menu;
    std::function<void(ui::App&, std::size_t column)> sort;
    std::function<void(ui::App&, std::uint32_t page)> go_page;
    std::function<void(ui::App&, ui::Point at)> page_menu;
};

ui::AnyElement render_grid(
    const components::Look& look, const GridData& data, const GridActions& actions);

} // namespace tarvo_ui::view::db_session::grid
