#pragma once

// What an import did not take, for the notice that reports it: the first few names and how
// many there were in all.
// Threading: plain value.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::import {

struct LeftOut {
    /// How many names are kept for the notice; the others are only counted.
    static constexpr std::size_t KEPT = 4;
    /// How many characters of a name the notice shows.
    static constexpr std::size_t NAME_CHARS = 40;

    std::vector<std::string> names; // the first KEPT, each cut to NAME_CHARS characters
    std::size_t count = 0;

    void add(std::string_view name);
    bool empty() const { return count == 0; }
    /// "a, b, c, d and 3 more": the names as one line (control characters shown as U+FFFD),
    /// a name cut short ending in "…".
    std::string listed() const;

    friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

} // namespace tarvo_core::import
