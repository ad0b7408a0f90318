/*
 * Turns the terminal's cell grid and recorded events into plain strings and lists that tests can
 * compare. A screen is read row by row, each cell's code point is encoded to UTF-8, and blank
 * tails are dropped. Nothing here changes the terminal.
 */
#include "terminal/core/tests/term_fixture.hpp"

namespace terminal::core::testing {

std::string to_utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // The lead byte carries the high bits and each following byte six more: U+00E9 gives 0xC3
        // 0xA9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::string TermFixture::line(int32_t l) const
{
    std::string out;
    for (const Cell& cell : term.grid().row(l)) {
        if (cell.flags & Flags::WIDE_CHAR_SPACER)
            continue;
        out += to_utf8(cell.c);
        if (cell.zerowidth)
            for (char32_t z : *cell.zerowidth)
                out += to_utf8(z);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::vector<std::string> TermFixture::screen() const
{
    std::vector<std::string> out;
    for (int32_t l = 0; l < int32_t(term.screen_lines()); ++l)
        out.push_back(line(l));
    // Only empty rows at the bottom go; one between two filled rows stays, so an index still
    // equals its row number.
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

std::vector<Event> TermFixture::events_of(EventKind kind) const
{
    std::vector<Event> out;
    for (const auto& e : *events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

} // namespace terminal::core::testing
