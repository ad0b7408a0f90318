// A session's length on the Logs page is the time it lasted, whatever the wall clock does: the
// program's wall clock is stepped a day forward (a preloaded clock of the test's own) while an
// SSH session to the test sshd runs for a few seconds; the session-log row, read from the vault
// file outside the program, lasts those seconds. Skipped without TEST_DISPLAY.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/ssh_journey.hpp"

namespace {

using namespace torvane_x11;

class SessionClock : public SshJourneys { };

TEST_P(SessionClock, AWallClockSteppedADayForwardLeavesTheSessionItsSeconds)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    const auto step = dir_ / "clock-stepped";
    extra_env_["LD_PRELOAD"] = TORVANE_CLOCK_STEP;
    extra_env_["TORVANE_CLOCK_STEP_FILE"] = step.string();
    extra_env_["TORVANE_CLOCK_STEP_SECONDS"] = "86400";
    // A sanitizer's runtime would refuse to come after the preloaded clock.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    extra_env_["ASAN_OPTIONS"]
        = std::string(sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "")
        + "verify_asan_link_order=0";
    std::string window;
    ASSERT_NO_FATAL_FAILURE(create_vault_and_log_in(display, port, password, window));
    ASSERT_TRUE(run_remote(window, "echo up > " + (dir_ / "up").string(), dir_ / "up", "up"))
        << instance_->err();

    std::ofstream(step) << "now\n";
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(run_remote(
        window, "echo later > " + (dir_ / "later").string() + "; exit", dir_ / "later", "later"));
    ASSERT_TRUE(eventually([&] { return ssh_connections(port) == 0; }, 10s))
        << "the session did not end";
    std::this_thread::sleep_for(500ms);
    key(window, "ctrl+7");
    shot("logs_after_clock_step");
    expect_exit_by(window, "ctrl+shift+q");

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path);
    auto vault = tarvo_core::vault::open_inner(*path, "correct horse", "test-node", false);
    ASSERT_TRUE(vault) << vault.error().message();
    auto logs = tarvo_core::model::session_logs(**vault);
    ASSERT_TRUE(logs) << logs.error().message();
    ASSERT_EQ(logs->size(), 1u);
    const auto& log = logs->front();
    ASSERT_TRUE(log.ended_at.has_value()) << "the session's end was not stamped";
    const std::int64_t lasted = *log.ended_at - log.started_at;
    // A few seconds of the test's own, within a generous bound for a loaded machine; the wall
    // clock's day would make it 86,400 s.
    EXPECT_GE(lasted, 2'000);
    EXPECT_LT(lasted, 600'000) << "the session lasted " << lasted << " ms";
}

INSTANTIATE_TEST_SUITE_P(Dark, SessionClock, ::testing::Values("dark"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace
