// A copy in the shipped window leaves the crash breadcrumb last-operation-<pid>.log readable by
// the user alone and holding nothing of what was copied: a secret typed into a database console,
// selected and copied with Ctrl+C reaches the X clipboard (read with xclip), and the breadcrumb
// names only where the copy came from and which clipboard took it, never the text nor its
// length. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

#include <sys/stat.h>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class CopyBreadcrumb : public DbTabWindow { };

TEST_F(CopyBreadcrumb, ACopiedSecretLeavesAPrivateBreadcrumbWithNothingOfIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const fs::path state = dir_ / "state";
    extra_env_["XDG_STATE_HOME"] = state.string();
    const fs::path file = dir_ / "shop.db";
    sqlite(file, "create table t(id integer)");
    const std::string secret = "breadcrumb-secret-" + std::to_string(::getpid());
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(600ms);
    console_text(window, secret);
    key(window, "ctrl+a");
    key(window, "ctrl+c");
    ASSERT_TRUE(eventually([&] { return sh(x("xclip -o -selection clipboard")).second == secret; }))
        << "the copy did not reach the clipboard";

    const fs::path folder = state / "mirelock" / "crashes";
    const fs::path crumb = folder / ("last-operation-" + std::to_string(instance_->pid()) + ".log");
    ASSERT_TRUE(eventually([&] { return fs::exists(crumb); }))
        << sh("find " + dir_.string()).second;
    struct stat info { };
    ASSERT_EQ(::stat(crumb.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    const std::string text = read_file(crumb);
    EXPECT_EQ(text.find("breadcrumb-secret"), std::string::npos) << text;
    std::istringstream lines(text);
    std::vector<std::string> keys;
    for (std::string line; std::getline(lines, line);)
        keys.push_back(line.substr(0, line.find('=')));
    // Only these four lines, whose values are labels and the display's name.
    EXPECT_NE(text.find("\ndisplay=" + display + "\n"), std::string::npos) << text;
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "copy_source", "display", "wayland_display", "clipboard_backend" }))
        << text;
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
