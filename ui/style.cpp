/*
 * Holds the shadow presets and the rules for laying one style over another. Text refinements are
 * merged field by field while still unresolved; apply_to then writes them onto a concrete
 * TextStyle. An unset field leaves the target as it was.
 */
#include "ui/style.hpp"

namespace ui {

// The presets every view shares; the sizes follow common desktop elevations.
std::vector<BoxShadow> BoxShadow::small()
{
    return { { { 0, 1 }, 2, 0, black().alpha(0.05f) } };
}
std::vector<BoxShadow> BoxShadow::medium()
{
    return { { { 0, 4 }, 6, -1, black().alpha(0.1f) }, { { 0, 2 }, 4, -2, black().alpha(0.1f) } };
}
std::vector<BoxShadow> BoxShadow::large()
{
    return { { { 0, 10 }, 15, -3, black().alpha(0.1f) }, { { 0, 4 }, 6, -4, black().alpha(0.1f) } };
}

void TextStyleRefinement::apply_to(TextStyle& t, float rem) const
{
    if (color)
        t.color = *color;
    // A relative size is resolved against the size already in t, so t must hold the inherited
    // style on entry. A length that yields no value keeps that size.
    if (font_size)
        t.font_size = font_size->resolve(t.font_size, rem).value_or(t.font_size);
    if (family)
        t.font.family = *family;
    if (fallbacks)
        t.font.fallbacks = *fallbacks;
    if (weight)
        t.font.weight = *weight;
    if (italic)
        t.font.italic = *italic;
    if (line_height)
        t.line_height = *line_height;
    if (background)
        t.background = *background;
    if (underline)
        t.underline = *underline;
    if (strikethrough)
        t.strikethrough = *strikethrough;
    if (align)
        t.align = *align;
    if (white_space)
        t.white_space = *white_space;
    if (truncate)
        t.truncate = *truncate;
}

void TextStyleRefinement::merge(const TextStyleRefinement& o)
{
    if (o.color)
        color = o.color;
    if (o.font_size)
        font_size = o.font_size;
    if (o.family)
        family = o.family;
    if (o.fallbacks)
        fallbacks = o.fallbacks;
    if (o.weight)
        weight = o.weight;
    if (o.italic)
        italic = o.italic;
    if (o.line_height)
        line_height = o.line_height;
    if (o.background)
        background = o.background;
    if (o.underline)
        underline = o.underline;
    if (o.strikethrough)
        strikethrough = o.strikethrough;
    if (o.align)
        align = o.align;
    if (o.white_space)
        white_space = o.white_space;
    if (o.truncate)
        truncate = o.truncate;
}

// The layout and corner radii of `o` are not taken over.
void Style::refine_paint(const Style& o)
{
    if (o.background)
        background = o.background;
    if (o.border_color_)
        border_color_ = o.border_color_;
    // A non-empty list replaces ours whole instead of adding to it.
    if (!o.shadows.empty())
        shadows = o.shadows;
    if (o.outline_)
        outline_ = o.outline_;
    // 1 stands for unset here: an opacity of 1 in `o` leaves ours at, say, 0.5.
    if (o.opacity_ != 1)
        opacity_ = o.opacity_;
    if (o.cursor_)
        cursor_ = o.cursor_;
    if (o.rotation)
        rotation = o.rotation;
    // get() allocates our refinement on first use, so it is reached only when there is something
    // to merge.
    if (auto* t = o.text_refinement())
        text.get().merge(*t);
}

} // namespace ui
