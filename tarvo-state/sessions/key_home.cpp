#include "tarvo-state/sessions/key_home.hpp"

#include <algorithm>

namespace tarvo_state::key_home {

Instant keys_due(Instant shown, std::optional<Instant> last_key)
{
    // Nobody was typing when it showed: the next key is meant for the question.
    if (!last_key || *last_key + TYPING_PAUSE <= shown)
        return shown;
    // Every key typed since the question showed starts the pause again: the user is still in
    // the middle of what they were typing.
    return std::max(shown, *last_key) + TYPING_PAUSE;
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
