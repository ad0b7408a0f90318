#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo_base::text {

/// A value from outside quoted in a message: `printable`, and cut to `max_chars` code points
/// with "…" and its length ("… (204,800 characters)") when it is longer, so that it stays on
/// one line whatever it holds.
std::string excerpt(std::string_view text, std::size_t max_chars = 60);

} // namespace tarvo_base::text
