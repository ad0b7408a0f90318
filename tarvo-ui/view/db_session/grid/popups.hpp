#pragma once

// The drawing of the results grid's popups, apart from any window: the column menu, a cell's
// menu, the page-size menu and the value-filter popup. Each draws from a data struct (what it
// shows) and an actions struct (what each row does); the grid's controller (grid/menus.cpp) fills
// both from the active inner tab. A row's action closes its menu itself. Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::grid {

using PopupAction = std::function<void(ui::App&)>;

struct ColumnMenuData {
    /// The column's position, for the element ids.
    std::size_t column = 0;
    std::string name;
    std::string type_text;
    /// How many columns are hidden ("Show all columns" while some are).
    std::size_t hidden = 0;
    /// The column has a value filter ("Clear filter").
    bool filtered = false;
    /// The rows can be ordered (a table browse): the sort rows, or why they cannot be ordered
    /// by this column where the browse orders by some others only.
    bool sortable = false;
    std::optional<std::string> sort_refusal;
    /// Window point, px at 100 %.
    ui::Point at;
};

struct ColumnMenuActions {
    /// A press outside the menu.
    PopupAction close;
    PopupAction copy, hide, hide_others, show_all, filter, clear_filter, sort_asc, sort_desc,
        clear_sort;
};

ui::AnyElement column_menu(
    const components::Look& look, const ColumnMenuData& data, const ColumnMenuActions& actions);

struct PageMenuData {
    /// The inner tab's id, for the element ids.
    std::int64_t inner = 0;
    /// The sizes offered, the page's size and the default size.
    std::vector<std::uint32_t> sizes;
    std::uint32_t current = 0;
    std::uint32_t fallback = 0;
    /// "All" is the default.
    bool all_default = false;
    /// Window point, px at 100 %; the menu opens upward from it.
    ui::Point at;
};

struct PageMenuActions {
    PopupAction close;
    std::function<void(ui::App&, std::uint32_t size)> set_size;
    PopupAction custom;
    PopupAction set_default;
};

ui::AnyElement page_menu(
    const components::Look& look, const PageMenuData& data, const PageMenuActions& actions);

struct FilterMenuData {
    /// The inner tab's id, for the element ids.
    std::int64_t inner = 0;
    std::string column_name;
    const Input* search = nullptr;
    /// The values listed with their counts, and those ticked.
    std::shared_ptr<const FilterMenu::Listed> listed;
    std::shared_ptr<const std::set<std::optional<std::string>>> ticked;
    /// The value the keyboard highlights.
    std::optional<std::size_t> cursor;
    /// Window point, px at 100 %.
    ui::Point at;
};

struct FilterMenuActions {
    PopupAction close;
    std::function<void(ui::App&, const std::optional<std::string>& value)> toggle;
    PopupAction clear;
};

ui::AnyElement filter_menu(
    const components::Look& look, const FilterMenuData& data, const FilterMenuActions& actions);

} // namespace tarvo_ui::view::db_session::grid
