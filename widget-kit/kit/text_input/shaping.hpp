#pragma once

// Turning the logical lines of a text input into shaped lines: line starts, the text of one
// line without its terminator, the shaping text (long lines cut to 4096 bytes with "…"), the
// per-input cache of shaped lines keyed by line and font size, and the conversions between
// source offsets and x on a truncated single line.
// Threading: UI thread only (the pure helpers may run anywhere).

#include "ui/font.hpp"
#include "ui/shaped_line.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/kit/text_runs.hpp"
#include "widget-kit/kit/text_truncation/text_truncation.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {
class TextSystem;
}

namespace widget_kit::kit::text_input {

inline constexpr std::size_t max_shaping_bytes = 4096;
inline constexpr std::size_t shaped_line_cache_limit = 8192;

/// 0, then the offset after every "\n" (a lone "\r" starts no line); never empty.
std::vector<std::size_t> compute_line_starts(std::string_view text);

/// The text of one logical line without its "\n" (and a "\r" before it). Out-of-range lines and
/// slices off character boundaries give the empty text.
std::string_view line_slice(
    std::string_view text, std::span<const std::size_t> line_starts, std::size_t line);

/// A logical line's text, either from the whole text or from a window of copied lines.
class LineTextSource {
public:
    /// The whole text with its line starts.
    static LineTextSource whole(std::shared_ptr<const std::string> text,
        std::shared_ptr<const std::vector<std::size_t>> starts);
    /// A window: `text` holds lines first..last joined, `starts` their starts within `text`;
    /// an optional extra line (index, text) outside the window.
    static LineTextSource window(std::shared_ptr<const std::string> text,
        std::vector<std::size_t> starts, std::size_t first, std::size_t last,
        std::optional<std::pair<std::size_t, std::string>> extra);

    std::string_view line_text(std::size_t line) const;

private:
    std::shared_ptr<const std::string> text_;
    std::shared_ptr<const std::vector<std::size_t>> whole_starts_;
    std::vector<std::size_t> window_starts_;
    std::size_t first_ = 0, last_ = 0;
    bool is_window_ = false;
    std::optional<std::pair<std::size_t, std::string>> extra_;
};

/// What of a line is shaped: the kept bytes, and "…" after them when the line was cut.
struct ShapingSliceInfo {
    std::string_view source;
    std::size_t kept = 0;
    std::size_t total_len = 0;
    bool cut = false;
    std::string to_owned_string() const;
};
ShapingSliceInfo shaping_slice_info(std::string_view line);
/// The line itself up to 4096 bytes; longer lines keep 4093 bytes (back to a character
/// boundary) followed by "…".
std::shared_ptr<const std::string> build_shaping_text(std::string_view line);

/// NaN becomes 0; values past the 32-bit range saturate.
std::int32_t rounded_font_px(float px);

using ShapedLineCache = decltype(LayoutState::shaped_rows);

/// The base of every run: font, text colour, the highlight list and the font size.
struct ShapingStyle {
    ui::Font font;
    ui::Hsla color;
    SharedHighlights highlights;
    float font_px = 13;
};

/// One line to shape: its display text, line number and the offset of its start.
struct ShapingLine {
    std::string_view text;
    std::size_t line = 0;
    std::size_t start = 0;
};

/// Shapes a line through the cache (emptied whole past 8192 entries).
ui::ShapedLine shape_plain_line_cached(ShapedLineCache& cache, ui::TextSystem& ts,
    const ShapingLine& line, std::span<const ui::TextRun> runs, bool have_runs,
    const ShapingStyle& style);

// ----- truncated single lines -----
using text_truncation::TruncatedLineLayout;
using text_truncation::TruncationProjection;
/// The source offset for x (relative to the line start) on a truncated display line.
std::size_t truncated_line_source_offset_for_x(
    const TruncationProjection& projection, const ui::ShapedLine& line, float x);
/// The x of a source offset on a truncated display line.
float truncated_line_x_for_source_offset(
    const TruncationProjection& projection, const ui::ShapedLine& line, std::size_t offset);

} // namespace widget_kit::kit::text_input
