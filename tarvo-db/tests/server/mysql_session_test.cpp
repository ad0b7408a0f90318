// The session facade against the MariaDB test servers, as engine MariaDB and as engine
// MySQL: labels, TLS choices, the read-only guard, manual transactions, runs, pages,
// object counts, edited rows read back by the mariadb client, cancelling a run, every result set
// of a procedure, and a restart of a server of the test's own ending a session.

#include "testing/private_maria.hpp"
#include "testing/server_env.hpp"

#include "tarvo-db/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

Database saved(const std::string& port, DbEngine engine = DbEngine::Mariadb, bool read_only = false,
    DbSsl ssl = DbSsl::Disable, const std::string& database = "appdb")
{
    Database d;
    d.engine = engine;
    d.host = " 127.0.0.1 ";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = database;
    d.password = env("TEST_PASSWORD");
    d.ssl = ssl;
    d.read_only = read_only;
    return d;
}

std::shared_ptr<DbSession> open_or_fail(const Database& d)
{
    auto s = DbSession::open(d);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

std::string one(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
    if (!r || !r->grid || r->grid->values.empty())
        return "<none>";
    return r->grid->cell(0, 0).edit_text().value_or("<null>");
}

void run_ok(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    ASSERT_TRUE(r) << sql << ": " << r.error();
}

// What the mariadb command-line client reads, one line per row, tab-separated.
std::string client_reads(const std::string& port, const std::string& sql)
{
    const std::string command = "mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p'"
        + env("TEST_PASSWORD") + "' --skip-ssl --default-character-set=utf8mb4 appdb -B -N -r -e \""
        + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace

TEST(DbSessionMysql, LabelsTlsChoicesAndAnEntryWithoutADatabase)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(plain, "TEST_MARIADB_PLAIN_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MARIADB_CA");
    auto version = one(*open_or_fail(saved(port)), "SELECT VERSION()");
    ASSERT_NE(version.find('-'), std::string::npos); // "10.11.19-MariaDB-0+deb12u1"

    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    auto maria = open_or_fail(saved(port, DbEngine::Mariadb, false, DbSsl::Verify));
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(maria);
    EXPECT_EQ(maria->server(), "MariaDB " + version.substr(0, version.find('-')));
    EXPECT_NE(one(*maria, "SHOW SESSION STATUS LIKE 'Ssl_version'"), "<none>");
    auto mysql = open_or_fail(saved(port, DbEngine::Mysql));
    ASSERT_TRUE(mysql);
    EXPECT_EQ(mysql->server(), "MySQL " + version);
    EXPECT_EQ(mysql->connection().kind(), tarvo_db_core::core::DriverKind::MySQL);

    // Verify without a trusted authority, and Require against the server without TLS, fail.
    ::setenv("SSL_CERT_FILE", env("TEST_MARIADB_FOREIGN_CA").c_str(), 1);
    auto untrusted = DbSession::open(saved(port, DbEngine::Mariadb, false, DbSsl::Verify));
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("TLS/SSL error"), std::string::npos) << untrusted.error();
    auto required = DbSession::open(saved(plain, DbEngine::Mariadb, false, DbSsl::Require));
    ASSERT_FALSE(required);
    EXPECT_NE(required.error().find("SSL is required, but the server does not support it"),
        std::string::npos);
    auto preferred = open_or_fail(saved(plain, DbEngine::Mariadb, false, DbSsl::Prefer));
    ASSERT_TRUE(preferred);
    EXPECT_EQ(one(*preferred, "SHOW SESSION STATUS LIKE 'Ssl_version'"), "Ssl_version");

    // An entry without a database opens without one; a database chosen later becomes the
    // session's, and the object list follows it.
    auto none = open_or_fail(saved(port, DbEngine::Mariadb, false, DbSsl::Disable, ""));
    ASSERT_TRUE(none);
    EXPECT_EQ(one(*none, "SELECT DATABASE()"), "<null>");
    EXPECT_FALSE(none->connection().active_database());
    ASSERT_TRUE(none->connection().set_active_database("appdb"));
    EXPECT_EQ(none->default_database(), "appdb");
    auto wrong = DbSession::open([&] {
        auto d = saved(port);
        d.password = "wrong";
        return d;
    }());
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().find("wrong"), std::string::npos);
    EXPECT_NE(wrong.error().find("Authentication failed"), std::string::npos) << wrong.error();
}

TEST(DbSessionMysql, ReadOnlyEntriesRefuseWritesBeforeAndInTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto rw = open_or_fail(saved(port));
    ASSERT_TRUE(rw);
    run_ok(*rw, "DROP TABLE IF EXISTS msess_ro; CREATE TABLE msess_ro (id INT)");
    run_ok(*rw, "DROP FUNCTION IF EXISTS msess_ro_add");
    run_ok(*rw,
        "CREATE FUNCTION msess_ro_add() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO "
        "msess_ro VALUES (1); RETURN 1; END");
    auto ro = open_or_fail(saved(port, DbEngine::Mariadb, true));
    ASSERT_TRUE(ro);
    EXPECT_EQ(ro->run_impl("delete from msess_ro", 500).error(),
        "ERROR: cannot execute DELETE in a read-only transaction");
    EXPECT_EQ(ro->run_impl("drop table msess_ro", 500).error(),
        "ERROR: cannot execute DROP in a read-only transaction");
    // A write hidden in a function passes the classification and is stopped by the server's
    // read-only transaction.
    auto hidden = ro->run_impl("SELECT msess_ro_add()", 500);
    ASSERT_FALSE(hidden);
    EXPECT_NE(hidden.error().find("READ ONLY transaction"), std::string::npos) << hidden.error();
    EXPECT_EQ(one(*rw, "SELECT COUNT(*) FROM msess_ro"), "0");
    EXPECT_EQ(one(*ro, "SELECT COUNT(*) FROM msess_ro"), "0");
    EXPECT_EQ(ro->set_manual_transactions(true).error(),
        "A read-only connection has no transactions to manage");
    run_ok(*rw, "DROP FUNCTION msess_ro_add; DROP TABLE msess_ro");
}

TEST(DbSessionMysql, ManualTransactionsStartCommitAndRollBack)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    auto other = open_or_fail(saved(port));
    ASSERT_TRUE(s && other);
    run_ok(*s, "DROP TABLE IF EXISTS msess_tx; CREATE TABLE msess_tx (id INT) ENGINE=InnoDB");
    ASSERT_TRUE(s->set_manual_transactions(true));
    run_ok(*s, "INSERT INTO msess_tx VALUES (1)");
    EXPECT_EQ(one(*s, "SELECT @@in_transaction"), "1"); // START TRANSACTION went first
    EXPECT_EQ(one(*other, "SELECT COUNT(*) FROM msess_tx"), "0");
    ASSERT_TRUE(s->finish_transaction("ROLLBACK"));
    EXPECT_EQ(one(*other, "SELECT COUNT(*) FROM msess_tx"), "0");
    run_ok(*s, "INSERT INTO msess_tx VALUES (2)");
    ASSERT_TRUE(s->finish_transaction("COMMIT"));
    EXPECT_EQ(one(*other, "SELECT COUNT(*) FROM msess_tx"), "1");
    run_ok(*s, "INSERT INTO msess_tx VALUES (3)");
    ASSERT_TRUE(s->set_manual_transactions(false));
    EXPECT_EQ(one(*other, "SELECT COUNT(*) FROM msess_tx"), "2");
    run_ok(*s, "DROP TABLE msess_tx");
}

TEST(DbSessionMysql, PagesCountsAndEditedRowsReadBackByTheClient)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS `msess rows`; CREATE TABLE `msess rows` (id INT PRIMARY KEY, "
        "`na'me` VARCHAR(80) CHARACTER SET utf8mb4, n DECIMAL(10,2))");
    run_ok(*s, "INSERT INTO `msess rows` SELECT seq, CONCAT('r', seq), seq * 1.5 FROM seq_1_to_25");
    run_ok(*s, "ANALYZE TABLE `msess rows`");
    const ObjectSummary table { "msess rows", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };

    auto objects = s->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    auto found = std::find_if(objects->begin(), objects->end(),
        [&](const ObjectSummary& o) { return o.same_object(table); });
    ASSERT_NE(found, objects->end());
    EXPECT_EQ(found->rows, 25u);

    auto page = s->browse({ table, "id > 5", "id DESC", 1, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 10u);
    EXPECT_EQ(page->cell(0, 0).edit_text(), "15");
    EXPECT_TRUE(page->columns[0].key);
    auto sel = s->run_impl("SELECT * FROM `msess rows` WHERE id < 4", 500);
    ASSERT_TRUE(sel && sel->grid);
    EXPECT_TRUE(sel->status.starts_with("3 rows retrieved in ")) << sel->status;

    const std::string hostile = "it's \"q\" \\ and; -- not a comment \xF0\x9F\x98\x80";
    auto first = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(first) << first.error();
    using E = RowChange::Edit;
    auto written = s->write_changes(table, *first,
        {
            { E { "na'me", hostile, 0 } },
            { E { "n", "0.10", 0 } },
            { E { "na'me", "r2", 1 } }, // the stored value: still one row
            { RowChange::Insert { { { "id", "100" }, { "na'me", "new" } } } },
            { RowChange::Delete { 2 } },
        });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 4u);
    // -r prints the raw value: the client sees exactly what was written.
    EXPECT_EQ(client_reads(port, "SELECT \\`na'me\\`, n FROM \\`msess rows\\` WHERE id = 1"),
        hostile + "\t0.10\n");
    EXPECT_EQ(
        client_reads(port, "SELECT COUNT(*) FROM \\`msess rows\\` WHERE id IN (3, 100)"), "1\n");
    // A row gone since the page was read: nothing is written, the change before it neither.
    run_ok(*s, "DELETE FROM `msess rows` WHERE id = 5");
    auto missing
        = s->write_changes(table, *first, { { E { "na'me", "x", 1 } }, { E { "na'me", "y", 4 } } });
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().loggable()) << "the session's own words";
    EXPECT_EQ(client_reads(port, "SELECT \\`na'me\\` FROM \\`msess rows\\` WHERE id = 2"), "r2\n");
    run_ok(*s, "DROP TABLE `msess rows`");
}

// The object list's counts are the server's table_rows, as the mariadb client reads them: an
// estimate for InnoDB, the count for a MyISAM or Aria table.
TEST(DbSessionMysql, ObjectCountsAreTheServersTableRows)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    const char* tables[] = { "msess innodb", "msess myisam", "msess aria" };
    run_ok(*s,
        "DROP TABLE IF EXISTS `msess innodb`, `msess myisam`, `msess aria`; "
        "CREATE TABLE `msess innodb` (id INT PRIMARY KEY, pad CHAR(40)) ENGINE=InnoDB; "
        "CREATE TABLE `msess myisam` (id INT PRIMARY KEY) ENGINE=MyISAM; "
        "CREATE TABLE `msess aria` (id INT PRIMARY KEY) ENGINE=Aria");
    for (const char* t : tables)
        run_ok(*s, std::string("INSERT INTO `") + t + "` (id) SELECT seq FROM seq_1_to_50000");
    auto objects = s->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    for (const char* t : tables) {
        auto found = std::find_if(
            objects->begin(), objects->end(), [&](const ObjectSummary& o) { return o.name == t; });
        ASSERT_NE(found, objects->end()) << t;
        ASSERT_TRUE(found->rows) << t;
        const std::string name = t;
        EXPECT_EQ(std::to_string(*found->rows) + "\n",
            client_reads(port,
                "SELECT table_rows FROM information_schema.tables WHERE table_schema = "
                "DATABASE() AND table_name = '"
                    + name + "'"))
            << t;
        // The server's own figure, exact but for InnoDB's estimate.
        if (name != "msess innodb") {
            EXPECT_EQ(*found->rows, 50000u) << t;
        }
    }
    run_ok(*s, "DROP TABLE `msess innodb`, `msess myisam`, `msess aria`");
}

// Errors of data types, whose SQLSTATE is often 42000 on this server, are the server's words
// with their number, never called syntax errors.
TEST(DbSessionMysql, DataTypeErrorsAreNotCalledSyntaxErrors)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s, "DROP TABLE IF EXISTS `msess types`; CREATE TABLE `msess types` (n INT)");
    const std::pair<const char*, const char*> cases[] = {
        { "INSERT INTO `msess types` VALUES ('abc')", "Code: 1366" },
        { "CREATE TABLE `msess wide` (d DECIMAL(70, 2))", "Code: 1426" },
        { "CREATE TABLE `msess wide` (d FLOAT(10, 20))", "Code: 1427" },
        { "CREATE TABLE `msess wide` (d VARCHAR(100000))", "Code: 1074" },
        { "CREATE TABLE `msess wide` (d NOSUCHTYPE)", "Code: 4161" },
    };
    for (const auto& [sql, code] : cases) {
        auto r = s->run_impl(sql, 10);
        ASSERT_FALSE(r) << sql;
        EXPECT_TRUE(r.error().starts_with("ERROR: ")) << r.error();
        EXPECT_EQ(r.error().find("Syntax error"), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(code), std::string::npos) << r.error();
    }
    run_ok(*s, "DROP TABLE `msess types`");
}

// A duplicate key is the server's refusal, whose text quotes the value: it comes back as the
// database's error, not as the session's own words.
TEST(DbSessionMysql, ADuplicateKeyComesBackAsTheDatabasesError)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS `msess dup`; CREATE TABLE `msess dup` (id INT PRIMARY KEY, code "
        "VARCHAR(20) UNIQUE)");
    run_ok(*s, "INSERT INTO `msess dup` VALUES (1, 'hush-1'), (2, 'plain')");
    const ObjectSummary table { "msess dup", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    auto refused = s->write_changes(table, *page, { { RowChange::Edit { "code", "hush-1", 1 } } });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().kind);
    EXPECT_FALSE(refused.error().loggable());
    EXPECT_NE(refused.error().message.find("Duplicate entry 'hush-1'"), std::string::npos)
        << refused.error().message;
    EXPECT_EQ(client_reads(port, "SELECT code FROM \\`msess dup\\` WHERE id = 2"), "plain\n");
    run_ok(*s, "DROP TABLE `msess dup`");
}

// A cell set to NULL is written as NULL, and so is an empty text in a column that holds no
// texts (strict mode would refuse ''); a new row leaves such a value out, so its column takes its
// default, while a text column keeps the empty text.
TEST(DbSessionMysql, NullsAndEmptyNumbersAreWrittenAsNull)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS `msess nulls`; CREATE TABLE `msess nulls` (id INT PRIMARY KEY, "
        "n INT DEFAULT 7, d DATE, t VARCHAR(10), f DOUBLE)");
    run_ok(*s, "INSERT INTO `msess nulls` VALUES (1, 5, '2024-01-02', 'x', 1.5)");
    const ObjectSummary table { "msess nulls", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    using E = RowChange::Edit;
    auto written = s->write_changes(table, *page,
        {
            { E { "n", "", 0 } },
            { E { "d", std::nullopt, 0 } },
            { E { "t", std::nullopt, 0 } },
            { E { "f", " ", 0 } },
            { RowChange::Insert { { { "id", "2" }, { "n", "" }, { "d", "" }, { "t", "" } } } },
        });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(client_reads(port,
                  "SELECT id, n IS NULL, d IS NULL, t IS NULL, f IS NULL, n, CONCAT('[', t, ']') "
                  "FROM \\`msess nulls\\` ORDER BY id"),
        "1\t1\t1\t1\t1\tNULL\tNULL\n2\t0\t1\t0\t1\t7\t[]\n");
    run_ok(*s, "DROP TABLE `msess nulls`");
}

// A new row left empty takes every column's default: MariaDB and MySQL have no DEFAULT VALUES.
TEST(DbSessionMysql, ANewRowLeftEmptyTakesTheDefaults)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS `msess defaults`; CREATE TABLE `msess defaults` (id INT "
        "AUTO_INCREMENT PRIMARY KEY, label VARCHAR(20) DEFAULT 'fresh')");
    const ObjectSummary table { "msess defaults", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    Grid shown;
    shown.columns = { { "id", "int", true, true }, { "label", "varchar(20)", false, false } };
    auto written
        = s->write_changes(table, shown, { { RowChange::Insert {} }, { RowChange::Insert {} } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 2u);
    EXPECT_EQ(client_reads(port, "SELECT id, label FROM \\`msess defaults\\` ORDER BY id"),
        "1\tfresh\n2\tfresh\n");
    run_ok(*s, "DROP TABLE `msess defaults`");
}

TEST(DbSessionMysql, ACancelledRunSaysSoAndTheSessionGoesOn)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    auto pending
        = std::async(std::launch::async, [&s] { return s->run_impl("SELECT SLEEP(30)", 500); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->cancel());
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - start;
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Query cancelled"), std::string::npos) << r.error();
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(one(*s, "SELECT 41 + 1"), "42");
}

// Only a statement's first result set counts: a procedure's later sets are dropped and its
// status counts the first set's rows alone; a batch whose first statement returns no rows has
// no grid, whatever its later statements return.
TEST(DbSessionMysql, OnlyTheFirstResultSetOfAProcedureOrABatchComesBack)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP PROCEDURE IF EXISTS msess_three; CREATE PROCEDURE msess_three() BEGIN SELECT 1 AS "
        "a; SELECT 'x' AS b, 'y' AS c; SELECT seq FROM seq_1_to_3; END");
    auto three = s->run_impl("CALL msess_three()", 500);
    ASSERT_TRUE(three) << three.error();
    ASSERT_TRUE(three->grid);
    ASSERT_EQ(three->grid->columns.size(), 1u);
    EXPECT_EQ(three->grid->columns.at(0).name, "a");
    EXPECT_EQ(three->grid->row_count(), 1u);
    EXPECT_EQ(three->status, fmt::format("1 row retrieved in {} ms", three->elapsed_ms));

    auto batch = s->run_impl("DO 0; SELECT 7 AS seven, 8 AS eight", 500);
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_FALSE(batch->grid);

    // The row limit cuts the first set; its status counts the rows it has, nothing more.
    run_ok(*s,
        "DROP PROCEDURE IF EXISTS msess_big; CREATE PROCEDURE msess_big() BEGIN SELECT seq FROM "
        "seq_1_to_300; SELECT seq FROM seq_1_to_300; END");
    auto big = s->run_impl("CALL msess_big()", 200);
    ASSERT_TRUE(big && big->grid) << (big ? big->status : big.error());
    EXPECT_EQ(big->grid->row_count(), 200u);
    EXPECT_EQ(big->status, fmt::format("200 rows retrieved in {} ms", big->elapsed_ms));
    // The session reads on after the dropped sets.
    auto after = s->run_impl("SELECT 41 + 1 AS n", 500);
    ASSERT_TRUE(after && after->grid) << (after ? after->status : after.error());
    EXPECT_EQ(after->grid->cell(0, 0).edit_text(), "42");
    run_ok(*s, "DROP PROCEDURE msess_three; DROP PROCEDURE msess_big");
}

// A restart of the server ends the session: whichever call finds it first, over TLS (whose
// layer reports the end of the stream, 2026) or not, its error says that the connection is
// lost, which is what makes a tab offer Reconnect. A statement of the user's finds the session
// closed before it is sent, and is known not to have run.
TEST(DbSessionMysql, ARestartedServerEndsTheSessionWithALostConnection)
{
    TORVANE_SERVER_ENV(shared_port, "TEST_MARIADB_PORT");
    (void)shared_port;
    torvane_testing::PrivateMaria server;
    server.start();
    ASSERT_TRUE(server.up) << "the private server did not start";
    server.sql("use appdb; create table lost_t (id int primary key); insert into lost_t values "
               "(1);");
    const ObjectSummary table { "lost_t", "appdb", tarvo_db_core::core::SchemaObjectKind::Table };
    struct Case {
        const char* call;
        DbSsl ssl;
        std::function<std::optional<std::string>(DbSession&)> run;
    } cases[] = {
        { "a statement", DbSsl::Prefer,
            [](DbSession& s) -> std::optional<std::string> {
                auto r = s.run_impl("SELECT 1", 500);
                return r ? std::nullopt : std::optional(r.error());
            } },
        { "a page", DbSsl::Prefer,
            [&](DbSession& s) -> std::optional<std::string> {
                auto r = s.browse_page({ table, "", "", 0, 10 });
                return r ? std::nullopt : std::optional(r.error());
            } },
        { "the table's details", DbSsl::Prefer,
            [&](DbSession& s) -> std::optional<std::string> {
                auto r = s.details(table);
                return r ? std::nullopt : std::optional(r.error());
            } },
        { "the object list", DbSsl::Prefer,
            [](DbSession& s) -> std::optional<std::string> {
                auto r = s.objects_impl();
                return r ? std::nullopt : std::optional(r.error());
            } },
        { "a statement without TLS", DbSsl::Disable,
            [](DbSession& s) -> std::optional<std::string> {
                auto r = s.run_impl("SELECT 1", 500);
                return r ? std::nullopt : std::optional(r.error());
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Database d = saved(std::to_string(server.port), DbEngine::Mariadb, false, c.ssl);
        d.password = torvane_testing::PrivateMaria::PASSWORD;
        auto s = open_or_fail(d);
        ASSERT_TRUE(s);
        ASSERT_EQ(one(*s, "SELECT COUNT(*) FROM lost_t"), "1");
        ASSERT_TRUE(server.restart());
        const auto error = c.run(*s);
        ASSERT_TRUE(error) << "the call succeeded on the ended session";
        EXPECT_TRUE(connection_lost(*error)) << *error;
        if (std::string_view(c.call).starts_with("a statement")) {
            EXPECT_NE(error->find("before the statement was sent"), std::string::npos) << *error;
        }
    }
    // A statement the server refuses does not read as a lost connection.
    Database d = saved(std::to_string(server.port), DbEngine::Mariadb, false, DbSsl::Prefer);
    d.password = torvane_testing::PrivateMaria::PASSWORD;
    auto fresh = open_or_fail(d);
    ASSERT_TRUE(fresh);
    auto refused = fresh->run_impl("SELECT * FROM no_such_table", 500);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(connection_lost(refused.error())) << refused.error();
}
