/*
 * Checks three parts of activity logging against real files: a size-limited log file, a filter
 * parsed from level directives, and a spdlog sink that uses both. The file tests append around
 * LIMIT and read the generations back. The sink tests connect a logger to a Sink that wraps an
 * ostream sink, so the console output can be compared as one exact string.
 */
#include "tarvo-ui/activity_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using namespace tarvo_ui::activity_log;

// mkdtemp replaces the X characters in place, so the template has to be a writable string. Each
// call gives a new directory, which the calling test removes at its end.
fs::path temp_dir()
{
    std::string templ = (fs::temp_directory_path() / "tvlog-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RollingFile, RollsOnlyPastTheLimitIntoTwoGenerations)
{
    auto dir = temp_dir();
    auto log = dir / "torvane.log";
    RollingFile file(log);
    // LIMIT - 1 bytes plus the newline below make exactly LIMIT, the largest size that must not
    // roll.
    const std::string fill(LIMIT - 1, 'a');
    ASSERT_FALSE(file.append(fill));
    ASSERT_FALSE(file.append("\n")); // exactly at the limit: no roll
    EXPECT_EQ(fs::file_size(log), LIMIT);
    EXPECT_FALSE(fs::exists(dir / "torvane.log.1"));

    ASSERT_FALSE(file.append("b\n")); // any further line rolls first
    EXPECT_EQ(fs::file_size(dir / "torvane.log.1"), LIMIT);
    EXPECT_EQ(read_file(log), "b\n");

    // Two more rolls: ".2" holds what the second roll put into ".1"; the oldest is gone.
    ASSERT_FALSE(file.append(std::string(LIMIT, 'c')));
    // The line of LIMIT bytes made the second roll: "b" went to ".1" and the "a" block to ".2".
    // This third roll moves the "c" block to ".1" and "b" to ".2", which pushes the "a" block out.
    ASSERT_FALSE(file.append("d\n"));
    EXPECT_EQ(read_file(dir / "torvane.log.2"), "b\n");
    EXPECT_EQ(fs::file_size(dir / "torvane.log.1"), LIMIT);
    EXPECT_EQ(read_file(log), "d\n");
    fs::remove_all(dir);
}

TEST(RollingFile, WritesALineLongerThanTheLimitAfterOneRoll)
{
    auto dir = temp_dir();
    RollingFile file(dir / "torvane.log");
    ASSERT_FALSE(file.append("first\n"));
    // Six bytes are already there, so this line forces a roll. It is then written whole into the
    // new file, although it exceeds the limit by itself.
    ASSERT_FALSE(file.append(std::string(LIMIT + 10, 'x')));
    EXPECT_EQ(read_file(dir / "torvane.log.1"), "first\n");
    EXPECT_EQ(fs::file_size(dir / "torvane.log"), LIMIT + 10);
    fs::remove_all(dir);
}

TEST(LogFilter, ReadsLevelsAndTargetPairs)
{
    struct Case {
        const char* directives;
        const char* target;
        spdlog::level::level_enum level;
    };
    // With no plain level the default is warn, also when only a pair for another target is given.
    // A pair covers its target and the children after "::", so "torvane::ipc" matches
    // "torvane::ipc::unix" but not "torvane::ipcx".
    const Case cases[] = {
        { "", "torvane", spdlog::level::warn },
        { "error", "torvane", spdlog::level::err },
        { "info,torvane::ipc=debug", "torvane::ipc::unix", spdlog::level::debug },
        { "info,torvane::ipc=debug", "torvane::ipcx", spdlog::level::info },
        { "torvane=trace", "activity", spdlog::level::warn },
        { "off", "activity", spdlog::level::off },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter::parse(c.directives).level_for(c.target), c.level)
            << c.directives << " " << c.target;
    EXPECT_EQ(Filter::parse("warn,tarvo_core=debug").most_verbose(), spdlog::level::debug);
}

TEST(ActivitySink, WritesActivityRecordsToTheFileAndFiltersTheConsole)
{
    auto dir = temp_dir();
    std::ostringstream console;
    auto inner = std::make_shared<spdlog::sinks::ostream_sink_mt>(console);
    inner->set_pattern("%n %l %v");
    auto sink = std::make_shared<Sink>(inner, Filter::parse("warn"), dir / "torvane.log");
    spdlog::logger activity("activity", sink);
    spdlog::logger other("tarvo_core::ssh", sink);
    // Both loggers let info through, so it is the sink's own filter that keeps "hidden" off the
    // console.
    activity.set_level(spdlog::level::info);
    other.set_level(spdlog::level::info);

    activity.info("forward pg stopped");
    activity.warn("line one\nline two");
    other.error("not for the file");
    other.info("hidden");

    std::string file = read_file(dir / "torvane.log");
    std::istringstream lines(file);
    std::string first;
    std::getline(lines, first);
    // The stamp comes from the real clock, so the length and the fixed positions are checked
    // instead of the digits: index 4 is '-', 10 is 'T', and 19 and 20 are "Z ".
    ASSERT_EQ(first.size(), std::string("2024-03-09T07:05:01Z forward pg stopped").size()) << first;
    EXPECT_EQ(first.substr(4, 1) + first.substr(10, 1) + first.substr(19, 2), "-TZ ");
    EXPECT_TRUE(first.ends_with(" forward pg stopped"));
    EXPECT_NE(file.find("Z line one\nline two\n"), std::string::npos);
    EXPECT_EQ(file.find("not for the file"), std::string::npos);
    // The info record is absent here because the warn filter governs the console, while the file
    // received it regardless.
    EXPECT_EQ(console.str(),
        "activity warning line one\nline two\ntarvo_core::ssh error not for the file\n");
    fs::remove_all(dir);
}

TEST(ActivitySink, WarnsOnTheConsoleWhenTheFileCannotBeWritten)
{
    auto dir = temp_dir();
    std::ostringstream console;
    auto inner = std::make_shared<spdlog::sinks::ostream_sink_mt>(console);
    inner->set_pattern("%n %l %v");
    // The parent directory does not exist, so the file cannot be created. The record "x" is below
    // warn, which leaves the sink's own warning as the whole console output.
    auto sink
        = std::make_shared<Sink>(inner, Filter::parse("warn"), dir / "missing" / "torvane.log");
    spdlog::logger activity("activity", sink);
    activity.info("x");
    EXPECT_EQ(console.str(),
        "tarvo_ui::activity_log warning activity log not written: No such file or directory\n");
    fs::remove_all(dir);
}

TEST(ActivitySink, StampsUtcAndClampsClocksBefore1970)
{
    using namespace std::chrono;
    EXPECT_EQ(Sink::timestamp(spdlog::log_clock::time_point(seconds(1709967901))),
        "2024-03-09T07:05:01Z");
    // Without the clamp, five seconds before the epoch would print as a time in 1969.
    EXPECT_EQ(Sink::timestamp(spdlog::log_clock::time_point(seconds(-5))), "1970-01-01T00:00:00Z");
}

} // namespace
