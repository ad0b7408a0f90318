#pragma once

// Where the keys of a window go while something new shows up in it: a question (a host key, a
// password, a server's questions) takes the keys as it shows, unless it arrives while the user
// types elsewhere: then it takes them only once the typing has paused after it showed. A tab
// asked for from outside the window opens beside the shown one instead of in its place while
// the user types.
// Threading: plain values; any thread.

#include <chrono>
#include <optional>

namespace tarvo_state::key_home {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

/// How long the keys must rest, after a question shows, before the question takes them; and
/// how recent a key must be for the user to count as typing.
inline constexpr std::chrono::milliseconds TYPING_PAUSE { 1000 };

/// When a question that first showed at `shown` takes the keys by itself: as it shows when no
/// key of the window came within TYPING_PAUSE before it (none: no key yet); else once
/// TYPING_PAUSE has passed both since it showed and since the last key.
Instant keys_due(Instant shown, std::optional<Instant> last_key);

/// Whether the question takes the keys at `now` (see keys_due).
bool question_takes_keys(Instant shown, std::optional<Instant> last_key, Instant now);

/// Whether the user counts as typing at `now`: a key of the window came within TYPING_PAUSE.
bool typing(std::optional<Instant> last_key, Instant now);

} // namespace tarvo_state::key_home
