// A host pane over a folder whose listing never ends, in the real torvane window. The server is
// tarvo-core/tests/server/endless_sftp_server.py, a misbehaving SFTP server of our own (no real
// server answers READDIR without end), run by an sshd of the test's own; it logs every folder it
// opens and closes and the names it sent. The pane says "Listing… N items" with a Stop button
// while the names come; Stop, going to another folder and Ctrl+Shift+Q while the listing runs
// each end it: the server is told to close the folder and sends no more names, and the quit ends
// with status 0 and the vault file intact. Screenshots of each step are saved. Skipped without
// the test servers.

#include "torvane/tests/x11/files_window.hpp"

#include <fmt/format.h>

#include <regex>

namespace {

using namespace torvane_x11_files;

/// The right pane's Stop button on the listing line: the line sits under the column headings.
constexpr int STOP_X = 1140, STOP_Y = 172;

class FilesEndlessTest : public FilesWindowTest {
protected:
    std::string server_log() const { return read_file(dir_ / "endless.log"); }
    /// The names the server sent on `handle` by its last line about it.
    std::size_t sent(const std::string& handle) const
    {
        std::size_t n = 0;
        const std::regex line("(?:names|close) " + handle + " ([0-9]+)");
        const auto log = server_log();
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            n = std::stoul((*it)[1]);
        return n;
    }
    /// The handle the server gave the latest opening of `folder`; empty before one.
    std::string opened(const std::string& folder) const
    {
        std::string handle;
        const std::regex line("open (h[0-9]+) " + folder + "\n");
        const auto log = server_log();
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            handle = (*it)[1];
        return handle;
    }
    /// Goes to the endless folder; the handle its listing reads, once 20,000 names came.
    std::string list_endless(const std::string& window)
    {
        const auto before = opened("/endless");
        go_to(window, "/endless");
        std::string handle;
        EXPECT_TRUE(eventually([&] { return (handle = opened("/endless")) != before; }, 10s))
            << server_log();
        wait_for_names(handle, 20'000);
        return handle;
    }
    bool closed(const std::string& handle) const
    {
        return server_log().find("close " + handle + " ") != std::string::npos;
    }
    /// The right pane goes to `folder` through the path box.
    void go_to(const std::string& window, const std::string& folder)
    {
        click(window, RIGHT_ROWS_X, 600);
        key(window, "ctrl+l");
        key(window, "ctrl+a");
        type(window, folder);
        key(window, "Return");
    }
    /// The server has sent at least `names` on `handle`.
    void wait_for_names(const std::string& handle, std::size_t names)
    {
        EXPECT_TRUE(eventually([&] { return sent(handle) >= names; }, 30s)) << server_log();
    }
    /// Once closed, `handle` gets no more names.
    void expect_stays_closed(const std::string& handle)
    {
        ASSERT_TRUE(eventually([&] { return closed(handle); }, 5s)) << server_log();
        const auto at_close = sent(handle);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(sent(handle), at_close) << server_log();
    }
};

TEST_P(FilesEndlessTest, AListingEndsWhenItsPaneLeavesItIsStoppedOrTheProgramQuits)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(key_path, "TEST_SSH_KEY");
    display_ = display;
    torvane_testing::OwnSshd sshd(key_path + ".pub",
        fmt::format("Subsystem sftp /usr/bin/python3 {} {}\n", ENDLESS_SFTP_SERVER,
            (dir_ / "endless.log").string()),
        false);
    ASSERT_TRUE(sshd.listening());
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host_with_key("endless-sftp", sshd.port(), sshd.fingerprint());
    const auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "endless-s");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists / (2 items)", 20s)) << instance_->err();

    // Going to another folder ends the listing the pane waited for.
    const auto first = list_endless(window);
    shot("endless_listing");
    go_to(window, "/small");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists /small (3 items)", 10s)) << instance_->err();
    expect_stays_closed(first);

    // The Stop button on the listing line ends it; the pane keeps the folder it showed.
    const auto second = list_endless(window);
    // The line shows once the listing has run 400 ms, and is drawn again each 250 ms.
    std::this_thread::sleep_for(700ms);
    step();
    click(window, STOP_X, STOP_Y);
    EXPECT_TRUE(since("pane 1 stopped its listing after ")) << instance_->err();
    expect_stays_closed(second);
    shot("endless_stopped");

    // Quitting while a listing runs ends the program cleanly, and the vault stays whole.
    list_endless(window);
    expect_exit_by(window, "ctrl+shift+q");
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-reader", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto hosts = model::hosts(**vault);
    ASSERT_TRUE(hosts.has_value());
    ASSERT_EQ(hosts->size(), 1U);
    EXPECT_EQ(hosts->front().name, "endless-sftp");
}

INSTANTIATE_TEST_SUITE_P(Themes, FilesEndlessTest, ::testing::Values("dark"));

} // namespace
