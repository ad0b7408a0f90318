#include "ui/text_element.hpp"

#include "ui/glyphs.hpp"
#include "ui/text_system.hpp"
#include "ui/window.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {
    /// A row width no line reaches: text laid out in it breaks only at line feeds.
    constexpr float unwrapped_width = 1e6f;
} // namespace

AnyElement into_element(std::string s)
{
    return std::make_unique<Text>(std::move(s));
}

std::vector<TextRun> Text::runs(
    const TextStyle& s, Hsla color, std::optional<Hsla> background) const
{
    auto run_of = [&](const TextStyle& t, std::size_t len) {
        return TextRun { len, t.font, t.color, t.background, t.underline, t.strikethrough };
    };
    if (highlights_.empty())
        return { TextRun { text_.size(), s.font, color, background ? background : s.background,
            s.underline, s.strikethrough } };
    TextStyle base = s;
    base.color = color;
    if (background)
        base.background = background;
    std::vector<TextRun> out;
    std::size_t at = 0;
    for (auto& [range, refinement] : highlights_) {
        auto [start, end] = range;
        start = std::clamp(start, at, text_.size());
        end = std::clamp(end, start, text_.size());
        if (start > at)
            out.push_back(run_of(base, start - at));
        TextStyle t = base;
        refinement.apply_to(t, rem_);
        if (end > start)
            out.push_back(run_of(t, end - start));
        at = end;
    }
    if (at < text_.size())
        out.push_back(run_of(base, text_.size() - at));
    return out;
}

const std::vector<TextRun>& Text::layout_runs()
{
    if (layout_runs_.empty())
        layout_runs_ = runs(*style_, style_->color, std::nullopt);
    return layout_runs_;
}

Size Text::measure(std::optional<float> known_w, float avail_w)
{
    float lh = style_->line_height_px(rem_);
    // One line whose width the parent fixed: nothing to shape until paint.
    if (style_->white_space == WhiteSpace::Nowrap && known_w)
        return { *known_w, lh };
    const std::vector<TextRun>& r = layout_runs();
    if (style_->white_space == WhiteSpace::Nowrap) {
        if (!line_.data())
            line_ = ts_->shape_line(text_, style_->font_size, r);
        return { known_w ? *known_w : line_.width(), lh };
    }
    if (!known_w && avail_w == 0) {
        // The min-content width: the widest word.
        float widest = 0;
        std::size_t start = 0;
        TextRun one = r.front();
        while (start <= text_.size()) {
            std::size_t end = text_.find_first_of(" \n", start);
            if (end == std::string::npos)
                end = text_.size();
            if (end > start) {
                std::string_view word(text_.data() + start, end - start);
                one.len = word.size();
                widest = std::max(widest,
                    ts_->shape_line(word, style_->font_size, std::span<const TextRun>(&one, 1))
                        .width());
            }
            start = end + 1;
        }
        return { widest, lh };
    }
    float width = known_w ? *known_w : avail_w;
    if (width == max_content) {
        if (text_.find('\n') == std::string::npos)
            return { ts_->shape_line(text_, style_->font_size, r).width(), lh };
        // Its widest line: the rows break at the line feeds alone.
        WrappedLine lines = ts_->shape_text(text_, style_->font_size, r, unwrapped_width);
        return lines.size(lh);
    }
    WrappedLine wrapped = ts_->shape_text(text_, style_->font_size, r, width);
    Size s = wrapped.size(lh);
    return { known_w ? *known_w : std::min(s.width, width), s.height };
}

LayoutId Text::request_layout(Window& w, App&)
{
    style_ = &w.text_style();
    layout_runs_.clear();
    line_ = {};
    rem_ = w.rem_size();
    ts_ = &w.text_system();
    return w.layout_engine().add_borrowed_leaf(
        &LayoutEngine::default_style(),
        [this](std::optional<float> kw, std::optional<float>, float aw, float) {
            return measure(kw, aw);
        },
        Measures::WidthOnly);
}

namespace {

    /// The line's first `cut` bytes followed by the ellipsis, in the runs' styles.
    ShapedLine cut_line(TextSystem& ts, std::string_view text, std::size_t cut, float px,
        std::span<const TextRun> runs, const TextRun& last, const std::string& ellipsis)
    {
        std::string out(text.substr(0, cut));
        out += ellipsis;
        std::vector<TextRun> cut_runs;
        std::size_t at = 0;
        for (auto r : runs) {
            if (at >= cut)
                break;
            r.len = std::min(r.len, cut - at);
            at += r.len;
            cut_runs.push_back(r);
        }
        if (cut_runs.empty())
            cut_runs.push_back(last);
        else
            cut_runs.back().len += ellipsis.size();
        return ts.shape_line(out, px, cut_runs);
    }

} // namespace

ShapedLine truncate_line(
    TextSystem& ts, const ShapedLine& line, float width, float px, std::span<const TextRun> runs)
{
    if (line.width() <= width + 0.01f)
        return line;
    static const std::string ellipsis = "\xE2\x80\xA6";
    TextRun last = runs.empty() ? TextRun {} : runs.back();
    last.len = ellipsis.size();
    float ell = ts.shape_line(ellipsis, px, std::span<const TextRun>(&last, 1)).width();
    const auto& glyphs = line.data()->glyphs;
    std::string_view text = line.text();
    bool rising = true, falling = true;
    for (std::size_t k = 1; k < glyphs.size(); ++k) {
        rising = rising && glyphs[k].second >= glyphs[k - 1].second;
        falling = falling && glyphs[k].second <= glyphs[k - 1].second;
    }
    if (!rising && !falling) {
        // The direction changes inside the line, so a prefix is no one stretch of it: the
        // longest prefix whose cut line fits, found by halving.
        std::size_t lo = 0, hi = glyphs.size(); // glyphs[lo] fits (or lo is 0), hi does not
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (cut_line(ts, text, glyphs[mid].first, px, runs, last, ellipsis).width()
                <= width + 0.01f)
                lo = mid;
            else
                hi = mid;
        }
        return cut_line(ts, text, glyphs.empty() ? 0 : glyphs[lo].first, px, runs, last, ellipsis);
    }
    // One direction: the width of the text before each grapheme is the sum of the advances
    // before it, each the distance to the next grapheme's start (a right-to-left line starts
    // at its right end and walks left).
    std::size_t kept = 0; // the index of the grapheme the cut comes before
    float before = 0;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        if (before + ell > width)
            break;
        kept = k;
        if (k + 1 < glyphs.size())
            before += std::abs(glyphs[k + 1].second - glyphs[k].second);
    }
    const auto at = [&](std::size_t k) { return glyphs.empty() ? 0 : glyphs[k].first; };
    ShapedLine out = cut_line(ts, text, at(kept), px, runs, last, ellipsis);
    // Joined scripts take other letter forms at the cut: step back until the cut line fits.
    while (out.width() > width + 0.01f && kept > 0) {
        --kept;
        out = cut_line(ts, text, at(kept), px, runs, last, ellipsis);
    }
    return out;
}

void Text::paint(Bounds b, std::any&, Window& w, App&)
{
    // Colours may differ from layout time (hover styles): take the painting style's colour.
    const TextStyle& now = w.text_style();
    std::vector<TextRun> repainted;
    if (now.color != style_->color || (now.background && now.background != style_->background))
        repainted = runs(*style_, now.color, now.background);
    const std::vector<TextRun>& r = repainted.empty() ? layout_runs() : repainted;
    float lh = style_->line_height_px(rem_);
    auto aligned = [&](float line_width) {
        float free = b.size.width - line_width;
        if (style_->align == TextAlign::Center)
            return b.origin.x + free / 2;
        if (style_->align == TextAlign::Right)
            return b.origin.x + free;
        return b.origin.x;
    };
    if (style_->white_space == WhiteSpace::Nowrap) {
        ShapedLine line = repainted.empty() && line_.data()
            ? line_
            : ts_->shape_line(text_, style_->font_size, r);
        if (style_->truncate)
            line = truncate_line(*ts_, line, b.size.width, style_->font_size, r);
        w.paint_shaped_line(line, { aligned(line.width()), b.origin.y }, lh);
        return;
    }
    WrappedLine wrapped = ts_->shape_text(text_, style_->font_size, r, b.size.width);
    if (style_->align == TextAlign::Left) {
        w.paint_wrapped_line(wrapped, b.origin, lh);
        return;
    }
    float y = b.origin.y;
    for (auto& row : wrapped.rows()) {
        w.paint_shaped_line(row.line, { aligned(row.line.width()), y }, lh);
        y += lh;
    }
}

} // namespace ui
