#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

/// The zero-width characters of a cell (combining marks, joiners, variation selectors), in
/// eight bytes. Almost every cell has none and nearly all the others one or two, which are kept
/// inline; a longer sequence (emoji joined by ZWJ) spills to the heap.
class ZeroWidth {
public:
    ZeroWidth() = default;
    ZeroWidth(const ZeroWidth& other) { copy_from(other); }
    ZeroWidth(ZeroWidth&& other) noexcept
        : chars_ { other.chars_[0], other.chars_[1] }
    {
        other.chars_[0] = other.chars_[1] = 0;
    }
    ZeroWidth& operator=(const ZeroWidth& other)
    {
        // Neither side on the heap (nearly every cell): two plain words.
        if (((chars_[1] | other.chars_[1]) & 0x80000000u) == 0) [[likely]] {
            chars_[0] = other.chars_[0];
            chars_[1] = other.chars_[1];
            return *this;
        }
        if (this != &other) {
            reset();
            copy_from(other);
        }
        return *this;
    }
    ZeroWidth& operator=(ZeroWidth&& other) noexcept
    {
        if (this != &other) {
            reset();
            chars_[0] = other.chars_[0];
            chars_[1] = other.chars_[1];
            other.chars_[0] = other.chars_[1] = 0;
        }
        return *this;
    }
    ~ZeroWidth() { reset(); }

    explicit operator bool() const { return (chars_[0] | chars_[1]) != 0; }
    std::u32string_view view() const
    {
        if (spilled())
            return *heap();
        return { chars_, size_t(chars_[0] != 0) + size_t(chars_[1] != 0) };
    }
    std::u32string_view operator*() const { return view(); }
    size_t size() const { return view().size(); }
    /// Drops the characters. Cheap enough to call on every write without asking first: the
    /// only branch is on a spilled string, which is rare and so well predicted.
    void reset()
    {
        if (spilled()) [[unlikely]]
            delete heap();
        chars_[0] = chars_[1] = 0;
    }
    void push_back(char32_t z)
    {
        if (z == 0)
            return;
        if (spilled()) {
            heap()->push_back(z);
        } else if (chars_[0] == 0) {
            chars_[0] = z;
        } else if (chars_[1] == 0) {
            chars_[1] = z;
        } else {
            auto* s = new std::u32string { chars_[0], chars_[1], z };
            set_heap(s);
        }
    }

private:
    // Inline: up to two characters, 0 marking an empty slot. Spilled: a heap string's address
    // with the top bit of the eight bytes set; no character and no user-space address has it.
    static_assert(std::endian::native == std::endian::little && sizeof(void*) == 8);
    static constexpr uint64_t SPILL = uint64_t(1) << 63;

    uint64_t word() const
    {
        uint64_t w;
        std::memcpy(&w, chars_, sizeof w);
        return w;
    }
    bool spilled() const { return (chars_[1] & 0x80000000u) != 0; }
    std::u32string* heap() const
    {
        return reinterpret_cast<std::u32string*>(uintptr_t(word() & ~SPILL));
    }
    void set_heap(std::u32string* s)
    {
        uint64_t w = uint64_t(reinterpret_cast<uintptr_t>(s)) | SPILL;
        std::memcpy(chars_, &w, sizeof w);
    }
    void copy_from(const ZeroWidth& other)
    {
        if (other.spilled()) {
            set_heap(new std::u32string(*other.heap()));
        } else {
            chars_[0] = other.chars_[0];
            chars_[1] = other.chars_[1];
        }
    }

    alignas(8) char32_t chars_[2] = { 0, 0 };
};

/// One grid cell: 24 bytes. Zero-width characters (combining marks, joiners, variation
/// selectors) that belong to the character follow it in `zerowidth`; `link` names the
/// hyperlink a program put the cell in (OSC 8), 0 for none.
struct Cell {
    char32_t c = U' ';
    Color fg = Color::named(NamedColor::Foreground);
    Color bg = Color::named(NamedColor::Background);
    uint16_t flags = 0;
    uint16_t link = 0;
    ZeroWidth zerowidth;

    void push_zerowidth(char32_t z) { zerowidth.push_back(z); }

    friend bool operator==(const Cell& a, const Cell& b)
    {
        if (a.c != b.c || a.fg != b.fg || a.bg != b.bg || a.flags != b.flags || a.link != b.link)
            return false;
        return a.zerowidth.view() == b.zerowidth.view();
    }
};
static_assert(sizeof(Cell) == 24);

} // namespace terminal::core
