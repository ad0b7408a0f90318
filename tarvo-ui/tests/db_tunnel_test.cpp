// Database connections through an SSH host: the tab of a PostgreSQL connection saved with the
// test sshd as its host connects over a local forward that the window holds once and shares
// (a second user gets the same port at once), psql reaches the database through it, and closing
// the tab, its last user, stops the forward and the session opened for it. A SQLite file on the
// host opens as a local copy whose changes are written back unless the host's file changed
// meanwhile. A connection through a serial host, an empty file path, and a preferred local port
// already taken. Real sshd and PostgreSQL.

#include "testing/own_sshd.hpp"
#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/tests/ssh_tabs_fixture.hpp"
#include "tarvo-ui/view/db_tunnels.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/ssh_session/open.hpp"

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
        // A connect on loopback succeeds once the kernel finds a listener and completes the
        // handshake, even before the owner of the socket accepts. With no listener it is refused.
        // Each call is therefore a real, short connection to the port, which is closed again
        // before the result is returned.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    // Adds the SSH side to the database tab fixture and gives the tests a view of the window's
    // tunnel state. The tests compare three records: `holds`, with the forward or file copy of
    // each database and its user count, `sessions`, opened for tunnels alone, and `waiting`.
    class DbTunnelTab : public DbTabTest {
    protected:
        void SetUp() override
        {
            // The base comes first: it provides the `view` and `vault` that the next call
            // dereferences.
            DbTabTest::SetUp();
            ssh_session::testing::give_core(t, *view, vault->vault, manager);
        }
        void TearDown() override
        {
            // The base tears down while `manager` is still held here, so the fixture's reference
            // to the SSH manager outlasts the base's own cleanup.
            DbTabTest::TearDown();
            manager.reset();
        }
        std::shared_ptr<tarvo_core::ssh::SshManager> manager;

        // Returns a reference into the live view, not a snapshot. A value needed after the next
        // `update` or settle has to be copied out first, as the tests do with the port and the
        // forward, because the entry in `holds` may be gone by then.
        const dt::DbTunnels& tunnels()
        {
            // The lambda spells out its reference return type. Without it the lambda would return
            // a copy, and the function would hand back a reference to a temporary.
            return view->read(
                [](const TarvoView& v) -> const dt::DbTunnels& { return v.db_tunnels; });
        }
        // Counts a database without a hold as 0 users, so a test can ask after the hold has been
        // removed. The lookup uses `find` since the map is const here and must not gain an entry
        // by being asked.
        std::size_t users(const DatabaseId& id)
        {
            auto it = tunnels().holds.find(id);
            return it == tunnels().holds.end() ? 0 : it->second.users;
        }
    };

    // Follows the user count of one hold through 1 (the tab), 2 (a second caller), 1 (that caller
    // releases) and finally no entry at all once the tab closes. The port must stay the same while
    // the count is above zero.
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
        // Copied by value, because the port is still probed after the tab is closed and its hold
        // erased.
        const std::uint16_t port = tunnels().holds.at(d.id).held.forward()->port;
        ASSERT_TRUE(tab(id)->endpoint);
        EXPECT_EQ(tab(id)->endpoint->host, "127.0.0.1");
        EXPECT_EQ(tab(id)->endpoint->port, port);
        // A different port from the server's own shows that the tab was pointed at the forward and
        // does not reach PostgreSQL directly.
        EXPECT_NE(std::to_string(port), pg_port);
        EXPECT_EQ(tunnels().sessions.size(), 1u) << "a session of its own for the tunnel";
        EXPECT_EQ(psql(std::to_string(port), "select 40 + 2"), "42");

        // A second user, as the connection form's test, shares the forward at once.
        std::optional<dt::Outcome> second;
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            dt::database_endpoint(
                v, d, [&](TarvoView&, dt::Outcome o, ui::Context<TarvoView>&) { second = o; }, cx);
        });
        // Nothing settles between the request and this check, so the callback has to have run by
        // the time `update` returned. A caller that had to wait for a new forward would leave
        // `second` empty here.
        ASSERT_TRUE(second);
        ASSERT_TRUE(std::holds_alternative<tarvo_db::Endpoint>(*second));
        EXPECT_EQ(std::get<tarvo_db::Endpoint>(*second).port, port);
        EXPECT_EQ(users(d.id), 2u);
        // Gives back the second caller's share. Every successful `database_endpoint` needs one
        // such release, or the count would never reach zero and the forward would outlive its tab.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            dt::release_database_endpoint(v, d.id, cx);
        });
        EXPECT_EQ(users(d.id), 1u);
        EXPECT_TRUE(accepts(port)) << "the tab still uses it";

        // The tab was the last user: the forward and the tunnel's session end with it.
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        // Stopping is not finished when `close_tab` returns, so the port is polled until it
        // refuses. The three maps are checked after that, when the shutdown has gone through.
        EXPECT_TRUE(settle_until([&] { return !accepts(port); })) << "the forward stopped";
        EXPECT_TRUE(tunnels().holds.empty());
        EXPECT_TRUE(tunnels().sessions.empty());
        EXPECT_TRUE(tunnels().waiting.empty());
    }

    // The SSH session that carries the tunnels of two connections is killed on the server:
    // both tabs show the loss at once, each naming its tunnel and the host, without a statement
    // of theirs finding it; the window holds neither the forwards nor their session any more,
    // and Reconnect opens a new session with a new forward for each.
    TEST_F(DbTunnelTab, TunnelsWhoseSessionDiesShowInTheirTabsAndReconnectOpensNewOnes)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        // This test kills sessions on the server, so it starts an sshd of its own and leaves the
        // one at `TEST_SSH_PORT` alone. The host is saved with this server's port and fingerprint.
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        torvane_testing::SshHostsVault hosts(*vault->vault);
        const auto bastion = hosts.add_host_with_key("bastion", sshd.port(), sshd.fingerprint());
        Database shop = postgres(pg_port, "Shop via bastion");
        shop.via = bastion;
        Database books = postgres(pg_port, "Books via bastion");
        books.via = bastion;
        save(shop);
        save(books);
        const TabId first = open(shop);
        ASSERT_TRUE(connected(first))
            << (tab(first)->status.failed() ? tab(first)->status.failed()->text : "");
        const TabId second = open(books);
        ASSERT_NE(second, first);
        ASSERT_TRUE(connected(second));
        // Both forwards are copied, as their holds are removed when the session dies while their
        // ports and tunnel ids are compared afterwards.
        const auto forward = *tunnels().holds.at(shop.id).held.forward();
        const auto beside = *tunnels().holds.at(books.id).held.forward();
        // Counted by the server, so a second session opened for the books database would show up
        // even if the window's own records missed it.
        ASSERT_EQ(sshd.sessions(), 1U) << "one session carries both forwards";
        // A second user of the first forward, as the connection form's test, that releases it
        // only after the tab made a new one.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            dt::database_endpoint(
                v, shop, [](TarvoView&, dt::Outcome, ui::Context<TarvoView>&) {}, cx);
        });
        ASSERT_EQ(users(shop.id), 2U);

        ASSERT_GE(sshd.kill_sessions(), 1U);
        const auto killed = std::chrono::steady_clock::now();
        ASSERT_TRUE(settle_until(
            [&] { return tab(first)->connection_lost && tab(second)->connection_lost; }));
        EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s) << "at once, not on the next use";
        // Builds the whole message for one local port. The two forwards have different ports, so
        // each tab must name its own: a tab that showed the other's tunnel would fail the
        // comparison even though host and server port are the same.
        auto told = [&](std::uint16_t port) {
            return "The SSH tunnel 127.0.0.1:" + std::to_string(port)
                + " \u2192 127.0.0.1:" + pg_port
                + " through \u201cbastion\u201d closed: the SSH connection was lost. Reconnect "
                  "opens a new one.";
        };
        EXPECT_EQ(tab(first)->lost_reason.value_or(""), told(forward.port));
        EXPECT_EQ(tab(second)->lost_reason.value_or(""), told(beside.port));
        EXPECT_FALSE(tab(first)->endpoint) << "the tabs hold nothing of the dead tunnels";
        EXPECT_FALSE(tab(second)->endpoint);
        EXPECT_TRUE(tunnels().holds.empty());
        EXPECT_TRUE(tunnels().sessions.empty());
        EXPECT_TRUE(shows("Connection lost"));
        EXPECT_TRUE(shows(told(beside.port)));
        view->save_png(output_dir() / "db_tunnel_lost.png");
        // The session is closed, not left reconnecting (every 5 s) by itself.
        std::this_thread::sleep_for(7s);
        t.run_until_parked();
        EXPECT_EQ(sshd.sessions(), 0U);

        db([&](DbWindow& w) { db_connect(w, first); });
        ASSERT_TRUE(connected(first));
        EXPECT_FALSE(tab(first)->connection_lost);
        EXPECT_FALSE(tab(first)->lost_reason);
        // The hold is looked up afresh under the same database id: the key is unchanged, but the
        // entry and its forward are new. The tunnel ids are compared rather than the ports, since
        // a port number may be used again.
        const auto again = *tunnels().holds.at(shop.id).held.forward();
        EXPECT_NE(again.tunnel, forward.tunnel) << "a new tunnel";
        EXPECT_EQ(sshd.sessions(), 1U) << "over a new session";
        EXPECT_EQ(psql(std::to_string(again.port), "select 6 * 7"), "42");
        // The reconnected tab is the only user. The share taken before the loss went with the old
        // hold and was not carried over, otherwise this would be 2.
        ASSERT_EQ(users(shop.id), 1U);
        // The release names only the database id, which the old and the new hold have in common.
        // If it were counted against the new hold, 1 would become 0 and the forward would stop
        // under the connected tab.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            dt::release_database_endpoint(v, shop.id, cx);
        });
        EXPECT_EQ(users(shop.id), 1U) << "the late release takes nothing from the new forward";
        EXPECT_TRUE(accepts(again.port));
        EXPECT_TRUE(tab(second)->connection_lost) << "the other tab waits for its own Reconnect";
        db([&](DbWindow& w) { db_connect(w, second); });
        ASSERT_TRUE(connected(second));
        // The books tab joins the session that the shop's reconnect opened, so the server still
        // sees one.
        EXPECT_EQ(sshd.sessions(), 1U) << "the new session carries both again";
        EXPECT_EQ(users(shop.id), 1U);
        EXPECT_EQ(users(books.id), 1U);
    }

    // The tunnel rides the session of a terminal tab to the host, which the server drops: the
    // database tab shows the loss at once, the terminal reconnects by itself without bringing
    // the dead forward back, and Reconnect opens one new forward on the terminal's session.
    TEST_F(DbTunnelTab, ATunnelOnATerminalsSessionIsNotBroughtBackBehindTheTabsReconnect)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        torvane_testing::SshHostsVault hosts(*vault->vault);
        const auto bastion = hosts.add_host_with_key("bastion", sshd.port(), sshd.fingerprint());
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The host was written straight into the vault, so the view reloads its data before a
            // tab is opened by that host's id.
            v.reload_vault_data(cx);
            ViewWindow sw(v, *v.window, cx);
            ssh_session::open_ssh_tab(sw, bastion);
        });
        // True when the first SSH tab found is connected and has its terminal. It is used twice:
        // for the first connection and, after the kill, for the terminal's own reconnect. The test
        // opens just one SSH tab, so stopping at the first is enough.
        auto terminal_up = [&] {
            return view->read([](const TarvoView& v) {
                for (const auto& shown : v.tabs)
                    if (const auto* ssh = shown.kind.as<sessions::TabKind::Ssh>())
                        return ssh->state.connected() && ssh->terminal.has_value();
                return false;
            });
        };
        ASSERT_TRUE(settle_until(terminal_up));
        Database d = postgres(pg_port, "Shop via the terminal's host");
        d.via = bastion;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        // `sessions` lists what was opened for tunnels alone. A borrowed terminal session does not
        // appear there, unlike in the first test, where the same kind of connection gives a size
        // of 1.
        EXPECT_TRUE(tunnels().sessions.empty()) << "the terminal lends its session";
        const auto forward = *tunnels().holds.at(d.id).held.forward();
        // Collects the ids of tunnels whose status is Running. Comparing the whole list with a
        // one-element vector catches a missing forward and an extra one alike.
        auto running = [&] {
            return view->read([](const TarvoView& v) {
                std::vector<tarvo_core::tunnel::TunnelId> out;
                for (const auto& [tunnel, status] : v.tunnel_statuses)
                    if (status.state == tarvo_core::tunnel::TunnelState::Running)
                        out.push_back(tunnel);
                return out;
            });
        };
        ASSERT_EQ(running(), std::vector { forward.tunnel });

        ASSERT_GE(sshd.kill_sessions(), 1U);
        ASSERT_TRUE(settle_until([&] { return tab(id)->connection_lost; }));
        EXPECT_NE(tab(id)->lost_reason.value_or("").find("through \u201cbastion\u201d closed"),
            std::string::npos);
        // The terminal is back within one retry interval; nothing runs for the database yet.
        ASSERT_TRUE(settle_until(terminal_up));
        // The next check is for something that must not happen, which polling cannot show: an
        // empty list would pass at once. The pause gives a forward restarted with the terminal
        // time to appear.
        std::this_thread::sleep_for(1s);
        t.run_until_parked();
        EXPECT_TRUE(running().empty()) << "the dead forward is not started again";

        db([&](DbWindow& w) { db_connect(w, id); });
        ASSERT_TRUE(connected(id));
        const auto again = *tunnels().holds.at(d.id).held.forward();
        EXPECT_NE(again.tunnel, forward.tunnel);
        // Polled, because the tunnel's status may reach the view later than the database
        // connection. The old id must not be in the list beside the new one.
        EXPECT_TRUE(settle_until([&] { return running() == std::vector { again.tunnel }; }))
            << "one forward, the new one";
        EXPECT_EQ(psql(std::to_string(again.port), "select 2 + 2"), "4");
    }

    // While the user's transaction is open, the tab's own reads go over a second connection
    // through the same forward: the tree loads again, a search reads beside the transaction
    // and leaves no lock in it, and the tab still holds one forward.
    TEST_F(DbTunnelTab, TheTabsOwnReadsGoThroughTheSameForwardBesideTheUsersTransaction)
    {
        TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        // Set up directly on the server's port, not through the tunnel. `dbtun_rows` takes the
        // user's insert and `dbtun_other` is read beside it, so the locks of the two can be told
        // apart.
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
        // Manual mode has to be on before the insert runs; otherwise the insert would commit by
        // itself and there would be no open transaction to read beside.
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        set_editor(id, "insert into dbtun_rows values (1);", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;

        db([&](DbWindow& w) { db_refresh_tree(w, id); });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        EXPECT_FALSE(tab(id)->objects_error) << tab(id)->objects_error.value_or("");
        auto session = tab(id)->session;
        // Reads through the tab's session while the insert is still uncommitted, as a search
        // would.
        auto found = session->read_impl("select word from dbtun_other where word = 'hay'", 10);
        ASSERT_TRUE(found && found->grid) << (found ? "" : found.error());
        EXPECT_EQ(found->grid->row_count(), 1u);
        // PostgreSQL keeps a SELECT's table lock until its transaction ends. Had the read run
        // inside the user's open transaction, this count would be at least 1; on the second
        // connection the lock ended with the read.
        EXPECT_EQ(
            psql(pg_port, "select count(*) from pg_locks where relation = 'dbtun_other'::regclass"),
            "0");
        // Asked from outside the transaction: 0 shows that the insert is still uncommitted after
        // the refresh and the read, and the same query gives 1 after the commit.
        EXPECT_EQ(psql(pg_port, "select count(*) from dbtun_rows"), "0");
        EXPECT_EQ(users(d.id), 1u);
        // The second database connection added neither a user of the forward nor an SSH session.
        EXPECT_EQ(tunnels().sessions.size(), 1u);

        view->click_on(idn("db_commit", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text, "Transaction committed");
        EXPECT_EQ(psql(pg_port, "select count(*) from dbtun_rows"), "1");
        // Lets go of the test's own share of the session before cleaning up. DROP TABLE needs an
        // exclusive lock, so it also has to come after the commit, or it would wait for the
        // insert's transaction.
        session.reset();
        psql(pg_port, "drop table dbtun_rows, dbtun_other");
    }

    // A host with serial settings has no SSH connection to forward over, so opening the tab must
    // end in a failed status with a readable reason, and the attempt must leave no hold or session
    // behind.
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
        // Waits for the attempt to end either way, since a failure is the expected result here.
        ASSERT_TRUE(settle_until([&] { return !tab(id)->status.connecting(); }));
        ASSERT_TRUE(tab(id)->status.failed());
        EXPECT_EQ(tab(id)->status.failed()->text,
            "\u201cRack console\u201d is a serial connection, which has no port forwards.");
        EXPECT_TRUE(tunnels().holds.empty());
        EXPECT_TRUE(tunnels().sessions.empty());
    }

    // Takes one file through its whole life: opened as a copy, changed in the tab and written
    // back, changed on the host, refused, and the copy deleted. `notes` reads the host's file
    // itself, so it shows what really arrived there.
    TEST_F(DbTunnelTab, ASqliteFileOnTheHostIsCopiedWrittenBackAndNeverOverwritesAChangeThere)
    {
        TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
        torvane_testing::SshHostsVault hosts(*vault->vault);
        const auto remote = file("remote.db");
        shell("sqlite3 " + quoted(remote.string())
            + " \"create table notes(t text); insert into notes values ('first');\"");
        // Owner-only access is set so that the write-back can be seen to keep it. A replacement
        // created with ordinary default permissions would usually be readable by others.
        std::filesystem::permissions(
            remote, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        auto notes = [&] {
            return shell("sqlite3 " + quoted(remote.string())
                + " \"select group_concat(t, ',') from notes\"");
        };
        Database d = sqlite(remote, "Notes on the host");
        // The spaces around the path must be trimmed before the host is asked for the file;
        // `remote_path` below is expected without them.
        d.file = "  " + remote.string() + " ";
        d.via = hosts.add_host("test-sshd", static_cast<std::uint16_t>(std::stoi(ssh_port)));
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id))
            << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
        ASSERT_TRUE(tab(id)->endpoint && tab(id)->endpoint->local);
        // Copied out because the endpoint goes with the tab, while the copy's folder is checked
        // after the tab is closed.
        const auto copy = tab(id)->endpoint->local->local_path;
        EXPECT_NE(copy, remote);
        EXPECT_EQ(tab(id)->endpoint->local->remote_path, "test-sshd:" + remote.string());

        // Runs one statement in a new console and returns its last result. The lambda returns a
        // value, so it cannot use the ASSERT macros, which need a void function; with no run to
        // return it gives a default `StatementRun`, and the caller's own checks decide.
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
        // Read without settling, so the write-back must be finished by the time the statement's
        // run ends.
        EXPECT_EQ(notes(), "first,from the tab") << "written back to the host";
        EXPECT_EQ(std::filesystem::status(remote).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Counts what lies beside the host's file. A temporary file left over from the write-back
        // would make it 3.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e :
            std::filesystem::directory_iterator(remote.parent_path()))
            ++entries;
        EXPECT_EQ(entries, 2u) << "the database and the shell's home folder, no staging file";

        // A change made on the host meanwhile is never overwritten.
        shell("sqlite3 " + quoted(remote.string()) + " \"insert into notes values ('host');\"");
        // The copy was last in step with the host before 'host' was added. Writing it back now
        // would lose that row, so the statement is reported as failed, and 'late' must not appear
        // in the host's file.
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

    // A path of spaces alone counts as empty after trimming. The host itself is the working test
    // sshd, so the failure comes from the path and not from the connection.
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

    // Needs neither window nor servers: it first gets a port that is free, then occupies that port
    // and asks for it again.
    TEST(DbTunnelPort, APreferredPortTakenGivesOneTheSystemPicks)
    {
        auto free = tunnels::free_port(0);
        ASSERT_TRUE(free) << free.error();
        // Getting the same number back also shows that the first call did not keep the port bound.
        // An error becomes 0 through `value_or` and fails the comparison.
        EXPECT_EQ(tunnels::free_port(*free).value_or(0), *free) << "a free preferred port is kept";
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(*free);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bound and listening on the loopback address, the port is truly taken while `free_port`
        // is asked for it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        auto other = tunnels::free_port(*free);
        ::close(fd);
        // Checked only after the socket is closed, so a failing assertion, which leaves the test
        // at once, does not leave the port occupied.
        ASSERT_TRUE(other) << other.error();
        EXPECT_NE(*other, *free);
        // 0 is the request for any port, not a port one can connect to, so the answer must be the
        // number actually picked.
        EXPECT_NE(*other, 0);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
