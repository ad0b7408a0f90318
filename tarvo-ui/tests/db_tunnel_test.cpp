// Database connections through an SSH host: the tab of a PostgreSQL connection saved with the
// test sshd as its host connects over a local forward that the window holds once and shares
// (a second user gets the same port at once), psql reaches the database through it, and closing
// the tab, its last user, stops the forward and the session opened for it. A SQLite file on the
// host opens as a local copy whose changes are written back unless the host's file changed
// meanwhile. A connection through a serial host, an empty file path, and a preferred local port
// already taken. Real sshd and PostgreSQL.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/tests/ssh_tabs_fixture.hpp"
#include "tarvo-ui/view/db_tunnels.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;
    namespace dt = tarvo_ui::view::db_tunnel;
    namespace tunnels = tarvo_db::tunnels;

    /// Something listens on 127.0.0.1 at the port.
    bool accepts(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    class DbTunnelTab : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            ssh_session::testing::give_core(t, *view, vault->vault, manager);
        }
        void TearDown() override
        {
            DbTabTest::TearDown();
            manager.reset();
        }
        std::shared_ptr<tarvo_core::ssh::SshManager> manager;

        const dt::DbTunnels& tunnels()
        {
            return view->read(
                [](const TarvoView& v) -> const dt::DbTunnels& { return v.db_tunnels; });
        }
        std::size_t users(const DatabaseId& id)
        {
            auto it = tunnels().holds.find(id);
            return it == tunnels().holds.end() ? 0 : it->second.users;
        }
    };

    TEST_F(DbTunnelTab, AConnectionThroughAHostRidesOneSharedForwardThatItsLastUserStops)
    {
        TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        torvane_testing::SshHostsVault hosts(*vault->vault);
        Database d = postgres(pg_port, "Shop via SSH");
        d.via = hosts.add_host("test-sshd", static_cast<std::uint16_t>(std::stoi(ssh_port)));
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id))
            << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
        ASSERT_EQ(users(d.id), 1u);
        const std::uint16_t port = tunnels().holds.at(d.id).held.forward()->port;
        ASSERT_TRUE(tab(id)->endpoint);
        EXPECT_EQ(tab(id)->endpoint->host, "127.0.0.1");
        EXPECT_EQ(tab(id)->endpoint->port, port);
        EXPECT_NE(std::to_string(port), pg_port);
        EXPECT_EQ(tunnels().sessions.size(), 1u) << "a session of its own for the tunnel";
        EXPECT_EQ(psql(std::to_string(port), "select 40 + 2"), "42");

        // A second user, as the connection form's test, shares the forward at once.
        std::optional<dt::Outcome> second;
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            dt::database_endpoint(
                v, d, [&](TarvoView&, dt::Outcome o, ui::Context<TarvoView>&) { second = o; }, cx);
        });
        ASSERT_TRUE(second);
        ASSERT_TRUE(std::holds_alternative<tarvo_db::Endpoint>(*second));
        EXPECT_EQ(std::get<tarvo_db::Endpoint>(*second).port, port);
        EXPECT_EQ(users(d.id), 2u);
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            dt::release_database_endpoint(v, d.id, cx);
        });
        EXPECT_EQ(users(d.id), 1u);
        EXPECT_TRUE(accepts(port)) << "the tab still uses it";

        // The tab was the last user: the forward and the tunnel's session end with it.
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_TRUE(settle_until([&] { return !accepts(port); })) << "the forward stopped";
        EXPECT_TRUE(tunnels().holds.empty());
        EXPECT_TRUE(tunnels().sessions.empty());
        EXPECT_TRUE(tunnels().waiting.empty());
    }

    // While the user's transaction is open, the tab's own reads go over a second connection
    // through the same forward: the tree loads again, a search reads beside the transaction
    // and leaves no lock in it, and the tab still holds one forward.
    TEST_F(DbTunnelTab, TheTabsOwnReadsGoThroughTheSameForwardBesideTheUsersTransaction)
    {
        TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        psql(pg_port,
            "drop table if exists dbtun_rows, dbtun_other; create table dbtun_rows (id int); "
            "create table dbtun_other (word text); insert into dbtun_other values ('hay')");
        torvane_testing::SshHostsVault hosts(*vault->vault);
        Database d = postgres(pg_port, "Shop via SSH in a transaction");
        d.via = hosts.add_host("test-sshd", static_cast<std::uint16_t>(std::stoi(ssh_port)));
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id))
            << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        set_editor(id, "insert into dbtun_rows values (1);", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;

        db([&](DbWindow& w) { db_refresh_tree(w, id); });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        EXPECT_FALSE(tab(id)->objects_error) << tab(id)->objects_error.value_or("");
        auto session = tab(id)->session;
        auto found = session->read_impl("select word from dbtun_other where word = 'hay'", 10);
        ASSERT_TRUE(found && found->grid) << (found ? "" : found.error());
        EXPECT_EQ(found->grid->row_count(), 1u);
        EXPECT_EQ(
            psql(pg_port, "select count(*) from pg_locks where relation = 'dbtun_other'::regclass"),
            "0");
        EXPECT_EQ(psql(pg_port, "select count(*) from dbtun_rows"), "0");
        EXPECT_EQ(users(d.id), 1u);
        EXPECT_EQ(tunnels().sessions.size(), 1u);

        view->click_on(idn("db_commit", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text, "Transaction committed");
        EXPECT_EQ(psql(pg_port, "select count(*) from dbtun_rows"), "1");
        session.reset();
        psql(pg_port, "drop table dbtun_rows, dbtun_other");
    }

    TEST_F(DbTunnelTab, ASerialHostCarriesNoForwardAndTheTabSaysSo)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        tarvo_core::model::Host console;
        console.id = tarvo_core::model::HostId::new_v4();
        console.name = "Rack console";
        console.serial = tarvo_core::model::SerialSettings {};
        ASSERT_TRUE(tarvo_core::model::insert_host(*vault->vault, console).has_value());
        Database d = postgres(pg_port, "Behind the rack");
        d.via = console.id;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(settle_until([&] { return !tab(id)->status.connecting(); }));
        ASSERT_TRUE(tab(id)->status.failed());
        EXPECT_EQ(tab(id)->status.failed()->text,
            "\u201cRack console\u201d is a serial connection, which has no port forwards.");
        EXPECT_TRUE(tunnels().holds.empty());
        EXPECT_TRUE(tunnels().sessions.empty());
    }

    TEST_F(DbTunnelTab, ASqliteFileOnTheHostIsCopiedWrittenBackAndNeverOverwritesAChangeThere)
    {
        TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
        torvane_testing::SshHostsVault hosts(*vault->vault);
        const auto remote = file("remote.db");
        shell("sqlite3 " + quoted(remote.string())
            + " \"create table notes(t text); insert into notes values ('first');\"");
        std::filesystem::permissions(
            remote, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        auto notes = [&] {
            return shell("sqlite3 " + quoted(remote.string())
                + " \"select group_concat(t, ',') from notes\"");
        };
        Database d = sqlite(remote, "Notes on the host");
        d.file = "  " + remote.string() + " ";
        d.via = hosts.add_host("test-sshd", static_cast<std::uint16_t>(std::stoi(ssh_port)));
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id))
            << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
        ASSERT_TRUE(tab(id)->endpoint && tab(id)->endpoint->local);
        const auto copy = tab(id)->endpoint->local->local_path;
        EXPECT_NE(copy, remote);
        EXPECT_EQ(tab(id)->endpoint->local->remote_path, "test-sshd:" + remote.string());

        auto run_console = [&](const std::string& sql) {
            db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
            set_editor(id, sql, 0);
            db([&](DbWindow& w) { db_run(w, id); });
            EXPECT_TRUE(run_ends(id));
            const auto* c = console(id);
            return c && !c->runs.empty() ? c->runs.back() : StatementRun {};
        };
        auto wrote = run_console("insert into notes values ('from the tab');");
        EXPECT_TRUE(wrote.ok) << wrote.message;
        EXPECT_EQ(notes(), "first,from the tab") << "written back to the host";
        EXPECT_EQ(std::filesystem::status(remote).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e :
            std::filesystem::directory_iterator(remote.parent_path()))
            ++entries;
        EXPECT_EQ(entries, 2u) << "the database and the shell's home folder, no staging file";

        // A change made on the host meanwhile is never overwritten.
        shell("sqlite3 " + quoted(remote.string()) + " \"insert into notes values ('host');\"");
        auto refused = run_console("insert into notes values ('late');");
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.message.find(remote.string()
                      + " changed on test-sshd since it was opened, so it was not overwritten."),
            std::string::npos)
            << refused.message;
        EXPECT_EQ(notes(), "first,from the tab,host");

        // The tab was the copy's last user: its folder goes with it.
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_TRUE(settle_until([&] { return !std::filesystem::exists(copy.parent_path()); }));
        EXPECT_TRUE(tunnels().holds.empty());
    }

    TEST_F(DbTunnelTab, AnEmptyPathOnTheHostFailsBeforeAnythingIsRead)
    {
        TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
        torvane_testing::SshHostsVault hosts(*vault->vault);
        Database d = sqlite(file("unused.db"), "No path");
        d.file = "   ";
        d.via = hosts.add_host("test-sshd", static_cast<std::uint16_t>(std::stoi(ssh_port)));
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(settle_until([&] { return !tab(id)->status.connecting(); }));
        ASSERT_TRUE(tab(id)->status.failed());
        EXPECT_EQ(tab(id)->status.failed()->text, "Add the file's path on the host first.");
    }

    TEST(DbTunnelPort, APreferredPortTakenGivesOneTheSystemPicks)
    {
        auto free = tunnels::free_port(0);
        ASSERT_TRUE(free) << free.error();
        EXPECT_EQ(tunnels::free_port(*free).value_or(0), *free) << "a free preferred port is kept";
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(*free);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        auto other = tunnels::free_port(*free);
        ::close(fd);
        ASSERT_TRUE(other) << other.error();
        EXPECT_NE(*other, *free);
        EXPECT_NE(*other, 0);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
