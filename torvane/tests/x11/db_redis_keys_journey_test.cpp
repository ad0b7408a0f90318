// Redis key spaces in the torvane program, from a fresh data folder, the connection typed into
// the Databases page's form: two keys whose names differ in one byte above 0x7F show apart in
// the console, and a name as shown, typed back, renames that key alone; a key space of 230
// keys paged 50 at a time lists every key once; a key space of 1,000,005 keys shows its Last
// page numbered 1,000,001 to 1,000,005. The server's own client judges: redis-cli for the keys,
// its MONITOR for the keys each page read (a page reads the seconds left to live of the keys
// it shows, with PTTL, and of no other). Screenshots are saved for inspection. Skipped without
// TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

#include <csignal>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace torvane_x11_db;

// The pager under the grid: its next button while it reads "1–50 of 230", its last button
// while it reads "201–250 of 1,000,005"; the grid's refresh button above it.
constexpr int PAGER_Y = 712, NEXT_X = 692, LAST_X = 751;
constexpr int REFRESH_X = 301, REFRESH_Y = 141;

class RedisKeysJourney : public DbJourneyWindow {
protected:
    void SetUp() override
    {
        DbJourneyWindow::SetUp();
        port_ = std::getenv("TEST_REDIS_PORT") ? std::getenv("TEST_REDIS_PORT") : "";
        const char* pw = std::getenv("TEST_PASSWORD");
        cli_ = "REDISCLI_AUTH=" + torvane_x11_db::quoted(pw ? pw : "")
            + " redis-cli -h 127.0.0.1 -p " + port_;
    }
    void TearDown() override
    {
        if (monitor_pid_ > 0)
            ::kill(monitor_pid_, SIGTERM);
        DbJourneyWindow::TearDown();
    }
    std::string redis(int db, const std::string& args) const
    {
        return sh(cli_ + " -n " + std::to_string(db) + " " + args).second;
    }
    /// Starts the server's MONITOR into a file of the test's folder.
    void monitor()
    {
        monitor_ = dir_ / ("monitor" + std::to_string(++monitors_) + ".txt");
        read_to_ = 0;
        const auto pid = sh("(" + cli_ + " monitor > " + torvane_x11_db::quoted(monitor_.string())
            + " 2>&1 & echo $!)")
                             .second;
        monitor_pid_ = std::stoi(pid);
        ASSERT_TRUE(eventually([&] { return read_file(monitor_).starts_with("OK"); }));
    }
    /// The keys of database `db` that PTTL was sent for since the last call, in order.
    std::vector<std::string> read_ttls(int db)
    {
        const auto text = read_file(monitor_);
        std::vector<std::string> out;
        const std::string head = " [" + std::to_string(db) + " 127.0.0.1:";
        std::istringstream lines(text.substr(std::min(read_to_, text.size())));
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("\"PTTL\" \"");
            if (at != std::string::npos && line.find(head) != std::string::npos)
                out.push_back(line.substr(at + 8, line.size() - at - 9));
        }
        read_to_ = text.size();
        return out;
    }
    std::string port_, cli_;
    fs::path monitor_;
    pid_t monitor_pid_ = -1;
    std::size_t read_to_ = 0;
    int monitors_ = 0;
};

TEST_P(RedisKeysJourney, KeyNamesDifferingInOneByteShowApartInTheConsole)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "redis_bytes";
    // Database 4 belongs to this test alone; the names' bytes come from the shell's printf.
    redis(4, "FLUSHDB");
    redis(4, "SET \"$(printf 'k\\200')\" one");
    redis(4, "SET \"$(printf 'k\\201')\" two");
    ASSERT_EQ(redis(4, "DBSIZE"), "2");

    auto window = create_vault();
    add_connection(window, "redis", { "Bytes", "127.0.0.1", port, "4", "", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("2_key_grid");
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    for (const auto& [command, step] :
        std::vector<std::pair<std::string, std::string>> { { "KEYS k*", "3_keys" },
            { "SCAN 0", "4_scan" }, { "GET \"k\\x81\"", "5_get_typed_back" } }) {
        console_text(window, command);
        key(window, "ctrl+Return");
        std::this_thread::sleep_for(1200ms);
        shot(step);
    }
    // The name as shown, typed back, renames that key and no other.
    console_text(window, "RENAME \"k\\x81\" \"k\\x81-renamed\"");
    key(window, "ctrl+Return");
    EXPECT_TRUE(
        eventually([&] { return redis(4, "EXISTS \"$(printf 'k\\201')-renamed\"") == "1"; }));
    EXPECT_EQ(redis(4, "EXISTS \"$(printf 'k\\201')\""), "0");
    EXPECT_EQ(redis(4, "GET \"$(printf 'k\\200')\""), "one");
    shot("6_renamed");
    expect_exit_by(window, "ctrl+shift+q");
    redis(4, "FLUSHDB");
}

TEST_P(RedisKeysJourney, PagesListEveryKeyOnceAndTheLastPageOfAMillionNumbersItsRowsWhole)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "redis_pages";
    // Database 10 belongs to this test alone.
    redis(10, "FLUSHDB");
    std::string mset = "MSET";
    for (int i = 0; i < 230; ++i)
        mset += " p:" + std::to_string(1000 + i) + " v";
    redis(10, mset);
    std::set<std::string> all;
    {
        std::istringstream lines(redis(10, "--scan"));
        for (std::string line; std::getline(lines, line);)
            all.insert(line);
    }
    ASSERT_EQ(all.size(), 230u);
    monitor();

    auto window = create_vault();
    add_connection(window, "redis", { "Pages", "127.0.0.1", port, "10", "", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The first page of the default 50, then the next button page by page: each page reads the
    // keys it shows, 50 a page and the 30 of the last, and together they are every key once.
    // (Opening the key space also reads its first key alone, for the grid's columns.)
    std::vector<std::string> listed;
    auto page_read = [&](std::size_t expected) {
        std::set<std::string> read;
        const bool whole = eventually(
            [&] {
                for (auto& k : read_ttls(10))
                    read.insert(std::move(k));
                return read.size() >= expected;
            },
            20s);
        std::this_thread::sleep_for(300ms);
        for (auto& k : read_ttls(10))
            read.insert(std::move(k));
        EXPECT_TRUE(whole);
        EXPECT_EQ(read.size(), expected);
        listed.insert(listed.end(), read.begin(), read.end());
    };
    page_read(50);
    shot("2_page_1");
    for (std::size_t page = 2; page <= 5; ++page) {
        click(window, NEXT_X, PAGER_Y);
        page_read(page < 5 ? 50 : 30);
        shot("3_page_" + std::to_string(page));
    }
    EXPECT_EQ(listed.size(), all.size()) << "a key was listed twice";
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), all);

    // 1,000,005 keys, filled with redis-cli while the server's MONITOR is stopped; after the
    // grid's refresh the Last page shows the five keys numbered 1,000,001 to 1,000,005 and
    // reads no others. The screenshots show the pager while the page loads and then.
    ::kill(monitor_pid_, SIGTERM);
    monitor_pid_ = -1;
    redis(10, "FLUSHDB");
    sh("seq 1 1000005 | sed 's/^/SET big:/; s/$/ v/' | " + cli_ + " -n 10 --pipe > /dev/null");
    ASSERT_EQ(redis(10, "DBSIZE"), "1000005");
    monitor();
    click(window, REFRESH_X, REFRESH_Y);
    page_read(50);
    shot("4_refreshed");
    listed.clear();
    click(window, LAST_X, PAGER_Y);
    shot("5_last_loading");
    page_read(5);
    shot("6_last_page");
    for (const auto& k : listed)
        EXPECT_EQ(redis(10, "EXISTS " + k), "1") << k;
    expect_exit_by(window, "ctrl+shift+q");
    redis(10, "FLUSHDB");
}

INSTANTIATE_TEST_SUITE_P(Themes, RedisKeysJourney, ::testing::Values("dark"),
    [](const auto& theme) { return std::string(theme.param); });

// A key space whose scan never ends: the stand-in of db/redis/tests/server/endless_scan_server.py
// (no real server can be made to scan for ever) gives cursor after cursor, one key behind every
// 3000 of them. The grid's first page ends after its bounded number of SCAN commands, showing
// the keys found and no longer loading, and the next page goes on from where that scan ended
// instead of scanning from the first key again. The stand-in's log of cursors judges.
class RedisEndlessScanJourney : public DbJourneyWindow {
protected:
    /// Starts the stand-in; its port.
    std::string start_fake()
    {
        log_ = dir_ / "scans.txt";
        return start_scripted_peer(REDIS_ENDLESS_SCAN, log_);
    }
    /// The cursors of the SCAN commands the stand-in got, once they stop coming for a while.
    std::vector<std::uint64_t> settled_cursors()
    {
        std::size_t seen = 0;
        std::vector<std::uint64_t> cursors;
        EXPECT_TRUE(eventually(
            [&] {
                cursors.clear();
                std::istringstream lines(read_file(log_));
                for (std::string line; std::getline(lines, line);)
                    cursors.push_back(std::stoull(line));
                const bool still = !cursors.empty() && cursors.size() == seen;
                seen = cursors.size();
                std::this_thread::sleep_for(1500ms);
                return still;
            },
            60s));
        return cursors;
    }
    fs::path log_;
};

TEST_P(RedisEndlessScanJourney, APageOfAnEndlessScanEndsAndTheNextGoesOnFromItsCursor)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "redis_endless_scan";
    const auto port = start_fake();
    ASSERT_FALSE(port.empty());
    auto window = create_vault();
    add_connection(window, "redis", { "Sparse", "127.0.0.1", port, "0" },
        [&] { click(window, TLS_OFF_X, TLS_Y); });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // Opening the key space reads its first key alone and its first page, each scan bounded.
    const auto opened = settled_cursors();
    EXPECT_GE(opened.size(), 10'000u);
    EXPECT_LT(opened.size(), 40'000u);
    shot("2_first_page");
    click(window, 711, PAGER_Y);
    const auto paged = settled_cursors();
    ASSERT_GT(paged.size(), opened.size());
    const std::vector<std::uint64_t> next(
        paged.begin() + static_cast<std::ptrdiff_t>(opened.size()), paged.end());
    EXPECT_GE(next.size(), 10'000u);
    EXPECT_LT(next.size(), 11'000u);
    // The next page's scan starts past the first page's, where that one ended.
    EXPECT_GE(next.front(), 10'000u);
    EXPECT_EQ(next.back() - next.front() + 1, next.size());
    shot("3_next_page");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, RedisEndlessScanJourney, ::testing::Values("dark"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
