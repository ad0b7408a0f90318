/*
 * Finds a query in rows of terminal characters, ignoring case, and keeps track of the current
 * match. Query and rows go through the same folding and are then compared character by character;
 * matches keep the order of the rows given, and stepping and the counter text work on that list by
 * index.
 */
#include "terminal/core/find.hpp"

#include "tarvo-base/utf8.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace terminal::core::find {

char32_t fold_char(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c - U'A' + U'a';
    // Below U+00C0 only A to Z have a lower-case form, so the library lookup is skipped.
    if (c < 0xC0)
        return c;
    // utf8proc's simple mapping is one character: the first of the full lower-case form.
    utf8proc_int32_t lower = utf8proc_tolower(utf8proc_int32_t(c));
    return lower >= 0 ? char32_t(lower) : c;
}

std::vector<FindMatch> find_matches(std::string_view query, const std::vector<GridRow>& rows)
{
    std::vector<FindMatch> matches;
    std::vector<char32_t> needle = tarvo_base::utf8::decode_all(query);
    if (needle.empty())
        return matches;
    for (auto& c : needle)
        c = fold_char(c);
    const std::size_t n = needle.size();
    std::vector<char32_t> hay;
    for (const auto& row : rows) {
        if (row.chars.size() < n)
            continue;
        hay.assign(row.chars.begin(), row.chars.end());
        for (auto& c : hay)
            c = fold_char(c);
        std::size_t col = 0;
        while (col + n <= hay.size()) {
            if (std::equal(needle.begin(), needle.end(), hay.begin() + std::ptrdiff_t(col))) {
                matches.push_back(
                    FindMatch { row.line, std::uint16_t(col), std::uint16_t(col + n - 1) });
                // Matches in a row never overlap: "aa" in "aaaa" gives columns 0 to 1 and 2 to 3.
                col += n;
            } else {
                ++col;
            }
        }
    }
    return matches;
}

FindState search(std::string query, const std::vector<GridRow>& rows)
{
    FindState state;
    state.matches = find_matches(query, rows);
    state.query = std::move(query);
    // A new search starts at the last match, so stepping forward from it wraps to the first.
    if (!state.matches.empty())
        state.current = state.matches.size() - 1;
    return state;
}

std::optional<std::size_t> stepped(const FindState& state, int direction)
{
    const std::size_t n = state.matches.size();
    if (n == 0)
        return std::nullopt;
    if (direction >= 0)
        return state.current ? (*state.current + 1) % n : 0;
    // Adding n first keeps the unsigned index from underflowing: from 0 of 3, (0 + 3 - 1) % 3 is
    // 2.
    return state.current ? (*state.current + n - 1) % n : n - 1;
}

std::string count_text(const FindState& state)
{
    if (state.query.empty())
        return "";
    if (state.current)
        return std::to_string(*state.current + 1) + " of " + std::to_string(state.matches.size());
    return "No matches";
}

} // namespace terminal::core::find
