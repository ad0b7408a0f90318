#include "tarvo-state/sessions/key_home.hpp"

#include <algorithm>

namespace tarvo_state::key_home {

Instant keys_due(Instant shown, std::optional<Instant> last_key)
{
    // Every key typed since the question showed starts the pause again: the user is still in
    // the middle of what they were typing.
    const Instant rest_from = last_key ? std::max(shown, *last_key) : shown;
    return rest_from + TYPING_PAUSE;
}

bool question_takes_keys(Instant shown, std::optional<Instant> last_key, Instant now)
{
    return now >= keys_due(shown, last_key);
}

bool typing(std::optional<Instant> last_key, Instant now)
{
    return last_key && now < *last_key + TYPING_PAUSE;
}

} // namespace tarvo_state::key_home
