/*
 * Tests the pairing rules: the form of a code, the start of a pairing, the status a client gets,
 * the prompt the user sees and the token. The time is passed to `begin`, `status` and `prompt` as
 * an argument, so the tests reach ages of many minutes without sleeping.
 */
#include "tarvo-link/pairing.hpp"

#include <gtest/gtest.h>

namespace {

namespace pg = tarvo_link::pairing;
using namespace std::chrono_literals;

TEST(PairingCode, AcceptsOnlyTheSevenCharacterForm)
{
    const std::pair<const char*, bool> cases[] = {
        { "K7Q-3ZP", true },
        { "ABC-XYZ", true },
        { "234-789", true },
        { "k7q-3zp", false }, // lower case
        { "K7Q3ZP", false }, // no hyphen
        { "K7Q-3ZP ", false }, // trailing blank
        { " K7Q-3ZP", false },
        { "KIQ-3ZP", false }, // I
        { "KOQ-3ZP", false }, // O
        { "K0Q-3ZP", false }, // zero
        { "K1Q-3ZP", false }, // one
        { "K7Q_3ZP", false },
        { "K7QQ-3Z", false },
        { "", false },
        { "K7Q-3ZPX", false },
    };
    for (const auto& [code, ok] : cases)
        EXPECT_EQ(pg::is_pairing_code(code), ok) << code;
}

TEST(PairingBegin, ShowsTheClientWhenTheNameIsBlank)
{
    const auto now = pg::Clock::now();
    EXPECT_EQ(pg::begin("mirelock", "", "K7Q-3ZP", now).name, "mirelock");
    // The name ends in a no-break space, so blank means Unicode blanks too and not just ASCII
    // ones.
    EXPECT_EQ(pg::begin("mirelock", " \t\u00a0", "K7Q-3ZP", now).name, "mirelock");
    EXPECT_EQ(pg::begin("mirelock", "Ada's phone", "K7Q-3ZP", now).name, "Ada's phone");
    EXPECT_TRUE(pg::blank(" \u3000\n"));
    EXPECT_FALSE(pg::blank(" x "));
}

TEST(PairingStatus, FollowsTheDecisionAndTheAge)
{
    const auto t0 = pg::Clock::now();
    auto p = pg::begin("mirelock", "M", "K7Q-3ZP", t0);
    struct Case {
        const char* what;
        pg::Decision decision;
        std::chrono::milliseconds age;
        const char* code;
        pg::State state;
        bool clear;
    };
    // The rows fix the order of the checks. The code comes first: a wrong code is unknown even at
    // 500 s, not expired. A decision comes before the age: an approval still counts at 900 s. Only
    // a pending pairing expires, at exactly 120000 ms. `clear` goes with expired, denied and
    // approved; a wrong code leaves it false.
    const Case cases[] = {
        { "fresh", pg::Pending {}, 0ms, "K7Q-3ZP", pg::State::pending, false },
        { "119.9 s", pg::Pending {}, 119900ms, "K7Q-3ZP", pg::State::pending, false },
        { "120 s", pg::Pending {}, 120000ms, "K7Q-3ZP", pg::State::expired, true },
        { "other code", pg::Pending {}, 0ms, "K7Q-3ZQ", pg::State::unknown, false },
        { "other code, old", pg::Pending {}, 500000ms, "ABC-DEF", pg::State::unknown, false },
        { "denied", pg::Denied {}, 0ms, "K7Q-3ZP", pg::State::denied, true },
        { "approved late", pg::Approved { tarvo_base::SecretString("t"), "Work" }, 900000ms,
            "K7Q-3ZP", pg::State::approved, true },
    };
    for (const auto& c : cases) {
        // The same pairing serves each row, so both the decision and the age are set anew.
        p.decision = c.decision;
        auto s = pg::status(&p, c.code, t0 + c.age);
        EXPECT_EQ(s.state, c.state) << c.what;
        EXPECT_EQ(s.clear, c.clear) << c.what;
        EXPECT_EQ(s.approved.has_value(), c.state == pg::State::approved) << c.what;
    }
    EXPECT_EQ(pg::status(nullptr, "K7Q-3ZP", t0).state, pg::State::unknown);
}

TEST(PairingPrompt, ShowsOnlyAPendingPairingWithinItsTime)
{
    const auto t0 = pg::Clock::now();
    auto p = pg::begin("mirelock", "M", "K7Q-3ZP", t0);
    EXPECT_EQ(pg::prompt(&p, t0 + 119s), (pg::PairingPrompt { "mirelock", "M", "K7Q-3ZP" }));
    // The same limit as in `status`: 119 s still shows the prompt, 120 s does not.
    EXPECT_FALSE(pg::prompt(&p, t0 + 120s));
    EXPECT_TRUE(pg::prompt(&p, t0 - 5s)); // a clock that reads earlier hides nothing
    p.decision = pg::Denied {};
    EXPECT_FALSE(pg::prompt(&p, t0));
    EXPECT_FALSE(pg::prompt(nullptr, t0));
}

TEST(PairingToken, IsSixtyFourLowerHexDigitsAndFresh)
{
    auto a = pg::new_token();
    auto b = pg::new_token();
    // ASSERT, because the checks below mean little for a token of the wrong length. An empty one
    // would pass the digit search.
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(a.expose().find_first_not_of("0123456789abcdef"), std::string_view::npos);
    EXPECT_NE(a, b);
}

} // namespace
