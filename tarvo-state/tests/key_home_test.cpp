// When a question takes the keys (at once, or after the typing it arrived in has rested), and
// when the user counts as typing.

#include "tarvo-state/sessions/key_home.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::key_home;
using namespace std::chrono_literals;

TEST(KeyHome, AQuestionTakesTheKeysAtOnceUnlessItShowsWhileTheUserTypes)
{
    const Instant shown = Instant {} + 100s;
    struct Case {
        const char* what;
        std::optional<Instant> last_key;
        Instant now;
        bool takes;
    };
    const Case cases[] = {
        { "no key ever, at once", std::nullopt, shown, true },
        { "a key long before it showed, at once", shown - 10s, shown, true },
        { "a key a whole pause before it showed, at once", shown - TYPING_PAUSE, shown, true },
        { "a key just within the pause before it showed holds it", shown - 999ms, shown, false },
        { "a key just before it showed holds it", shown - 10ms, shown + 500ms, false },
        { "that pause runs from the question, not from the key", shown - 10ms, shown + 1s, true },
        { "a key typed after it showed starts the pause again", shown + 800ms, shown + 1s, false },
        { "that pause has its whole length", shown + 800ms, shown + 1799ms, false },
        { "and then the question takes the keys", shown + 800ms, shown + 1800ms, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(question_takes_keys(shown, c.last_key, c.now), c.takes) << c.what;
        EXPECT_EQ(c.now >= keys_due(shown, c.last_key), c.takes) << c.what;
    }
}

TEST(KeyHome, TheUserTypesWhileTheLastKeyIsWithinThePause)
{
    const Instant now = Instant {} + 50s;
    EXPECT_FALSE(typing(std::nullopt, now));
    EXPECT_TRUE(typing(now, now));
    EXPECT_TRUE(typing(now - 999ms, now));
    EXPECT_FALSE(typing(now - TYPING_PAUSE, now));
    EXPECT_FALSE(typing(now - 5s, now));
}

} // namespace
