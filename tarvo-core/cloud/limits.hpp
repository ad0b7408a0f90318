#pragma once

// Limits every discovery flow shares.

namespace tarvo_core::cloud {

/// List requests (pages) one run sends at most per flow; the 51st is never sent.
inline constexpr int MAX_LIST_REQUESTS = 50;

} // namespace tarvo_core::cloud
