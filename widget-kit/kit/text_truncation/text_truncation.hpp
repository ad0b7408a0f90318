#pragma once

// One line shaped to fit a width: the whole text when it fits, otherwise parts replaced by "…"
// as the mode decides (keep the start, both ends, or a path's anchor and tail), with an
// optional focus range kept visible. Results are cached per thread (8192 entries, LRU).
// Threading: UI thread; the layouts are immutable and shared.

#include "ui/shaped_line.hpp"
#include "widget-kit/kit/text_truncation/candidate.hpp"

namespace widget_kit::kit::text_truncation {

enum class TruncationMode : std::uint8_t { End = 0, Middle = 1, Path = 2 };

struct TruncatedLineLayout {
    std::shared_ptr<const TruncationProjection> projection;
    ui::ShapedLine line;
    float line_height = 0;
    bool has_ellipsis = false;
    bool has_background = false;
};

/// The window's services the shaping needs.
struct ShapingWindow {
    ui::TextSystem& text_system;
    float rem_size = 16;
};

std::shared_ptr<const TruncatedLineLayout> shape_truncated_line_cached_with_path_anchor(
    ShapingWindow window, const ui::TextStyle& style, std::shared_ptr<const std::string> text,
    TruncationMode mode, std::span<const Highlight> highlights, float max_width,
    std::optional<ByteRange> focus);

/// The highlights clipped, sorted and freed of overlaps (not moved onto character boundaries);
/// an already normalised list is borrowed, not copied.
struct NormalizedHighlights {
    std::vector<Highlight> owned;
    std::span<const Highlight> list;
    bool copied() const { return !owned.empty() || list.empty(); }
};
NormalizedHighlights normalize_highlights_if_needed(
    std::span<const Highlight> highlights, std::size_t len);

std::size_t truncated_layout_cache_size();

} // namespace widget_kit::kit::text_truncation
