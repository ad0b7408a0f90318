/*
 * Cuts a text into statements and picks the ones to run. Ranges are half-open byte offsets into
 * the text that was passed in, so they are valid only for that same text. Both splitters work
 * alike: semicolon offsets come from a scan, and each stretch up to and including a semicolon is
 * trimmed or dropped by one shared helper. The JavaScript-like splitter then joins neighbouring
 * pieces into scripts. The chooser takes finished ranges, in ascending order, and tries ticks,
 * selection and cursor in turn.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-db/syntax/detail/syntax_scan.hpp"
#include "tarvo-db/syntax/syntax.hpp"

namespace tarvo_db::syntax {

namespace detail {

    std::optional<Range> statement_piece(std::string_view text, std::size_t from, std::size_t to)
    {
        std::string_view seg = text.substr(from, to - from);
        std::string_view trimmed = tarvo_base::text::trim(seg);
        // Dropped when nothing but semicolons and white space remains.
        std::string_view core = trimmed;
        // Each pass strips trailing white space and at most one semicolon, so "; ;" takes two
        // passes to become empty. Only this copy shrinks; the returned range keeps its semicolon.
        while (!core.empty()) {
            auto t = tarvo_base::text::trim_end(core);
            if (!t.empty() && t.back() == ';')
                t.remove_suffix(1);
            if (t.size() == core.size())
                break;
            core = t;
        }
        if (core.empty())
            return std::nullopt;
        // Both views point into the same buffer, so their distance is the white space cut from the
        // front.
        std::size_t start = from + static_cast<std::size_t>(trimmed.data() - seg.data());
        return Range { start, start + trimmed.size() };
    }

} // namespace detail

std::vector<Range> statements(std::string_view text)
{
    return statements(text, true);
}

std::vector<Range> statements(std::string_view text, bool backslash_escapes)
{
    std::vector<Range> out;
    std::size_t seg = 0;
    detail::StatementSplitter splitter(backslash_escapes);
    splitter.feed(text, 0, text.size(), [&](std::size_t semicolon) {
        if (auto r = detail::statement_piece(text, seg, semicolon + 1))
            out.push_back(*r);
        seg = semicolon + 1;
    });
    // Text after the last semicolon is a statement too, though nothing closes it.
    if (seg < text.size())
        if (auto r = detail::statement_piece(text, seg, text.size()))
            out.push_back(*r);
    return out;
}

namespace {

    // The offsets of the semicolons that end statements of JavaScript-like text.
    std::vector<std::size_t> script_semicolons(std::string_view text)
    {
        std::vector<std::size_t> out;
        std::size_t depth = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c == '\'' || c == '"' || c == '`') {
                // Ends on the closing quote, which the outer loop then steps over. A backslash
                // skips the next character, so an escaped quote doesn't end the string.
                for (++i; i < text.size() && text[i] != c; ++i)
                    if (text[i] == '\\')
                        ++i;
            } else if (c == '/' && next == '/') {
                i = text.find('\n', i);
                if (i == std::string_view::npos)
                    break;
            } else if (c == '/' && next == '*') {
                i = text.find("*/", i + 2);
                if (i == std::string_view::npos)
                    break;
                ++i;
            } else if (c == '(' || c == '[' || c == '{') {
                // Semicolons inside brackets, as in for (;;), end nothing. An unmatched closer is
                // ignored, as the unsigned depth would wrap below zero.
                ++depth;
            } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                --depth;
            } else if (c == ';' && depth == 0) {
                out.push_back(i);
            }
        }
        return out;
    }

    bool starts_script(std::string_view statement)
    {
        return !(statement.starts_with("db.") || statement.starts_with('{')
            || statement.starts_with('['));
    }

    // An empty line: two line feeds with nothing but white space between them.
    bool holds_empty_line(std::string_view gap)
    {
        auto first = gap.find('\n');
        while (first != std::string_view::npos) {
            auto second = gap.find('\n', first + 1);
            if (second == std::string_view::npos)
                return false;
            if (tarvo_base::text::trim(gap.substr(first + 1, second - first - 1)).empty())
                return true;
            first = second;
        }
        return false;
    }

} // namespace

std::vector<Range> script_statements(std::string_view text)
{
    std::vector<Range> pieces;
    std::size_t seg = 0;
    for (auto semicolon : script_semicolons(text)) {
        if (auto r = detail::statement_piece(text, seg, semicolon + 1))
            pieces.push_back(*r);
        seg = semicolon + 1;
    }
    if (seg < text.size())
        if (auto r = detail::statement_piece(text, seg, text.size()))
            pieces.push_back(*r);
    std::vector<Range> out;
    // For "let n = 1;\ndb.a.find(n);\n\ndb.b.count();" the first piece takes in the second and
    // stops at the empty line, giving {0, 24} and {26, 39}. A piece that starts with "db." takes
    // in nothing.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Range r = pieces[i];
        if (starts_script(text.substr(r.first, r.second - r.first)))
            while (i + 1 < pieces.size()
                && !holds_empty_line(text.substr(r.second, pieces[i + 1].first - r.second)))
                r.second = pieces[++i].second;
        out.push_back(r);
    }
    return out;
}

std::vector<Range> statements_to_run(const std::vector<Range>& ranges,
    const std::optional<std::set<std::size_t>>& ticked, std::size_t selection_start,
    std::size_t selection_end, std::size_t cursor)
{
    if (ranges.empty())
        return {};
    // Ticks are matched by a range's start offset. If none matches, the selection decides.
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
    // Both ends count, so a cursor just after the semicolon still picks that statement. Where two
    // ranges touch, the earlier wins.
    for (const auto& r : ranges)
        if (r.first <= cursor && cursor <= r.second)
            return { r };
    // In a gap the last statement before the cursor runs; ahead of them all, the first does.
    const Range* before = nullptr;
    for (const auto& r : ranges)
        if (r.second < cursor)
            before = &r;
    return { before ? *before : ranges.front() };
}

} // namespace tarvo_db::syntax
