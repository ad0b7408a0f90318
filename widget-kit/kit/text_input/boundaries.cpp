// Caret steps by grapheme cluster and by word. Grapheme steps read a small window of the rope
// around the offset, starting at a position where a cluster boundary is certain (after a line
// feed, or between two ASCII characters), so they give the same answer as walking the whole
// text from its start without its cost; a window without such a position falls back to the
// whole text.

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/text_selection.hpp"

#include <algorithm>

namespace widget_kit::kit::text_input {

namespace ts = widget_kit::text_selection;

namespace {

    constexpr std::size_t kBehind = 256;
    constexpr std::size_t kAhead = 1024;

    // The first cluster start after `o` in `s`, or nothing when the window cannot tell.
    std::optional<std::size_t> next_start_in(
        std::string_view s, std::size_t o, bool starts_text, bool ends_text)
    {
        std::size_t pos = ts::safe_grapheme_start(s, o);
        if (pos == 0 && !starts_text)
            return std::nullopt;
        while (pos <= o) {
            std::size_t next = ts::grapheme_end(s, pos);
            if (next >= s.size()) {
                if (!ends_text)
                    return std::nullopt;
                return s.size();
            }
            pos = next;
        }
        return pos;
    }

    // The last cluster start before `o` (o > 0), or nothing when the window cannot tell.
    std::optional<std::size_t> previous_start_in(
        std::string_view s, std::size_t o, bool starts_text)
    {
        std::size_t pos = ts::safe_grapheme_start(s, o - 1);
        if (pos == 0 && !starts_text)
            return std::nullopt;
        for (;;) {
            std::size_t next = ts::grapheme_end(s, pos);
            if (next >= o)
                return pos;
            pos = next;
        }
    }

} // namespace

std::size_t TextInput::next_boundary(std::size_t offset) const
{
    std::size_t len = model.len();
    offset = std::min(offset, len);
    if (offset >= len)
        return len;
    const Rope& rope = model.rope();
    std::size_t lo = rope.clip_to_char_boundary(offset > kBehind ? offset - kBehind : 0);
    std::size_t hi = std::min(len, offset + kAhead);
    TextSlice window = model.snapshot().slice(lo, hi);
    std::size_t wlen = window.str().size();
    if (auto r = next_start_in(window.str(), offset - lo, lo == 0, lo + wlen >= len))
        return lo + *r;
    const std::string& text = *model->materialized();
    return *next_start_in(text, offset, true, true);
}

std::size_t TextInput::previous_boundary(std::size_t offset) const
{
    std::size_t len = model.len();
    offset = std::min(offset, len);
    if (offset == 0)
        return 0;
    const Rope& rope = model.rope();
    std::size_t lo = rope.clip_to_char_boundary(offset > kBehind ? offset - kBehind : 0);
    TextSlice window = model.snapshot().slice(lo, offset);
    if (window.str().size() == offset - lo && offset > lo)
        if (auto r = previous_start_in(window.str(), offset - lo, lo == 0))
            return lo + *r;
    const std::string& text = *model->materialized();
    return *previous_start_in(text, offset, true);
}

namespace {

    // The end of the class run at `offset` (see next_word_end); nothing when it reaches the end of
    // `text` while the text goes on past it.
    std::optional<std::size_t> word_end_in(
        std::string_view text, std::size_t offset, bool ends_text)
    {
        if (offset >= text.size())
            return ends_text ? std::optional<std::size_t>(text.size()) : std::nullopt;
        char32_t c = tarvo_base::utf8::decode(text, offset).code_point;
        std::size_t r;
        if (tarvo_base::text::is_white_space(c))
            r = TextInput::skip_right_while(text, offset, tarvo_base::text::is_white_space);
        else if (ts::is_word_char(c))
            r = TextInput::skip_right_while(text, offset, ts::is_word_char);
        else
            r = TextInput::skip_right_while(text, offset, [](char32_t x) {
                return !tarvo_base::text::is_white_space(x) && !ts::is_word_char(x);
            });
        if (r >= text.size() && !ends_text)
            return std::nullopt;
        return r;
    }

    // The four leftward passes of previous_word_start; nothing when they reach the start of `text`
    // while the text goes on before it.
    std::optional<std::size_t> word_start_in(std::string_view text, std::size_t a, bool starts_text)
    {
        auto step_back_while = [&](auto pred) {
            while (a > 0) {
                std::size_t p = tarvo_base::utf8::previous_start(text, a);
                if (!pred(tarvo_base::utf8::decode(text, p).code_point))
                    break;
                a = p;
            }
        };
        auto punctuation = [](char32_t x) {
            return !tarvo_base::text::is_white_space(x) && !ts::is_word_char(x);
        };
        step_back_while(tarvo_base::text::is_white_space);
        step_back_while(punctuation);
        step_back_while(tarvo_base::text::is_white_space);
        step_back_while(ts::is_word_char);
        if (a == 0 && !starts_text)
            return std::nullopt;
        return a;
    }

    constexpr std::size_t kWordWindow = 4096;

} // namespace

std::size_t TextInput::next_word_end(std::size_t offset) const
{
    std::size_t len = model.len();
    offset = model.rope().clip_to_char_boundary(std::min(offset, len));
    if (offset >= len)
        return len;
    TextSlice window = model.snapshot().slice(offset, std::min(len, offset + kWordWindow));
    std::size_t wlen = window.str().size();
    if (auto r = word_end_in(window.str(), 0, offset + wlen >= len))
        return offset + *r;
    return *word_end_in(*model->materialized(), offset, true);
}

std::size_t TextInput::previous_word_start(std::size_t offset) const
{
    std::size_t len = model.len();
    offset = model.rope().clip_to_char_boundary(std::min(offset, len));
    std::size_t lo
        = model.rope().clip_to_char_boundary(offset > kWordWindow ? offset - kWordWindow : 0);
    TextSlice window = model.snapshot().slice(lo, offset);
    if (auto r = word_start_in(window.str(), window.str().size(), lo == 0))
        return lo + *r;
    return *word_start_in(*model->materialized(), offset, true);
}

} // namespace widget_kit::kit::text_input
