// A user's manual transaction in the torvane program, driven through the X server and judged
// by the servers' own clients: on PostgreSQL a table dropped by psql fails its Refresh rows with
// its own reason while the transaction goes on and commits, the tree and a table's structure
// are read by another server process than the transaction's, and a statement that aborts the
// transaction shows in the toolbar and makes Commit say that the server rolled it back; on
// MariaDB the tab's reads leave no lock that an ALTER TABLE from the mariadb client waits on.
// Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// At 1280 × 800 with a console in front: the toolbar's Tx switch, Commit and Rollback; the
// reload button of a table browse; the inner tab strip's first tab (the table the tab opened);
// the tree toolbar's refresh button.
constexpr int TOOLBAR_Y = 140, TX_X = 485, FIRST_INNER_X = 370, CONSOLE_INNER_X = 483,
              INNER_Y = 100, RELOAD_X = 302, TREE_REFRESH_X = 63, TREE_TOOLBAR_Y = 104,
              EXPANDER_X = 48, TOYS_Y = 296, EDITOR_X = 640, EDITOR_Y = 258, FTS_X = 103;
// Commit in the toolbar of a table browse (which has no Run button) and of a console.
constexpr int COMMIT_X = 531, CONSOLE_COMMIT_X = 579, CONSOLE_ROLLBACK_X = 650;
// Reconnect in the strip that says the connection is lost.
constexpr std::pair<int, int> RECONNECT { 1220, 99 };

class DbTransactionJourney : public DbTabWindow {
protected:
    /// The statements the server logged for its process `pid`, in order.
    std::string logged(const std::string& pid) const
    {
        return sh("grep -a '\\[" + pid + "\\]' " + quoted(log_)
            + " | grep -a -e 'statement: ' -e 'execute '")
            .second;
    }
    std::string log_;
};

TEST_F(DbTransactionJourney, PostgresReadsOfTheTabGoBesideTheTransactionWhichSaysWhatTheServerDid)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(log, "TEST_PG_LOG");
    display_ = display;
    log_ = log;
    OwnPgDatabase db(port, "txjourney");
    db.log_every_statement();
    db.sql("create table doomed (id int); insert into doomed values (1);"
           " create table pets (id int, name text); create table toys (id int, name text)");
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The tab opens its first table, doomed, before any transaction.
    ASSERT_TRUE(db.read_by_window("doomed"));
    std::this_thread::sleep_for(800ms);
    screenshot("db_tx_pg_1_opened.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    click(window, TX_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    console_text(window, "insert into pets values (2, 'user-row');");
    key(window, "ctrl+Return");
    const std::string in_transaction = "select pid from pg_stat_activity where datname = '"
        + db.name + "' and state = 'idle in transaction'";
    ASSERT_TRUE(eventually([&] { return !db.sql(in_transaction).empty(); }));
    const std::string pid = db.sql(in_transaction);
    screenshot("db_tx_pg_2_inserted.png");

    // psql drops the table the tab shows; its Refresh rows fails with the table's own reason.
    db.sql("drop table doomed");
    click(window, FIRST_INNER_X, INNER_Y);
    std::this_thread::sleep_for(300ms);
    click(window, RELOAD_X, TOOLBAR_Y);
    std::this_thread::sleep_for(1200ms);
    screenshot("db_tx_pg_3_refresh_failed.png");
    EXPECT_EQ(
        db.sql("select state from pg_stat_activity where pid = " + pid), "idle in transaction")
        << "the failed read left the transaction aborted";

    // The tree is read again (without doomed now), then the structure of toys, expanded in it:
    // none of it runs in the transaction's server process, and the transaction goes on.
    click(window, TREE_REFRESH_X, TREE_TOOLBAR_Y);
    std::this_thread::sleep_for(800ms);
    open_tables_folder(window);
    click(window, EXPANDER_X, TOYS_Y);
    std::this_thread::sleep_for(800ms);
    screenshot("db_tx_pg_4_tree_read_again.png");
    const std::string beside = db.sql("select pid from pg_stat_activity where datname = '" + db.name
        + "' and application_name like 'torvane%' and pid <> " + pid);
    ASSERT_FALSE(beside.empty()) << "no second server process read for the tab";
    EXPECT_NE(logged(beside).find("pg_catalog"), std::string::npos) << logged(beside);
    const std::string in_it = logged(pid);
    const std::string since_begin = in_it.substr(in_it.rfind("BEGIN"));
    EXPECT_EQ(since_begin.find("pg_catalog"), std::string::npos)
        << "a catalogue read ran in the transaction:\n"
        << since_begin;
    EXPECT_NE(since_begin.find("ROLLBACK TO SAVEPOINT"), std::string::npos) << since_begin;
    EXPECT_EQ(
        db.sql("select state from pg_stat_activity where pid = " + pid), "idle in transaction");

    click(window, COMMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] { return db.sql("select name from pets") == "user-row"; }, 5s))
        << "Commit committed the row";
    std::this_thread::sleep_for(300ms);
    screenshot("db_tx_pg_5_committed.png");

    // Back to a console for the next transaction.
    click(window, CONSOLE_INNER_X, INNER_Y);
    std::this_thread::sleep_for(300ms);
    click(window, EDITOR_X, EDITOR_Y);

    // A statement of the user's aborts the next transaction: the toolbar says so, and Commit
    // says in red that the server rolled it back.
    console_text(window, "insert into pets values (3, 'lost');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    console_text(window, "select * from no_such_table;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tx_pg_6_aborted.png");
    EXPECT_EQ(db.sql("select state from pg_stat_activity where pid = " + pid),
        "idle in transaction (aborted)");
    click(window, CONSOLE_COMMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually(
        [&] { return db.sql("select state from pg_stat_activity where pid = " + pid) == "idle"; }));
    std::this_thread::sleep_for(500ms);
    screenshot("db_tx_pg_7_rolled_back.png");
    EXPECT_EQ(db.sql("select count(*) from pets where id = 3"), "0");

    expect_exit_by(window, "ctrl+shift+q");
}

// MariaDB: the tab's reads while the transaction is open (a table's structure, a search over
// every table) leave no metadata lock in it that an ALTER TABLE of the mariadb client waits on.
// Then a deadlock the server settles by rolling the tab's transaction back: the toolbar says so,
// a statement is not run as if the transaction went on, and Commit says in red what the server
// did.
TEST_F(DbTransactionJourney, MariadbReadsOfTheTabHoldNoLockAndADeadlockIsToldUntilRollback)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    display_ = display;
    mariadb(port,
        "drop table if exists txj_dead, txj_heavy, txj_other;"
        " create table txj_dead (id int primary key, v int) engine=InnoDB;"
        " create table txj_heavy (id int) engine=InnoDB;"
        " create table txj_other (id int primary key, word varchar(20)) engine=InnoDB;"
        " insert into txj_dead values (1, 0), (2, 0); insert into txj_other values (1, 'hay')");
    auto window = start_with({ mariadb_connection(port) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1200ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    click(window, TX_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    console_text(window, "update txj_dead set v = 10 where id = 1;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    // The tab's transaction holds row 1.
    const std::string row_one = "select v from txj_dead where id = 1 for update nowait";
    EXPECT_EQ(mariadb(port, row_one), "");

    // A search over every table, read beside the transaction.
    click(window, FTS_X, TREE_TOOLBAR_Y);
    std::this_thread::sleep_for(600ms);
    type_text(window, "hay");
    key(window, "Return");
    std::this_thread::sleep_for(1200ms);
    screenshot("db_tx_maria_1_searched.png");
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(mariadb(port,
                  "set session lock_wait_timeout = 3; alter table txj_other add column extra int;"
                  " select 'altered'"),
        "altered")
        << "a read of the tab's held a lock in the transaction";

    // The mariadb client's heavier transaction locks row 2, waits, then wants row 1, which the
    // tab's transaction holds; the tab's wants row 2 meanwhile. The server rolls the tab's back.
    sh("(mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p"
        + quoted(std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "")
        + " --skip-ssl appdb -e "
        + quoted("start transaction; insert into txj_heavy select seq"
                 " from seq_1_to_200; update txj_dead set v = 20 where"
                 " id = 2; do sleep(3); update txj_dead set v = 21"
                 " where id = 1; rollback;")
        + " > /dev/null 2>&1 &)");
    std::this_thread::sleep_for(1500ms);
    click(window, EDITOR_X, EDITOR_Y);
    console_text(window, "update txj_dead set v = 11 where id = 2;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(4000ms);
    screenshot("db_tx_maria_2_deadlock.png");
    EXPECT_EQ(mariadb(port, row_one), "0") << "the tab's transaction still holds row 1";

    console_text(window, "insert into txj_heavy values (-1);");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tx_maria_3_refused.png");
    EXPECT_EQ(mariadb(port, "select count(*) from txj_heavy"), "0")
        << "the statement ran as if the transaction went on";
    click(window, CONSOLE_COMMIT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(600ms);
    screenshot("db_tx_maria_4_commit_told.png");
    EXPECT_EQ(mariadb(port, "select group_concat(v order by id) from txj_dead"), "0,0");

    expect_exit_by(window, "ctrl+shift+q");
    mariadb(port, "drop table txj_dead, txj_heavy, txj_other");
}

// MariaDB, Tx: Manual: an insert, then a CREATE TABLE that commits it implicitly; Rollback has
// nothing to roll back and says so (a warning, not "Transaction rolled back"), and the mariadb
// client reads the row. Then the server ends the session with a new insert open (KILL): the tab
// says the changes were lost, and Reconnect comes back in Tx: Manual, whose insert the mariadb
// client sees only after Commit.
TEST_F(DbTransactionJourney, MariadbRollbackAfterAnImplicitCommitAndAKilledSessionSayWhatHappened)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    display_ = display;
    mariadb(port,
        "drop table if exists txj_pets, txj_t2;"
        " create table txj_pets (id int, name varchar(20)) engine=InnoDB;"
        " insert into txj_pets values (1, 'one'), (2, 'two')");
    auto window = start_with({ mariadb_connection(port) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1200ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    click(window, TX_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    console_text(window, "insert into txj_pets values (3, 'three');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(mariadb(port, "select count(*) from txj_pets"), "2");
    console_text(window, "create table txj_t2 (id int);");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(mariadb(port, "select count(*) from txj_pets"), "3") << "the DDL committed";
    click(window, CONSOLE_ROLLBACK_X, TOOLBAR_Y);
    std::this_thread::sleep_for(500ms);
    screenshot("db_tx_maria_5_nothing_to_roll_back.png");
    EXPECT_EQ(mariadb(port, "select count(*) from txj_pets"), "3");

    click(window, EDITOR_X, EDITOR_Y);
    console_text(window, "insert into txj_pets values (4, 'four');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    console_text(window, "select sleep(30);");
    key(window, "ctrl+Return");
    std::string id;
    ASSERT_TRUE(eventually([&] {
        id = mariadb(port,
            "select id from information_schema.processlist where info = "
            "'select sleep(30)'");
        return !id.empty();
    }));
    mariadb(port, "kill " + id);
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tx_maria_6_transaction_lost.png");
    EXPECT_EQ(mariadb(port, "select count(*) from txj_pets"), "3");

    const auto [reconnect_x, reconnect_y] = RECONNECT;
    click(window, reconnect_x, reconnect_y);
    std::this_thread::sleep_for(2000ms);
    click(window, EDITOR_X, EDITOR_Y);
    console_text(window, "insert into txj_pets values (5, 'five');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tx_maria_7_reconnected_manual.png");
    EXPECT_EQ(mariadb(port, "select count(*) from txj_pets"), "3")
        << "the reconnected tab is in Tx: Manual";
    click(window, CONSOLE_COMMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually(
        [&] {
            return mariadb(port, "select group_concat(id order by id) from txj_pets") == "1,2,3,5";
        },
        5s));
    expect_exit_by(window, "ctrl+shift+q");
    mariadb(port, "drop table txj_pets, txj_t2");
}

} // namespace
