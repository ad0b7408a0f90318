// A 200 MiB Redis string read in the console of the torvane program under the test servers' X
// server: the result pane shows the value's cell, the window keeps answering keys, and the
// program's memory stays bounded (its peak and resident sizes read from /proc). The figures are
// printed. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

constexpr std::size_t HUGE_BYTES = 200u << 20;

class HugeValueWindow : public DbTabWindow {
protected:
    /// A field of /proc/<pid>/status in bytes (it is given in kB), 0 when it cannot be read.
    std::size_t status_bytes(const std::string& field) const
    {
        std::istringstream lines(
            read_file(fs::path("/proc") / std::to_string(instance_->pid()) / "status"));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(field + ":"))
                return std::stoull(line.substr(field.size() + 1)) * 1024;
        return 0;
    }

    /// Starts the peak (VmHWM) again from the program's resident size now.
    void reset_peak() const
    {
        std::ofstream(fs::path("/proc") / std::to_string(instance_->pid()) / "clear_refs") << "5";
    }
};

int luma(std::uint32_t c)
{
    return (299 * int(c >> 16) + 587 * int((c >> 8) & 0xff) + 114 * int(c & 0xff)) / 1000;
}

// The pixels of a box of the screen (x0 <= x < x1, y0 <= y < y1) much brighter than its top left
// corner, the pane's ground: the smoothed strokes of a light text on the dark look.
struct Ink {
    int count = 0;
    int left = -1, right = -1;
};
Ink ink(const Screen& s, int x0, int y0, int x1, int y1)
{
    Ink found;
    const int ground = luma(s.at(x0, y0));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (luma(s.at(x, y)) > ground + 100) {
                ++found.count;
                found.left = found.left < 0 ? x : std::min(found.left, x);
                found.right = std::max(found.right, x);
            }
    return found;
}

int changed(const Screen& a, const Screen& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

// The first row of the result grid, right of its row number, and the console's first line.
constexpr int CELL_X0 = 332, CELL_X1 = 970, CELL_Y0 = 454, CELL_Y1 = 478;
constexpr int LINE_X0 = 326, LINE_X1 = 970, LINE_Y0 = 170, LINE_Y1 = 196;

// The first result cell comes to show its value's first characters: a line of text across the
// column.
::testing::AssertionResult first_cell_shows(const std::function<Screen()>& grab_screen)
{
    Ink cell;
    if (eventually(
            [&] {
                cell = ink(grab_screen(), CELL_X0, CELL_Y0, CELL_X1, CELL_Y1);
                return cell.count > 300 && cell.right - cell.left > 250;
            },
            60s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "ink " << cell.count << " from x " << cell.left << " to " << cell.right;
}

TEST_F(HugeValueWindow, A200MiBRedisStringShowsItsCellAndTheWindowAnswersKeysInBoundedMemory)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    display_ = display;
    const std::string pw = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    const std::string cli_args
        = "redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a " + quoted(pw) + " -n 7 ";
    auto cli = [&](const std::string& args) { return sh(cli_args + args).second; };
    // db7 holds the test's key alone; the value is a phrase repeated, so its first characters
    // show as text in the cell.
    const std::string key_name = "huge" + std::to_string(::getpid());
    cli("FLUSHDB");
    ASSERT_EQ(sh("yes 'huge value' | tr '\\n' ' ' | head -c " + std::to_string(HUGE_BYTES) + " | "
                  + cli_args + "-x SET " + key_name)
                  .second,
        "OK");
    ASSERT_EQ(cli("STRLEN " + key_name), std::to_string(HUGE_BYTES));
    struct Clean {
        std::function<std::string(const std::string&)> cli;
        ~Clean() { cli("FLUSHDB"); }
    } clean { cli };

    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Cache";
    d.engine = DbEngine::Redis;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = "7";
    d.password = pw;
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "GET " + key_name);
    std::this_thread::sleep_for(300ms);
    const Screen before = grab_screen();
    screenshot("huge_value_1_typed.png");
    const std::size_t rss_before = status_bytes("VmRSS");

    ASSERT_EQ(ink(before, CELL_X0, CELL_Y0, CELL_X1, CELL_Y1).count, 0)
        << "the result pane starts without a grid";

    key(window, "ctrl+Return");
    // The value's first characters show in the cell: a line of text across the column.
    EXPECT_TRUE(first_cell_shows([&] { return grab_screen(); }));
    std::this_thread::sleep_for(500ms);
    screenshot("huge_value_2_shown.png");
    const std::size_t peak = status_bytes("VmHWM"), held = status_bytes("VmRSS");
    std::printf("resident before the GET %zu MiB, after it %zu MiB, peak %zu MiB\n",
        rss_before >> 20, held >> 20, peak >> 20);
    // At most the value's size and 64 MiB above what the program held before, at its peak; the
    // tab keeps the value's first part, not the value.
    EXPECT_LT(peak, rss_before + HUGE_BYTES + (64u << 20));
    EXPECT_LT(held, rss_before + (64u << 20));

    // A key typed into the console shows within a few seconds.
    const Screen shown = grab_screen();
    type_text(window, "x");
    EXPECT_TRUE(eventually(
        [&] { return changed(shown, grab_screen(), LINE_X0, LINE_Y0, LINE_X1, LINE_Y1) > 20; }, 3s))
        << "the typed key shows on the console's line";
    screenshot("huge_value_3_typed_after.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// A 200 MiB PostgreSQL text browsed (the tab browses its database's only table when it opens)
// and then selected in the console: each shows its cell, and the program's peak and resident
// sizes around each are printed beside the value's size.
TEST_F(HugeValueWindow, A200MiBPostgresTextBrowsesAndSelectsShowingItsCell)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, "huge");
    db.sql("create table huge (id int primary key, body text); alter table huge alter body set "
           "storage external; insert into huge values (1, repeat('huge value ', "
        + std::to_string(HUGE_BYTES / 11) + "))");
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(500ms);
    const std::size_t rss_start = status_bytes("VmRSS");
    reset_peak();
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    EXPECT_TRUE(db.read_by_window("huge"));
    std::this_thread::sleep_for(3000ms);
    screenshot("huge_value_pg_1_browsed.png");
    std::printf("browse: resident before %zu MiB, peak %zu MiB, held %zu MiB\n", rss_start >> 20,
        status_bytes("VmHWM") >> 20, status_bytes("VmRSS") >> 20);

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select body from huge");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(ink(grab_screen(), CELL_X0, CELL_Y0, CELL_X1, CELL_Y1).count, 0)
        << "the result pane starts without a grid";
    const std::size_t rss_before = status_bytes("VmRSS");
    reset_peak();
    key(window, "ctrl+Return");
    EXPECT_TRUE(first_cell_shows([&] { return grab_screen(); }));
    std::this_thread::sleep_for(1000ms);
    screenshot("huge_value_pg_2_selected.png");
    std::printf("console: resident before %zu MiB, peak %zu MiB, held %zu MiB\n", rss_before >> 20,
        status_bytes("VmHWM") >> 20, status_bytes("VmRSS") >> 20);
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
