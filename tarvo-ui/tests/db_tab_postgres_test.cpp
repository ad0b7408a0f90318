// A database tab over the PostgreSQL test server in the main view, with psql as a second
// client: marked statements run in order and stop at a failure with its details; a long
// statement is cancelled, by its Cancel button and by closing the tab; a backend ended by the
// server fails its run; manual transactions are seen by psql only once committed; a statement
// with a backslash in a standard string sends only itself; notifications show under the next
// result, the newest 1,000 with the older ones counted; retry after a server that was not
// there; a server that never answers keeps the window drawing.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/tests/db_tab_network.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/platform.hpp"

#include <unistd.h>

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    class PostgresTab : public DbTabTest {
    protected:
        void run(TabId id, std::string text, std::size_t caret)
        {
            set_editor(id, std::move(text), caret);
            db([&](DbWindow& w) { db_run(w, id); });
        }
        TabId console_tab(const Database& d)
        {
            save(d);
            const TabId id = open(d);
            EXPECT_TRUE(connected(id))
                << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
            db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
            return id;
        }
        /// The server process of the tab's session, asked through the tab's own console.
        std::string backend(TabId id)
        {
            run(id, "select pg_backend_pid();", 0);
            EXPECT_TRUE(run_ends(id));
            const auto* c = console(id);
            return c->runs.empty() || !c->runs[0].grid ? "" : c->runs[0].grid->cell(0, 0).text;
        }
        /// The slow view and its table, named for this test's process: the tests of this suite
        /// run side by side on one server, and each must see only its own reads.
        const std::string slow_ = "dbtab_slow_" + std::to_string(::getpid());
        const std::string naps_ = "dbtab_naps_" + std::to_string(::getpid());
        /// Makes the view `slow_` of three rows whose first row takes as many seconds as
        /// `naps_` says when a read of it begins; the other rows come at once.
        void slow_view(const std::string& port, int seconds)
        {
            psql(port,
                "drop view if exists " + slow_ + "; drop table if exists " + naps_
                    + "; create table " + naps_ + " (secs float8); insert into " + naps_
                    + " values (" + std::to_string(seconds) + "); create view " + slow_
                    + " as select x, case when x = 1 then (select 1 from pg_sleep((select secs "
                      "from "
                    + naps_ + "))) end as napped from generate_series(1, 3) x");
        }
        /// A read of `slow_` sleeps on the server now.
        bool slow_page_read(const std::string& port)
        {
            return psql(port,
                       "select count(*) from pg_stat_activity where wait_event = 'PgSleep' and "
                       "query like '%"
                           + slow_ + "%' and pid <> pg_backend_pid()")
                != "0";
        }
        /// A tab on the server with `slow_` open, its first page being read.
        TabId open_slow_view(const std::string& port)
        {
            const Database d = postgres(port, "Slow view");
            save(d);
            const TabId id = open(d);
            EXPECT_TRUE(connected(id));
            const auto listed = [&]() -> const tarvo_db::ObjectSummary* {
                for (const auto& o : tab(id)->objects)
                    if (o.name == slow_)
                        return &o;
                return nullptr;
            };
            EXPECT_TRUE(settle_until([&] { return listed() != nullptr; }));
            // The table the tab opens by itself is read first: the view's read is then the
            // only one of the tab.
            EXPECT_TRUE(settle_until([&] {
                const auto& inner = tab(id)->inner_tabs;
                return !inner.empty()
                    && std::none_of(
                        inner.begin(), inner.end(), [](const InnerTab& i) { return i.busy; });
            }));
            if (const auto* slow = listed()) {
                const auto object = *slow;
                db([&](DbWindow& w) { db_open_object(w, id, object); });
            }
            return id;
        }
        /// The active table's page has come, or its read ended without rows.
        bool page_ended(TabId id)
        {
            const InnerTab* i = tab(id)->active();
            return i && i->kind.table() && !i->busy;
        }
        /// That process sleeps in pg_sleep now.
        bool sleeping(const std::string& port, const std::string& pid)
        {
            return psql(port,
                       "select count(*) from pg_stat_activity where pid = " + pid
                           + " and wait_event = 'PgSleep'")
                == "1";
        }
    };

    TEST_F(PostgresTab, MarkedStatementsRunInOrderAndAFailureStopsTheRunWithItsDetails)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_marks; create table dbtab_marks (id int)");
        const TabId id = console_tab(postgres(port));
        const std::string text = "select 1 as one;\nselect * from dbtab_no_such;\nselect 3;";
        set_editor(id, text, 0);
        db([&](DbWindow& w) {
            db_toggle_mark(w, id, w.db_tab(id)->active()->id, 2);
            db_toggle_mark(w, id, w.db_tab(id)->active()->id, text.find("select *") + 3);
        });
        EXPECT_TRUE(shows("Run 2"));
        EXPECT_TRUE(shows("2 statements picked \u00b7 Ctrl+\u21b5 runs them in order"));
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        const auto* c = console(id);
        ASSERT_EQ(c->runs.size(), 2u);
        EXPECT_TRUE(c->runs[0].ok);
        EXPECT_FALSE(c->runs[1].ok);
        EXPECT_EQ(c->runs[1].label, "Error");
        EXPECT_NE(c->runs[1].message.find("dbtab_no_such"), std::string::npos)
            << c->runs[1].message;
        EXPECT_EQ(*c->summary,
            "2 statements \u00b7 " + std::to_string(c->runs[0].elapsed_ms + c->runs[1].elapsed_ms)
                + " ms \u00b7 stopped at a failure");
        EXPECT_TRUE(c->marks.empty());
        EXPECT_TRUE(shows("Statement 2 failed"));
        EXPECT_TRUE(shows("line 2"));
        // The failure reached the activity panel under a "db:" key, with its statement and line.
        const auto& problems = main().activity.db_problems;
        ASSERT_FALSE(problems.empty());
        EXPECT_TRUE(problems.back().key.starts_with("db:"));
        EXPECT_EQ(problems.back().query,
            (tarvo_state::activity::QueryLine { "select * from dbtab_no_such;", 2 }));
        view->click_on(idn("db_copy_error", tab(id)->active()->id));
        EXPECT_TRUE(shows("Copied"));
        auto copied = ui::clipboard_now();
        ASSERT_TRUE(copied && copied->text);
        EXPECT_EQ(*copied->text, c->runs[1].message);
        view->save_png(output_dir() / "db_pg_failed_run.png");
    }

    TEST_F(PostgresTab, CancelEndsALongStatementWithinASecond)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const TabId id = console_tab(postgres(port));
        const std::string pid = backend(id);
        run(id, "select pg_sleep(60);", 0);
        ASSERT_TRUE(settle_until([&] { return sleeping(port, pid); }))
            << console(id)->running << " " << console(id)->runs.size() << " "
            << (console(id)->summary ? *console(id)->summary : "");
        EXPECT_TRUE(shows("Cancel"));
        EXPECT_TRUE(shows("Running\u2026"));
        const auto pressed = std::chrono::steady_clock::now();
        view->click_on(idn("db_cancel", id));
        ASSERT_TRUE(run_ends(id, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s);
        const auto* c = console(id);
        ASSERT_EQ(c->runs.size(), 1u);
        EXPECT_FALSE(c->runs[0].ok);
        EXPECT_NE(c->runs[0].message.find("cancel"), std::string::npos) << c->runs[0].message;
        EXPECT_TRUE(settle_until([&] { return !sleeping(port, pid); }));
        // The connection still works after the cancel.
        run(id, "select 42;", 0);
        ASSERT_TRUE(run_ends(id));
        EXPECT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
    }

    TEST_F(PostgresTab, ClosingTheTabMidStatementCancelsIt)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const TabId id = console_tab(postgres(port));
        const std::string pid = backend(id);
        run(id, "select pg_sleep(60);", 0);
        ASSERT_TRUE(settle_until([&] { return sleeping(port, pid); }));
        const auto closing = std::chrono::steady_clock::now();
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s)
            << "the close waits for no connect";
        EXPECT_TRUE(settle_until([&] { return !sleeping(port, pid); }));
    }

    TEST_F(PostgresTab, AnEndedBackendFailsItsRunAndLaterRunsFailClearly)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const TabId id = console_tab(postgres(port));
        const std::string pid = backend(id);
        run(id, "select pg_sleep(30);", 0);
        ASSERT_TRUE(settle_until([&] { return sleeping(port, pid); }));
        const auto before = main().activity.db_problems.size();
        psql(port, "select pg_terminate_backend(" + pid + ")");
        ASSERT_TRUE(run_ends(id, 10s));
        const auto* c = console(id);
        ASSERT_EQ(c->runs.size(), 1u);
        EXPECT_FALSE(c->runs[0].ok);
        EXPECT_FALSE(c->runs[0].message.empty());
        ASSERT_GT(main().activity.db_problems.size(), before);
        EXPECT_TRUE(main().activity.db_problems.back().key.starts_with("db:"));
        run(id, "select 1;", 0);
        ASSERT_TRUE(run_ends(id, 35s)) << "a run on the ended connection must not hang";
        EXPECT_FALSE(console(id)->runs.back().ok);
        EXPECT_FALSE(console(id)->runs.back().message.empty());
    }

    TEST_F(PostgresTab, NotificationsShowUnderTheNextResultBoundedWithTheDroppedCounted)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const TabId id = console_tab(postgres(port));
        run(id, "listen dbtab_ch;", 0);
        ASSERT_TRUE(run_ends(id));
        // psql sends them, and says from which server process.
        const std::string flood = psql(port,
            "select pg_backend_pid() from (select count(pg_notify('dbtab_ch', i::text)) "
            "from generate_series(1, 50000) i) s");
        const std::string from = "Notification on \"dbtab_ch\" from server process " + flood;
        std::this_thread::sleep_for(300ms);
        run(id, "select 1;", 0);
        ASSERT_TRUE(run_ends(id));
        {
            const auto& r = console(id)->runs.at(0);
            ASSERT_TRUE(r.ok && r.notifications) << r.message;
            ASSERT_EQ(r.notifications->size(), 1000u);
            EXPECT_EQ(r.notifications->front(), from + ": 49001");
            EXPECT_EQ(r.notifications->back(), from + ": 50000");
            EXPECT_EQ(r.notifications_dropped, "49,000 older notifications were dropped");
        }
        EXPECT_TRUE(shows("NOTIFICATIONS"));
        EXPECT_TRUE(shows("1,000"));
        EXPECT_TRUE(shows("49,000 older notifications were dropped"));
        EXPECT_TRUE(shows(from + ": 49001"));
        view->save_png(output_dir() / "db_pg_notifications.png");
        // Shown once: the next result has none.
        run(id, "select 2;", 0);
        ASSERT_TRUE(run_ends(id));
        EXPECT_FALSE(console(id)->runs.at(0).notifications);
        EXPECT_FALSE(shows("NOTIFICATIONS"));
        // A failed statement shows its error; what came meanwhile waits for the next result.
        const std::string one = psql(port, "select pg_backend_pid(), pg_notify('dbtab_ch', '')");
        std::this_thread::sleep_for(300ms);
        run(id, "select * from dbtab_no_such;", 0);
        ASSERT_TRUE(run_ends(id));
        EXPECT_FALSE(console(id)->runs.at(0).ok);
        EXPECT_FALSE(shows("NOTIFICATIONS"));
        run(id, "select 3;", 0);
        ASSERT_TRUE(run_ends(id));
        const auto& r = console(id)->runs.at(0);
        ASSERT_TRUE(r.notifications);
        EXPECT_EQ(*r.notifications,
            std::vector<std::string> { "Notification on \"dbtab_ch\" from server process "
                + one.substr(0, one.find('|')) });
        EXPECT_TRUE(r.notifications_dropped.empty());
        EXPECT_TRUE(shows("NOTIFICATIONS"));
        EXPECT_FALSE(shows("older notifications were dropped"));
    }

    TEST_F(PostgresTab, ABackslashEndsNoStandardStringSoOnlyThePickedStatementIsSent)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_backslash; create table dbtab_backslash (id int)");
        const TabId id = console_tab(postgres(port));
        run(id, "select 'C:\\';\ninsert into dbtab_backslash values (1);", 3);
        ASSERT_TRUE(run_ends(id));
        const auto* c = console(id);
        ASSERT_EQ(c->runs.size(), 1u);
        EXPECT_TRUE(c->runs[0].ok) << c->runs[0].message;
        EXPECT_EQ(psql(port, "select count(*) from dbtab_backslash"), "0");
    }

    TEST_F(PostgresTab, ManualTransactionsAreSeenByOthersOnlyOnceCommitted)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_tx; create table dbtab_tx (id int)");
        const TabId id = console_tab(postgres(port));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        EXPECT_TRUE(shows("Tx: Manual"));
        EXPECT_TRUE(shows("Commit"));
        view->save_png(output_dir() / "db_pg_manual_tx.png");
        run(id, "insert into dbtab_tx values (1);", 0);
        ASSERT_TRUE(run_ends(id));
        EXPECT_EQ(psql(port, "select count(*) from dbtab_tx"), "0");
        view->click_on(idn("db_rollback", id));
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction rolled back"; }));
        run(id, "insert into dbtab_tx values (2);", 0);
        ASSERT_TRUE(run_ends(id));
        view->click_on(idn("db_commit", id));
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction committed"; }));
        EXPECT_EQ(psql(port, "select string_agg(id::text, ',') from dbtab_tx"), "2");
        run(id, "insert into dbtab_tx values (3);", 0);
        ASSERT_TRUE(run_ends(id));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return !tab(id)->manual_tx; }));
        EXPECT_EQ(psql(port, "select string_agg(id::text, ',' order by id) from dbtab_tx"), "2,3")
            << "switching off commits the open transaction";
    }

    // Commit and Rollback say what the server holds: after a typed commit there is nothing to
    // roll back, and the toast says which statement committed, as a warning. A session the
    // server ends with the transaction open says in the tab that its changes were lost, and
    // Reconnect comes back in Tx: Manual.
    TEST_F(PostgresTab, RollbackAfterATypedCommitAndALostTransactionSayWhatTheServerDid)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_ended; create table dbtab_ended (id int)");
        const TabId id = console_tab(postgres(port));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_ended values (1);", 0);
        ASSERT_TRUE(run_ends(id));
        run(id, "commit;", 0);
        ASSERT_TRUE(run_ends(id));
        view->click_on(idn("db_rollback", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text,
            "Nothing to roll back: the transaction was already committed by \"commit\"");
        EXPECT_EQ(tab(id)->toast->kind, ToastKind::Warning);
        view->save_png(output_dir() / "db_pg_rollback_after_commit.png");
        EXPECT_EQ(psql(port, "select count(*) from dbtab_ended"), "1");

        run(id, "insert into dbtab_ended values (2);", 0);
        ASSERT_TRUE(run_ends(id));
        const std::string pid = backend(id);
        run(id, "select pg_sleep(30);", 0);
        ASSERT_TRUE(settle_until([&] { return sleeping(port, pid); }));
        psql(port, "select pg_terminate_backend(" + pid + ")");
        ASSERT_TRUE(run_ends(id, 10s));
        ASSERT_TRUE(settle_until([&] { return tab(id)->connection_lost; }));
        EXPECT_NE(console(id)->runs.back().message.find("The transaction's changes were lost"),
            std::string::npos)
            << console(id)->runs.back().message;
        ASSERT_TRUE(tab(id)->lost_reason);
        EXPECT_NE(tab(id)->lost_reason->find("changes were lost"), std::string::npos);
        EXPECT_TRUE(shows("The open transaction's changes were lost with the connection: nothing "
                          "of it was committed."));
        view->save_png(output_dir() / "db_pg_transaction_lost.png");
        EXPECT_EQ(psql(port, "select count(*) from dbtab_ended"), "1");

        db([&](DbWindow& w) { db_connect(w, id); });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->connection_lost && tab(id)->manual_tx; }))
            << "Reconnect comes back in the user's mode";
        EXPECT_TRUE(shows("Tx: Manual"));
        run(id, "insert into dbtab_ended values (3);", 0);
        ASSERT_TRUE(run_ends(id));
        EXPECT_EQ(psql(port, "select count(*) from dbtab_ended"), "1")
            << "the reconnected tab runs in a transaction again";
        view->click_on(idn("db_commit", id));
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction committed"; }));
        EXPECT_EQ(
            psql(port, "select string_agg(id::text, ',' order by id) from dbtab_ended"), "1,3");
    }

    // The user's transaction in Tx: Manual goes on when a page of the tab fails to read: a
    // table open in the tab and dropped by psql fails its Refresh rows with its own reason, and
    // Commit commits.
    TEST_F(PostgresTab, ATableDroppedElsewhereFailsItsRefreshAndTheTransactionStillCommits)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port,
            "drop table if exists dbtab_pets, dbtab_doomed; create table dbtab_pets (id int, "
            "name text); create table dbtab_doomed (id int); insert into dbtab_doomed values (1)");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        const auto listed = [&]() -> const tarvo_db::ObjectSummary* {
            for (const auto& o : tab(id)->objects)
                if (o.name == "dbtab_doomed")
                    return &o;
            return nullptr;
        };
        ASSERT_TRUE(settle_until([&] { return listed() != nullptr; }));
        const auto doomed = *listed();
        const auto page_read = [&] {
            const InnerTab* i = tab(id)->active();
            return i && i->kind.table() && !i->busy && (i->grid || i->error);
        };
        db([&](DbWindow& w) { db_open_object(w, id, doomed); });
        ASSERT_TRUE(settle_until(page_read));
        ASSERT_TRUE(tab(id)->active()->grid) << tab(id)->active()->error.value_or("");

        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_pets values (2, 'user-row');", 0);
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;

        psql(port, "drop table dbtab_doomed");
        db([&](DbWindow& w) { db_open_object(w, id, doomed); });
        view->click_on(idn("db_reload", id));
        ASSERT_TRUE(settle_until([&] { return page_read() && tab(id)->active()->error; }));
        const std::string error = *tab(id)->active()->error;
        EXPECT_NE(error.find("dbtab_doomed"), std::string::npos) << error;
        EXPECT_EQ(error.find("aborted"), std::string::npos) << error;
        EXPECT_FALSE(shows("ABORTED"));
        view->save_png(output_dir() / "db_pg_refresh_in_transaction.png");

        view->click_on(idn("db_commit", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text, "Transaction committed");
        EXPECT_EQ(psql(port, "select name from dbtab_pets where id = 2"), "user-row");
        psql(port, "drop table dbtab_pets");
    }

    // A statement of the user's aborts the transaction: its run shows the failure, the toolbar
    // keeps its transaction controls without a badge of its own, and Commit says in red that the
    // server rolled it back, naming the failure.
    TEST_F(PostgresTab, AnAbortedTransactionsCommitSaysItWasRolledBack)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_aborted; create table dbtab_aborted (id int)");
        const TabId id = console_tab(postgres(port));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_aborted values (1);\nselect * from dbtab_no_such;", 0);
        ASSERT_TRUE(run_ends(id));
        run(id, "insert into dbtab_aborted values (1);\nselect * from dbtab_no_such;", 45);
        ASSERT_TRUE(run_ends(id));
        ASSERT_FALSE(console(id)->runs.back().ok);
        EXPECT_TRUE(shows("Tx: Manual"));
        EXPECT_FALSE(shows("ABORTED"));
        view->save_png(output_dir() / "db_pg_aborted_transaction.png");

        view->click_on(idn("db_commit", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->kind, ToastKind::Error);
        EXPECT_TRUE(tab(id)->toast->text.starts_with("The transaction was rolled back: "))
            << tab(id)->toast->text;
        EXPECT_NE(tab(id)->toast->text.find("dbtab_no_such"), std::string::npos)
            << tab(id)->toast->text;
        EXPECT_FALSE(shows("ABORTED"));
        EXPECT_EQ(psql(port, "select count(*) from dbtab_aborted"), "0");
        psql(port, "drop table dbtab_aborted");
    }

    // A role the server lets hold one connection only (onecon, connection limit 1): with a
    // transaction open the tab's own reads need a second one, which the server refuses. The read
    // that failed says why, and the tab does not take it for a lost connection; once the
    // transaction has ended the reads run on the tab's connection again.
    TEST_F(PostgresTab, ARefusedSecondConnectionForTheTabsReadsSaysWhyAndIsNoLostConnection)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port,
            "drop table if exists dbtab_second; create table dbtab_second (id int); grant all on "
            "dbtab_second to onecon");
        Database one = postgres(port, "One connection");
        one.user = "onecon";
        const TabId id = console_tab(one);
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_second values (1);", 0);
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;

        db([&](DbWindow& w) { db_load_objects(w, id); });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        ASSERT_TRUE(tab(id)->reads_refused);
        const std::string reason = *tab(id)->reads_refused;
        EXPECT_NE(reason.find("too many connections for role \"onecon\""), std::string::npos)
            << reason;
        EXPECT_FALSE(tab(id)->connection_lost);
        EXPECT_FALSE(shows("Connection lost"));
        ASSERT_TRUE(tab(id)->objects_error);
        EXPECT_NE(tab(id)->objects_error->find("too many connections for role \"onecon\""),
            std::string::npos)
            << *tab(id)->objects_error;
        view->save_png(output_dir() / "db_pg_reads_refused.png");
        EXPECT_EQ(
            psql(port, "select count(*) from pg_stat_activity where usename = 'onecon'"), "1");

        db([&](DbWindow& w) { db_finish_tx(w, id, false); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction rolled back"; }));
        db([&](DbWindow& w) { db_load_objects(w, id); });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        EXPECT_FALSE(tab(id)->reads_refused);
        EXPECT_FALSE(tab(id)->objects_error);
    }

    // A proxy in front of the server that lets one connection through and closes the next at
    // once (a fake: no test server account may lower its own limits; libpq then says the server
    // closed the connection): the refused second connection of the tab's reads is not taken for
    // a loss of the tab's own connection; its statements still run.
    TEST_F(PostgresTab, ASecondConnectionClosedAtOnceIsNoLossOfTheTabsOwn)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_proxy; create table dbtab_proxy (id int)");
        Forwarder proxy(static_cast<std::uint16_t>(std::stoi(port)), Forwarder::Limit { 1 });
        const TabId id = console_tab(postgres(std::to_string(proxy.port()), "Behind a proxy"));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_proxy values (1);", 0);
        ASSERT_TRUE(run_ends(id));
        db([&](DbWindow& w) { db_load_objects(w, id); });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        ASSERT_TRUE(tab(id)->reads_refused);
        EXPECT_NE(tab(id)->reads_refused->find("server closed the connection unexpectedly"),
            std::string::npos)
            << *tab(id)->reads_refused;
        EXPECT_FALSE(tab(id)->connection_lost);
        EXPECT_EQ(view->bounds_of(idn("db_connection_lost", id)).size.height, 0);
        run(id, "insert into dbtab_proxy values (2);", 0);
        ASSERT_TRUE(run_ends(id));
        EXPECT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        db([&](DbWindow& w) { db_finish_tx(w, id, true); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction committed"; }));
        EXPECT_EQ(
            psql(port, "select string_agg(id::text, ',' order by id) from dbtab_proxy"), "1,2");
    }

    // COPY … FROM STDIN typed in a manual transaction is refused before it is sent: the run
    // says why, the transaction is not aborted, and its insert is committed, as psql reads.
    TEST_F(PostgresTab, CopyFromStdinIsRefusedBeforeItIsSentAndTheTransactionGoesOn)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        psql(port, "drop table if exists dbtab_copy; create table dbtab_copy (id int)");
        const TabId id = console_tab(postgres(port));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_copy values (1);", 0);
        ASSERT_TRUE(run_ends(id));
        for (const char* copy : { "copy dbtab_copy from stdin;", "COPY dbtab_copy TO STDOUT;" }) {
            run(id, copy, 0);
            ASSERT_TRUE(run_ends(id));
            const auto& r = console(id)->runs.back();
            EXPECT_FALSE(r.ok) << copy;
            EXPECT_NE(
                r.message.find("COPY to STDOUT or from STDIN is not supported"), std::string::npos)
                << r.message;
            EXPECT_FALSE(tab(id)->session->transaction_trouble())
                << copy << ": " << tab(id)->session->transaction_trouble().value_or("");
        }
        run(id, "insert into dbtab_copy values (2);", 0);
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        db([&](DbWindow& w) { db_finish_tx(w, id, true); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction committed"; }));
        EXPECT_EQ(
            psql(port, "select string_agg(id::text, ',' order by id) from dbtab_copy"), "1,2");
    }

    TEST_F(PostgresTab, ReadOnlyConnectionsRefuseManualTransactions)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        auto d = postgres(port, "Read only");
        d.read_only = true;
        const TabId id = console_tab(d);
        EXPECT_TRUE(shows("READ-ONLY"));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text, "A read-only connection has no transactions to manage");
        EXPECT_FALSE(tab(id)->manual_tx);
    }

    TEST_F(PostgresTab, RetryConnectsOnceTheServerIsThere)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        auto d = postgres(port, "Later");
        // Held closed until the server comes up, so that no test beside this one is given it.
        ClosedPort later;
        d.port = later.port();
        d.ssl = tarvo_core::model::DbSsl::Prefer;
        save(d);
        const TabId id = open(d);
        ASSERT_FALSE(connected(id));
        ASSERT_TRUE(tab(id)->status.failed());
        EXPECT_FALSE(tab(id)->status.failed()->text.empty());
        EXPECT_TRUE(shows("Later did not connect"));
        EXPECT_TRUE(shows(tab(id)->status.failed()->text));
        view->save_png(output_dir() / "db_pg_failed.png");
        Forwarder up(later, static_cast<std::uint16_t>(std::stoi(port)));
        ASSERT_TRUE(up.listening());
        view->click_on(idn("db_retry", id));
        EXPECT_TRUE(connected(id));
    }

    TEST_F(PostgresTab, AServerThatNeverAnswersKeepsTheWindowDrawingAndTheTabClosesAtOnce)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        // Kept open until the process ends: the closed tab's connect stays waiting on it, so it
        // never fails and logs while the test program is exiting.
        static auto* silent = new SilentListener;
        auto d = postgres(port, "Silent");
        d.port = silent->port();
        save(d);
        const TabId id = open(d);
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(shows("Connecting to Silent\u2026"));
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
            std::this_thread::sleep_for(20ms);
        }
        view->save_png(output_dir() / "db_pg_connecting.png");
        const auto closing = std::chrono::steady_clock::now();
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s)
            << "the close waits for no connect";
        EXPECT_FALSE(tab(id));
    }

    // Cancel while a table's page is being read: the server stops the read at once, the grid
    // says the page was cancelled (no failure, the connection kept) and Reload reads it again.
    TEST_F(PostgresTab, CancelEndsATablePageBeingReadAndReloadReadsItAgain)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        slow_view(port, 60);
        const TabId id = open_slow_view(port);
        ASSERT_TRUE(settle_until([&] { return slow_page_read(port); }));
        EXPECT_TRUE(shows("Loading\u2026"));
        const auto pressed = std::chrono::steady_clock::now();
        view->click_on(idn("db_cancel", id));
        ASSERT_TRUE(settle_until([&] { return page_ended(id); }, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s);
        EXPECT_FALSE(slow_page_read(port));
        const InnerTab* cancelled = tab(id)->active();
        EXPECT_TRUE(cancelled->page_cancelled);
        EXPECT_FALSE(cancelled->grid);
        EXPECT_FALSE(cancelled->error) << *cancelled->error;
        EXPECT_FALSE(tab(id)->connection_lost);
        EXPECT_TRUE(shows(tarvo_state::db_tab::PAGE_CANCELLED));
        EXPECT_FALSE(shows("Loading\u2026"));
        EXPECT_FALSE(shows("Cancelling\u2026"));
        view->save_png(output_dir() / "db_pg_page_cancelled.png");

        psql(port, "update " + naps_ + " set secs = 0");
        view->click_on(idn("db_reload", id));
        ASSERT_TRUE(settle_until([&] { return page_ended(id); }));
        const InnerTab* again = tab(id)->active();
        ASSERT_TRUE(again->grid) << again->error.value_or("");
        EXPECT_EQ(again->grid->row_count(), 3u);
        EXPECT_FALSE(again->page_cancelled);
        EXPECT_FALSE(shows(tarvo_state::db_tab::PAGE_CANCELLED));
    }

    // A table closed while its page is read, or its whole tab: the server stops the read.
    TEST_F(PostgresTab, ClosingATableOrItsTabWhileAPageIsReadStopsTheRead)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        for (const bool whole_tab : { false, true }) {
            SCOPED_TRACE(whole_tab ? "the tab" : "the table");
            slow_view(port, 60);
            const TabId id = open_slow_view(port);
            ASSERT_TRUE(settle_until([&] { return slow_page_read(port); }));
            if (whole_tab) {
                with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
            } else {
                db([&](DbWindow& w) { db_close_inner(w, id, w.db_tab(id)->active()->id); });
            }
            EXPECT_TRUE(settle_until([&] { return !slow_page_read(port); }, 5s));
            if (!whole_tab) {
                EXPECT_FALSE(tab(id)->connection_lost);
                with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
            }
            t.run_until_parked();
        }
    }

    // A table page left while it is read, for another filter, page or order: the server stops
    // the old read, the new page comes at once (not behind the old one on the connection), and
    // nothing of the old read lands on it.
    TEST_F(PostgresTab, LeavingAPageBeingReadStopsItsRead)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        struct Case {
            const char* name;
            std::function<void(DbWindow&, TabId, InnerId)> leave;
            std::vector<std::string> xs; // the new page's first column
        };
        const Case cases[] = {
            { "a filter",
                [](DbWindow& w, TabId id, InnerId inner) {
                    components::set_input_text(
                        w.app(), w.db_tab(id)->inner(inner)->kind.table()->filter_input, "x <> 1");
                    db_apply_fields(w, id, inner);
                },
                { "2", "3" } },
            { "the next page",
                [](DbWindow& w, TabId id, InnerId inner) { db_browse_page(w, id, inner, 1, 2); },
                { "3" } },
            { "another order",
                [](DbWindow& w, TabId id, InnerId inner) { db_set_order(w, id, inner, "x desc"); },
                { "3", "2", "1" } },
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            slow_view(port, 60);
            const TabId id = open_slow_view(port);
            ASSERT_TRUE(settle_until([&] { return slow_page_read(port); }));
            // The next read of the view is quick: only the one in flight naps.
            psql(port, "update " + naps_ + " set secs = 0");
            db([&](DbWindow& w) { k.leave(w, id, w.db_tab(id)->active()->id); });
            ASSERT_TRUE(settle_until([&] { return page_ended(id); }, 5s));
            EXPECT_FALSE(slow_page_read(port));
            const InnerTab* page = tab(id)->active();
            ASSERT_TRUE(page->grid) << page->error.value_or("");
            std::vector<std::string> xs;
            for (std::size_t r = 0; r < page->grid->row_count(); ++r)
                xs.push_back(page->grid->cell(r, 0).text);
            EXPECT_EQ(xs, k.xs);
            EXPECT_FALSE(page->page_cancelled);
            EXPECT_FALSE(tab(id)->connection_lost);
            // The old read's answer, had it come late, would have replaced these rows.
            settle_until([] { return false; }, 1s);
            EXPECT_EQ(tab(id)->active()->grid, page->grid);
            with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
            t.run_until_parked();
        }
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
