// A crash of the shipped program with a vault unlocked leaves its secrets nowhere: started
// under "ulimit -c unlimited" in a folder of its own (where the kernel's core file would go with
// the usual core pattern), unlocked, shown a saved connection whose password is a marker, and
// killed by SIGSEGV, it ends without a core (the wait status says none was dumped, through a
// pipe or to a file), and no file of its folders holds the marker. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

#include <csignal>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class CoreFile : public DbTabWindow { };

TEST_F(CoreFile, ASegfaultWithTheVaultUnlockedLeavesNoCore)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    cwd_ = dir_ / "cwd";
    fs::create_directories(*cwd_);
    unlimited_core_ = true;
    const std::string marker = "core-marker-" + std::to_string(::getpid()) + "-zq";
    Database saved = postgres_connection("1"); // never connected: only its record is read
    saved.password = marker;
    auto window = start_with({ saved });
    ASSERT_FALSE(window.empty());
    key(window, "ctrl+2"); // the Databases page lists the saved connection
    std::this_thread::sleep_for(1000ms);
    screenshot("core_file_0_unlocked.png");

    instance_->signal(SIGSEGV);
    const auto ended = instance_->wait(60s);
    EXPECT_EQ(ended.status, -SIGSEGV) << ended.err;
    EXPECT_FALSE(ended.core_dumped) << "the kernel dumped a core";
    EXPECT_TRUE(fs::is_empty(*cwd_)) << sh("ls -la " + cwd_->string()).second;
    EXPECT_EQ(ended.err.find(marker), std::string::npos) << "standard error holds the password";
    // No file the program or the kernel wrote (the data folder, its logs, the home folder)
    // holds the password; the vault file holds it encrypted.
    EXPECT_EQ(sh("grep -rl -- " + marker + " " + dir_.string()).second, "");
}

} // namespace
