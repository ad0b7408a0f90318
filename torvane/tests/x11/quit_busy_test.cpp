// Ctrl+Shift+Q while the program is busy ends it with status 0, no sanitizer report and the
// vault file whole: during an SFTP upload and an SFTP download of a big file to the test sshd
// (the copy never stands under its final name half written), and during a PostgreSQL read in
// the database console, one that waits for the server (pg_sleep) and one whose rows come
// slowly. Judged from outside: the exit status, the program's standard error, the files on both
// sides, the server's sessions, and the vault opened again with its password. Skipped without
// the test servers.

#include "torvane/tests/x11/db_window.hpp"
#include "torvane/tests/x11/files_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- A transfer ------------------------------------------------------------------------------

class QuitDuringTransfer : public torvane_x11_files::FilesWindowTest { };

/// Big enough that its copy still runs when the quit comes; sparse, so it costs no disk.
constexpr std::uintmax_t BIG = 2ULL << 30;

/// The size of `p`, or 0 when it is not there.
std::uintmax_t size_of(const fs::path& p)
{
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

TEST_P(QuitDuringTransfer, EndsWithStatusZeroAndNoHalfFileUnderItsName)
{
    using namespace torvane_x11_files;
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const bool upload = std::string(GetParam()) == "upload";
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    const auto local = dir_ / "work";
    const auto remote = dir_ / "remote";
    // The file to copy is the only one on its side; the other side is empty.
    fs::create_directories(local);
    fs::create_directories(remote);
    {
        std::ofstream(upload ? local / "big.bin" : remote / "big.bin");
    }
    fs::resize_file(upload ? local / "big.bin" : remote / "big.bin", BIG);
    const auto window = host_pane_set_up("test-s", remote);
    if (HasFailure())
        return;
    // Rows: "..", big.bin; F5 copies the selection to the other pane.
    click(window, upload ? LEFT_ROWS_X : RIGHT_ROWS_X, row_y(1));
    key(window, "F5");
    const auto target = (upload ? remote : local) / "big.bin";
    const fs::path staging = target.string() + ".part";
    ASSERT_TRUE(eventually([&] { return size_of(staging) > (4U << 20); }, 30s)) << instance_->err();
    const auto before = size_of(staging);
    ASSERT_TRUE(eventually([&] { return size_of(staging) > before; }, 5s))
        << "the copy runs when the quit comes";
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_EQ(instance_->err().find("Sanitizer"), std::string::npos) << instance_->err();
    EXPECT_EQ(instance_->err().find("runtime error"), std::string::npos) << instance_->err();
    EXPECT_FALSE(fs::exists(target)) << "only the staging name holds a half copy";
    EXPECT_LT(size_of(staging), BIG);

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-reader", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto hosts = model::hosts(**vault);
    ASSERT_TRUE(hosts.has_value());
    ASSERT_EQ(hosts->size(), 1U);
    EXPECT_EQ(hosts->front().name, "test-sshd");
}

INSTANTIATE_TEST_SUITE_P(WhenQuit, QuitDuringTransfer, ::testing::Values("upload", "download"));

// --- A database read -------------------------------------------------------------------------

struct Read {
    const char* name;
    const char* sql;
};

class QuitDuringDatabaseRead : public torvane_x11_db::DbTabWindow,
                               public ::testing::WithParamInterface<Read> { };

TEST_P(QuitDuringDatabaseRead, EndsWithStatusZeroAndTheVaultWhole)
{
    using namespace torvane_x11_db;
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, std::string("quit_") + GetParam().name);
    // The sessions of the window on the test's own database that run a statement.
    const std::string running = "select count(*) from pg_stat_activity where datname = '" + db.name
        + "' and state = 'active' and pid <> pg_backend_pid()";
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, GetParam().sql);
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return db.sql(running) == "1"; }, 10s))
        << db.sql("select pid, state, query from pg_stat_activity") << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot(std::string("quit_during_read_") + GetParam().name + ".png");
    ASSERT_EQ(db.sql(running), "1") << "the read still runs when the quit comes";
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_EQ(instance_->err().find("Sanitizer"), std::string::npos) << instance_->err();
    EXPECT_EQ(instance_->err().find("runtime error"), std::string::npos) << instance_->err();

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-reader", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto saved = tarvo_core::model::databases(**vault);
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1U);
    EXPECT_EQ(saved->front().name, "Shop PG");
}

// One read waits for the server; in the other the rows come slowly, a page at a time.
INSTANTIATE_TEST_SUITE_P(WhenQuit, QuitDuringDatabaseRead,
    ::testing::Values(Read { "sleep", "select pg_sleep(30);" },
        Read { "rows", "select g, pg_sleep(0.002) from generate_series(1, 200000) g;" }),
    [](const ::testing::TestParamInfo<Read>& read) { return std::string(read.param.name); });

} // namespace
