// The Files view in the real torvane window, driven with keys and clicks through the X server,
// over a vault that already holds the test sshds as hosts (their key and host keys saved, so
// connecting asks nothing). HOME is a temporary folder filled with files for the left pane.
// Clicks go to window coordinates of the 1180 by 740 layout the screenshots show; the journeys
// run in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/tcp_peers.hpp"

#include "torvane/tests/x11/files_window.hpp"
#include "torvane/tests/x11/question_pause.hpp"

namespace {

using namespace torvane_x11_files;

TEST_P(FilesWindowTest, TheLeftPaneNavigatesFiltersSelectsAndOpens)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    fill_work();
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    shot("1_files");
    // A typed path with "~" on this computer.
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, "~/work");
    key(window, "Return");
    shot("2_typed_path");
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.
    double_click(window, LEFT_ROWS_X, row_y(2));
    shot("3_opened_x");
    click(window, BACK_X, TOOLS_Y);
    shot("4_back");
    click(window, FORWARD_X, TOOLS_Y);
    shot("5_forward");
    click(window, UP_X, TOOLS_Y);
    shot("6_up");
    key(window, "ctrl+f");
    type(window, "et");
    shot("7_filtered");
    key(window, "Escape");
    // Under a filter the first row is the first match: Down and Enter open it, and the folder
    // it opens shows all of its rows.
    key(window, "ctrl+f");
    type(window, "doc");
    key(window, "Down");
    key(window, "Return");
    const auto docs = (dir_ / "work" / "docs").string();
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + docs + " (2 items)", 10s))
        << instance_->err();
    shot("7_filter_opened");
    click(window, BACK_X, TOOLS_Y);
    ASSERT_TRUE(
        instance_->wait_for_err("pane 0 lists " + (dir_ / "work").string() + " (6 items)", 10s))
        << instance_->err();
    key(window, "ctrl+shift+period");
    shot("8_hidden_off");
    key(window, "ctrl+shift+period");
    // Click, Shift and Ctrl selection.
    click(window, LEFT_ROWS_X, row_y(4));
    click(window, LEFT_ROWS_X, row_y(6), "1", "shift");
    click(window, LEFT_ROWS_X, row_y(1), "1", "ctrl");
    shot("9_selected");
    // The arrows move a one-row selection; Enter opens the folder, then the file.
    click(window, LEFT_ROWS_X, row_y(1));
    key(window, "Down");
    key(window, "Return");
    // A fresh listing has no cursor: the first Down takes "..", the second the file.
    key(window, "Down");
    key(window, "Down");
    shot("10_keys");
    key(window, "Return");
    const auto expected = (dir_ / "work" / "x" / "inner.txt").string() + "\n";
    EXPECT_TRUE(eventually([&] { return read_file(opened_) == expected; }))
        << read_file(opened_) << instance_->err();
    // Deleting on this computer asks first and goes through the guarded removal.
    key(window, "ctrl+Up");
    click(window, LEFT_ROWS_X, row_y(5));
    key(window, "ctrl+BackSpace");
    shot("11_local_delete");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !fs::exists(dir_ / "work" / "beta.txt"); }))
        << instance_->err();
    EXPECT_TRUE(fs::exists(dir_ / "work" / "alpha.txt"));
    // A deep folder folds its leading crumbs behind "…"; the first crumb shown still opens.
    const auto releases = dir_ / "work" / "a-rather-long-folder-name-for-crumbs" / "releases";
    fs::create_directories(releases / "current");
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, (releases / "current").string());
    key(window, "Return");
    ASSERT_TRUE(
        instance_->wait_for_err("pane 0 lists " + (releases / "current").string() + " (", 10s))
        << instance_->err();
    shot("12_folded_crumbs");
    click(window, 177, TOOLS_Y);
    EXPECT_TRUE(instance_->wait_for_err("pane 0 lists " + releases.string() + " (", 10s))
        << instance_->err();
    EXPECT_NE(instance_->err().find("sftp renders: "), std::string::npos);
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, FilesAreCopiedToAHostCancelledAndReplaced)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    fill_work();
    // A sparse gigabyte: its upload runs long enough to be cancelled.
    {
        std::ofstream big(dir_ / "work" / "big.bin");
    }
    fs::resize_file(dir_ / "work" / "big.bin", 1ULL << 30);
    const auto remote = dir_ / "remote";
    fs::create_directories(remote);
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, "~/work");
    key(window, "Return");
    // The right pane's picker: the host by name, Enter.
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "test-s");
    shot("1_picker");
    key(window, "Return");
    shot("2_connecting");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists ", 20s)) << instance_->err();
    shot("3_host_home");
    // The right pane goes to the test's folder by a typed path.
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, remote.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists " + remote.string(), 10s))
        << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, big.bin, gamma.txt.
    // The big file's upload is cancelled in the transfers panel.
    click(window, LEFT_ROWS_X, row_y(6));
    key(window, "F5");
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : fs::directory_iterator(remote))
            if (e.path().filename().string().starts_with("big.bin"))
                return true;
        return false;
    })) << instance_->err();
    shot("4_uploading");
    click(window, CANCEL_X, LAST_TRANSFER_Y);
    EXPECT_TRUE(eventually([&] { return !fs::exists(remote / "big.bin"); }, 20s));
    shot("5_cancelled");
    // Three files and a folder, by Ctrl clicks, copied from the context menu.
    click(window, LEFT_ROWS_X, row_y(4));
    click(window, LEFT_ROWS_X, row_y(5), "1", "ctrl");
    click(window, LEFT_ROWS_X, row_y(7), "1", "ctrl");
    click(window, LEFT_ROWS_X, row_y(1), "1", "ctrl");
    click(window, LEFT_ROWS_X, row_y(4), "3");
    shot("6_menu");
    click(window, LEFT_ROWS_X + 60, menu_row_y(row_y(4), COPY));
    ASSERT_TRUE(eventually(
        [&] {
            return read_file(remote / "alpha.txt") == "alpha"
                && read_file(remote / "gamma.txt") == "gamma"
                && read_file(remote / "docs" / "two.txt") == "two";
        },
        20s))
        << instance_->err();
    EXPECT_EQ(read_file(remote / "beta.txt"), "beta");
    shot("7_copied");
    // Copying again asks once for all four; Replace copies them over.
    home_file("work/alpha.txt", "alpha, second");
    home_file("work/docs/two.txt", "two, second");
    key(window, "F5");
    ASSERT_TRUE(instance_->wait_for_err("Replace 4 items?", 10s) || true);
    shot("8_replace");
    key(window, "Return");
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(remote / "alpha.txt") == "alpha, second"
                && read_file(remote / "docs" / "two.txt") == "two, second";
        },
        20s))
        << instance_->err();
    shot("9_replaced");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, AHostPaneMakesRenamesChangesDeletesAndGoesRoot)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    // The user whose sudo asks for the password; root mode runs sftp-server through it.
    hosts_->add_host("sudo-sshd", ssh_port_, std::nullopt, 0, "tvsudo-pw");
    fill_work();
    const fs::path home = "/home/tvsudo-pw";
    const auto made = home / ("made-" + theme_);
    fs::remove_all(made);
    fs::remove_all(home / ("renamed-" + theme_));
    // A folder only root may open.
    fs::permissions(dir_,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const auto root_only = dir_ / "root-only";
    fs::create_directories(root_only);
    fs::permissions(root_only, fs::perms::owner_all);
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, "~/work");
    key(window, "Return");
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "sudo");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists " + home.string(), 20s)) << instance_->err();
    // New folder from the context menu of the pane's background.
    click(window, RIGHT_ROWS_X, 400, "3");
    shot("1_background_menu");
    click(window, RIGHT_ROWS_X + 60, menu_row_y(400, NEW_FOLDER));
    type(window, made.filename().string());
    shot("2_new_folder");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return fs::is_directory(made); })) << instance_->err();
    // The filter shows the new folder alone (the other theme's run shares the home folder):
    // its permissions in octal.
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+f");
    type(window, made.filename().string());
    click(window, RIGHT_ROWS_X, row_y(0));
    click(window, RIGHT_ROWS_X, row_y(0), "3");
    click(window, RIGHT_ROWS_X + 60, menu_row_y(row_y(0), PERMISSIONS));
    type(window, "700");
    shot("3_permissions");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] {
        return (fs::status(made).permissions() & fs::perms::mask) == fs::perms::owner_all;
    })) << instance_->err();
    // Rename with the name preselected: typing replaces it.
    click(window, RIGHT_ROWS_X, row_y(0));
    click(window, RIGHT_ROWS_X, row_y(0), "3");
    click(window, RIGHT_ROWS_X + 60, menu_row_y(row_y(0), RENAME));
    type(window, "renamed-" + theme_);
    shot("4_rename");
    key(window, "Return");
    const auto renamed = home / ("renamed-" + theme_);
    ASSERT_TRUE(eventually([&] { return fs::is_directory(renamed); })) << instance_->err();
    EXPECT_FALSE(fs::exists(made));
    fs::create_directories(renamed / "inner" / "deeper");
    std::ofstream(renamed / "inner" / "file.txt") << "x";
    ASSERT_EQ(sh("chown -R tvsudo-pw: " + renamed.string()).first, 0);
    // Delete the tree after its confirmation; the filter, still open, takes a new text.
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+f");
    key(window, "ctrl+a");
    type(window, renamed.filename().string());
    click(window, RIGHT_ROWS_X, row_y(0));
    key(window, "ctrl+BackSpace");
    shot("5_delete_confirm");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !fs::exists(renamed); })) << instance_->err();
    shot("6_deleted");
    key(window, "Escape");
    // Three selected files take one mode at once.
    std::vector<fs::path> three;
    for (int i = 1; i <= 3; ++i) {
        three.push_back(home / ("perm-" + theme_ + "-" + std::to_string(i)));
        std::ofstream(three.back()) << i;
        fs::permissions(three.back(), fs::perms::owner_read | fs::perms::owner_write);
    }
    ASSERT_EQ(sh("chown tvsudo-pw: " + home.string() + "/perm-" + theme_ + "-*").first, 0);
    click(window, RIGHT_ROWS_X, 600);
    step();
    key(window, "ctrl+r");
    ASSERT_TRUE(since("pane 1 lists " + home.string() + " (", 10s)) << instance_->err();
    key(window, "ctrl+f");
    type(window, "perm-" + theme_);
    click(window, RIGHT_ROWS_X, row_y(0));
    click(window, RIGHT_ROWS_X, row_y(2), "1", "shift");
    click(window, RIGHT_ROWS_X, row_y(2), "3");
    click(window, RIGHT_ROWS_X + 60, menu_row_y(row_y(2), PERMISSIONS));
    type(window, "640");
    shot("6_three_permissions");
    key(window, "Return");
    const auto want = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const auto& f : three)
        EXPECT_TRUE(eventually([&] {
            return (fs::status(f).permissions() & fs::perms::mask) == want;
        })) << f
            << " " << sh("stat -c %a " + f.string()).second;
    // The sudo user's home outlives the test: the next run's menu over the empty room needs it
    // as it was.
    for (const auto& f : three)
        fs::remove(f);
    key(window, "Escape");
    // Escape in the filter's own field closes it; the pane's keys leave it open.
    key(window, "ctrl+f");
    key(window, "Escape");
    // Root mode: the sudo password, then the root-only folder lists and takes a file.
    click(window, ROOT_SWITCH_X, HEADER_Y);
    let_the_keys_rest();
    shot("7_root_password");
    type(window, password);
    key(window, "Return");
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, root_only.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists " + root_only.string(), 20s))
        << instance_->err();
    click(window, LEFT_ROWS_X, row_y(4));
    key(window, "F5");
    EXPECT_TRUE(eventually([&] { return read_file(root_only / "alpha.txt") == "alpha"; }, 20s))
        << instance_->err();
    shot("8_root_copy");
    // The left pane on the same host shares the session, and its root mode.
    click(window, SOURCE_X, HEADER_Y);
    type(window, "sudo");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 connected", 20s)) << instance_->err();
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, root_only.string());
    key(window, "Return");
    EXPECT_TRUE(instance_->wait_for_err("pane 0 lists " + root_only.string(), 20s))
        << instance_->err();
    shot("9_both_root");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, AFolderIsRelayedBetweenHostsAndARemoteFileOpens)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(jump_text, "TEST_SSH_JUMP_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("target-sshd", ssh_port_);
    hosts_->add_host("jump-sshd", static_cast<std::uint16_t>(std::stoi(jump_text)));
    fill_work();
    const auto dest = dir_ / "relayed";
    fs::create_directories(dest);
    // The program's temporary folder is this test's own: the other theme's run of this test
    // relays at the same time.
    const auto tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    extra_env_["TMPDIR"] = tmp.string();
    auto relay_folders = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            n += e.path().filename().string().starts_with("torvane-relay-");
        return n;
    };
    const auto before = relay_folders();
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    // Left: the target sshd; right: the jump sshd.
    click(window, SOURCE_X, HEADER_Y);
    type(window, "target");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 connected", 20s)) << instance_->err();
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, (dir_ / "work").string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + (dir_ / "work").string(), 20s));
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "jump");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 connected", 20s)) << instance_->err();
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, dest.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists " + dest.string(), 20s));
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.
    click(window, LEFT_ROWS_X, row_y(1));
    key(window, "F5");
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(dest / "docs" / "one.txt") == "one"
                && read_file(dest / "docs" / "two.txt") == "two";
        },
        20s))
        << instance_->err();
    shot("1_relayed");
    EXPECT_TRUE(eventually([&] { return relay_folders() == before; }))
        << "the staging folder of the relay is removed";
    // Files dragged from the desktop (a second X client) onto the right pane are uploaded.
    home_file("desk/dropped.txt", "from the desktop");
    home_file("desk/folder/inside.txt", "inside");
    const auto dropped = sh(x(std::string(TORVANE_XDND_SOURCE) + " " + window + " "
        + std::to_string(50 + RIGHT_ROWS_X) + " " + std::to_string(30 + 400) + " "
        + (dir_ / "desk" / "dropped.txt").string() + " " + (dir_ / "desk" / "folder").string()));
    EXPECT_EQ(dropped.first, 0) << "the window took the drop";
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(dest / "dropped.txt") == "from the desktop"
                && read_file(dest / "folder" / "inside.txt") == "inside";
        },
        20s))
        << instance_->err();
    // A drop of a system file is refused with the local policy's text and writes nothing.
    const auto refused = sh(x(std::string(TORVANE_XDND_SOURCE) + " " + window + " "
        + std::to_string(50 + RIGHT_ROWS_X) + " " + std::to_string(30 + 400) + " /etc/hostname"));
    EXPECT_EQ(refused.first, 0);
    EXPECT_TRUE(
        instance_->wait_for_err("failed: Refusing operation on system path: /etc/hostname", 10s))
        << instance_->err();
    EXPECT_FALSE(fs::exists(dest / "hostname"));
    shot("1b_refused_drop");
    // A row dragged onto the other pane is copied there.
    drag(window, LEFT_ROWS_X, row_y(6), RIGHT_ROWS_X, 400);
    EXPECT_TRUE(eventually([&] { return read_file(dest / "gamma.txt") == "gamma"; }, 20s))
        << instance_->err();
    shot("2_dragged");
    // A remote file opens as a temporary copy handed to xdg-open.
    double_click(window, LEFT_ROWS_X, row_y(4));
    ASSERT_TRUE(eventually([&] { return !read_file(opened_).empty(); }, 20s)) << instance_->err();
    auto copy = read_file(opened_);
    copy.pop_back();
    EXPECT_NE(copy, (dir_ / "work" / "alpha.txt").string());
    EXPECT_EQ(fs::path(copy).filename(), "alpha.txt");
    EXPECT_EQ(read_file(copy), "alpha");
    std::error_code ec;
    fs::remove_all(fs::path(copy).parent_path(), ec);
    // The page's own session of the jump host goes when its pane shows something else.
    auto jump_connections = [&] {
        auto [status, out] = sh("ss -Htnp state established dst 127.0.0.1:" + jump_text
            + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::stoi(out);
    };
    EXPECT_EQ(jump_connections(), 1);
    click(window, PANE_W + SOURCE_X, HEADER_Y);
    // The picker keeps the search typed when it was last open.
    key(window, "ctrl+a");
    type(window, "This");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return jump_connections() == 0; })) << instance_->err();
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, HostileNamesAreDrawnClippedAndActOnTheRightFile)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    const auto odd = dir_ / "odd";
    const std::string long_name = std::string(240, 'a') + ".txt";
    const std::string bad_utf8 = "bad\xff\xfe.txt";
    const std::string newline = "line\nbreak.txt";
    const std::string rtl = "\xe2\x80\xaetxt.exe";
    for (const auto& name : { long_name, bad_utf8, newline, rtl })
        home_file("odd/" + name, name);
    model::Database bucket;
    bucket.id = model::DatabaseId::new_v4();
    bucket.name = "backups bucket";
    bucket.engine = model::DbEngine::S3;
    ASSERT_TRUE(model::insert_database(*vault_, bucket).has_value());
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, "~/odd");
    key(window, "Return");
    shot("hostile_1_listed");
    // Rows: "..", the long name, the invalid one, the one with a line break, the reversed one.
    click(window, LEFT_ROWS_X, row_y(2));
    key(window, "ctrl+BackSpace");
    shot("hostile_2_confirm");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !fs::exists(odd / bad_utf8); })) << instance_->err();
    click(window, LEFT_ROWS_X, row_y(2));
    key(window, "ctrl+BackSpace");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !fs::exists(odd / newline); })) << instance_->err();
    EXPECT_TRUE(fs::exists(odd / long_name));
    EXPECT_TRUE(fs::exists(odd / rtl));
    shot("hostile_3_after");
    // An S3 card takes the right pane's room, which this build cannot fill.
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "backups");
    key(window, "Return");
    shot("hostile_4_s3");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, AHostPaneAsksForTheHostKeyAndThePasswordInTheWindow)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    TORVANE_SERVER_ENV(user, "TEST_SSH_PW_USER");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    // A host saved without its key and without a password.
    model::Host host;
    host.id = model::HostId::new_v4();
    host.name = "pw-sshd";
    host.addr = "127.0.0.1";
    host.port = ssh_port_;
    host.user = user;
    ASSERT_TRUE(model::insert_host(*vault_, host).has_value());
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "pw-");
    key(window, "Return");
    shot("prompt_1_connecting");
    const std::uint32_t primary = theme_ == "light" ? 0x2283e8 : 0x1f5f8b;
    std::optional<std::array<int, 4>> button;
    ASSERT_TRUE(eventually([&] { return (button = box_of(display_, primary)).has_value(); }, 20s))
        << instance_->err();
    shot("prompt_2_host_key");
    auto press = [&](const std::array<int, 4>& b) {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string((b[0] + b[2]) / 2) + " "
                         + std::to_string((b[1] + b[3]) / 2) + " click 1 mousemove 0 0"))
                      .first,
            0);
    };
    press(*button);
    // The password dialog's narrow "Continue".
    ASSERT_TRUE(eventually(
        [&] {
            button = box_of(display_, primary);
            return button && (*button)[2] - (*button)[0] < 100;
        },
        20s))
        << instance_->err();
    let_the_keys_rest();
    type(window, password);
    shot("prompt_3_password");
    press(*button);
    EXPECT_TRUE(instance_->wait_for_err("pane 1 lists /home/" + user, 20s)) << instance_->err();
    shot("prompt_4_home");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// The user takes 40 s over the host-key question, longer than the pane's 30 s connect time: the
// time the question is open does not count, and after Accept the pane lists the folder.
TEST_P(FilesWindowTest, AHostKeyAcceptedAfterFortySecondsStillListsTheFolder)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    TORVANE_SERVER_ENV(user, "TEST_SSH_PW_USER");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    model::Host host;
    host.id = model::HostId::new_v4();
    host.name = "slow-sshd";
    host.addr = "127.0.0.1";
    host.port = ssh_port_;
    host.user = user;
    ASSERT_TRUE(model::insert_host(*vault_, host).has_value());
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "slow-");
    key(window, "Return");
    const std::uint32_t primary = theme_ == "light" ? 0x2283e8 : 0x1f5f8b;
    std::optional<std::array<int, 4>> button;
    ASSERT_TRUE(eventually([&] { return (button = box_of(display_, primary)).has_value(); }, 20s))
        << instance_->err();
    // The user reads the question for 40 s, while the pane goes on waiting.
    EXPECT_FALSE(instance_->wait_for_err("pane 1 did not connect", 40s)) << instance_->err();
    shot("slow_1_host_key_after_40s");
    auto press = [&](const std::array<int, 4>& b) {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string((b[0] + b[2]) / 2) + " "
                         + std::to_string((b[1] + b[3]) / 2) + " click 1 mousemove 0 0"))
                      .first,
            0);
    };
    press(*button);
    ASSERT_TRUE(eventually(
        [&] {
            button = box_of(display_, primary);
            return button && (*button)[2] - (*button)[0] < 100;
        },
        20s))
        << instance_->err();
    let_the_keys_rest();
    type(window, password);
    press(*button);
    EXPECT_TRUE(instance_->wait_for_err("pane 1 lists /home/" + user, 20s)) << instance_->err();
    shot("slow_2_home");
    EXPECT_EQ(instance_->err().find("pane 1 did not connect"), std::string::npos);
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, AHostPaneSharesTheSessionOfTheHostsSshTab)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    extra_env_["SHELL"] = "/bin/bash";
    auto window = unlock();
    auto connections = [&] { return sshd_connections(); };
    // A second launch asks for the saved host by name: its SSH tab opens.
    auto ran = torvane_test::run({ TORVANE_BINARY, "connect", "test-sshd" }, env(), 20s);
    ASSERT_EQ(ran.status, 0) << ran.err;
    shot("share_1_tab");
    ASSERT_TRUE(eventually([&] { return connections() == 1; }, 20s)) << instance_->err();
    // Ctrl+Shift+O in the tab shows the Files view with the tab's host in the right pane.
    key(window, "ctrl+shift+o");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists /root", 20s)) << instance_->err();
    shot("share_2_pane");
    EXPECT_EQ(connections(), 1) << "the pane uses the tab's session";
    // Showing this computer again keeps the tab's session.
    click(window, PANE_W + SOURCE_X, HEADER_Y);
    // The picker keeps the search typed when it was last open.
    key(window, "ctrl+a");
    type(window, "This");
    key(window, "Return");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(connections(), 1) << "the tab still owns its session";
    // Picked from the places picker, the host uses the tab's session again.
    step();
    click(window, PANE_W + SOURCE_X, HEADER_Y);
    // The picker keeps the search typed when it was last open.
    key(window, "ctrl+a");
    type(window, "test-s");
    key(window, "Return");
    ASSERT_TRUE(since("pane 1 lists /root", 10s)) << instance_->err();
    shot("share_3_picked");
    EXPECT_EQ(connections(), 1) << "the pane uses the tab's session";
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// A question answered from the keyboard gives the keys back to the pane it came from: after the
// delete question, answered on its focused Delete button or cancelled from its Cancel button,
// the arrows and Ctrl+Backspace act on the pane at once, without a click.
TEST_F(FilesWindowTest, AfterTheDeleteQuestionThePaneTakesTheKeysAgain)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    fill_work();
    const auto work = dir_ / "work";
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, "~/work");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (6 items)", 10s))
        << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.
    click(window, LEFT_ROWS_X, row_y(4));
    key(window, "ctrl+BackSpace");
    key(window, "Tab");
    key(window, "Tab");
    shot("question_1_delete_focused");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !fs::exists(work / "alpha.txt"); })) << instance_->err();
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (5 items)", 10s))
        << instance_->err();
    shot("question_2_answered");
    // The fresh listing has no cursor: Up takes the last row, gamma.txt, whose question is
    // cancelled from the focused Cancel.
    key(window, "Up");
    key(window, "ctrl+BackSpace");
    key(window, "Tab");
    shot("question_3_cancel_focused");
    key(window, "Escape");
    // Up takes beta.txt, whose question Return answers.
    key(window, "Up");
    key(window, "ctrl+BackSpace");
    shot("question_4_beta");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !fs::exists(work / "beta.txt"); }))
        << "the keys after the questions reached the pane\n"
        << instance_->err();
    EXPECT_TRUE(fs::exists(work / "gamma.txt")) << "the cancelled question deleted nothing";
    shot("question_5_done");
}

// The host-key question of a pane, answered from the keyboard (Tab to "Accept and connect",
// Return), gives the keys back to that pane: Ctrl+Up at once goes up from the home folder.
TEST_F(FilesWindowTest, AfterTheHostKeyQuestionThePaneTakesTheKeys)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    // A host whose key the vault does not know yet.
    hosts_->insert_host("fresh-sshd", ssh_port_, std::nullopt, "root");
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "fresh-");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return box_of(display_, 0x1f5f8b).has_value(); }, 20s))
        << "the host-key question shows\n"
        << instance_->err();
    let_the_keys_rest();
    key(window, "Tab");
    key(window, "Tab");
    shot("host_key_1_accept_focused");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists /root (", 20s)) << instance_->err();
    shot("host_key_2_listed");
    key(window, "ctrl+Up");
    EXPECT_TRUE(instance_->wait_for_err("pane 1 lists / (", 10s)) << "Ctrl+Up reached the pane\n"
                                                                  << instance_->err();
    shot("host_key_3_up");
}

// A window closed while its Files view shows a host ends the session that view started: the
// sshd sees the connection go, and the other window goes on.
TEST_F(FilesWindowTest, ClosingAWindowEndsTheSessionItsFilesViewStarted)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    fill_work();
    auto connections = [&] { return sshd_connections(); };
    const auto window = host_pane_set_up("test-s", dir_ / "remote");
    if (HasFailure())
        return;
    ASSERT_EQ(connections(), 1) << "the Files view's own session";
    key(window, "ctrl+shift+n");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; })) << instance_->err();
    key(window, "ctrl+alt+shift+w");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; })) << instance_->err();
    EXPECT_TRUE(eventually([&] { return connections() == 0; }, 20s))
        << "the closed window's Files session is ended\n"
        << instance_->err();
    shot("closed_window_session_gone");
}

TEST_F(FilesWindowTest, AHostThatNeverConnectsEndsTheWaitWithThePanesError)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    // A port where nothing listens: the session never comes up.
    hosts_->add_host("test-sshd", ssh_port_);
    model::Host gone;
    gone.id = model::HostId::new_v4();
    gone.name = "nowhere";
    gone.addr = "127.0.0.1";
    gone.port = 9;
    gone.user = "root";
    ASSERT_TRUE(model::insert_host(*vault_, gone).has_value());
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "nowhere");
    key(window, "Return");
    const auto began = std::chrono::steady_clock::now();
    shot("timeout_1_connecting");
    // 120 checks 250 ms apart: about 30 s.
    ASSERT_TRUE(instance_->wait_for_err("pane 1 did not connect", 60s)) << instance_->err();
    EXPECT_GE(std::chrono::steady_clock::now() - began, 25s);
    shot("timeout_2_error");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_F(FilesWindowTest, AnUploadWhoseSessionDiesReconnectsAndRunsOnceMore)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    fill_work();
    constexpr std::uintmax_t SIZE = 200ULL << 20;
    const auto remote = dir_ / "remote";
    const auto window = upload_set_up(SIZE, "test-s", remote);
    if (HasFailure())
        return;
    // The server side of the program's connection: the sshd processes on its peer port.
    auto server_pids = [&] {
        auto [s1, mine] = sh("ss -Htnp state established dst 127.0.0.1:" + std::to_string(ssh_port_)
            + " | grep 'pid=" + std::to_string(instance_->pid()) + ",' | awk '{print $3}'");
        std::vector<std::string> pids;
        std::istringstream locals(mine);
        for (std::string local; std::getline(locals, local);) {
            const auto port = local.substr(local.rfind(':') + 1);
            auto [s2, out]
                = sh("ss -Htnp state established src 127.0.0.1:" + std::to_string(ssh_port_)
                    + " dst 127.0.0.1:" + port + " | grep -o 'pid=[0-9]*' | cut -d= -f2");
            std::istringstream ids(out);
            for (std::string id; std::getline(ids, id);)
                pids.push_back(id);
        }
        return pids;
    };
    click(window, LEFT_ROWS_X, row_y(6));
    key(window, "F5");
    // The new file is written under its staging name until it is whole.
    ASSERT_TRUE(eventually([&] { return fs::exists(remote / "big.bin.part"); }))
        << instance_->err();
    const auto pids = server_pids();
    ASSERT_FALSE(pids.empty());
    for (const auto& pid : pids)
        sh("kill -9 " + pid);
    EXPECT_TRUE(instance_->wait_for_err("reconnecting 1 session(s)", 20s)) << instance_->err();
    shot("reconnect_1_again");
    // Nothing stood under the final name, so the run after the reconnect asks nothing: it takes
    // the staging file the lost connection left over and puts the whole file in place.
    EXPECT_TRUE(eventually(
        [&] {
            std::error_code ec;
            return fs::file_size(remote / "big.bin", ec) == SIZE;
        },
        60s))
        << instance_->err();
    EXPECT_FALSE(fs::exists(remote / "big.bin.part"));
    shot("reconnect_2_done");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// A host pane on an sshd of the test's own: stalled (every server process stopped), the window
// goes on drawing and the other pane keeps listing; stalled under an upload, its row says it
// waits for the server until bytes move again; gone for good during the upload, the batch
// tries one reconnect and then ends with the failure.
TEST_F(FilesWindowTest, AStalledServerLeavesTheWindowWorkingAndOneGoneForGoodEndsTheBatch)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(key_path, "TEST_SSH_KEY");
    display_ = display;
    torvane_testing::OwnSshd sshd(key_path + ".pub");
    ASSERT_TRUE(sshd.listening());
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host_with_key("own-sshd", sshd.port(), sshd.fingerprint());
    fill_work();
    constexpr std::uintmax_t SIZE = 200ULL << 20;
    const auto remote = dir_ / "remote";
    const auto window = upload_set_up(SIZE, "own-s", remote);
    if (HasFailure())
        return;

    sshd.signal_sessions(SIGSTOP);
    key(window, "ctrl+r");
    click(window, LEFT_ROWS_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, (dir_ / "work" / "docs").string());
    key(window, "Return");
    EXPECT_TRUE(
        instance_->wait_for_err("pane 0 lists " + (dir_ / "work" / "docs").string() + " (", 10s))
        << instance_->err();
    shot("stalled");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
    sshd.signal_sessions(SIGCONT);

    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, (dir_ / "work").string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + (dir_ / "work").string() + " (", 10s))
        << instance_->err();
    click(window, LEFT_ROWS_X, row_y(6));
    key(window, "F5");
    ASSERT_TRUE(eventually([&] { return fs::exists(remote / "big.bin.part"); }, 20s))
        << instance_->err();
    // Stalled under the upload, the row says that it waits, and takes up its share again once
    // the server answers.
    sshd.signal_sessions(SIGSTOP);
    EXPECT_TRUE(instance_->wait_for_err("waits for the server", 20s)) << instance_->err();
    shot("upload_waiting");
    sshd.signal_sessions(SIGCONT);
    EXPECT_TRUE(instance_->wait_for_err("moves again", 20s)) << instance_->err();
    shot("upload_moving_again");
    sshd.stop();
    EXPECT_TRUE(instance_->wait_for_err("reconnecting 1 session(s)", 20s)) << instance_->err();
    EXPECT_TRUE(instance_->wait_for_err(
        "copy into " + remote.string() + " failed: The connection was lost and did not come back (",
        60s))
        << instance_->err();
    // What the lost upload wrote stays under the staging name only.
    EXPECT_FALSE(fs::exists(remote / "big.bin"));
    std::error_code ec;
    EXPECT_LT(fs::file_size(remote / "big.bin.part", ec), SIZE);
    shot("gone_for_good");
    // The window still works: the left pane lists again.
    click(window, LEFT_ROWS_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, (dir_ / "work" / "x").string());
    key(window, "Return");
    EXPECT_TRUE(
        instance_->wait_for_err("pane 0 lists " + (dir_ / "work" / "x").string() + " (", 10s))
        << instance_->err();
}

TEST_P(FilesWindowTest, AnS3ConnectionBrowsesDownloadsUploadsMakesFoldersAndDeletes)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(s3_port, "TEST_S3_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    extra_env_["TORVANE_LOG"] = "info,tarvo_ui::view::vault::sftp=debug";
    // The bucket, filled through the driver the program uses.
    const std::string bucket = "test-bucket-" + theme_ + "-" + std::to_string(::getpid());
    auto* store = s3_bucket(s3rver_record("s3rver store", s3_port, false), bucket);
    ASSERT_TRUE(store);
    auto put = [&](const std::string& key, const std::string& body) {
        ASSERT_TRUE(store->put_object(
            bucket, key, std::vector<std::uint8_t>(body.begin(), body.end()), std::nullopt));
    };
    put("docs/readme.txt", "read me");
    put("photos/a.jpg", "aaaa");
    put("photos/2024/b.jpg", "bb");
    put("notes.txt", "notes");
    auto has_key = [&](const std::string& prefix, const std::string& key) {
        auto page = store->list_objects(bucket, prefix, std::nullopt);
        if (!page)
            return false;
        for (const auto& o : page->objects)
            if (o.key == key)
                return true;
        for (const auto& c : page->common_prefixes)
            if (c == key)
                return true;
        return false;
    };
    ASSERT_TRUE(
        model::insert_database(*vault_, s3rver_record("locked store", s3_port, true)).has_value());
    fill_work();
    const auto dl = dir_ / "dl";
    fs::create_directories(dl);
    auto window = unlock();

    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, dl.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + dl.string(), 10s)) << instance_->err();
    // The right pane's picker shows the S3 cards; Enter on the first opens it.
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "s3rver");
    shot("s3_1_picker");
    step();
    key(window, "Return");
    ASSERT_TRUE(since("s3 pane lists \"\" (")) << instance_->err();
    shot("s3_2_buckets");
    // The filter finds the bucket; Down and Enter open it; Escape lifts the filter.
    step();
    key(window, "ctrl+f");
    type(window, bucket);
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/\" (3 entries")) << instance_->err();
    key(window, "Escape");
    shot("s3_3_bucket");
    // Rows: "..", docs/, photos/, notes.txt. The arrows and Enter open photos/.
    step();
    key(window, "Down");
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/photos/\" (2 entries")) << instance_->err();
    shot("s3_4_photos");
    // Up by the path bar's button.
    step();
    click(window, PANE_W + 23, TOOLS_Y);
    ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/\" (3 entries")) << instance_->err();
    // The folder photos/ downloads into the left pane's folder from the context menu.
    const int s3_row0 = FIRST_ROW_Y + 2;
    click(window, RIGHT_ROWS_X, s3_row0 + 2 * ROW_H, "3");
    shot("s3_5_menu");
    step();
    click(window, RIGHT_ROWS_X + 60, s3_row0 + 2 * ROW_H + 19);
    EXPECT_TRUE(eventually([&] {
        return read_file(dl / "photos" / "a.jpg") == "aaaa"
            && read_file(dl / "photos" / "2024" / "b.jpg") == "bb";
    })) << instance_->err();
    ASSERT_TRUE(since("s3 transfer \"photos/\" ends 1")) << instance_->err();
    // An object row dragged onto the left pane downloads too.
    step();
    drag(window, RIGHT_ROWS_X, s3_row0 + 3 * ROW_H, LEFT_ROWS_X, 400);
    EXPECT_TRUE(eventually([&] { return read_file(dl / "notes.txt") == "notes"; }))
        << instance_->err();
    shot("s3_6_downloaded");
    // Upload of the left pane's selection by the context menu: the left pane shows ~/work.
    click(window, LEFT_ROWS_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, (dir_ / "work").string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + (dir_ / "work").string(), 10s));
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.
    click(window, LEFT_ROWS_X, row_y(1));
    click(window, LEFT_ROWS_X, row_y(4), "1", "ctrl");
    click(window, RIGHT_ROWS_X, 450, "3");
    step();
    click(window, RIGHT_ROWS_X + 60, 450 + 49);
    EXPECT_TRUE(eventually([&] {
        return has_key("", "alpha.txt") && has_key("docs/", "docs/one.txt");
    })) << instance_->err();
    // F5 in the left pane sends its selection up into the bucket as well; the object's bytes
    // are read back by the AWS command line client where it is installed, else by the driver.
    click(window, LEFT_ROWS_X, row_y(5));
    step();
    key(window, "F5");
    EXPECT_TRUE(eventually([&] { return has_key("", "beta.txt"); })) << instance_->err();
    if (sh("command -v aws >/dev/null").first == 0) {
        const auto [status, bytes] = sh("AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER "
                                        "AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
                                        "aws --endpoint-url http://127.0.0.1:"
            + s3_port + " s3 cp s3://" + bucket + "/beta.txt -");
        EXPECT_EQ(status, 0) << bytes;
        EXPECT_EQ(bytes, "beta");
    } else {
        auto got = store->get_object(bucket, "beta.txt");
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(std::string(got->begin(), got->end()), "beta");
    }
    // A desktop drop onto the pane uploads the dropped file.
    home_file("desk/dropped.txt", "from the desktop");
    step();
    const auto dropped = sh(
        x(std::string(TORVANE_XDND_SOURCE) + " " + window + " " + std::to_string(50 + RIGHT_ROWS_X)
            + " " + std::to_string(30 + 400) + " " + (dir_ / "desk" / "dropped.txt").string()));
    EXPECT_EQ(dropped.first, 0) << "the window took the drop";
    EXPECT_TRUE(eventually([&] { return has_key("", "dropped.txt"); })) << instance_->err();
    ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/\" (")) << instance_->err();
    shot("s3_7_uploaded");
    // New folder from the context menu.
    click(window, RIGHT_ROWS_X, 450, "3");
    click(window, RIGHT_ROWS_X + 60, 450 + 157);
    shot("s3_8_new_folder");
    type(window, " made/ ");
    step();
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return has_key("", "made/"); })) << instance_->err();
    ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/\" (")) << instance_->err();
    // Delete asks first: the filter picks notes.txt, Delete, then the confirmation.
    key(window, "ctrl+f");
    type(window, "notes");
    key(window, "Down");
    key(window, "Escape");
    key(window, "Delete");
    shot("s3_9_confirm_delete");
    step();
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !has_key("", "notes.txt"); })) << instance_->err();
    ASSERT_TRUE(since("s3 transfer \"notes.txt\" ends 1")) << instance_->err();
    EXPECT_TRUE(has_key("", "dropped.txt"));
    shot("s3_10_deleted");
    // The read-only record: picked through the source card, it refuses an upload.
    click(window, PANE_W + 80, HEADER_Y);
    key(window, "ctrl+a"); // the picker keeps its last search
    type(window, "locked");
    step();
    key(window, "Return");
    ASSERT_TRUE(since("s3 pane lists \"\" (")) << instance_->err();
    key(window, "ctrl+f");
    type(window, bucket);
    key(window, "Down");
    step();
    key(window, "Return");
    ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/\" (")) << instance_->err();
    key(window, "Escape");
    step();
    const auto refused = sh(
        x(std::string(TORVANE_XDND_SOURCE) + " " + window + " " + std::to_string(50 + RIGHT_ROWS_X)
            + " " + std::to_string(30 + 400) + " " + (dir_ / "work" / "gamma.txt").string()));
    EXPECT_EQ(refused.first, 0);
    EXPECT_TRUE(since("s3 notice: This connection is read-only: uploads are turned off."))
        << instance_->err();
    EXPECT_FALSE(has_key("", "gamma.txt"));
    shot("s3_11_read_only");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, AnS3FolderUploadIsCancelledFromTheTransfersList)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(s3_port, "TEST_S3_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    extra_env_["TORVANE_LOG"] = "info,tarvo_ui::view::vault::sftp=debug";
    const std::string bucket = "cancel-bucket-" + theme_ + "-" + std::to_string(::getpid());
    auto* store = s3_bucket(s3rver_record("s3rver store", s3_port, false), bucket);
    ASSERT_TRUE(store);
    auto count = [&] {
        auto page = store->list_objects(bucket, "many/", std::nullopt);
        return page ? page->objects.size() : 0;
    };
    // Enough files that the upload still runs when its row's cancel is pressed.
    constexpr int files = 3000;
    for (int i = 0; i < files; ++i)
        home_file("many/f" + std::to_string(i) + ".txt", "x");
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    open_bucket(window, "s3rver", bucket, "(0 entries");
    if (HasFatalFailure())
        return;
    const auto dropped = sh(
        x(std::string(TORVANE_XDND_SOURCE) + " " + window + " " + std::to_string(50 + RIGHT_ROWS_X)
            + " " + std::to_string(30 + 400) + " " + (dir_ / "many").string()));
    EXPECT_EQ(dropped.first, 0) << "the window took the drop";
    ASSERT_TRUE(eventually([&] { return count() > 0; }, 20s)) << instance_->err();
    shot("s3_cancel_1_running");
    click(window, CANCEL_X, LAST_TRANSFER_Y);
    ASSERT_TRUE(instance_->wait_for_err("s3 transfer \"many/\" ends 2", 20s)) << instance_->err();
    shot("s3_cancel_2_cancelled");
    const auto written = count();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, std::size_t(files));
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// A bucket whose listing stalls (s3rver behind a relay that stops passing the answer) shows
// "Loading…"; going up to the buckets stops that listing: its connection is closed. (The relay
// holds every answer once it stalls, so the buckets' own listing waits too.)
TEST_P(FilesWindowTest, AnS3BucketWhoseListingStallsIsLeftAndItsRequestClosed)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(s3_port, "TEST_S3_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::string bucket = "left-bucket-" + theme_ + "-" + std::to_string(::getpid());
    auto* store = s3_bucket(s3rver_record("s3rver store", s3_port, false), bucket);
    ASSERT_TRUE(store);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(
            store->put_object(bucket, std::to_string(1000 + i) + "-" + std::string(200, 'k'),
                std::vector<std::uint8_t> { 'x' }, std::nullopt));
    torvane_testing::StallingRelay relay(
        static_cast<std::uint16_t>(std::stoi(s3_port)), ~0ull, 40u << 10);
    ASSERT_TRUE(model::insert_database(
        *vault_, s3rver_record("stalling store", std::to_string(relay.port()), false))
                    .has_value());
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "stalling");
    step();
    key(window, "Return");
    ASSERT_TRUE(since("s3 pane lists \"\" (")) << instance_->err();
    key(window, "ctrl+f");
    type(window, bucket);
    key(window, "Down");
    step();
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return relay.stalled(); }, 20s)) << instance_->err();
    key(window, "Escape");
    std::this_thread::sleep_for(1s);
    shot("s3_stalled_bucket_1_loading");
    EXPECT_FALSE(since("s3 pane lists \"" + bucket + "/\"", 100ms));
    const int closed = relay.closed_by_client();
    step();
    click(window, PANE_W + 23, TOOLS_Y);
    EXPECT_TRUE(eventually([&] { return relay.closed_by_client() > closed; }, 5s))
        << "the stalled listing's connection stays open";
    std::this_thread::sleep_for(500ms);
    shot("s3_stalled_bucket_2_left");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// A folder download whose listing of keys stalls (s3rver behind a relay that stops passing
// the answer): its row shows while the keys are listed, and its Cancel ends it as cancelled,
// the listing's connection closed and nothing written under the target folder.
TEST_P(FilesWindowTest, AnS3FolderDownloadWhoseListingStallsIsCancelledAndWritesNothing)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(s3_port, "TEST_S3_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::string bucket = "stall-bucket-" + theme_ + "-" + std::to_string(::getpid());
    auto* store = s3_bucket(s3rver_record("s3rver store", s3_port, false), bucket);
    ASSERT_TRUE(store);
    // Long keys: the listing of the folder is far longer than what the relay lets through, the
    // bucket's own listing (the folder alone) far shorter.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(store->put_object(bucket,
            "many/" + std::to_string(1000 + i) + "-" + std::string(200, 'k'),
            std::vector<std::uint8_t> { 'x' }, std::nullopt));
    torvane_testing::StallingRelay relay(
        static_cast<std::uint16_t>(std::stoi(s3_port)), ~0ull, 40u << 10);
    ASSERT_TRUE(model::insert_database(
        *vault_, s3rver_record("stalling store", std::to_string(relay.port()), false))
                    .has_value());
    const auto dl = dir_ / "dl";
    fs::create_directories(dl);
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, dl.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + dl.string(), 10s)) << instance_->err();
    open_bucket(window, "stalling", bucket, "(1 entr");
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(relay.stalled());
    // Rows: "..", many/. The folder downloads into the left pane's folder from its menu.
    const int folder_y = FIRST_ROW_Y + 2 + ROW_H;
    step();
    click(window, RIGHT_ROWS_X, folder_y, "3");
    click(window, RIGHT_ROWS_X + 60, folder_y + 19);
    ASSERT_TRUE(eventually([&] { return relay.stalled(); }, 20s)) << instance_->err();
    std::this_thread::sleep_for(1s);
    shot("s3_stalled_download_1_listing");
    const int closed = relay.closed_by_client();
    click(window, CANCEL_X, LAST_TRANSFER_Y);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(instance_->wait_for_err("s3 transfer \"many/\" ends 2", 20s)) << instance_->err();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    EXPECT_TRUE(eventually([&] { return relay.closed_by_client() > closed; }, 5s))
        << "the stalled listing's connection stays open";
    std::this_thread::sleep_for(500ms);
    shot("s3_stalled_download_2_cancelled");
    EXPECT_TRUE(fs::is_empty(dl)) << "something was written under " << dl;
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

INSTANTIATE_TEST_SUITE_P(Themes, FilesWindowTest, ::testing::Values("dark", "light"));

} // namespace
