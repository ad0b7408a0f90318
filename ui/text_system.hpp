#pragma once

// Fonts and shaping over Qt. Text is laid out by QTextLayout at a fixed reference pixel size
// and drawn with raw fonts retargeted to the wanted size, so fractional sizes (12.5 px) keep
// their exact advances. Shaped results are cached across frames.
// Threading: UI thread only (QTextLayout and the caches are not shared).

#include "ui/shaped_line.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>

class QFont;
class QString;

namespace ui {

class GridLine;

class TextSystem {
public:
    TextSystem();
    ~TextSystem();

    /// Registers fonts from memory (TTF, OTF, WOFF); returns the families each added, in order.
    /// Data that is not a font adds nothing.
    std::vector<std::string> add_fonts(std::span<const std::span<const std::byte>> fonts);
    std::vector<std::string> all_font_names() const;
    bool is_monospace(const std::string& family) const;

    /// The advance of one character of the font at `px`.
    float advance(const Font& font, float px, char32_t c);
    /// Ascent plus descent of the font at `px`.
    float line_extent(const Font& font, float px);

    ShapedLine shape_line(std::string_view text, float px, std::span<const TextRun> runs);
    /// Wraps at word boundaries (anywhere inside a word longer than the row) within wrap_width;
    /// a line feed always ends a row.
    WrappedLine shape_text(
        std::string_view text, float px, std::span<const TextRun> runs, float wrap_width);
    /// One glyph per cell at a forced advance: the terminal grid. Wide characters take two cells.
    GridLine shape_grid_line(
        std::string_view text, float px, std::span<const TextRun> runs, float cell_width);

    /// Ends a frame: entries unused for a while are dropped once the caches grow large.
    void end_frame();
    std::size_t cached_lines() const;

    static constexpr float reference_size = 64;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The UTF-8 text as a one-line label of the text system shows it, for text that Qt's own
/// widgets draw: controls, bidirectional controls and line breaks as their marks.
QString marked_line(std::string_view text);

/// The QFont of a Font at a pixel size (integer in Qt; the text system scales past that).
QFont to_qfont(const Font& font, int pixel_size);

} // namespace ui
