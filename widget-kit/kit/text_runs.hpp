#pragma once

// Styled text runs of one line from a base style and highlights (byte range + style). Any
// highlight list is made safe first: clipped to the text, moved onto character boundaries,
// ordered and freed of overlaps; the gaps are filled with base-style runs.
// Threading: pure functions.

#include "ui/font.hpp"
#include "ui/style.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace widget_kit::kit {

struct HighlightStyle {
    std::optional<ui::Hsla> color;
    std::optional<int> font_weight;
    std::optional<bool> italic; // the font slant
    std::optional<ui::Hsla> background_color;
    std::optional<ui::Underline> underline;
    std::optional<ui::Strikethrough> strikethrough;
    std::optional<float> fade_out;
    bool operator==(const HighlightStyle&) const = default;
};

struct ByteRange {
    std::size_t start = 0, end = 0;
    bool operator==(const ByteRange&) const = default;
};

using Highlight = std::pair<ByteRange, HighlightStyle>;

/// Runs covering the text from 0 without gaps (no runs for an empty text with highlights).
std::vector<ui::TextRun> text_runs_for_highlights(
    std::string_view text, const ui::TextStyle& base, std::span<const Highlight> highlights);

/// The canonical copy of a highlight list (clipped, on boundaries, sorted, without overlaps).
std::vector<Highlight> sanitize_highlights(
    std::string_view text, std::span<const Highlight> highlights);

/// The base run refined by a highlight style, for `len` bytes.
ui::TextRun refined_run(const ui::TextStyle& base, const HighlightStyle* style, std::size_t len);

inline bool is_char_boundary(std::string_view text, std::size_t i)
{
    return i == 0 || i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

} // namespace widget_kit::kit
