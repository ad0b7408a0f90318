/*
 * Checks the activity lines for connections and port forwards by capturing the logger they go to.
 * SetUp registers a logger under act::TARGET that writes to a string stream, the act functions log
 * through it, and lines() hands back the text and clears it. The helpers that format times,
 * amounts and ids are tested directly, without the fixture.
 */
#include "tarvo-core/activity/activity.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace act = tarvo_core::activity;
using tarvo_core::model::SessionId;
using tarvo_core::model::Uuid;

namespace {

/// Captures what the "activity" logger writes, one message per line.
class ActivityLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // register_logger throws when the name is taken, so a logger left from earlier has to go
        // first.
        spdlog::drop(act::TARGET);
        sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
        // Level, logger name and message, with no time stamp, so that whole lines can be compared.
        sink->set_pattern("%l %n %v");
        auto logger = std::make_shared<spdlog::logger>(act::TARGET, sink);
        logger->set_level(spdlog::level::info);
        spdlog::register_logger(logger);
    }
    // The sink writes to the fixture's own stream, so the logger must leave the registry before
    // that stream is destroyed.
    void TearDown() override { spdlog::drop(act::TARGET); }
    std::string lines()
    {
        std::string text = out.str();
        out.str("");
        return text;
    }
    std::ostringstream out;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

SessionId session(const char* text)
{
    return SessionId { Uuid::parse(text).value() };
}

} // namespace

TEST(ActivityFormat, ElapsedTimesAndByteAmounts)
{
    // 90061 seconds are 25 hours, 1 minute and 1 second: hours keep counting past a day.
    std::vector<std::pair<std::uint64_t, std::string>> elapsed
        = { { 0, "0s" }, { 59, "59s" }, { 60, "1m 00s" }, { 307, "5m 07s" }, { 3599, "59m 59s" },
              { 3600, "1h 00m 00s" }, { 3723, "1h 02m 03s" }, { 90061, "25h 01m 01s" } };
    for (const auto& [seconds, text] : elapsed)
        EXPECT_EQ(act::format_elapsed(seconds), text) << seconds;
    // Units step by 1000. The unit is chosen before rounding, so 999999 stays in KB and shows as
    // 1000.0 KB, and amounts beyond TB stay in TB.
    std::vector<std::pair<std::uint64_t, std::string>> bytes
        = { { 0, "0 B" }, { 999, "999 B" }, { 1000, "1.0 KB" }, { 1536000, "1.5 MB" },
              { 999999, "1000.0 KB" }, { 10'000'000'000'000'000ull, "10000.0 TB" } };
    for (const auto& [amount, text] : bytes)
        EXPECT_EQ(act::format_bytes(amount), text) << amount;
    EXPECT_EQ(act::short_id(session("0123456789abcdef0123456789abcdef")), "01234567");
}

TEST_F(ActivityLog, ConnectThenDisconnectOnceWritesBothLines)
{
    auto id = session("0123456789abcdef0123456789abcdef");
    act::connected(id, "example.org", 2222);
    act::disconnected(id, "closed");
    // The first disconnect used up the session's entry, and the id below never had one, so neither
    // call writes a line.
    act::disconnected(id, "closed");
    act::disconnected(session("ffffffffffffffffffffffffffffffff"), "connection lost");
    EXPECT_EQ(lines(),
        "info activity connected example.org:2222 (session 01234567)\n"
        "info activity disconnected example.org:2222 after 0s (closed)\n");
}

TEST_F(ActivityLog, ForwardLinesNameKindSidesCountsAndBytes)
{
    act::forward_started(act::TunnelKind::Local, "127.0.0.1:8080", "db:5432");
    act::forward_stopped(act::TunnelKind::Remote, "0.0.0.0:9000", "localhost:3000", 1, 999);
    act::forward_stopped(act::TunnelKind::Dynamic, "127.0.0.1:1080", "SOCKS", 0, 1536000);
    act::forward_stopped(act::TunnelKind::Local, "a", "b", 2, 1000);
    EXPECT_EQ(lines(),
        "info activity forward -L 127.0.0.1:8080 -> db:5432 started\n"
        "info activity forward -R 0.0.0.0:9000 -> localhost:3000 stopped after 1 connection and "
        "999 B\n"
        "info activity forward -D 127.0.0.1:1080 -> SOCKS stopped after 0 connections and 1.5 MB\n"
        "info activity forward -L a -> b stopped after 2 connections and 1.0 KB\n");
}

TEST_F(ActivityLog, TableIsKeptWhenInfoIsOff)
{
    auto id = session("00000000000000000000000000000001");
    // At this level the connected line is dropped, but the session must still be remembered, or
    // the disconnected line could not name its host and port.
    spdlog::get(act::TARGET)->set_level(spdlog::level::warn);
    act::connected(id, "h", 22);
    spdlog::get(act::TARGET)->set_level(spdlog::level::info);
    act::disconnected(id, "connection lost");
    EXPECT_EQ(lines(), "info activity disconnected h:22 after 0s (connection lost)\n");
}
