// Faults in the torvane program itself, driven through the X server from a fresh data folder as
// a user would: connection tests against Redis peers that accept and never answer (Cancel, the
// test's own time-out, a PostgreSQL test that answers while four of them wait, and Quit with
// them running, after which a new torvane starts normally); a database tab on such a peer
// (Cancel, Retry, its time-out, a closed tab, SIGTERM) and on one that answers with a long
// error, drawn whole above Retry; a host saved on a full file system, then saved again once
// there is room, which leaves exactly one host in the vault file as read outside the program;
// and the modes of everything the program wrote under its data folder. The silent peers are
// testing/tcp_peers.hpp's; the window is read by the colours of its status texts and buttons.
// The full disk is a tmpfs mounted over the data folder, so that journey needs the right to
// mount (it is skipped without it). A rename the vault file refuses (chattr +i, skipped where
// that does not work) is marked, asked for at quit and saved once the file can be written.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using namespace torvane_x11;
using torvane_testing::SilentPeer;

constexpr const char* PASSWORD = "correct horse";

// Points of the 1280 by 800 window at 100 %: the Databases page's "New database" button, the
// list view's button while the inspector is hidden, the first row of the list (the rows are 43
// apart), the footer's first button (Test connection, or Cancel while a test runs) and Save.
constexpr int NEW_X = 291, NEW_Y = 162;
constexpr int LIST_VIEW_X = 1213, LIST_VIEW_Y = 162;
constexpr int ROW_X = 400, FIRST_ROW_Y = 327, ROW_STEP = 43;
constexpr int TEST_X = 965, FOOTER_Y = 742;
constexpr int SAVE_X = 1184;
constexpr int INSPECTOR_X = 860, NAME_X = 1100, NAME_Y = 168;
// The dark theme's status colours: a test that runs, one that failed, one that passed.
constexpr std::uint32_t TESTING = 0xe0b552, FAILED = 0xf0a4aa, PASSED = 0x5fd0a0;
constexpr std::uint32_t PRIMARY_FILL = 0x1f5f8b; // a primary button, such as a tab's Retry
// A connecting database tab's Cancel button.
constexpr int TAB_CANCEL_X = 640, TAB_CANCEL_Y = 454;
constexpr int TAB_CONTENT_TOP = 82, STATUS_BAR_TOP = 770; // between the tab's header and the bar
// The Hosts page: the first card, and the label field of the details it opens.
constexpr int HOST_CARD_X = 350, HOST_CARD_Y = 265;
constexpr int HOST_LABEL_X = 1110, HOST_LABEL_Y = 249;

class FaultsWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The data folder as an earlier program or the user left it: readable by others.
        ::chmod(data_.c_str(), 0755);
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "keep_unlocked": false})";
    }

    /// A new vault "Personal" made from the keyboard; the window shows the Hosts page.
    std::string create_vault()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        settle(600ms);
        type(window, PASSWORD);
        key(window, "Tab");
        type(window, PASSWORD);
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
            << instance_->err();
        settle(800ms);
        return window;
    }
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    void click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click 1"))
                      .first,
            0);
        settle(200ms);
    }
    /// A new connection of the engine the picker's search finds, typed as a user does: its
    /// name, then (past the group chip) the fields in order, a prefilled one replaced by the
    /// typed text, the rest left as they are; then Save.
    /// With `click_name`, the name field is clicked into instead, the caret at the end of what
    /// it holds.
    void add_connection(const std::string& window, const std::string& engine,
        const std::string& name, const std::vector<std::string>& fields, bool click_name = false)
    {
        click(window, NEW_X, NEW_Y);
        type(window, engine);
        key(window, "Return");
        settle();
        if (click_name)
            click(window, NAME_X, NAME_Y);
        else
            key(window, "Tab");
        type(window, name);
        key(window, "Tab");
        for (const auto& text : fields) {
            key(window, "Tab");
            type(window, text);
        }
        settle();
        click(window, SAVE_X, FOOTER_Y);
        settle(500ms);
    }
    void double_click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click --repeat 2 --delay 80 1"))
                      .first,
            0);
        settle(200ms);
    }
    std::vector<tarvo_core::model::Database> saved_databases()
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        EXPECT_TRUE(vault.has_value()) << vault.error().message();
        if (!vault)
            return {};
        auto list = tarvo_core::model::databases(**vault);
        return list ? *list : std::vector<tarvo_core::model::Database> {};
    }
    /// Selects the n-th saved connection (from 0) in the list and starts its test.
    void test_row(const std::string& window, int n)
    {
        click(window, ROW_X, FIRST_ROW_Y + ROW_STEP * n);
        click(window, TEST_X, FOOTER_Y);
    }
    /// Whether the footer of the inspector shows a status dot and text of this colour.
    bool footer_shows(std::uint32_t colour)
    {
        auto box = screen_box_of(colour, 15, FOOTER_Y - 90, FOOTER_Y - 20);
        return box && (*box)[0] >= INSPECTOR_X;
    }
    void shot(const std::string& name)
    {
        settle(300ms);
        screenshot("faults_" + name + ".png");
    }
    /// Quits with Ctrl+Shift+Q and measures how long the process takes to end.
    std::chrono::milliseconds quit_timed(const std::string& window)
    {
        const auto start = std::chrono::steady_clock::now();
        key(window, "ctrl+shift+q");
        auto ended = instance_->wait(20s);
        EXPECT_FALSE(ended.timed_out) << instance_->err();
        EXPECT_EQ(ended.status, 0) << instance_->err();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    /// Every file under the data folder is 0600 and every folder 0700, the folder itself too.
    void expect_private_modes()
    {
        std::vector<std::string> wrong;
        auto check = [&](const fs::path& p) {
            struct stat st { };
            if (::lstat(p.c_str(), &st) != 0)
                return;
            const auto mode = st.st_mode & 07777;
            const auto wanted = S_ISDIR(st.st_mode) ? 0700u : 0600u;
            if (mode != wanted)
                wrong.push_back(p.string() + " " + std::to_string(mode));
        };
        check(data_);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(data_, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            check(it->path());
        EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    }
};

TEST_F(FaultsWindow, ASilentRedisTestIsCancelledOrEndsByItselfAndQuitDoesNotWaitForIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(pg_password, "TEST_PASSWORD");
    display_ = display;
    // Deliberately silent peers: each accepts TCP connections and never sends a byte, as a hung
    // Redis server or a firewall that swallows the traffic does.
    std::vector<std::unique_ptr<SilentPeer>> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(std::make_unique<SilentPeer>());
    auto window = create_vault();
    key(window, "ctrl+2");
    settle();

    // A PostgreSQL connection to the test server, then four Redis connections to the silent
    // peers, each typed into the form; the list view holds them in that order.
    add_connection(window, "postg", "Shop", { "127.0.0.1", pg_port, "appdb", "app", pg_password });
    for (int i = 0; i < 4; ++i)
        add_connection(window, "redis", "Silent " + std::to_string(i + 1),
            { "127.0.0.1", std::to_string(silent[i]->port()) });
    click(window, LIST_VIEW_X, LIST_VIEW_Y);
    shot("01_saved");
    for (auto& peer : silent)
        EXPECT_EQ(peer->accepted(), 0u) << "saving a connection does not connect";

    // The test of a silent peer says that it runs and offers Cancel; Cancel ends it at once:
    // the form says so and the peer sees its one connection closed.
    test_row(window, 1);
    ASSERT_TRUE(
        torvane_testing::wait_until([&] { return silent[0]->open_connections() == 1; }, 5s));
    EXPECT_TRUE(eventually([&] { return footer_shows(TESTING); }, 2s));
    shot("02_testing_with_cancel");
    click(window, TEST_X, FOOTER_Y);
    EXPECT_TRUE(eventually([&] { return footer_shows(FAILED) && !footer_shows(TESTING); }, 3s))
        << "the form says at once that the test was cancelled";
    EXPECT_TRUE(torvane_testing::wait_until([&] { return silent[0]->open_connections() == 0; }, 2s))
        << "Cancel closes the test's connection";
    shot("03_cancelled");
    EXPECT_EQ(silent[0]->accepted(), 1u) << "one Test connects once";

    // Left alone, a test ends by itself within the Redis connect time-out of 10 s: the form
    // shows the failure.
    const auto started = std::chrono::steady_clock::now();
    click(window, TEST_X, FOOTER_Y);
    EXPECT_TRUE(eventually([&] { return footer_shows(TESTING); }, 2s));
    ASSERT_TRUE(eventually([&] { return footer_shows(FAILED) && !footer_shows(TESTING); }, 25s))
        << instance_->err();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 15s);
    shot("04_timed_out");
    EXPECT_EQ(silent[0]->accepted(), 2u) << "one Test connects once";
    EXPECT_EQ(silent[0]->open_connections(), 0u);

    // Four tests wait on the four silent peers (a test runs on when another row is chosen); a
    // PostgreSQL test answers meanwhile.
    for (int i = 0; i < 4; ++i)
        test_row(window, i + 1);
    EXPECT_TRUE(torvane_testing::wait_until(
        [&] {
            return std::ranges::all_of(
                silent, [](auto& peer) { return peer->open_connections() == 1; });
        },
        5s));
    test_row(window, 0);
    EXPECT_TRUE(eventually([&] { return footer_shows(PASSED); }, 8s)) << instance_->err();
    shot("05_postgres_answers_while_four_wait");
    for (std::size_t i = 0; i < silent.size(); ++i) {
        EXPECT_EQ(silent[i]->open_connections(), 1u) << "the four still wait";
        EXPECT_EQ(silent[i]->accepted(), i == 0 ? 3u : 1u) << "one Test connects once";
    }

    // Quit with them waiting ends the process within 5 s, and a new torvane on the same data
    // folder starts normally and shows its window.
    const auto quit = quit_timed(window);
    EXPECT_LT(quit, 5s) << instance_->err();
    for (auto& peer : silent)
        EXPECT_TRUE(torvane_testing::wait_until([&] { return peer->open_connections() == 0; }, 2s));
    start();
    window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    EXPECT_EQ(instance_->err().find("refused the request"), std::string::npos) << instance_->err();
    settle(500ms);
    shot("06_started_again");
    expect_exit_by(window, "ctrl+shift+q");
    expect_private_modes();
}

TEST_F(FaultsWindow, ADatabaseTabOnASilentPeerIsCancelledRetriedAndClosed)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // A deliberately silent peer: it accepts TCP connections and never sends a byte. The other
    // peer answers every connection with one long Redis error and then falls silent.
    SilentPeer silent;
    SilentPeer refusing("-ERR this server is kept out of service by its operators for the "
                        "night's maintenance; connect to the replica in the other data centre "
                        "until the morning, when it takes connections again\r\n");
    auto window = create_vault();
    key(window, "ctrl+2");
    settle();

    // "New database" a second time starts from an empty form: a name typed into the clicked
    // name field is the whole name.
    add_connection(window, "redis", "First", { "127.0.0.1", std::to_string(silent.port()) });
    add_connection(
        window, "redis", "Second", { "127.0.0.1", std::to_string(refusing.port()) }, true);
    std::vector<std::string> names;
    for (const auto& d : saved_databases())
        names.push_back(d.name);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "First", "Second" }));
    EXPECT_EQ(silent.accepted(), 0u);
    click(window, LIST_VIEW_X, LIST_VIEW_Y);

    // A tab opened on the silent peer says that it connects and offers Cancel.
    double_click(window, ROW_X, FIRST_ROW_Y);
    ASSERT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 1; }, 5s));
    shot("10_tab_connecting");

    // Cancel closes the connection at once, and the tab says that it did not connect.
    click(window, TAB_CANCEL_X, TAB_CANCEL_Y);
    sh(x("xdotool mousemove 0 0")); // a hovered button shows another colour
    EXPECT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 0; }, 2s))
        << "Cancel closes the tab's connection";
    std::optional<std::array<int, 4>> retry;
    EXPECT_TRUE(eventually([&] { return (retry = screen_box_of(PRIMARY_FILL)).has_value(); }, 3s));
    shot("11_tab_cancelled");

    // Retry connects again; left alone, it ends by the 10 s time-out.
    ASSERT_TRUE(retry.has_value());
    const auto started = std::chrono::steady_clock::now();
    click_box(*retry);
    ASSERT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 1; }, 5s));
    EXPECT_FALSE(screen_box_of(PRIMARY_FILL).has_value()) << "Retry gives way to Cancel";
    EXPECT_TRUE(eventually([&] { return (retry = screen_box_of(PRIMARY_FILL)).has_value(); }, 20s));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 15s);
    EXPECT_EQ(silent.open_connections(), 0u);
    EXPECT_EQ(silent.accepted(), 2u) << "one connect per try";
    shot("12_tab_timed_out");

    // A tab closed while it connects closes its connection.
    ASSERT_TRUE(retry.has_value());
    click_box(*retry);
    ASSERT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 1; }, 5s));
    key(window, "ctrl+shift+w");
    EXPECT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 0; }, 2s))
        << "a closed tab closes its connection";

    // The server's long reason is shown whole, on two lines, with Retry below it.
    key(window, "ctrl+2");
    settle();
    double_click(window, ROW_X, FIRST_ROW_Y + ROW_STEP);
    EXPECT_TRUE(eventually([&] { return (retry = screen_box_of(PRIMARY_FILL)).has_value(); }, 10s));
    shot("13_tab_long_error");
    ASSERT_TRUE(retry.has_value());
    const auto reason = screen_box_where(
        [](std::uint32_t c) {
            const int r = int(c >> 16), g = int((c >> 8) & 0xff), b = int(c & 0xff);
            return r >= 0x90 && r - g >= 0x28 && r - b >= 0x20; // the danger colour, smoothed
        },
        100, TAB_CONTENT_TOP, STATUS_BAR_TOP);
    ASSERT_TRUE(reason.has_value());
    EXPECT_GT((*reason)[3] - (*reason)[1], 20) << "two lines";
    EXPECT_LT((*reason)[3], (*retry)[1]) << "Retry is below the whole reason";

    // SIGTERM ends the program within 5 s while a tab waits on the silent peer.
    key(window, "ctrl+2");
    settle();
    double_click(window, ROW_X, FIRST_ROW_Y);
    ASSERT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 1; }, 5s));
    const auto term = std::chrono::steady_clock::now();
    instance_->signal(SIGTERM);
    auto ended = instance_->wait(20s);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, 0) << instance_->err();
    EXPECT_LT(std::chrono::steady_clock::now() - term, 5s);
    EXPECT_EQ(silent.accepted(), 4u) << "one connect per try";
    expect_private_modes();
}

TEST_F(FaultsWindow, AHostSavedOnAFullDiskIsSavedOnceWhenThereIsRoomAgain)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // A small file system of its own over the data folder.
    const auto session = read_file(data_ / "session.json");
    if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
        GTEST_SKIP() << "no right to mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount { data_ };
    std::ofstream(data_ / "session.json") << session;
    auto window = create_vault();

    // The disk fills up; the new host's save fails and says so.
    sh("dd if=/dev/zero of=" + (data_ / "filler").string() + " bs=64k 2>/dev/null");
    key(window, "ctrl+shift+h");
    settle();
    type(window, "10.20.30.40");
    key(window, "Tab");
    type(window, "full-disk");
    key(window, "Return");
    settle(800ms);
    shot("07_save_failed");
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(fs::exists(tarvo_core::vault::temp_path_for(*path))) << "nothing left beside it";

    // Room again: Save once more.
    fs::remove(data_ / "filler");
    key(window, "Return");
    settle(800ms);
    shot("08_saved_again");
    expect_exit_by(window, "ctrl+shift+q");

    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto hosts = tarvo_core::model::hosts(**vault);
    ASSERT_TRUE(hosts.has_value());
    ASSERT_EQ(hosts->size(), 1u);
    EXPECT_EQ(hosts->front().addr, "10.20.30.40");
    EXPECT_EQ(hosts->front().name, "full-disk");
    expect_private_modes();
}

// A rename that cannot reach the vault file (made immutable with chattr, so that the write's
// move into place is refused): the card says "Not saved", quitting asks and does not quit; once
// the file may be written again the retried save puts the new name into it, and the program
// then quits at once. Judged by the process and by the vault file read outside the program.
TEST_F(FaultsWindow, ARenameTheVaultFileRefusesIsKeptAskedForAtQuitAndSavedOnceItCanBe)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = create_vault();
    key(window, "ctrl+shift+h");
    settle();
    type(window, "10.20.30.40");
    key(window, "Tab");
    type(window, "alpha");
    key(window, "Return");
    settle(800ms);
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    if (sh("chattr +i " + path->string()).first != 0)
        GTEST_SKIP() << "chattr +i does not work here (it needs root and an ext4-like file system)";
    struct Writable {
        fs::path at;
        ~Writable() { sh("chattr -i " + at.string()); }
    } writable { *path };
    auto names = [&] {
        std::vector<std::string> out;
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        EXPECT_TRUE(vault.has_value()) << vault.error().message();
        if (!vault)
            return out;
        auto hosts = tarvo_core::model::hosts(**vault);
        EXPECT_TRUE(hosts.has_value());
        if (hosts)
            for (const auto& h : *hosts)
                out.push_back(h.name);
        return out;
    };
    ASSERT_EQ(names(), std::vector<std::string> { "alpha" });

    // The card, then its label field in the details; the caret goes to the end of the name.
    click(window, HOST_CARD_X, HOST_CARD_Y);
    click(window, HOST_LABEL_X, HOST_LABEL_Y);
    key(window, "End");
    ASSERT_EQ(sh(x("xdotool type --delay 15 -- -renamed")).first, 0);
    settle(1500ms);
    shot("09_rename_not_saved");
    EXPECT_EQ(names(), std::vector<std::string> { "alpha" }) << "the file took the write";

    key(window, "ctrl+shift+q");
    settle(3s);
    ASSERT_FALSE(visible_window().empty()) << "quit without asking: " << instance_->err();
    shot("10_quit_without_saving");
    key(window, "Escape");

    // The file may be written again; the save is retried every few seconds.
    sh("chattr -i " + path->string());
    EXPECT_TRUE(
        eventually([&] { return names() == std::vector<std::string> { "alpha-renamed" }; }, 15s));
    settle(6s); // the next retry finds the file whole and takes the marks away
    shot("11_saved_again");
    quit_timed(window);
    EXPECT_EQ(names(), std::vector<std::string> { "alpha-renamed" });
    expect_private_modes();
}

} // namespace
