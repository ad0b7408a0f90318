// The torvane program left alone under the test servers' X server: on the unlock screen it wakes
// only for the caret's blink, on the vault frame with nothing focused it does not wake, and a
// database tab's console showing a result wakes only for its caret. Wakes are the voluntary
// context switches of all its threads and CPU time is their user + system time, both read from
// /proc/PID/task; each span's figures are printed. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_window.hpp"

#include <unistd.h>

namespace {

using namespace torvane_x11;

constexpr const char* NEW_PASSWORD = "idle-window-password";

class IdleProgram : public torvane_x11_db::DbTabWindow {
protected:
    struct Use {
        double cpu_seconds = 0;
        long wakes = 0;
        std::map<std::string, long> by_thread; // "<tid> <name>" to its wakes
    };
    Use use() const
    {
        Use u;
        const fs::path proc = fs::path("/proc") / std::to_string(instance_->pid());
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
            // Fields 14 and 15 of stat (user and system time), after the parenthesised name
            // that may hold spaces.
            std::string stat = read_file(task.path() / "stat");
            if (stat.rfind(')') == std::string::npos)
                continue; // the thread ended meanwhile
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string field;
            long user = 0, system = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14)
                    user = std::stol(field);
                if (i == 15)
                    system = std::stol(field);
            }
            u.cpu_seconds += double(user + system) / double(::sysconf(_SC_CLK_TCK));
            std::istringstream lines(read_file(task.path() / "status"));
            std::string thread = task.path().filename().string() + " ";
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("Name:"))
                    thread += line.substr(line.find_first_not_of(" \t", 5));
                if (line.starts_with("voluntary_ctxt_switches:")) {
                    long n = std::stol(line.substr(line.find(':') + 1));
                    u.wakes += n;
                    u.by_thread[thread] = n;
                }
            }
        }
        return u;
    }
    /// What the program used while nothing happened for `span`.
    Use idle(const char* what, std::chrono::milliseconds span) const
    {
        Use before = use();
        std::this_thread::sleep_for(span);
        Use after = use();
        Use spent { after.cpu_seconds - before.cpu_seconds, after.wakes - before.wakes, {} };
        std::printf("%s: %.3f s CPU and %ld wakes in %lld ms\n", what, spent.cpu_seconds,
            spent.wakes, static_cast<long long>(span.count()));
        for (const auto& [thread, n] : after.by_thread)
            if (long woke = n - before.by_thread[thread]; woke > 0)
                std::printf("  %s: %ld\n", thread.c_str(), woke);
        return spent;
    }
};

TEST_F(IdleProgram, TheUnlockScreenWakesForItsCaretAndTheVaultFrameNotAtAll)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 1000, "window_height": 640, "touch_id_to_reveal": false})";
    start();
    const auto started = std::chrono::steady_clock::now();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    std::this_thread::sleep_for(1500ms);

    // The password field's caret blinks every 0.8 s: a few wakes each, not a frame every tick.
    Use unlock = idle("unlock screen", 4000ms);
    EXPECT_GE(unlock.wakes, 3) << "the caret did not blink";
    EXPECT_LE(unlock.wakes, 40);

    type(window, NEW_PASSWORD);
    key(window, "Tab");
    type(window, NEW_PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    // Escape leaves the search field: nothing on the frame blinks or moves. The first update
    // check runs once 10 s after the start; the unlock's own work ends within a quiet second.
    std::this_thread::sleep_for(500ms);
    key(window, "Escape");
    std::this_thread::sleep_until(started + 12s);
    ASSERT_TRUE(eventually(
        [&] {
            Use before = use();
            std::this_thread::sleep_for(1000ms);
            return use().wakes == before.wakes;
        },
        15s))
        << "the vault frame never went quiet";
    screenshot("idle/vault_frame.png");
    Use frame = idle("vault frame", 4000ms);
    // The vault's auto-lock check runs every 30 s and may fall in the span once.
    EXPECT_LE(frame.wakes, 2);

    expect_exit_by(window, "ctrl+shift+q");
}

// A console showing 500 rows, its caret at the end of the statement typed above them: the
// program wakes for the caret's blink, every 0.8 s, and draws nothing else.
TEST_F(IdleProgram, AConsoleShowingAResultWakesOnlyForItsCaret)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto file = dir_ / "idle.db";
    sqlite(file,
        "create table t(id integer primary key, name text, n real);"
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 600)"
        " insert into t(name, n) select 'name ' || x, x * 1.5 from c;");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select * from t");
    key(window, "ctrl+Return");
    // The run and its first frames end within a quiet second or two.
    ASSERT_TRUE(eventually(
        [&] {
            Use before = use();
            std::this_thread::sleep_for(1000ms);
            return use().wakes - before.wakes <= 10;
        },
        15s))
        << "the console never went quiet";
    screenshot("idle/console_result.png");
    Use console = idle("console with a result", 4000ms);
    EXPECT_LE(console.wakes, 40);
    EXPECT_LT(console.cpu_seconds, 0.2);

    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
