#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace terminal::core {

/// Colour names of the sixteen ANSI colours and the terminal's own roles.
enum class NamedColor : uint8_t {
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    White,
    BrightBlack,
    BrightRed,
    BrightGreen,
    BrightYellow,
    BrightBlue,
    BrightMagenta,
    BrightCyan,
    BrightWhite,
    Foreground,
    Background,
    Cursor,
    DimBlack,
    DimRed,
    DimGreen,
    DimYellow,
    DimBlue,
    DimMagenta,
    DimCyan,
    DimWhite,
    BrightForeground,
    DimForeground,
};

enum class ColorKind : uint8_t { Named, Indexed, Rgb };

/// A colour value of a cell: named, indexed (0-255) or an RGB triple. Four bytes.
struct Color {
    ColorKind kind = ColorKind::Named;
    uint8_t r = 0; // named: the NamedColor value; indexed: the index
    uint8_t g = 0;
    uint8_t b = 0;

    static constexpr Color named(NamedColor n) { return { ColorKind::Named, uint8_t(n), 0, 0 }; }
    static constexpr Color indexed(uint8_t i) { return { ColorKind::Indexed, i, 0, 0 }; }
    static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b)
    {
        return { ColorKind::Rgb, r, g, b };
    }
    NamedColor named_color() const { return NamedColor(r); }
    uint8_t index() const { return r; }
    friend constexpr bool operator==(Color, Color) = default;
};

/// Attribute flags of a cell.
namespace Flags {
    inline constexpr uint16_t INVERSE = 1 << 0;
    inline constexpr uint16_t BOLD = 1 << 1;
    inline constexpr uint16_t ITALIC = 1 << 2;
    inline constexpr uint16_t UNDERLINE = 1 << 3;
    inline constexpr uint16_t DIM = 1 << 4;
    inline constexpr uint16_t HIDDEN = 1 << 5;
    inline constexpr uint16_t STRIKEOUT = 1 << 6;
    /// Set on the last cell of a row whose text continues on the next row.
    inline constexpr uint16_t WRAPLINE = 1 << 7;
    /// The first cell of a double-width character.
    inline constexpr uint16_t WIDE_CHAR = 1 << 8;
    /// The second cell of a double-width character; it holds a blank.
    inline constexpr uint16_t WIDE_CHAR_SPACER = 1 << 9;
    /// A blank left in the last column because a wide character did not fit and moved down.
    inline constexpr uint16_t LEADING_WIDE_CHAR_SPACER = 1 << 10;
    inline constexpr uint16_t DOUBLE_UNDERLINE = 1 << 11;
    inline constexpr uint16_t UNDERCURL = 1 << 12;
    inline constexpr uint16_t DOTTED_UNDERLINE = 1 << 13;
    inline constexpr uint16_t DASHED_UNDERLINE = 1 << 14;
    inline constexpr uint16_t ALL_UNDERLINES
        = UNDERLINE | DOUBLE_UNDERLINE | UNDERCURL | DOTTED_UNDERLINE | DASHED_UNDERLINE;
} // namespace Flags

/// The zero-width characters of a cell: absent for almost every cell, so a single pointer;
/// a copied cell gets its own copy (copies are rare: only snapshots of such cells).
class ZeroWidth {
public:
    ZeroWidth() = default;
    ZeroWidth(const ZeroWidth& other)
        : chars_(other.chars_ ? std::make_unique<std::u32string>(*other.chars_) : nullptr)
    {
    }
    ZeroWidth(ZeroWidth&&) noexcept = default;
    ZeroWidth& operator=(const ZeroWidth& other)
    {
        if (this != &other)
            chars_ = other.chars_ ? std::make_unique<std::u32string>(*other.chars_) : nullptr;
        return *this;
    }
    ZeroWidth& operator=(ZeroWidth&&) noexcept = default;

    explicit operator bool() const { return chars_ != nullptr; }
    const std::u32string& operator*() const { return *chars_; }
    const std::u32string* operator->() const { return chars_.get(); }
    void reset() { chars_.reset(); }
    void push_back(char32_t z)
    {
        if (!chars_)
            chars_ = std::make_unique<std::u32string>();
        chars_->push_back(z);
    }

private:
    std::unique_ptr<std::u32string> chars_;
};

/// One grid cell: 24 bytes. Zero-width characters (combining marks, joiners, variation
/// selectors) that belong to the character follow it in `zerowidth`.
struct Cell {
    char32_t c = U' ';
    Color fg = Color::named(NamedColor::Foreground);
    Color bg = Color::named(NamedColor::Background);
    uint16_t flags = 0;
    ZeroWidth zerowidth;

    void push_zerowidth(char32_t z) { zerowidth.push_back(z); }

    friend bool operator==(const Cell& a, const Cell& b)
    {
        if (a.c != b.c || a.fg != b.fg || a.bg != b.bg || a.flags != b.flags)
            return false;
        const std::u32string empty;
        return (a.zerowidth ? *a.zerowidth : empty) == (b.zerowidth ? *b.zerowidth : empty);
    }
};

} // namespace terminal::core
