/*
 * Defines the style of one element and the chainable calls that fill it in. StyleMethods is a base
 * class parameterised by its own derived class: a builder reaches the Style through style_ref,
 * changes it in place and hands the same object back for the next call. Text properties are kept
 * as a sparse refinement, apart from the box's own layout and paint, until apply_to lays them over
 * a full TextStyle. When two calls write the same field the later one wins, except that shadows
 * accumulate.
 */
#pragma once

// A complete element style (layout, paint and text) and the builder methods shared by every
// styled element: div().flex().gap(10).px(16).bg(c).rounded(8).text_size(12.5f)...
// Threading: plain values.

#include "ui/color.hpp"
#include "ui/detail/pool.hpp"
#include "ui/font.hpp"
#include "ui/layout_style.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class CursorStyle : std::uint8_t { Arrow, PointingHand, IBeam, ResizeColumn, ResizeRow };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class WhiteSpace : std::uint8_t { Normal, Nowrap };

struct BoxShadow {
    Point offset;
    float blur = 0;
    float spread = 0;
    Hsla color;
    static std::vector<BoxShadow> small();
    static std::vector<BoxShadow> medium();
    static std::vector<BoxShadow> large();
};

/// The text style every text leaf resolves from its ancestors.
struct TextStyle {
    Font font { "IBM Plex Sans", {}, 400, false };
    float font_size = 16; // px
    // Kept as a Length, so a fraction follows the final font size: 1.3 gives 20.8 px at size 16
    // and 13 px at size 10.
    Length line_height = pct(1.3f); // a fraction of the font size, px or rems
    Hsla color = black();
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;
    TextAlign align = TextAlign::Left;
    WhiteSpace white_space = WhiteSpace::Normal;
    bool truncate = false; // an ellipsis "…" replaces what does not fit on one line

    // Reads font_size, so the result is final only once all refinements have been applied.
    float line_height_px(float rem) const
    {
        // A fraction is worked out here because the call below passes no base length to take it
        // of.
        if (line_height.kind == Length::Kind::Pct)
            return line_height.value * font_size;
        return line_height.resolve_or_zero(std::nullopt, rem);
    }
};

// A sparse set of overrides: an empty field means that the inherited value stays. It can set a
// background, underline or strikethrough but has no value that removes an inherited one.
struct TextStyleRefinement {
    UI_POOLED(TextStyleRefinement)
    std::optional<Hsla> color;
    // Stays unresolved until apply_to, where the inherited font size is known.
    std::optional<Length> font_size;
    std::optional<std::string> family;
    // A list that is set but empty differs from an unset one: it replaces the inherited fallbacks
    // with none.
    std::optional<std::vector<std::string>> fallbacks;
    std::optional<int> weight;
    // A value of false is also a setting and turns inherited italics off.
    std::optional<bool> italic;
    std::optional<Length> line_height;
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;
    std::optional<TextAlign> align;
    std::optional<WhiteSpace> white_space;
    std::optional<bool> truncate;

    bool empty() const
    {
        // Has to name every field. Style::text_refinement treats an empty refinement as absent, so
        // a new field missing here would be lost when it is the only one set; apply_to and merge
        // need the new field too.
        return !color && !font_size && !family && !fallbacks && !weight && !italic && !line_height
            && !background && !underline && !strikethrough && !align && !white_space && !truncate;
    }
    void apply_to(TextStyle& t, float rem) const;
    void merge(const TextStyleRefinement& o);
};

/// A value kept on the heap only once it is set, copied deeply (rarely used parts of a style).
template <class T> class Boxed {
public:
    Boxed() = default;
    // Copies the value itself, not the pointer, so later changes to one style do not show in the
    // other. An empty box copies without allocating.
    Boxed(const Boxed& o)
        : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr)
    {
    }
    Boxed& operator=(const Boxed& o)
    {
        // Skips a needless allocation and copy on self-assignment.
        if (this != &o)
            p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    // The box moved from is left empty, and get() can fill it again.
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed&&) noexcept = default;
    // Creates a default value when there is none, so calling it merely to look would allocate; use
    // get_if for reading.
    T& get()
    {
        if (!p_)
            p_ = std::make_unique<T>();
        return *p_;
    }
    // Null while nothing is set. The box keeps ownership of what the pointer refers to.
    const T* get_if() const { return p_.get(); }

private:
    std::unique_ptr<T> p_;
};

template <class Self> class StyleMethods;

// Declared ahead because StyleMethods returns a Style& while Style itself derives from
// StyleMethods.
struct Style;

namespace detail {
    inline Style& style_of(Style& s);
}

/// Builder methods over a Style; Self provides `Style& style_ref()`.
template <class Self> class StyleMethods {
public:
    // ----- display and flex -----
    Self&& flex()
    {
        return set([](LayoutStyle& l) { l.display = Display::Flex; });
    }
    Self&& block()
    {
        return set([](LayoutStyle& l) { l.display = Display::Block; });
    }
    Self&& hidden()
    {
        return set([](LayoutStyle& l) { l.display = Display::None; });
    }
    // Also switches the display to flex, so no separate flex() call is needed. For the same reason
    // hidden().flex_row() is shown again, while flex_row().hidden() is not.
    Self&& flex_row()
    {
        return set(
            [](LayoutStyle& l) { l.display = Display::Flex, l.direction = FlexDirection::Row; });
    }
    Self&& flex_col()
    {
        return set(
            [](LayoutStyle& l) { l.display = Display::Flex, l.direction = FlexDirection::Column; });
    }
    Self&& flex_wrap()
    {
        return set([](LayoutStyle& l) { l.wrap = FlexWrap::Wrap; });
    }
    Self&& flex_grow(float g = 1)
    {
        return set([=](LayoutStyle& l) { l.grow = g; });
    }
    Self&& flex_shrink(float s = 1)
    {
        return set([=](LayoutStyle& l) { l.shrink = s; });
    }
    Self&& flex_shrink_0() { return flex_shrink(0); }
    Self&& flex_basis(Length b)
    {
        return set([=](LayoutStyle& l) { l.basis = b; });
    }
    /// grow 1, shrink 1, basis 0 %.
    Self&& flex_1()
    {
        return set([](LayoutStyle& l) { l.grow = 1, l.shrink = 1, l.basis = pct(0); });
    }
    // Leaves the basis alone: flex_1().flex_none() keeps the basis of 0 that flex_1 set.
    Self&& flex_none()
    {
        return set([](LayoutStyle& l) { l.grow = 0, l.shrink = 0; });
    }
    // Writes both axes, so a call for a single axis must come after it: gap(10).gap_x(4) gives 4
    // and 10, but gap_x(4).gap(10) gives 10 and 10.
    Self&& gap(Length g)
    {
        return set([=](LayoutStyle& l) { l.gap_x = l.gap_y = g; });
    }
    Self&& gap_x(Length g)
    {
        return set([=](LayoutStyle& l) { l.gap_x = g; });
    }
    Self&& gap_y(Length g)
    {
        return set([=](LayoutStyle& l) { l.gap_y = g; });
    }
    Self&& items_start()
    {
        return set([](LayoutStyle& l) { l.align_items = Align::Start; });
    }
    Self&& items_center()
    {
        return set([](LayoutStyle& l) { l.align_items = Align::Center; });
    }
    Self&& items_end()
    {
        return set([](LayoutStyle& l) { l.align_items = Align::End; });
    }
    Self&& items_stretch()
    {
        return set([](LayoutStyle& l) { l.align_items = Align::Stretch; });
    }
    Self&& self_start()
    {
        return set([](LayoutStyle& l) { l.align_self = Align::Start; });
    }
    Self&& self_center()
    {
        return set([](LayoutStyle& l) { l.align_self = Align::Center; });
    }
    Self&& self_end()
    {
        return set([](LayoutStyle& l) { l.align_self = Align::End; });
    }
    Self&& self_stretch()
    {
        return set([](LayoutStyle& l) { l.align_self = Align::Stretch; });
    }
    Self&& justify_start()
    {
        return set([](LayoutStyle& l) { l.justify = Justify::Start; });
    }
    Self&& justify_center()
    {
        return set([](LayoutStyle& l) { l.justify = Justify::Center; });
    }
    Self&& justify_end()
    {
        return set([](LayoutStyle& l) { l.justify = Justify::End; });
    }
    Self&& justify_between()
    {
        return set([](LayoutStyle& l) { l.justify = Justify::SpaceBetween; });
    }
    Self&& justify_around()
    {
        return set([](LayoutStyle& l) { l.justify = Justify::SpaceAround; });
    }
    Self&& content_start()
    {
        return set([](LayoutStyle& l) { l.align_content = Align::Start; });
    }
    Self&& content_center()
    {
        return set([](LayoutStyle& l) { l.align_content = Align::Center; });
    }
    Self&& content_end()
    {
        return set([](LayoutStyle& l) { l.align_content = Align::End; });
    }

    // ----- box -----
    Self&& p(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding = Edges<Length>::all(v); });
    }
    Self&& px(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding.left = l.padding.right = v; });
    }
    Self&& py(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding.top = l.padding.bottom = v; });
    }
    Self&& pt(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding.top = v; });
    }
    Self&& pr(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding.right = v; });
    }
    Self&& pb(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding.bottom = v; });
    }
    Self&& pl(Length v)
    {
        return set([=](LayoutStyle& l) { l.padding.left = v; });
    }
    Self&& m(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin = Edges<Length>::all(v); });
    }
    Self&& mx(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin.left = l.margin.right = v; });
    }
    Self&& my(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin.top = l.margin.bottom = v; });
    }
    Self&& mt(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin.top = v; });
    }
    Self&& mr(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin.right = v; });
    }
    Self&& mb(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin.bottom = v; });
    }
    Self&& ml(Length v)
    {
        return set([=](LayoutStyle& l) { l.margin.left = v; });
    }
    Self&& w(Length v)
    {
        return set([=](LayoutStyle& l) { l.width = v; });
    }
    Self&& h(Length v)
    {
        return set([=](LayoutStyle& l) { l.height = v; });
    }
    // Shares its fields with w and h: size(20).w(40) is 40 wide and 20 high.
    Self&& size(Length v)
    {
        return set([=](LayoutStyle& l) { l.width = l.height = v; });
    }
    // Percentages are given as fractions, so 1 is the whole.
    Self&& w_full() { return w(pct(1)); }
    Self&& h_full() { return h(pct(1)); }
    Self&& size_full() { return size(pct(1)); }
    Self&& min_w(Length v)
    {
        return set([=](LayoutStyle& l) { l.min_width = v; });
    }
    Self&& min_h(Length v)
    {
        return set([=](LayoutStyle& l) { l.min_height = v; });
    }
    Self&& max_w(Length v)
    {
        return set([=](LayoutStyle& l) { l.max_width = v; });
    }
    Self&& max_h(Length v)
    {
        return set([=](LayoutStyle& l) { l.max_height = v; });
    }
    Self&& aspect_ratio(float r)
    {
        return set([=](LayoutStyle& l) { l.aspect_ratio = r; });
    }
    Self&& absolute()
    {
        return set([](LayoutStyle& l) { l.position = Position::Absolute; });
    }
    Self&& relative()
    {
        return set([](LayoutStyle& l) { l.position = Position::Relative; });
    }
    // Writes the same four edges as top, right, bottom and left: inset(0).top(8) keeps 0 on the
    // other three.
    Self&& inset(Length v)
    {
        return set([=](LayoutStyle& l) { l.inset = Edges<Length>::all(v); });
    }
    Self&& top(Length v)
    {
        return set([=](LayoutStyle& l) { l.inset.top = v; });
    }
    Self&& right(Length v)
    {
        return set([=](LayoutStyle& l) { l.inset.right = v; });
    }
    Self&& bottom(Length v)
    {
        return set([=](LayoutStyle& l) { l.inset.bottom = v; });
    }
    Self&& left(Length v)
    {
        return set([=](LayoutStyle& l) { l.inset.left = v; });
    }
    // The axes are stored apart, so overflow_hidden().overflow_y_scroll() still hides along x.
    Self&& overflow_hidden()
    {
        return set([](LayoutStyle& l) { l.overflow_x = l.overflow_y = Overflow::Hidden; });
    }
    Self&& overflow_x_hidden()
    {
        return set([](LayoutStyle& l) { l.overflow_x = Overflow::Hidden; });
    }
    Self&& overflow_y_hidden()
    {
        return set([](LayoutStyle& l) { l.overflow_y = Overflow::Hidden; });
    }
    Self&& overflow_scroll()
    {
        return set([](LayoutStyle& l) { l.overflow_x = l.overflow_y = Overflow::Scroll; });
    }
    Self&& overflow_x_scroll()
    {
        return set([](LayoutStyle& l) { l.overflow_x = Overflow::Scroll; });
    }
    Self&& overflow_y_scroll()
    {
        return set([](LayoutStyle& l) { l.overflow_y = Overflow::Scroll; });
    }
    // The width belongs to the layout while the colour is a paint property, so refine_paint can
    // change a border's colour but not its width.
    Self&& border(float v = 1)
    {
        return set([=](LayoutStyle& l) { l.border = Edges<float>::all(v); });
    }
    Self&& border_t(float v = 1)
    {
        return set([=](LayoutStyle& l) { l.border.top = v; });
    }
    Self&& border_r(float v = 1)
    {
        return set([=](LayoutStyle& l) { l.border.right = v; });
    }
    Self&& border_b(float v = 1)
    {
        return set([=](LayoutStyle& l) { l.border.bottom = v; });
    }
    Self&& border_l(float v = 1)
    {
        return set([=](LayoutStyle& l) { l.border.left = v; });
    }

    // ----- paint -----
    Self&& bg(Hsla c);
    Self&& border_color(Hsla c);
    Self&& rounded(float r);
    // A fixed radius, since the size of the box is not known while the style is being built.
    Self&& rounded_full() { return rounded(9999); }
    Self&& rounded_corners(Corners c);
    Self&& shadow(BoxShadow s);
    Self&& shadow(std::vector<BoxShadow> list);
    /// A line of `width` around the box, outside its border, with the corners following it (a
    /// focus ring). Unlike a shadow, nothing of it lies under the box.
    Self&& outline(float width, Hsla c);
    Self&& opacity(float o);
    Self&& cursor(CursorStyle c);
    Self&& cursor_pointer() { return cursor(CursorStyle::PointingHand); }
    Self&& with_rotation(float radians);

    // ----- building -----
    /// f(Self&&) -> Self, applied when `cond` holds.
    template <class F> Self&& when(bool cond, F&& f)
    {
        // The object is moved through f and its result is moved back. f should return Self by
        // value, as a lambda with a deduced return type does; a returned reference to the same
        // object would make this a self-move, which may empty members such as the shadow list.
        if (cond)
            self() = f(static_cast<Self&&>(self()));
        return static_cast<Self&&>(self());
    }
    /// f(Self&&, const T&) -> Self, applied when the optional holds a value.
    template <class T, class F> Self&& when_some(const std::optional<T>& v, F&& f)
    {
        // f is not called for an empty optional, so it can use the value without a check.
        if (v)
            self() = f(static_cast<Self&&>(self()), *v);
        return static_cast<Self&&>(self());
    }

    // ----- text (inherited by descendants) -----
    Self&& text_color(Hsla c)
    {
        return set_text([=](TextStyleRefinement& t) { t.color = c; });
    }
    Self&& text_size(Length s)
    {
        return set_text([=](TextStyleRefinement& t) { t.font_size = s; });
    }
    Self&& font_family(std::string f)
    {
        // The captured string is const inside the lambda, so it is copied into the refinement
        // here.
        return set_text([f = std::move(f)](TextStyleRefinement& t) { t.family = f; });
    }
    Self&& font_fallbacks(std::vector<std::string> f)
    {
        return set_text([f = std::move(f)](TextStyleRefinement& t) { t.fallbacks = f; });
    }
    Self&& font_weight(int w)
    {
        return set_text([=](TextStyleRefinement& t) { t.weight = w; });
    }
    Self&& italic()
    {
        return set_text([](TextStyleRefinement& t) { t.italic = true; });
    }
    Self&& line_height(Length l)
    {
        return set_text([=](TextStyleRefinement& t) { t.line_height = l; });
    }
    // Belongs to the inherited text style, whereas bg sets the background of this box alone.
    Self&& text_bg(Hsla c)
    {
        return set_text([=](TextStyleRefinement& t) { t.background = c; });
    }
    Self&& underline(Underline u)
    {
        return set_text([=](TextStyleRefinement& t) { t.underline = u; });
    }
    // The default line is black whatever the text colour is.
    Self&& line_through(Strikethrough s = { black(), 1 })
    {
        return set_text([=](TextStyleRefinement& t) { t.strikethrough = s; });
    }
    Self&& text_align(TextAlign a)
    {
        return set_text([=](TextStyleRefinement& t) { t.align = a; });
    }
    Self&& text_center() { return text_align(TextAlign::Center); }
    Self&& text_right() { return text_align(TextAlign::Right); }
    Self&& whitespace_nowrap()
    {
        return set_text([](TextStyleRefinement& t) { t.white_space = WhiteSpace::Nowrap; });
    }
    // Sets only the ellipsis flag; wrapping and overflow stay as they are, unlike with truncate().
    Self&& text_ellipsis()
    {
        return set_text([](TextStyleRefinement& t) { t.truncate = true; });
    }
    /// Overflow hidden, one line, an ellipsis at the end.
    Self&& truncate()
    {
        // The returned reference can be dropped because the call has already changed the style in
        // place.
        overflow_hidden();
        return set_text(
            [](TextStyleRefinement& t) { t.white_space = WhiteSpace::Nowrap, t.truncate = true; });
    }

protected:
    // Valid only when Self really derives from StyleMethods<Self>; with another type the cast
    // would be undefined behaviour.
    Self& self() { return static_cast<Self&>(*this); }
    Style& st() { return self().style_ref(); }
    template <class F> Self&& set(F&& f);
    template <class F> Self&& set_text(F&& f);
};

// Style is its own Self, so a bare style can be built with the same chain, as in
// Style().bg(c).opacity(0.5f), and then passed to refine_paint.
struct Style : StyleMethods<Style> {
    LayoutStyle layout;
    std::optional<Hsla> background;
    // Without the trailing underscore the field would hide the inherited builder border_color().
    // The same goes for outline_, opacity_ and cursor_.
    std::optional<Hsla> border_color_;
    Corners radii;
    std::vector<BoxShadow> shadows;
    struct Outline {
        float width = 0;
        Hsla color;
    };
    std::optional<Outline> outline_;
    // The default of 1 also counts as unset in refine_paint.
    float opacity_ = 1;
    // Empty is not the same as Arrow: an Arrow that is set overrides another cursor in
    // refine_paint.
    std::optional<CursorStyle> cursor_;
    std::optional<float> rotation;
    Boxed<TextStyleRefinement> text; // inherited by descendants; most boxes set none

    Style& style_ref() { return *this; }
    /// The text refinement when one is set and not empty.
    const TextStyleRefinement* text_refinement() const
    {
        // The box may hold a refinement with no field set, since get() creates one on demand; both
        // cases come out as null.
        auto* t = text.get_if();
        return t && !t->empty() ? t : nullptr;
    }
    /// Paint properties of `o` that are set override ours (hover, focus and group styles).
    void refine_paint(const Style& o);
};

// The bodies from here on stand below Style because they name its members, which requires the
// complete type.
template <class Self> template <class F> Self&& StyleMethods<Self>::set(F&& f)
{
    f(st().layout);
    // This refers to the same object and is no copy. Taking a new value from a named style, as in
    // `auto t = s.flex();`, moves the contents out of s. A chain on a temporary has to be consumed
    // within the same full expression, or the reference dangles.
    return static_cast<Self&&>(self());
}
template <class Self> template <class F> Self&& StyleMethods<Self>::set_text(F&& f)
{
    // The first text setter allocates the refinement and later ones write to the same one; a style
    // without text settings allocates none.
    f(st().text.get());
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::bg(Hsla c)
{
    st().background = c;
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::border_color(Hsla c)
{
    st().border_color_ = c;
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::rounded(float r)
{
    // Replaces all four corners, including those set earlier by rounded_corners.
    st().radii = Corners::all(r);
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::rounded_corners(Corners c)
{
    st().radii = c;
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::shadow(BoxShadow s)
{
    // Adds to the list: two calls give two shadows, in call order.
    st().shadows.push_back(s);
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::shadow(std::vector<BoxShadow> list)
{
    // Appends as well, so a preset such as BoxShadow::medium(), which has two entries, joins the
    // shadows already present.
    for (auto& s : list)
        st().shadows.push_back(s);
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::outline(float width, Hsla c)
{
    // There is one outline per style; a second call replaces the width and the colour together.
    st().outline_ = Style::Outline { width, c };
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::opacity(float o)
{
    // Replaces the earlier value and does not multiply: opacity(0.5f) called twice stays at 0.5.
    st().opacity_ = o;
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::cursor(CursorStyle c)
{
    st().cursor_ = c;
    return static_cast<Self&&>(self());
}
template <class Self> Self&& StyleMethods<Self>::with_rotation(float radians)
{
    // An angle of 0 still counts as set, so in refine_paint it overrides another rotation.
    st().rotation = radians;
    return static_cast<Self&&>(self());
}

} // namespace ui
