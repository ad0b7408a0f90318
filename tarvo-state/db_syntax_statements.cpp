/*
 * Cuts an editor's SQL text into statements and picks which of them to run. A single pass tracks
 * whether it stands in plain text, a string, a quoted name or a comment, and a semicolon ends a
 * statement just in plain text. Ranges are half-open byte offsets into the text that was scanned,
 * so they must be made again once that text changes. The choice then goes by ticks, selection and
 * cursor, in that order.
 */
#include "tarvo-state/db_syntax.hpp"
#include "tarvo-state/text.hpp"

namespace tarvo_state::db_syntax {

namespace {

    enum class State { Normal, Single, Double, Backtick, LineComment, BlockComment };

    // The range loses its outer white space but keeps its semicolon: "\nselect 1;" scanned from 0
    // gives (1, 10). A segment holding just a comment is kept, since only semicolons and white
    // space are peeled off.
    void add_segment(
        std::string_view text, std::size_t from, std::size_t to, std::vector<Range>& out)
    {
        std::string_view seg = text.substr(from, to - from);
        std::string_view trimmed = text::trim(seg);
        // Dropped when nothing but semicolons and white space remains.
        std::string_view core = trimmed;
        while (!core.empty()) {
            auto t = text::trim_end(core);
            if (!t.empty() && t.back() == ';')
                t.remove_suffix(1);
            if (t.size() == core.size())
                break;
            core = t;
        }
        if (core.empty())
            return;
        std::size_t start = from + static_cast<std::size_t>(trimmed.data() - seg.data());
        out.emplace_back(start, start + trimmed.size());
    }

} // namespace

std::vector<Range> statements(std::string_view text)
{
    std::vector<Range> out;
    State st = State::Normal;
    std::size_t seg = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        bool last = i + 1 == n;
        switch (st) {
        case State::Normal:
            if (c == '"')
                st = State::Double;
            else if (c == '\'')
                st = State::Single;
            else if (c == '`')
                st = State::Backtick;
            else if (c == '#')
                st = State::LineComment;
            else if (c == ';') {
                add_segment(text, seg, i + 1, out);
                seg = i + 1;
            } else if (!last && c == '-' && text[i + 1] == '-') {
                st = State::LineComment;
                ++i;
            } else if (!last && c == '/' && text[i + 1] == '*') {
                st = State::BlockComment;
                ++i;
            }
            break;
        case State::Single:
        case State::Double:
            // A backslash takes the next character with it. A doubled quote needs no case of its
            // own: the first closes the string and the second opens it again.
            if (c == '\\')
                ++i;
            else if (c == (st == State::Single ? '\'' : '"'))
                st = State::Normal;
            break;
        case State::Backtick:
            if (c == '`')
                st = State::Normal;
            break;
        case State::LineComment:
            if (c == '\n')
                st = State::Normal;
            break;
        case State::BlockComment:
            if (c == '*' && !last && text[i + 1] == '/') {
                st = State::Normal;
                ++i;
            }
            break;
        }
    }
    // Text after the last semicolon counts too, even when it ends inside an open string or
    // comment.
    if (seg < n)
        add_segment(text, seg, n, out);
    return out;
}

std::vector<Range> statements_to_run(const std::vector<Range>& ranges,
    const std::optional<std::set<std::size_t>>& ticked, std::size_t selection_start,
    std::size_t selection_end, std::size_t cursor)
{
    if (ranges.empty())
        return {};
    // Ticks are matched by a statement's start offset; when none matches, the choice falls through
    // to the selection and then the cursor.
    if (ticked) {
        std::vector<Range> out;
        for (const auto& r : ranges)
            if (ticked->contains(r.first))
                out.push_back(r);
        if (!out.empty())
            return out;
    }
    if (selection_start < selection_end) {
        std::vector<Range> out;
        for (const auto& r : ranges)
            if (r.first < selection_end && selection_start < r.second)
                out.push_back(r);
        if (!out.empty())
            return out;
    }
    // Both ends count, so a cursor right behind the semicolon still picks that statement. With (0,
    // 2) and (2, 4), cursor 2 picks the first.
    for (const auto& r : ranges)
        if (r.first <= cursor && cursor <= r.second)
            return { r };
    // In a gap the nearest statement before the cursor wins, which relies on ascending ranges.
    const Range* before = nullptr;
    for (const auto& r : ranges)
        if (r.second < cursor)
            before = &r;
    return { before ? *before : ranges.front() };
}

} // namespace tarvo_state::db_syntax
