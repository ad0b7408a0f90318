// The lines above a terminal tab: the connection banner of an SSH tab and its caption, a serial
// tab's port problem, and the connect log of the attempt under way.

#include "tarvo-state/sessions/session_area.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::session_area;
using tarvo_core::events::LogLevel;
using State = Connection::State;

// The log is a span over the caller's lines, so that vector must outlive the Connection and must
// not grow while it is in use. shown_from is the index at which the attempt under way begins.
Connection conn(State state, std::string reason = {}, std::span<const LogLine> log = {},
    std::size_t shown_from = 0)
{
    Connection c;
    c.state = state;
    c.label = "ana@10.0.0.5:22";
    c.reason = std::move(reason);
    // This value selects the "did not answer in time" sentence that the blank-message case
    // expects.
    c.failure_kind = 4;
    c.log = log;
    c.log_shown_from = shown_from;
    return c;
}

TEST(SessionArea, TheBannerSaysWhereTheConnectionStandsAndOffersWhatHelps)
{
    // The newest error is at index 2, with an informational line after it, so a caption taken
    // simply from the last line would be wrong. Starting at index 3 leaves "Giving up" alone in
    // view, and with it no caption.
    const std::vector<LogLine> log = {
        { LogLevel::Warning, "an old warning" },
        { LogLevel::Info, "Resolving 10.0.0.5" },
        { LogLevel::Error, "No route to host" },
        { LogLevel::Info, "Giving up" },
    };
    const std::vector<LogLine> same = { { LogLevel::Error, "Permission denied" } };
    // An empty text means that no banner is expected at all; the tone, retry and caption of such a
    // case are not compared.
    struct Case {
        const char* what;
        Connection connection;
        std::optional<std::string> text;
        Tone tone;
        Retry retry;
        std::optional<std::string> caption;
    };
    // Reasons are compared after trimming: " Connection lost " equals the banner's own words and
    // is dropped, while "Broken pipe" is added in parentheses. A message of blanks and line breaks
    // counts as missing, so the sentence for the failure kind takes its place, with the label in
    // front.
    const Case cases[] = {
        { "connected: no banner", conn(State::Connected), std::nullopt, Tone::Muted, Retry::None,
            {} },
        { "connecting names the target", conn(State::Connecting),
            "Connecting to ana@10.0.0.5:22\u2026", Tone::Accent, Retry::Cancel, {} },
        { "a drop's own reason is not repeated", conn(State::Reconnecting, " Connection lost "),
            "Connection lost. Reconnecting every 5 seconds\u2026", Tone::Warning, Retry::Cancel,
            {} },
        { "no reason", conn(State::Reconnecting, ""),
            "Connection lost. Reconnecting every 5 seconds\u2026", Tone::Warning, Retry::Cancel,
            {} },
        { "another reason is given", conn(State::Reconnecting, "Broken pipe"),
            "Connection lost (Broken pipe). Reconnecting every 5 seconds\u2026", Tone::Warning,
            Retry::Cancel, {} },
        { "a failure shows its message and the newest error below",
            conn(State::Failed, "Could not connect.", log), "Could not connect.", Tone::Danger,
            Retry::ConnectAgain, "No route to host" },
        { "a blank message gives the class's sentence", conn(State::Failed, " \n"),
            "ana@10.0.0.5:22 did not answer in time.", Tone::Danger, Retry::ConnectAgain, {} },
        { "the caption is left out when it repeats the message",
            conn(State::Failed, "Permission denied", same), "Permission denied", Tone::Danger,
            Retry::ConnectAgain, {} },
        { "only the attempt under way gives a caption", conn(State::Failed, "Failed.", log, 3),
            "Failed.", Tone::Danger, Retry::ConnectAgain, {} },
        { "disconnected", conn(State::Disconnected), "Disconnected.", Tone::Muted,
            Retry::ConnectAgain, {} },
    };
    for (const auto& c : cases) {
        auto banner = ssh_banner(c.connection);
        // This must be an ASSERT: it ends the test before a missing banner or a missing expected
        // text could be dereferenced below.
        ASSERT_EQ(banner.has_value(), c.text.has_value()) << c.what;
        if (!banner)
            continue;
        EXPECT_EQ(banner->text, *c.text) << c.what;
        EXPECT_EQ(banner->tone, c.tone) << c.what;
        EXPECT_EQ(banner->retry, c.retry) << c.what;
        EXPECT_EQ(banner->caption, c.caption) << c.what;
    }
}

TEST(SessionArea, ASerialPortProblemOffersAReconnectEvenWithoutText)
{
    // No value means no problem and so no banner, while an empty string is a problem without a
    // description and still gets one.
    EXPECT_FALSE(serial_banner(std::nullopt));
    for (std::string problem : { "/dev/ttyUSB0 was unplugged.", "" }) {
        auto banner = serial_banner(problem);
        ASSERT_TRUE(banner) << problem;
        EXPECT_EQ(banner->text, problem);
        EXPECT_EQ(banner->tone, Tone::Danger);
        EXPECT_EQ(banner->retry, Retry::Reconnect);
    }
}

TEST(SessionArea, TheConnectLogShowsTheNewestLinesOfTheAttemptUnderWayOnOneLineEach)
{
    std::vector<LogLine> log;
    // With the error added after the loop the log has 16 lines, at indexes 0 to 15.
    for (int i = 0; i < 15; ++i)
        log.emplace_back(LogLevel::Info, "line " + std::to_string(i));
    log.emplace_back(LogLevel::Error, "banner:\r\n\tgo away");
    // Drops the levels, so that the comparison below can list plain strings.
    auto texts = [](const std::vector<LogLine>& lines) {
        std::vector<std::string> out;
        for (const auto& [level, text] : lines)
            out.push_back(text);
        return out;
    };

    auto shown = connect_log(conn(State::Failed, "x", log));
    ASSERT_EQ(shown.size(), 12u) << "the newest twelve";
    // Twelve of the 16 lines remain, indexes 4 to 15, so the first four are the ones left out.
    EXPECT_EQ(shown.front().second, "line 4");
    // The tab turns into a space, while the carriage return and line feed are kept.
    EXPECT_EQ(shown.back(), LogLine(LogLevel::Error, "banner:\r\n go away"))
        << "line breaks stay, to be drawn as marks";

    // Starting at index 14 leaves two lines, fewer than the limit of twelve, so the start of the
    // attempt decides here.
    EXPECT_EQ(texts(connect_log(conn(State::Reconnecting, "", log, 14))),
        (std::vector<std::string> { "line 14", "banner:\r\n go away" }))
        << "not the lines of a connection that came up";
    // A connection that is up shows no log, although its lines are still there.
    EXPECT_TRUE(connect_log(conn(State::Connected, "", log)).empty());
    // A start equal to the size is a valid, empty range: the attempt has begun but has logged
    // nothing yet.
    EXPECT_TRUE(connect_log(conn(State::Connecting, "", log, log.size())).empty());
    EXPECT_TRUE(connect_log(conn(State::Connecting)).empty());
}

TEST(SessionArea, OnlyKnownHandOffOriginsGetAName)
{
    // The lookup is exact and case-sensitive: the lower-case identifier gives the display name,
    // whereas the display name itself is not accepted as an origin. A missing origin gives no name
    // either.
    EXPECT_EQ(origin_name("pellury"), "Pellury");
    EXPECT_EQ(origin_name("mirelock"), "Mirelock");
    EXPECT_EQ(origin_name("Pellury"), std::nullopt);
    EXPECT_EQ(origin_name(std::nullopt), std::nullopt);
}

} // namespace
