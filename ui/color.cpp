/*
 * Converts colours between RGB and HSL, unpacks hex values and composites one colour over another.
 * The work rests on to_hsla and to_rgba: the hex readers end in the first, to_qcolor starts from
 * the second, and blend goes through both, since mixing is done on RGB channels.
 */
#include "ui/color.hpp"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
    float clamp01(float v)
    {
        // std::clamp would let NaN through, as its comparisons with NaN are false.
        return std::clamp(std::isnan(v) ? 0.f : v, 0.f, 1.f);
    }
} // namespace

Hsla to_hsla(Rgba c)
{
    float r = clamp01(c.r), g = clamp01(c.g), b = clamp01(c.b);
    float mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    float l = (mx + mn) / 2, h = 0, s = 0;
    float d = mx - mn;
    // Greys have no hue, and skipping them also avoids dividing by zero.
    if (d > 0) {
        s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
        // When red leads and g < b, adding 6 keeps the hue positive: (1, 0, 0.5) gives -0.5 + 6 =
        // 5.5, then 5.5 / 6, about 0.917.
        if (mx == r)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
    }
    return { h, s, l, clamp01(c.a) };
}

Rgba to_rgba(Hsla c)
{
    // Hue wraps instead of clamping: -0.25 becomes 0.75.
    float h = c.h - std::floor(c.h), s = clamp01(c.s), l = clamp01(c.l);
    if (s == 0)
        return { l, l, l, clamp01(c.a) };
    auto hue = [](float p, float q, float t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.f / 6)
            return p + (q - p) * 6 * t;
        if (t < 1.f / 2)
            return q;
        if (t < 2.f / 3)
            return p + (q - p) * (2.f / 3 - t) * 6;
        return p;
    };
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return { hue(p, q, h + 1.f / 3), hue(p, q, h), hue(p, q, h - 1.f / 3), clamp01(c.a) };
}

Hsla Hsla::blend(Hsla over) const
{
    Rgba under = to_rgba(*this), top = to_rgba(over);
    float out_a = top.a + under.a * (1 - top.a);
    // Both colours are fully transparent here, and mix would divide by zero.
    if (out_a <= 0)
        return transparent_black();
    auto mix
        = [&](float cu, float ct) { return (ct * top.a + cu * under.a * (1 - top.a)) / out_a; };
    return to_hsla({ mix(under.r, top.r), mix(under.g, top.g), mix(under.b, top.b), out_a });
}

Hsla rgb(std::uint32_t hex)
{
    return to_hsla(
        { ((hex >> 16) & 0xff) / 255.f, ((hex >> 8) & 0xff) / 255.f, (hex & 0xff) / 255.f, 1 });
}

Hsla rgba(std::uint32_t hex)
{
    return to_hsla({ ((hex >> 24) & 0xff) / 255.f, ((hex >> 16) & 0xff) / 255.f,
        ((hex >> 8) & 0xff) / 255.f, (hex & 0xff) / 255.f });
}

Hsla hsla(float h, float s, float l, float a)
{
    return { h, s, l, a };
}

QColor to_qcolor(Hsla c)
{
    Rgba r = to_rgba(c);
    return QColor::fromRgbF(r.r, r.g, r.b, r.a);
}

} // namespace ui
