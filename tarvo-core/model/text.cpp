/*
 * Cuts text at white space and picks names for copied records. The splitter steps through decoded
 * code points, so multi-byte spaces separate too, and returns views into the caller's text, which
 * must outlive them. The naming function tries candidates against the existing names until one is
 * free.
 */
#include "tarvo-core/model/text.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <climits>

#include <algorithm>
#include <cstdint>
#include <string>

namespace tarvo_core::model {

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    // npos means that no piece is open; otherwise this is the byte offset where the open piece
    // began.
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = tarvo_base::utf8::decode(text, at);
        if (tarvo_base::text::is_white_space(c.code_point)) {
            if (start != std::string_view::npos)
                pieces.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += c.length;
    }
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

std::string copy_name(std::string_view name, const std::vector<std::string>& existing)
{
    auto taken = [&](const std::string& candidate) {
        return std::find(existing.begin(), existing.end(), candidate) != existing.end();
    };
    // Given "web " with "web copy" already taken, the trimmed base leads to "web copy 2".
    std::string base = std::string(tarvo_base::text::trim_end(name)) + " copy";
    if (!taken(base))
        return base;
    for (std::int32_t n = 2; n < INT32_MAX; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
    return base + " " + std::to_string(INT32_MAX);
}

} // namespace tarvo_core::model
