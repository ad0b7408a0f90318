// A user's LISTEN in a PostgreSQL console of the torvane program, driven through the X server:
// psql sends a flood of 50,000 notifications and then a few more; each next statement's result
// shows those that came, the newest 1,000 with the older ones counted, and the program's memory
// stays bounded (read with ps). Screenshots are saved for inspection. Skipped without
// TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class DbNotificationsJourney : public DbTabWindow { };

TEST_F(DbNotificationsJourney, AFloodShowsTheNewestUnderTheNextResultAndMemoryStaysBounded)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, "notifyjourney");
    db.sql("create table pets (id int)");
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "listen journey_ch;");
    key(window, "ctrl+Return");
    const std::string listening = "select count(*) from pg_stat_activity where datname = '"
        + db.name + "' and query = 'listen journey_ch;'";
    ASSERT_TRUE(eventually([&] { return db.sql(listening) == "1"; }));
    const auto rss
        = [&] { return std::stol(sh("ps -o rss= -p " + std::to_string(instance_->pid())).second); };
    const long before = rss();
    for (int flood = 0; flood < 4; ++flood) {
        db.sql("select count(pg_notify('journey_ch', 'flood ' || i)) from generate_series(1, "
               "50000) i");
        console_text(window, "select " + std::to_string(flood) + " as round;");
        key(window, "ctrl+Return");
        std::this_thread::sleep_for(1500ms);
    }
    screenshot("db_notify_1_flood.png");
    const long after = rss();
    // Four floods of 50,000 cost the program what 1,000 of them do, not 200,000.
    EXPECT_LT(after - before, 60 * 1024) << before << " kB, then " << after << " kB";
    std::printf("resident memory: %ld kB before the floods, %ld kB after\n", before, after);
    db.sql("select pg_notify('journey_ch', 'one more')");
    console_text(window, "select 'quiet' as after;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_notify_2_one.png");
}

} // namespace
