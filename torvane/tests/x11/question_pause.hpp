#pragma once
// How long a window test lets the keys rest after its last key or after a connection question
// showed: a question that shows within a second of a key typed elsewhere takes the keys only
// once they have rested for a second after it showed (keys typed before go on where they were
// going), and a tab asked for through the program's socket within a second of a key opens
// beside the shown one instead of in its place.

#include <chrono>
#include <thread>

namespace torvane_x11 {

inline constexpr std::chrono::milliseconds KEYS_REST { 1200 };

/// Waits until the keys have rested: a question that just showed has them, and a tab asked for
/// now shows.
inline void let_the_keys_rest()
{
    std::this_thread::sleep_for(KEYS_REST);
}

} // namespace torvane_x11
