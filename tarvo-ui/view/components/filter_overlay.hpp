#pragma once

// The overlay with a filter input: a floating panel whose top row holds a text input that narrows
// the list under it, one row of the list selected, and a backdrop that closes the overlay on a
// press outside the panel. The quick-connect palette and the session switcher are drawn with it.
// The builder keeps nothing: the caller hands in the input, the list's scroll handle and rows, the
// sizes of its variant and what each press does.
// Threading: UI thread only.

#include "tarvo-state/pickers/filter_list.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/div.hpp"
#include "ui/scroll_handle.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::components {

/// The "esc" chip at the end of the filter row.
struct KeyChip {
    float height = 20;
    float padding = 6;
    float radius = 5;
    float text_size = 11;
    ui::Hsla colour;
};

/// The top row of the panel: the input after an optional icon, the key chip at its end.
struct FilterRow {
    ui::Entity<TextInput> input;
    float height = 50;
    float padding_left = 18;
    float padding_right = 14;
    float text_size = 15;
    std::optional<std::string> icon; // drawn at 14 px in the secondary text colour
    KeyChip chip;
};

/// Where the panel floats: the backdrop covers the window from `area_top` down (design px), in
/// the scrim's fill when there is one; the panel sits at `anchor` (left, top) in it, else centred
/// across it `panel_top` below its top edge.
struct OverlayPlace {
    float area_top = 0;
    std::optional<ui::Hsla> scrim;
    std::optional<std::pair<float, float>> anchor;
    float panel_top = 0;
};

/// The line the list shows when it has no rows.
struct EmptyLine {
    std::string text;
    float padding_x = 0;
    float padding_y = 0;
    ui::Hsla colour;
};

/// One overlay with a filter input: its element ids, placement, panel, filter row and the list
/// under it (its paddings and highest height in design px, its scroll position kept in `scroll`).
struct FilterOverlay {
    std::string backdrop_id;
    std::string panel_id;
    std::string list_id;
    OverlayPlace place;
    float width = 0;
    ui::Hsla fill;
    FilterRow filter;
    float list_top = 0;
    float list_bottom = 0;
    float list_max_height = 0;
    std::shared_ptr<ui::ScrollHandle> scroll;
    EmptyLine empty; // shown when `rows` is empty
};

/// The backdrop with the panel: the filter row, the list of `rows` (headings, dividers and rows
/// in order) and the footer under it, if any. A left press outside the panel runs `dismiss`; a
/// press inside it stays there.
ui::AnyElement filter_overlay(const Look& look, const FilterOverlay& overlay,
    std::vector<ui::AnyElement> rows, std::optional<ui::Div> footer,
    std::function<void(ui::Window&, ui::App&)> dismiss);

/// What the pointer does on a row of the list.
struct RowActions {
    /// The pointer moved over the row: it becomes the selected one.
    std::function<void(std::size_t position, ui::App&)> hover;
    /// The row was clicked.
    std::function<void(std::size_t position, ui::Window&, ui::App&)> choose;
};
/// Makes `row` the list's row at `position` (its element id pairs `id` with the position), with
/// the pointer cursor, the selection fill while selected, and the pointer's actions.
ui::Div list_row(ui::Div row, std::string_view id, std::size_t position, bool selected,
    ui::Hsla selected_fill, const RowActions& actions);

/// Scrolls the list so that row `selected` shows (see filter_list::revealed_offset), the
/// heights given in design px.
void reveal_row(ui::ScrollHandle& scroll, std::span<const std::size_t> rows, std::size_t selected,
    const tarvo_state::filter_list::Heights& heights, Zoom sz);
/// The row a drawing of the list shows selected (filter_list::drawn_selection over `rows`); when
/// `reveal` asks for it, clears it and scrolls that row into view.
std::size_t drawn_row(ui::ScrollHandle& scroll, std::span<const std::size_t> rows,
    std::size_t selected, bool query_changed, bool& reveal,
    const tarvo_state::filter_list::Heights& heights, Zoom sz);

/// What the keys of the filter input ask of the overlay, after one notification.
struct FilterStep {
    bool close = false; // Escape
    bool choose = false; // Enter on a row in range
    bool moved = false; // Up or Down moved the selection (reveal it)
    std::size_t selected = 0;
};
/// What the input's one-shot keys ask for, over `rows` rows.
FilterStep filter_step(const InputSignals& keys, std::size_t selected, std::size_t rows);
/// Takes the input's one-shot keys and tells what they ask for, over `rows` rows.
FilterStep take_filter_step(
    ui::App& app, const ui::Entity<TextInput>& input, std::size_t selected, std::size_t rows);

} // namespace tarvo_ui::view::components
