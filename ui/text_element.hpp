#pragma once

// Text leaves: a string drawn in the inherited text style. It wraps at word boundaries unless
// the style says nowrap; with truncate, what does not fit ends in "…".
// Threading: UI thread only.

#include "ui/detail/pool.hpp"
#include "ui/element.hpp"
#include "ui/shaped_line.hpp"
#include "ui/style.hpp"

namespace ui {

class TextSystem;

class Text final : public Element {
public:
    UI_POOLED(Text)
    explicit Text(std::string text)
        : text_(std::move(text))
    {
    }
    /// Styled ranges over the text (byte ranges); the inherited style fills the gaps.
    Text&& with_highlights(
        std::vector<std::pair<std::pair<std::size_t, std::size_t>, TextStyleRefinement>> h)
    {
        highlights_ = std::move(h);
        return std::move(*this);
    }

    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds, Window&, App&) override { return {}; }
    void paint(Bounds b, std::any& st, Window& w, App& app) override;

    const std::string& text() const { return text_; }

private:
    /// The runs in style `s` painted in `color`, and on `background` when one is given.
    std::vector<TextRun> runs(const TextStyle& s, Hsla color, std::optional<Hsla> background) const;
    /// The runs in the layout's style, made once per frame for every measure and the paint.
    const std::vector<TextRun>& layout_runs();
    Size measure(std::optional<float> known_w, float avail_w);

    std::string text_;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, TextStyleRefinement>> highlights_;
    const TextStyle* style_ = nullptr; // owned by the window for the frame
    std::vector<TextRun> layout_runs_;
    ShapedLine line_; // one line in the layout runs, as its measure shaped it for the paint
    float rem_ = 16;
    TextSystem* ts_ = nullptr;
};

inline Text text(std::string s)
{
    return Text(std::move(s));
}

/// The line cut to fit `width` with an ellipsis at the end (the line itself when it fits).
ShapedLine truncate_line(
    TextSystem& ts, const ShapedLine& line, float width, float px, std::span<const TextRun> runs);

} // namespace ui
