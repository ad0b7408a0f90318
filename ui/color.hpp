#pragma once

// Colours: Hsla (what styles hold) and Rgba, with the conversions between them.
// Threading: plain values.

#include <cstdint>

class QColor;

namespace ui {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1; // 0..1
    bool operator==(const Rgba&) const = default;
};

struct Hsla {
    float h = 0, s = 0, l = 0, a = 0; // h in 0..1 (turns), s, l, a in 0..1
    Hsla alpha(float a_) const { return { h, s, l, a_ }; }
    Hsla opacity(float f) const { return { h, s, l, a * f }; }
    bool is_transparent() const { return a <= 0; }
    /// Source-over composition of `over` on top of this colour.
    Hsla blend(Hsla over) const;
    bool operator==(const Hsla&) const = default;
};

/// Components outside 0..1 are clamped first (negative ones become 0).
Hsla to_hsla(Rgba c);
Rgba to_rgba(Hsla c);
/// 0xRRGGBB, opaque.
Hsla rgb(std::uint32_t hex);
/// 0xRRGGBBAA.
Hsla rgba(std::uint32_t hex);
Hsla hsla(float h, float s, float l, float a);
inline Hsla black()
{
    return { 0, 0, 0, 1 };
}
inline Hsla white()
{
    return { 0, 0, 1, 1 };
}
inline Hsla transparent_black()
{
    return { 0, 0, 0, 0 };
}

QColor to_qcolor(Hsla c);

} // namespace ui
