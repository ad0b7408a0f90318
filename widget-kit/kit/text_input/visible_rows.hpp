#pragma once

// Which rows of a text input are shaped each frame: the visible window (narrowed by an
// enclosing scroll container), the highlight byte window around it, the plain line window, the
// soft-wrapped lines in view with their row tops, and the exact row counts found while shaping
// flowing back into the wrap state. Only these rows are shaped, whatever the size of the text.
// Threading: UI thread only.

#include "ui/geometry.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"
#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/kit/text_input/wrap.hpp"

#include <functional>
#include <optional>
#include <utility>

namespace ui {
class TextSystem;
}

namespace widget_kit::kit::text_input {

using LineWindow = std::pair<std::size_t, std::size_t>; // first, end (exclusive)

/// (top, bottom) relative to the element's top: the element, narrowed to a scroll container's
/// viewport when it has one that overlaps it.
std::pair<float, float> visible_window(ui::Bounds element, const ui::ScrollHandle* container);

/// Lines whose highlights are fetched: 24 above and 25 below the window, one row per line.
LineWindow highlight_line_window(
    float top, float bottom, float line_height, std::size_t line_count);
/// The byte window of those lines, clamped to the text.
ByteRange highlight_byte_window(
    std::span<const std::size_t> starts, LineWindow lines, std::size_t text_len);
/// Plain lines shaped: 2 above and 3 below a multi-line window; every line of a single line.
LineWindow plain_line_window(
    float top, float bottom, float line_height, std::size_t line_count, bool multiline);

LineWindow visible_wrapped_line_range(std::span<const float> row_tops, std::size_t line_count,
    std::size_t rows_len, float line_height, float top, float bottom);
/// y of each line's first row from the rows per line (the first `count` lines).
std::vector<float> compute_row_tops(
    std::span<const std::uint32_t> rows, std::size_t line_count, float line_height);

/// One soft-wrapped line (its text without terminator, and the offset of its start) shaped to
/// `wrap_width`, and its visual row count.
std::pair<ui::WrappedLine, std::uint32_t> shape_wrapped_line(std::size_t line_start,
    std::string_view line_text, float wrap_width, const std::vector<ui::TextRun>* runs,
    const ShapingStyle& style, ui::TextSystem& ts);
/// The same for line `line` of a whole text.
std::pair<ui::WrappedLine, std::uint32_t> shape_wrapped_row(std::size_t line, std::string_view text,
    std::span<const std::size_t> line_starts, float wrap_width,
    const std::vector<ui::TextRun>* runs, const ShapingStyle& style, ui::TextSystem& ts);

/// What is displayed: the placeholder, a mask, or the text itself.
struct DisplayText {
    SharedText text; // the whole displayed text; absent for the own text (read from the rope)
    SharedLineStarts starts; // its line starts
    bool own_text = false; // the input's own text (not a placeholder or mask)
    bool placeholder = false;
    std::size_t len = 0;
    std::size_t line_count() const { return std::max<std::size_t>(starts ? starts->size() : 1, 1); }
};
/// Every byte "*" except line feeds and carriage returns: offsets stay the same.
std::string mask_text(std::string_view text);

/// What the element's prepaint needs shaped.
struct RowShapingRequest {
    ui::TextSystem& ts;
    ShapingStyle style; // base font, text colour, highlight list, font size
    float line_height = 16;
    float width = 0; // element width
    float top = 0, bottom = 0;
    float rem_size = 16;
    std::size_t caret = 0;
    WrapJobStarter start_job;
};

struct ShapedRows {
    TextInputLayout layout;
    LineWindow visible { 0, 1 };
    std::optional<std::pair<std::size_t, float>> wrap_rows;
};

ShapedRows shape_plain_rows(
    TextInput& input, const DisplayText& display, const RowShapingRequest& req);
ShapedRows shape_wrapped_rows(
    TextInput& input, const DisplayText& display, const RowShapingRequest& req);
ShapedRows shape_truncated_row(TextInput& input, const DisplayText& display,
    const RowShapingRequest& req, const ui::TextStyle& text_style);

} // namespace widget_kit::kit::text_input
