#pragma once

// The laid-out text of one input as the text element's paint records it, read by hit testing,
// line and page moves, Home/End on wrapped rows and the platform text-input handler until the
// next frame. The element fills it; the input only holds and reads it.
// Threading: UI thread only.

#include "ui/shaped_line.hpp"
#include "widget-kit/kit/text_truncation/text_truncation.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace widget_kit::kit::text_input {

/// One shaped line per line of a window of lines.
struct PlainLineLayouts {
    std::vector<ui::ShapedLine> lines; // the window, in line order
    std::size_t line_count = 1; // lines of the displayed text, at least 1
    std::size_t first_line = 0; // line index of lines[0]
    /// The caret's line, shaped separately when it lies outside the window.
    std::optional<std::size_t> caret_line_index;
    std::optional<ui::ShapedLine> caret_line;
};

/// One wrapped line per logical line (an empty one when not shaped this frame).
struct WrappedLineLayouts {
    std::vector<ui::WrappedLine> lines;
    std::vector<float> row_tops; // y of each line's first row, relative to the text origin
    std::vector<std::uint32_t>
        rows; // rows per line when painted; its length bounds the usable tops
};

using TruncatedLineLayoutRef = std::shared_ptr<const text_truncation::TruncatedLineLayout>;

struct TextInputLayout {
    std::variant<PlainLineLayouts, TruncatedLineLayoutRef, WrappedLineLayouts> value;

    const PlainLineLayouts* plain() const { return std::get_if<PlainLineLayouts>(&value); }
    const TruncatedLineLayoutRef* truncated() const
    {
        return std::get_if<TruncatedLineLayoutRef>(&value);
    }
    const WrappedLineLayouts* wrapped() const { return std::get_if<WrappedLineLayouts>(&value); }
};

} // namespace widget_kit::kit::text_input
