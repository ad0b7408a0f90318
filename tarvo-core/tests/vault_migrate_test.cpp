/*
 * Builds SQLite databases in old or current layouts, sends them through the vault opening code and
 * checks the tables, rows and stamps that come out. Tests that care about the file seal the
 * database with write_vault_file and open it by path; the others hand their connection to
 * finish_open through open_in_memory. Later checks mostly run SQL through with_db on the opened
 * vault. Where a save matters, the raw file bytes are compared before and after. Two tests call
 * the helpers add_column and split_host_port directly, and the last one exercises the foreign keys
 * and unique identities of the current schema.
 */
#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/schema.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

namespace tv = tarvo_core::vault;
using namespace vault_test;

namespace {

// The earliest layout a vault file can have: no schema_meta, no sync columns, no notes,
// history or monitor tables.
constexpr const char* OLDEST_SCHEMA
    = "CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, parent_id INTEGER);"
      "CREATE TABLE ssh_keys (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, public_key TEXT, "
      "private_key TEXT,"
      " passphrase TEXT);"
      "CREATE TABLE credentials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, auth_type TEXT, "
      "username TEXT,"
      " password TEXT, key_id INTEGER, FOREIGN KEY (key_id) REFERENCES ssh_keys(id));"
      "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, host TEXT, port "
      "INTEGER,"
      " username TEXT, password TEXT, credential_id INTEGER, folder_id INTEGER, proxy_type TEXT "
      "DEFAULT 'none',"
      " proxy_host TEXT, proxy_port INTEGER, tunnels TEXT, auth_type TEXT DEFAULT 'vault', key_id "
      "INTEGER,"
      " FOREIGN KEY (folder_id) REFERENCES folders(id));"
      "CREATE TABLE commands (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, content TEXT);"
      "CREATE TABLE known_hosts (id INTEGER PRIMARY KEY AUTOINCREMENT, host TEXT, port INTEGER, "
      "fingerprint TEXT);";

// A middle version (schema 5): sync columns and the single jump host, forwards still as JSON.
constexpr const char* SCHEMA_FIVE_EXTRA
    = "ALTER TABLE servers ADD COLUMN autostart INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE servers ADD COLUMN jump_host_id INTEGER;"
      "ALTER TABLE servers ADD COLUMN uuid TEXT;"
      "ALTER TABLE servers ADD COLUMN updated_at TEXT;"
      "ALTER TABLE servers ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE servers ADD COLUMN chain TEXT NOT NULL DEFAULT '[]';"
      "CREATE TABLE schema_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO schema_meta VALUES ('schema_version', '5');";

using Columns = std::map<std::string, std::set<std::string>>;

// Gathers column names as sets, so two databases compare equal even when their columns are in a
// different order. That matters because ALTER TABLE ADD COLUMN appends at the end of a table,
// while a creation script can place the same column anywhere.
Columns columns_of(sqlite3* db)
{
    Columns out;
    // SQLite makes sqlite_sequence by itself once a table uses AUTOINCREMENT, so it is left out of
    // the comparison.
    auto tables = tv::Statement::prepare(
        db, "SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence'")
                      .value();
    while (tables.step().value()) {
        std::string table = tables.column_text(0);
        auto info = tv::Statement::prepare(db, "SELECT name FROM pragma_table_info(?1)").value();
        EXPECT_TRUE(info.bind_text(1, table));
        while (info.step().value())
            out[table].insert(info.column_text(0));
    }
    return out;
}

// Runs the scripts in the order given on one new in-memory connection, so a later script can build
// on an earlier one: SCHEMA_FIVE_EXTRA alters the servers table that OLDEST_SCHEMA makes. The
// database lives only as long as the returned connection.
tv::Connection database(std::initializer_list<const char*> scripts)
{
    auto conn = tv::Connection::open_memory().value();
    for (const char* script : scripts)
        sql(conn.get(), script);
    return conn;
}

// Takes over the connection and runs the opening steps on it without a sealed file. On failure it
// records the message and returns a null pointer, which a test can stop at with ASSERT_TRUE.
tv::VaultPtr open_in_memory(tv::Connection conn, const std::string& node = "dev")
{
    auto vault = tv::finish_open(
        std::move(conn), copy_keys(shared_keys()), "/nonexistent/x.torvane", node, false);
    // GoogleTest evaluates the streamed part only when the check fails, so error() is not reached
    // for a successful open.
    EXPECT_TRUE(vault) << vault.error().message();
    return vault ? *vault : nullptr;
}

// Runs a callback on the vault's database and unwraps the result. The callback has to return a
// value, because its return type becomes the payload of the Result; callbacks that only check
// things therefore end with return 0.
template <typename F> auto with_db(const tv::VaultPtr& vault, F&& f)
{
    return vault->read([&](sqlite3* db) -> tv::Result<decltype(f(db))> { return f(db); }).value();
}

/// Seals a database into a vault file that PASSWORD opens.
void write_vault_file(const std::filesystem::path& path, tv::Connection& conn)
{
    sqlite3_int64 size = 0;
    // With flags of 0, sqlite3_serialize returns a separate copy of the database and stores its
    // length in size. The caller owns that copy and must release it with sqlite3_free.
    unsigned char* image = sqlite3_serialize(conn.get(), "main", &size, 0);
    ASSERT_NE(image, nullptr);
    auto file = tv::seal(std::span(image, static_cast<std::size_t>(size)), shared_keys().key.span(),
        shared_keys().salt);
    // The image is released after seal has read it but before the assertion below, because a
    // failing ASSERT returns from the function at once and would leak it.
    sqlite3_free(image);
    ASSERT_TRUE(file);
    write_bytes(path, *file);
}

} // namespace

// Takes the oldest layout through a whole cycle: seal, open with saving, compare with a new vault,
// then open again. The comparison uses a vault from create rather than a written list, so a column
// added to the creation script but not to the upgrade fails here.
TEST(VaultMigrate, OldestVaultFileOpensWithEveryCurrentColumnAndIsSavedOnce)
{
    TempDir dir;
    auto path = dir / "old.torvane";
    {
        // The inner block closes the source database once the file is written, so the open below
        // has nothing but the file to work from. The single server gives the identity and stamp
        // backfill a row to fill.
        auto old = database({ OLDEST_SCHEMA,
            "INSERT INTO folders (name) VALUES ('prod');"
            "INSERT INTO servers (name, host, port, username, folder_id) "
            "VALUES ('web', 'example.org', 22, 'root', 1);" });
        write_vault_file(path, old);
    }
    const auto before = read_bytes(path);
    auto opened = tv::open_inner(path, PASSWORD, "dev", true);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_NE(read_bytes(path), before) << "the upgrade is saved";

    auto fresh = tv::create(dir / "fresh.torvane", PASSWORD, "dev").value();
    Columns expected
        = fresh->read([](sqlite3* db) -> tv::Result<Columns> { return columns_of(db); }).value();
    Columns upgraded = (*opened)
                           ->read([](sqlite3* db) -> tv::Result<Columns> { return columns_of(db); })
                           .value();
    EXPECT_EQ(upgraded, expected);

    with_db(*opened, [](sqlite3* db) {
        // The oldest layout has no schema_meta table, so the table, the version and the marker
        // rows counted below are all products of the upgrade.
        EXPECT_EQ(query_text(db, "SELECT value FROM schema_meta WHERE key='schema_version'"), "7");
        for (const char* flag : { "chain_lifted", "forward_rules_lifted", "free_pages_scrubbed" })
            EXPECT_EQ(query_int(db,
                          std::string("SELECT count(*) FROM schema_meta WHERE key='") + flag + "'"),
                1);
        EXPECT_EQ(query_text(db, "SELECT length(value) FROM sync_meta WHERE key='dek'"), "64");
        // Backfilled identity derived from name, host, port and user.
        EXPECT_EQ(query_text(db, "SELECT uuid FROM servers WHERE name='web'"),
            "47c81d9abb2b4122ec21ef063144861e");
        // The old row had no updated_at column, so its stamp is the fixed backfill value rather
        // than the time of the upgrade.
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM servers"), tv::BACKFILL_STAMP);
        // SQLite does not store the foreign_keys setting in the database, so the connection that
        // results from the open has to have it switched on.
        EXPECT_EQ(query_int(db, "PRAGMA foreign_keys"), 1);
        EXPECT_EQ(query_int(db, "PRAGMA secure_delete"), 1);
        return 0;
    });

    // Opening it again changes nothing, so nothing is written.
    const auto upgraded_file = read_bytes(path);
    // Lets go of the first vault so that the second open starts from the saved file.
    opened->reset();
    ASSERT_TRUE(tv::open_inner(path, PASSWORD, "dev", true));
    EXPECT_EQ(read_bytes(path), upgraded_file);
}

TEST(VaultMigrate, NewerSchemaIsRefusedAndFileUntouched)
{
    TempDir dir;
    auto path = dir / "new.torvane";
    {
        // The creation script supplies the version row that the UPDATE changes. Version 8 is one
        // above the highest supported version, 7, so the test sits right at the limit.
        auto newer = database(
            { tv::CREATION_SCRIPT, "UPDATE schema_meta SET value='8' WHERE key='schema_version'" });
        write_vault_file(path, newer);
    }
    // The open below passes true, the same value with which the oldest vault was upgraded and
    // saved, so equal bytes show that a refused vault is not written back.
    const auto before = read_bytes(path);
    auto opened = tv::open_inner(path, PASSWORD, "dev", true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(),
        "this vault was written by a newer build (schema v8); this build understands up to v7");
    EXPECT_EQ(read_bytes(path), before);
}

// Follows a JSON list of tunnels into rows of forward_rules. An entry that cannot become a rule is
// skipped without stopping the others, and a rule keeps the index its entry had in the list.
TEST(VaultMigrate, TunnelsBecomeForwardRulesOnce)
{
    auto conn = database({ OLDEST_SCHEMA, SCHEMA_FIVE_EXTRA });
    // The raw string pieces join into one array of six entries, indexes 0 to 5. Index 2 has no
    // listening port and index 4 is a bare number, so neither gives a rule. Index 3 has no type
    // and becomes L; the lower-case r at index 1 becomes R.
    sql(conn.get(),
        R"(INSERT INTO servers (name, host, tunnels) VALUES ('a', 'a.example', '[)"
        R"({"type":"D","local":"1080"},)"
        R"({"type":"r","local":"0.0.0.0:8080","remote":"localhost:3000"},)"
        R"({"local":"localhost"},)"
        R"({"local":"[::1]:2222","remote":"db.local:5432"},)"
        R"(17,)"
        R"({"type":"L","local":"9000","remote":"svc"}]'))");
    // Text that is not JSON must neither fail the open nor produce a rule. The query below has no
    // filter on the host, so a rule made from this server would show up in the result.
    sql(conn.get(),
        "INSERT INTO servers (name, host, tunnels) VALUES ('b', 'b.example', 'not json')");
    auto vault = open_in_memory(std::move(conn));
    ASSERT_TRUE(vault);
    struct Rule {
        std::string kind, label, bind;
        std::int64_t listen;
        std::string dest_host;
        std::int64_t dest_port, autostart, position;
        // The defaulted comparison covers every member, so comparing the two vectors checks
        // fields, number of rules and order together.
        bool operator==(const Rule&) const = default;
    };
    std::vector<Rule> expected = {
        { "D", "SOCKS on 1080", "127.0.0.1", 1080, "", 0, 1, 0 },
        { "R", "localhost:3000 to remote 8080", "0.0.0.0", 8080, "localhost", 3000, 1, 1 },
        { "L", "2222 to db.local:5432", "::1", 2222, "db.local", 5432, 1, 3 },
        { "L", "9000 to svc:0", "127.0.0.1", 9000, "svc", 0, 1, 5 },
    };
    std::vector<Rule> rules = with_db(vault, [](sqlite3* db) {
        std::vector<Rule> out;
        auto st = tv::Statement::prepare(db,
            "SELECT kind, label, bind_addr, listen_port, dest_host, dest_port, "
            "autostart, position, via_host_id, length(uuid) FROM forward_rules "
            "ORDER BY position")
                      .value();
        while (st.step().value()) {
            // Server a was the first row inserted into an AUTOINCREMENT table, so its id is 1.
            EXPECT_EQ(st.column_int(8), 1);
            EXPECT_EQ(st.column_int(9), 32);
            out.push_back(
                { st.column_text(0), st.column_text(1), st.column_text(2), st.column_int(3),
                    st.column_text(4), st.column_int(5), st.column_int(6), st.column_int(7) });
        }
        return out;
    });
    EXPECT_EQ(rules, expected);
    // One marker row is expected even though the tunnels of server b could not be parsed.
    with_db(vault, [](sqlite3* db) {
        EXPECT_EQ(
            query_int(db, "SELECT count(*) FROM schema_meta WHERE key='forward_rules_lifted'"), 1);
        return 0;
    });
}

TEST(VaultMigrate, SingleJumpHostBecomesChainUnlessChainIsSet)
{
    auto conn = database({ OLDEST_SCHEMA, SCHEMA_FIVE_EXTRA });
    // Host 1 gets a fixed uuid so that the chain expected for host 2 is known in advance. Host 3
    // already has a chain, which wins over its jump host. Host 4 points at id 99, which does not
    // exist; the old jump_host_id column has no foreign key, so the insert is accepted.
    sql(conn.get(),
        "INSERT INTO servers (id, name, host, uuid) VALUES (1, 'bastion', 'b', "
        "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa');"
        "INSERT INTO servers (id, name, host, jump_host_id) VALUES (2, 'inner', 'i', 1);"
        "INSERT INTO servers (id, name, host, jump_host_id, chain) VALUES (3, 'kept', 'k', 1, "
        "'[\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]');"
        "INSERT INTO servers (id, name, host, jump_host_id) VALUES (4, 'dangling', 'd', 99);");
    auto vault = open_in_memory(std::move(conn));
    ASSERT_TRUE(vault);
    with_db(vault, [](sqlite3* db) {
        EXPECT_EQ(query_text(db, "SELECT chain FROM servers WHERE id=2"),
            "[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"]");
        EXPECT_EQ(query_text(db, "SELECT chain FROM servers WHERE id=3"),
            "[\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]");
        // With no host 99 to take a uuid from, the chain stays at its column default, an empty
        // list.
        EXPECT_EQ(query_text(db, "SELECT chain FROM servers WHERE id=4"), "[]");
        // The lift copies rather than moves: the old column still holds the id.
        EXPECT_EQ(query_int(db, "SELECT jump_host_id FROM servers WHERE id=2"), 1);
        // The lift runs after the triggers, so the lifted host carries a fresh stamp.
        EXPECT_NE(query_text(db, "SELECT updated_at FROM servers WHERE id=2"), tv::BACKFILL_STAMP);
        // Host 4 was not changed by the lift, so it still has the stamp given to rows that had
        // none.
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM servers WHERE id=4"), tv::BACKFILL_STAMP);
        return 0;
    });
}

TEST(VaultMigrate, ReadOnlyOpenUpgradesInMemoryAndStampsAsImport)
{
    TempDir dir;
    auto path = dir / "ro.torvane";
    {
        auto old
            = database({ OLDEST_SCHEMA, "INSERT INTO servers (name, host) VALUES ('x', 'y')" });
        write_vault_file(path, old);
    }
    const auto before = read_bytes(path);
    // Opens with the import node id and with false as the last argument. The database is upgraded
    // and can be written to, yet the file must stay as it was.
    auto vault = tv::open_inner(path, PASSWORD, std::string(tv::IMPORT_NODE_ID), false).value();
    ASSERT_TRUE(
        vault->write([](sqlite3* db) { return tv::exec(db, "UPDATE servers SET name='z'"); }));
    with_db(vault, [](sqlite3* db) {
        // The UPDATE sets just the name, so the new stamp comes from the sync triggers. It ends
        // with the node id that was passed to the open.
        EXPECT_TRUE(query_text(db, "SELECT updated_at FROM servers").ends_with(":import"));
        EXPECT_EQ(query_text(db, "SELECT value FROM schema_meta WHERE key='schema_version'"), "7");
        return 0;
    });
    // Compared after both the upgrade and a write, so neither of them may reach the file.
    EXPECT_EQ(read_bytes(path), before);
}

// A monitor stored as running, with paused at 0, has to come out of the open as paused. The stamp
// is still the backfill value, so this forced pause does not count as a fresh edit, unlike the
// chain lift above.
TEST(VaultMigrate, MonitorConfigsStartPaused)
{
    auto conn = database({ tv::CREATION_SCRIPT,
        "INSERT INTO servers (id, name) VALUES (1, 'h');"
        "INSERT INTO monitor_configs (node_id, paused) VALUES (1, 0);" });
    auto vault = open_in_memory(std::move(conn));
    with_db(vault, [](sqlite3* db) {
        EXPECT_EQ(query_int(db, "SELECT paused FROM monitor_configs"), 1);
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM monitor_configs"), tv::BACKFILL_STAMP);
        return 0;
    });
}

TEST(VaultMigrate, AddColumnToleratesOnlyAnExistingColumn)
{
    auto conn = database({ "CREATE TABLE t (a TEXT)" });
    EXPECT_TRUE(tv::add_column(conn.get(), "ALTER TABLE t ADD COLUMN b TEXT"));
    // The same statement runs twice on purpose: SQLite reports a duplicate column the second time
    // and add_column treats that as success, so an upgrade step can be repeated. Other errors,
    // such as a missing table, still come through.
    EXPECT_TRUE(tv::add_column(conn.get(), "ALTER TABLE t ADD COLUMN b TEXT"));
    auto missing = tv::add_column(conn.get(), "ALTER TABLE nope ADD COLUMN b TEXT");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "database error: no such table: nope");
}

TEST(VaultMigrate, SplitHostPortForms)
{
    struct Case {
        const char* text;
        const char* default_host;
        tv::HostPort expected;
    };
    // The default host is used just where the whole text is a valid port, such as 8080 or, after
    // trimming, +22. A port that is absent or above 65535 becomes nullopt while the host part is
    // kept, so name:99999 gives name. Empty text gives an empty host, not the default.
    std::vector<Case> cases = {
        { "8080", "127.0.0.1", { "127.0.0.1", 8080 } },
        { "  +22 ", "127.0.0.1", { "127.0.0.1", 22 } },
        { "db.local:5432", "", { "db.local", 5432 } },
        { "[::1]:22", "", { "::1", 22 } },
        { "name:", "", { "name", std::nullopt } },
        { "name:99999", "", { "name", std::nullopt } },
        { "localhost", "127.0.0.1", { "localhost", std::nullopt } },
        { "", "127.0.0.1", { "", std::nullopt } },
        { "65536", "h", { "", std::nullopt } },
    };
    // 65536 is not a port, has no colon, so it is a host name.
    cases.back().expected.host = "65536";
    for (const auto& c : cases)
        EXPECT_EQ(tv::split_host_port(c.text, c.default_host), c.expected) << "'" << c.text << "'";
}

// Checks what deleting a row does to the rows that refer to it: the delete is blocked, the
// dependants go too, or the reference becomes NULL. The order of the deletes matters, since each
// check relies on rows that a later delete would remove.
TEST(VaultSchema, DeleteActionsFollowTheReferences)
{
    auto conn = database({ tv::CREATION_SCRIPT });
    // SQLite enforces foreign keys only on a connection where they are switched on, so the rows
    // are inserted and deleted after the open.
    auto vault = open_in_memory(std::move(conn));
    with_db(vault, [](sqlite3* db) {
        sql(db,
            "INSERT INTO folders (id, name) VALUES (1, 'f'), (2, 'only-db');"
            "INSERT INTO ssh_keys (id, name) VALUES (1, 'k');"
            "INSERT INTO credentials (id, name, key_id) VALUES (1, 'c', 1);"
            "INSERT INTO commands (id, title) VALUES (1, 's');"
            "INSERT INTO servers (id, name, folder_id, startup_snippet_id) VALUES (1, 'h', 1, 1), "
            "(2, 'j', NULL, 1);"
            "UPDATE servers SET jump_host_id = 1, chain = '[\"x\"]' WHERE id = 2;"
            "INSERT INTO monitor_configs (node_id) VALUES (1);"
            "INSERT INTO forward_rules (uuid, kind, listen_port, via_host_id) VALUES ('r1', 'L', "
            "1, 1);"
            "INSERT INTO snippet_targets VALUES (1, 1);"
            "INSERT INTO session_logs (uuid, started_at, host_id) VALUES ('l1', 0, 1);"
            "INSERT INTO databases (uuid, engine, via_server_id, folder_id) VALUES ('d1', "
            "'postgres', 1, 2);"
            "INSERT INTO cmd_history (server_id, command, ts) VALUES (1, 'ls', 0);");
        // Folder 1 still holds server 1, and key 1 is still used by credential 1, so both deletes
        // must fail.
        auto blocked = tv::exec(db, "DELETE FROM folders WHERE id = 1");
        EXPECT_FALSE(blocked);
        EXPECT_FALSE(tv::exec(db, "DELETE FROM ssh_keys WHERE id = 1"));
        // Deleted while both servers exist, so the lost snippet target can only be due to the
        // command and not to a removed server.
        sql(db, "DELETE FROM commands WHERE id = 1");
        EXPECT_EQ(query_text(db, "SELECT startup_snippet_id FROM servers WHERE id = 2"), "<null>");
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM snippet_targets"), 0);
        sql(db, "DELETE FROM servers WHERE id = 1");
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM monitor_configs"), 0);
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM forward_rules"), 0);
        EXPECT_EQ(query_text(db, "SELECT host_id FROM session_logs"), "<null>");
        EXPECT_EQ(query_text(db, "SELECT via_server_id FROM databases"), "<null>");
        // History outlives its server and keeps the old id, in contrast to the session log and the
        // database entry, whose references turn to NULL.
        EXPECT_EQ(query_int(db, "SELECT server_id FROM cmd_history"), 1);
        // The chain is JSON text, not a foreign key, so deleting a server leaves the chains of
        // other servers alone.
        EXPECT_EQ(query_text(db, "SELECT chain FROM servers WHERE id = 2"), "[\"x\"]");
        // Folder 2 is used by a database entry and by no server, so this delete goes through and
        // clears the reference, where folder 1 was blocked.
        sql(db, "DELETE FROM folders WHERE id = 2");
        EXPECT_EQ(query_text(db, "SELECT folder_id FROM databases"), "<null>");
        // Identities are unique per table.
        EXPECT_FALSE(tv::exec(db,
            "INSERT INTO forward_rules (uuid, kind, listen_port, via_host_id) "
            "SELECT 'w', 'L', 1, 2 UNION ALL SELECT 'w', 'L', 2, 2"));
        // The first insert has to succeed, so that the refusal of the next one can only come from
        // the repeated uuid.
        sql(db, "INSERT INTO folders (name, uuid) VALUES ('a', 'same')");
        EXPECT_FALSE(tv::exec(db, "INSERT INTO folders (name, uuid) VALUES ('b', 'same')"));
        return 0;
    });
}
