#include "tarvo-state/db_tab/db_console.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

namespace tarvo_state::db_tab {

namespace {

    // Boxes are measured up to this many columns, far past any screen: a statement of a
    // hundred million characters on one line costs a frame no more than a wide line does.
    constexpr std::size_t widest_columns = 100'000;

    // Eight bytes at s[i], all of them ASCII (each its own code point).
    bool ascii8(std::string_view s, std::size_t i)
    {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, sizeof w);
        return (w & 0x8080808080808080ULL) == 0;
    }

    // Called every frame on lines that may be millions of characters long (up to the cap): runs
    // of ASCII are stepped over eight bytes at a time.
    std::size_t code_points(std::string_view s)
    {
        std::size_t n = 0;
        std::size_t i = 0;
        while (i + 8 <= s.size() && n + 8 <= widest_columns && ascii8(s, i)) {
            i += 8;
            n += 8;
        }
        for (; i < s.size() && n < widest_columns; ++i)
            n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        return n;
    }

    float at(std::size_t n)
    {
        return static_cast<float>(n);
    }

    // The first n code points of s.
    std::string_view head_of(std::string_view s, std::size_t n)
    {
        std::size_t i = 0;
        while (n >= 8 && i + 8 <= s.size() && ascii8(s, i)) {
            i += 8;
            n -= 8;
        }
        for (; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0)
                break;
        return s.substr(0, i);
    }

} // namespace

std::size_t TextLines::count() const
{
    return starts ? starts->size() : 1;
}

std::size_t TextLines::of(std::size_t offset) const
{
    if (!starts || starts->empty())
        return 0;
    return static_cast<std::size_t>(
               std::upper_bound(starts->begin(), starts->end(), offset) - starts->begin())
        - 1;
}

std::string_view TextLines::line(std::size_t k) const
{
    if (!starts || k >= starts->size())
        return {};
    const std::size_t from = std::min((*starts)[k], text.size());
    const std::size_t to
        = std::max(from, k + 1 < starts->size() ? (*starts)[k + 1] - 1 : text.size());
    return text.substr(from, to - from);
}

std::size_t TextLines::chars(std::size_t k) const
{
    return code_points(line(k));
}

StatementBox TextLines::box(std::size_t start, std::size_t end) const
{
    StatementBox b;
    end = std::min(end, text.size());
    start = std::min(start, end);
    b.first = of(start);
    b.last = std::max(b.first, of(end));
    b.columns = 1;
    if (b.first == b.last) {
        // One line: the box covers this statement only, not its neighbours on the line.
        auto body = text.substr(start, end - start);
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\r'))
            body.remove_suffix(1);
        const std::size_t from
            = starts && b.first < starts->size() ? std::min((*starts)[b.first], start) : 0;
        b.left = code_points(text.substr(from, start - from));
        b.columns = std::max<std::size_t>(1, code_points(body));
        return b;
    }
    for (std::size_t k = b.first; k <= b.last; ++k)
        b.columns = std::max(b.columns, chars(k));
    return b;
}

ConsoleLayout console_layout(const ConsoleView& view)
{
    const TextLines& lines = view.lines;
    ConsoleLayout out;
    out.first_line = static_cast<std::size_t>(
        std::max(0.0F, std::floor(view.scroll_y / (CONSOLE_LINE * view.zoom))));
    out.last_line = std::min(lines.count() - 1,
        out.first_line + static_cast<std::size_t>(view.editor_height / CONSOLE_LINE) + 2);
    // A scroll past the end (the text shortened since the offset was read) shows the last line.
    out.first_line = std::min(out.first_line, out.last_line);
    const std::size_t screen = out.last_line - out.first_line + 1;
    out.numbered_from = out.first_line > screen ? out.first_line - screen : 0;
    out.numbered_to = std::min(lines.count() - 1, out.last_line + screen);
    out.gutter_width = std::max(
        44.0F, static_cast<float>(std::to_string(lines.count()).size()) * CONSOLE_ADVANCE + 14);

    auto visible = [&](const StatementBox& b) {
        return b.last >= out.first_line && b.first <= out.last_line;
    };
    auto width = [&](std::string_view piece) {
        return view.measure ? view.measure(piece) : at(code_points(piece)) * CONSOLE_ADVANCE;
    };
    auto place = [&](const StatementBox& b) {
        float left = 0;
        float span = 0;
        // The box stands 5 px off its text; one of several statements on a line half a space at
        // most, so that the boxes of neighbours one space apart neither overlap nor cut into
        // each other's first and last characters.
        float pad = 5;
        if (b.first == b.last) {
            // One line: from the statement's first character to its last, measured in the line
            // so that any neighbours before it on the line count as drawn.
            const auto line = lines.line(b.first);
            left = width(head_of(line, b.left));
            span = std::max(0.0F, width(head_of(line, b.left + b.columns)) - left);
            pad = std::clamp(width(std::string_view(" ")) / 2 - 0.5F, 0.0F, 5.0F);
        } else {
            // The widest of the statement's lines: those in view are measured, and of the rest
            // only the longest by its characters, so that a statement of many lines costs no
            // more than a screen of them.
            std::size_t longest = b.first;
            for (std::size_t k = b.first; k <= b.last; ++k) {
                if (k >= out.first_line && k <= out.last_line)
                    span = std::max(span, width(lines.line(k)));
                else if (lines.chars(k) > lines.chars(longest))
                    longest = k;
            }
            span = std::max({ span, width(lines.line(longest)), width(std::string_view(" ")) });
        }
        // The text begins 12 px into the editor's text column.
        return Place { at(b.first) * CONSOLE_LINE + 8, left + 12 - pad, span + 2 * pad,
            at(b.last - b.first + 1) * CONSOLE_LINE + 4 };
    };

    std::unordered_set<std::size_t> ran;
    for (std::size_t k = 0; k < view.runs.size(); ++k) {
        out.marks[lines.of(view.runs[k].first)] = k;
        ran.insert(view.runs[k].first);
    }
    if (!view.running)
        for (const auto& [start, end] : view.targets) {
            if (ran.contains(start))
                continue;
            const auto b = lines.box(start, end);
            if (visible(b))
                out.outlines.push_back({ place(b), std::nullopt, {} });
        }
    for (std::size_t k = 0; k < view.runs.size(); ++k) {
        const auto b = lines.box(view.runs[k].first, view.runs[k].second);
        if (!visible(b))
            continue;
        const Place time { at(b.last) * CONSOLE_LINE + 10, width(lines.line(b.last)) + 24, 0,
            CONSOLE_LINE };
        out.outlines.push_back({ place(b), k, time });
    }
    return out;
}

std::pair<float, float> completion_place(const ConsoleView& view, float gutter_width,
    std::size_t line, std::size_t column, float main_width)
{
    const float top = (at(line) + 1) * CONSOLE_LINE + 14 - view.scroll_y / view.zoom;
    const float left
        = std::min(at(column) * CONSOLE_ADVANCE + gutter_width + 12 - view.scroll_x / view.zoom,
            std::max(main_width / view.zoom - 428, 0.0F));
    return { top, std::max(0.0F, left) };
}

} // namespace tarvo_state::db_tab
