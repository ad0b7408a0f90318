// A MariaDB and a PostgreSQL connection through an SSH host whose link stalls (or through a jump
// host whose link stalls), in the torvane program: a relay in front of the sshd
// (testing/tcp_peers.hpp) holds every byte both ways while the user runs an INSERT and presses
// Cancel. The console says what the cancel waits for and offers to close the connection; the tab
// then closes it (by itself a few seconds after the cancel, or at once by Close connection), and
// the run reads as a statement whose outcome is unknown, with the time it ran, never as a failed
// one. The link comes back after 30 s, or never; the rows are counted with the mariadb client and
// psql: whatever landed, it landed once. Skipped without TEST_DISPLAY.

#include "testing/own_sshd.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "torvane/tests/x11/db_window.hpp"

#include <regex>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// The toolbar's Cancel while a console runs, and Close connection beside it while the cancel
// waits.
constexpr int CANCEL_X = 463, CLOSE_X = 575, TOOLBAR_Y = 140;

struct Journey {
    const char* name;
    DbEngine engine;
    /// How long the link stalls; none: it never comes back.
    std::optional<std::chrono::seconds> stall;
    /// Close connection is pressed as the cancel waits, else the tab closes it itself.
    bool close_now;
    /// The stalling link leads to a jump host, through which the tab reaches the sshd that
    /// forwards to the database; else to that sshd itself.
    bool jump = false;
};

class DbUnansweredJourney : public DbTabWindow, public ::testing::WithParamInterface<Journey> {
protected:
    /// The time the log gives a statement whose outcome is unknown, once it says so.
    std::optional<std::uint64_t> unknown_after(std::chrono::milliseconds bound)
    {
        std::optional<std::uint64_t> ms;
        eventually(
            [&] {
                instance_->wait_for_err("\x01", 50ms);
                static const std::regex said(
                    "console statement's outcome unknown after ([0-9]+) ms");
                std::smatch m;
                const std::string& err = instance_->err();
                if (std::regex_search(err, m, said))
                    ms = std::stoull(m[1]);
                return ms.has_value();
            },
            bound);
        return ms;
    }
};

TEST_P(DbUnansweredJourney, AnInsertThroughAStalledLinkIsNeverCalledFailed)
{
    const Journey& j = GetParam();
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(key_path, "TEST_SSH_KEY");
    const bool maria = j.engine == DbEngine::Mariadb;
    TORVANE_SERVER_ENV(port, (maria ? "TEST_MARIADB_PORT" : "TEST_PG_PORT"));
    display_ = display;
    torvane_testing::OwnSshd sshd(key_path + ".pub");
    ASSERT_TRUE(sshd.listening());
    torvane_testing::HoldingRelay link(sshd.port());

    const std::string table = std::string("unknown_") + j.name + "_" + std::to_string(::getpid());
    std::optional<OwnPgDatabase> pg;
    std::function<std::string(const std::string&)> sql;
    Database d;
    if (maria) {
        sql = [&](const std::string& q) { return mariadb(port, q); };
        d = mariadb_connection(port);
    } else {
        pg.emplace(port, j.name);
        sql = [&](const std::string& q) { return pg->sql(q); };
        d = pg->connection();
    }
    sql("drop table if exists " + table + "; create table " + table + " (id int)");
    struct Drop {
        std::function<std::string(const std::string&)> sql;
        std::string table;
        ~Drop() { sql("drop table if exists " + table); }
    } drop { sql, table };
    const auto rows = [&] { return sql("select count(*) from " + table); };

    auto window = start_filled([&](tarvo_core::vault::Vault& vault) {
        torvane_testing::SshHostsVault hosts(vault);
        d.name = "Shop via a stalling link";
        d.via = hosts.add_host_with_key("bastion", link.port(), sshd.fingerprint());
        if (j.jump) {
            // The same sshd, reached at its own port from the jump host behind the link.
            const auto inner = hosts.add_host_with_key("inner", sshd.port(), sshd.fingerprint());
            auto host = tarvo_core::model::host(vault, inner);
            EXPECT_TRUE(host && *host);
            if (host && *host) {
                (*host)->chain = { *d.via };
                EXPECT_TRUE(tarvo_core::model::update_host(vault, **host));
            }
            d.via = inner;
        }
        return std::vector<Database> { d };
    });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "insert into " + table + " values (1)");
    screenshot(std::string("db_unknown_") + j.name + "_1_typed.png");

    // The link stalls; the INSERT goes into it, and Cancel after it.
    link.hold();
    const auto stalled = std::chrono::steady_clock::now();
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    screenshot(std::string("db_unknown_") + j.name + "_2_running.png");
    click(window, CANCEL_X, TOOLBAR_Y);
    std::this_thread::sleep_for(1500ms);
    // The console says what the cancel waits for, and Close connection stands beside it.
    screenshot(std::string("db_unknown_") + j.name + "_3_cancel_waits.png");
    EXPECT_EQ(instance_->err().find("console statement's outcome unknown"), std::string::npos)
        << "the cancel still waits";
    if (j.close_now)
        click(window, CLOSE_X, TOOLBAR_Y);
    const auto ms = unknown_after(j.close_now ? 5s : 20s);
    ASSERT_TRUE(ms) << instance_->err();
    EXPECT_GE(*ms, 1000u) << "the time it ran until the tab closed the connection, never 0 ms";
    std::this_thread::sleep_for(600ms);
    screenshot(std::string("db_unknown_") + j.name + "_4_outcome_unknown.png");

    if (j.stall) {
        const auto back = stalled + *j.stall;
        std::this_thread::sleep_until(back);
        link.release();
        // What the server still gets of the stalled link lands within a few seconds, once.
        std::this_thread::sleep_for(5s);
        const std::string landed = rows();
        EXPECT_TRUE(landed == "0" || landed == "1") << landed;
        std::cout << "rows after the link came back: " << landed << "\n";
    } else {
        // The link never comes back: nothing of the statement reaches the server.
        std::this_thread::sleep_for(10s);
        EXPECT_EQ(rows(), "0");
    }
    screenshot(std::string("db_unknown_") + j.name + "_5_after.png");
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_TRUE(rows() == "0" || rows() == "1") << rows();
}

INSTANTIATE_TEST_SUITE_P(Links, DbUnansweredJourney,
    ::testing::Values(Journey { "maria_stall", DbEngine::Mariadb, std::chrono::seconds(30), false },
        Journey { "maria_gone", DbEngine::Mariadb, std::nullopt, true },
        Journey { "pg_stall", DbEngine::Postgres, std::chrono::seconds(30), false },
        Journey { "pg_gone", DbEngine::Postgres, std::nullopt, true },
        Journey { "maria_jump_stall", DbEngine::Mariadb, std::chrono::seconds(30), false, true },
        Journey { "pg_jump_gone", DbEngine::Postgres, std::nullopt, true, true }),
    [](const auto& journey) { return std::string(journey.param.name); });

} // namespace
