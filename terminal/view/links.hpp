#pragma once

// URLs in the terminal text, with the cells they cover.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal::view {

struct LinkCellRange {
    uint64_t start_column = 0;
    uint64_t end_column = 0; // exclusive
    int32_t line = 0;
    friend bool operator==(const LinkCellRange&, const LinkCellRange&) = default;
};

struct TerminalLink {
    std::string url;
    std::vector<LinkCellRange> ranges; // one per row the URL covers
};

/// A character's cell in the grid.
struct LinkCell {
    int32_t line = 0;
    uint64_t column = 0;
};

/// False when `text` can hold no link (every URL has "://"): the caller may skip building
/// its cell map.
inline bool may_hold_link(std::string_view text)
{
    return text.find("://") != std::string_view::npos;
}

/// Whether a program's hyperlink target may open: an absolute URL of the schemes a URL in the
/// text may have (http, https, ftp, file, in lower case) with something after "://", and no
/// blank or control character. Anything else (`javascript:`, `data:`, other schemes, relative
/// targets, an option such as "--help") is no link.
bool opens_as_link(std::string_view target);

/// The links of one logical line. `cells` gives, for each character of `text` in order, the
/// cell it came from.
std::vector<TerminalLink> links_in_line(std::string_view text, const std::vector<LinkCell>& cells);

/// The first link with a range on `line` that covers `column`, as an index into `links`.
std::optional<size_t> link_at(
    const std::vector<TerminalLink>& links, int32_t line, uint64_t column);

} // namespace terminal::view
