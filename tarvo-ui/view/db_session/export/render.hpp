#pragma once

// The drawing of the export dialog and the extractor menu, apart from any window. Each draws
// from a data struct (what this frame shows) and an actions struct (what each control does);
// the export's controller (export.cpp) fills both from the tab, its dialog and the page.
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::export_ {

using ExportAction = std::function<void(ui::App&)>;

struct ExtractorMenuData {
    /// The tab's id, for the menu's element id.
    std::int64_t tab = 0;
    std::uint8_t chosen = 0;
    /// "Add column header" applies to the chosen extractor, and is ticked.
    bool header_applies = false;
    bool header = false;
    /// The window's height: the menu is never taller than the window leaves it (it scrolls).
    float window_height = 0;
};

struct ExtractorMenuActions {
    std::function<void(ui::App&, std::uint8_t extractor)> choose;
    ExportAction flip_header;
    /// A press outside the menu.
    ExportAction close;
};

ui::AnyElement extractor_menu(const components::Look& look, const ExtractorMenuData& data,
    const ExtractorMenuActions& actions);

enum class ExportOption : std::uint8_t { Transpose, ColumnHeader, RowHeader };

struct ExportData {
    /// "{database}.{page}" and the line under it.
    std::string source;
    std::string summary;
    std::string extractor;
    /// The extractor menu, open at `menu_at` (window point, px at 100 %).
    bool menu_open = false;
    ui::Point menu_at;
    ExtractorMenuData menu;
    /// Each option's tick and whether it applies to the extractor.
    bool transpose = false, transpose_applies = false;
    bool column_header = false, header_applies = false;
    bool row_header = false, row_header_applies = false;
    const Input* path = nullptr;
    /// The first rows as the extractor writes them, each already cut to a drawable length.
    std::vector<std::string> preview;
    std::string lines_caption;
    std::string rows_caption;
    /// Why the last export to a file failed; shown in the footer in place of the caption.
    std::optional<std::string> error;
};

struct ExportActions {
    ExportAction close;
    /// A click on the extractor field, with the point the menu opens at.
    std::function<void(ui::App&, ui::Point at)> toggle_menu;
    ExtractorMenuActions menu;
    std::function<void(ui::App&, ExportOption option)> flip;
    ExportAction focus_path, copy, save;
};

ui::AnyElement export_dialog(
    const components::Look& look, const ExportData& data, const ExportActions& actions);

} // namespace tarvo_ui::view::db_session::export_
