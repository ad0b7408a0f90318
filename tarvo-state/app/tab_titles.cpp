#include "tarvo-state/app/tab_titles.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::tab_titles {

// Tries the plain title, then rising numbers; the comparison is exact, so "Web" does not clash
// with "web".
std::string numbered(std::string_view base, const std::vector<std::string>& taken)
{
    auto used = [&](std::string_view title) {
        return std::find(taken.begin(), taken.end(), title) != taken.end();
    };
    if (!used(base))
        return std::string(base);
    // Ends because `taken` is finite and each n gives a different title.
    for (std::size_t n = 2;; ++n)
        if (auto title = fmt::format("{} ({})", base, n); !used(title))
            return title;
}

} // namespace tarvo_state::tab_titles
