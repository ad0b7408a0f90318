/*
 * Finds URLs in the text of one logical line and reports them as ranges of grid cells. Each regex
 * match gives byte offsets, a table turns those into character indices, and the indices select
 * entries of the caller's cell list, which are merged into column ranges. `link_at` looks up a
 * pointer position in these ranges. `opens_as_link` stands apart from the search and checks a
 * complete target string.
 */
#include "terminal/view/links.hpp"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

namespace terminal::view {

namespace {

    const RE2& url_pattern()
    {
        // Compiled on the first call and kept for the life of the process, so no destructor runs
        // at exit while the pattern may still be used.
        static const RE2* pattern = [] {
            auto* re = new RE2(R"re((?:https?|ftp|file)://[^\s<>"'`\[\]{}()]+)re");
            if (!re->ok()) {
                std::fputs("a valid URL pattern\n", stderr);
                std::abort();
            }
            return re;
        }();
        return *pattern;
    }

    bool trimmed_tail(char c)
    {
        switch (c) {
        case ',':
        case '.':
        case '!':
        case '"':
        case '\'':
        case ':':
        case ';':
        case '?':
            return true;
        default:
            return false;
        }
    }

    bool starts_character(unsigned char byte)
    {
        // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
        return (byte & 0xc0) != 0x80;
    }

} // namespace

std::vector<TerminalLink> links_in_line(std::string_view text, const std::vector<LinkCell>& cells)
{
    if (!may_hold_link(text))
        return {};
    // Character index of every byte offset that starts a character; the text's length maps to
    // the character count.
    std::vector<size_t> char_index(text.size() + 1, 0);
    size_t chars = 0;
    // A continuation byte gets the index of its own character: "é:" fills the table with 0, 0, 1
    // and the final entry with 2.
    for (size_t i = 0; i < text.size(); ++i) {
        if (starts_character(static_cast<unsigned char>(text[i])))
            char_index[i] = chars++;
        else
            char_index[i] = chars == 0 ? 0 : chars - 1;
    }
    char_index[text.size()] = chars;

    std::vector<TerminalLink> links;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece match;
    size_t pos = 0;
    while (pos <= text.size()
        && url_pattern().Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
        const size_t start = size_t(match.data() - text.data());
        size_t end = start + match.size();
        // Set before trimming, so the search resumes after the whole match, and at least one byte
        // on, which keeps the loop advancing.
        pos = end > start ? end : start + 1;
        // Every trimmed character is ASCII, so the end stays on a character boundary.
        while (end > start && trimmed_tail(text[end - 1]))
            --end;
        if (end - start < 8)
            continue;
        const size_t first = char_index[start];
        const size_t last = char_index[end];
        // A cell list shorter than the text drops the link instead of being read past its end.
        if (last > cells.size())
            continue;
        TerminalLink link;
        link.url = std::string(text.substr(start, end - start));
        for (size_t i = first; i < last; ++i) {
            const LinkCell& cell = cells[i];
            if (!link.ranges.empty() && link.ranges.back().line == cell.line) {
                auto& range = link.ranges.back();
                if (cell.column == range.end_column) {
                    ++range.end_column;
                    continue;
                }
                // A second character from the same cell leaves the range as it is.
                if (cell.column + 1 == range.end_column)
                    continue;
            }
            link.ranges.push_back({ cell.column, cell.column + 1, cell.line });
        }
        links.push_back(std::move(link));
    }
    return links;
}

bool opens_as_link(std::string_view target)
{
    static constexpr std::string_view SCHEMES[] = { "http://", "https://", "ftp://", "file://" };
    bool known = false;
    for (auto scheme : SCHEMES)
        if (target.starts_with(scheme) && target.size() > scheme.size())
            known = true;
    if (!known)
        return false;
    // The cast keeps bytes of non-ASCII characters above 0x20 where `char` is signed, so they
    // pass.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    return true;
}

std::optional<size_t> link_at(const std::vector<TerminalLink>& links, int32_t line, uint64_t column)
{
    for (size_t i = 0; i < links.size(); ++i)
        for (const auto& r : links[i].ranges)
            if (r.line == line && r.start_column <= column && column < r.end_column)
                return i;
    return std::nullopt;
}

} // namespace terminal::view
