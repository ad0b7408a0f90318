/*
 * Runs SQLite table alterations against real database files and checks the resulting schema, rows
 * and error texts. A Shop supplies the database, its planner turns a request into a prepared plan,
 * and execute_prepared takes ownership of that plan and carries it out. Pure column drops use
 * ALTER TABLE unless the planner is told of an older library version; other column changes rebuild
 * the table through a replacement table. Failure tests hook named rebuild steps through
 * set_rebuild_step_observer, then compare the file hash, rows or catalog with what was there
 * before. That observer is shared state outside the plan, so a test in this process clears it once
 * execution returns.
 */
#include "db/core/sql/dialect.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"
#include "db/sqlite/table_rebuild/native_drop.hpp"
#include "db/sqlite/table_rebuild/planner.hpp"
#include "db/sqlite/table_rebuild/rebuild_plan.hpp"
#include "db/sqlite/tests/sqlite_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rebuild = tarvo_db_sqlite::table_rebuild;
using namespace tarvo_db_sqlite::testing;
using tarvo_db_sqlite::DbErrorKind;

namespace {

constexpr char kShopSchema[] = R"(
PRAGMA foreign_keys = ON;
CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INT DEFAULT 0, price REAL, note TEXT, raw BLOB);
CREATE INDEX item_name ON item (name COLLATE NOCASE DESC);
CREATE TABLE tag (id INTEGER PRIMARY KEY, item_id INTEGER REFERENCES item(id) ON DELETE CASCADE, label TEXT UNIQUE);
)";

// A populated database in its own temporary directory, with one driver connection and the cancel
// flag shared with its planners. The path is initialised from dir, so dir must stay declared
// before it.
struct Shop {
    TempDir dir;
    std::string path = dir.file("shop.db");
    std::shared_ptr<tarvo_db_sqlite::driver::SqliteConnectionState> state;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    // Ids are multiples of three, so rowids have gaps and a copy that renumbered them would be
    // noticed. At least two rows are needed, because the tag rows refer to ids 3 and 6 while
    // foreign keys are enforced.
    explicit Shop(int rows = 50)
    {
        state = open_state(path);
        exec(db(), kShopSchema);
        exec(db(), "BEGIN");
        // Every fifth note is NULL, and the blob has three bytes for odd i and two for even i,
        // starting with a zero byte. For example, i = 10 gives id 30, qty 3, price 10.25, a NULL
        // note and x'00ff'.
        for (int i = 1; i <= rows; ++i) {
            exec(db(),
                "INSERT INTO item (id, name, qty, price, note, raw) VALUES ("
                    + std::to_string(i * 3) + ", 'n" + std::to_string(i) + "', "
                    + std::to_string(i % 7) + ", " + std::to_string(i) + ".25, "
                    + (i % 5 == 0 ? "NULL" : "'note " + std::to_string(i) + "'") + ", x'00ff"
                    + (i % 2 ? "10" : "") + "')");
        }
        // This row omits qty, note and raw, so it takes the default 0 and two NULLs. It also
        // brings the total to rows + 1, which is 51 for the default shop.
        exec(db(), "INSERT INTO item (id, name, price) VALUES (1000, 'neg-zero', -0.0)");
        exec(db(), "INSERT INTO tag (item_id, label) VALUES (3, 'first'), (6, 'second')");
        exec(db(), "COMMIT");
    }
    sqlite3* db() { return rebuild_raw(); }
    // The lock is held only while the handle is read and is released on return. The result is null
    // when the lock cannot be had.
    sqlite3* rebuild_raw()
    {
        auto lock = tarvo_db_sqlite::driver::lock_checked(state);
        return lock ? lock->db() : nullptr;
    }
    // Zero leaves the version callback out, so the planner uses its own default. Any other number
    // is reported as the library version: 3034999 lies just below 3035000, SQLite 3.35.0, the
    // first release with ALTER TABLE DROP COLUMN, and so makes a drop take the rebuild path.
    rebuild::SqliteTableAlterPlanner planner(int version = 0)
    {
        if (version == 0)
            return { state, cancel };
        return { state, cancel, [version] { return version; } };
    }
};

// The nullopt is the schema name; leaving it out selects main. A test that needs another schema
// has to build the request itself.
rebuild::TableAlterRequest alter(std::string table, std::vector<rebuild::TableAlterChange> changes)
{
    return { std::move(table), std::nullopt, std::move(changes), {} };
}

// Gives a successful plan a fixed marker, so a comparison with an expected error fails readably
// instead of asking a success for its error.
std::string error_text(
    tarvo_db_sqlite::DbResult<std::unique_ptr<rebuild::PreparedTableAlter>> const& r)
{
    return r ? std::string("<prepared>") : r.error().text();
}

} // namespace

TEST(TableRebuild, AltersColumnsAndKeepsRowsRowidsIndexesAndSettings)
{
    Shop shop;
    // Selecting rowid next to the columns lets the later comparison catch renumbered rows as well
    // as changed values.
    auto const before = rows(shop.db(), "SELECT rowid, * FROM item ORDER BY rowid");
    // The fields of AlterColumn are name, type, default and nullability, where nullopt or
    // KeepDefault leaves that part alone. NOTE is written in capitals to show that column names
    // match regardless of case while the stored spelling "note" is kept. Making qty NOT NULL is
    // possible because no row holds a NULL there.
    auto plan = shop.planner().prepare(alter("item",
        { rebuild::AlterColumn { "qty", std::nullopt, rebuild::SetDefault { "5" }, false },
            rebuild::AlterColumn {
                "NOTE", std::string("VARCHAR(40)"), rebuild::KeepDefault {}, std::nullopt } }));
    // The text streamed after an assertion is evaluated only when it fails, so error() is not
    // called on a successful result.
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_TRUE((*plan)->preview().rebuilds_table);
    // The preview lists 15 statements, while the outcome below counts 5 as applied; the two
    // numbers measure different things and must not be expected to agree.
    EXPECT_EQ((*plan)->preview().statements.size(), 15u);
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->statements_applied, 5u);
    EXPECT_TRUE(outcome->committed);
    // Only the altered clauses differ from the original definition; the other columns keep their
    // text and order. The table name comes back quoted because the definition is written anew
    // under the final name.
    EXPECT_EQ(scalar(shop.db(), "SELECT sql FROM sqlite_master WHERE name = 'item'"),
        "t:CREATE TABLE \"item\" (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INT NOT NULL "
        "DEFAULT 5, "
        "price REAL, note VARCHAR(40), raw BLOB)");
    // A new default applies to later inserts only, and VARCHAR keeps text affinity, so existing
    // values must come back identical.
    EXPECT_EQ(rows(shop.db(), "SELECT rowid, * FROM item ORDER BY rowid"), before);
    EXPECT_EQ(scalar(shop.db(), "SELECT sql FROM sqlite_master WHERE name = 'item_name'"),
        "t:CREATE INDEX item_name ON item (name COLLATE NOCASE DESC)");
    // The foreign key setting belongs to the connection, not to the file, so it has to be checked
    // separately from the schema. An empty foreign_key_check means that no remaining tag row
    // points at a missing item.
    EXPECT_EQ(scalar(shop.db(), "PRAGMA foreign_keys"), "i:1");
    EXPECT_EQ(scalar(shop.db(), "PRAGMA integrity_check"), "t:ok");
    EXPECT_EQ(scalar(shop.db(), "PRAGMA foreign_key_check"), "<none>");
    EXPECT_FALSE(shop.state->interrupt_handle() == nullptr);
    EXPECT_TRUE(tarvo_db_sqlite::driver::lock_checked(shop.state)); // still usable
}

// SQLite stores DEFAULT ((1)) as "(1)": one layer of the written parentheses is gone, and
// the column still agrees with its definition.
TEST(TableRebuild, ParenthesisedDefaultsAgreeWithTheirStoredText)
{
    Shop shop(3);
    // The row leaves out a, so its value comes from the default and can be read back as 1 after
    // the rebuild. Only b is retyped, and its integer 7 stays an integer under NUMERIC, so the
    // copy comparison has no difference to report.
    exec(shop.db(),
        "CREATE TABLE d (id INTEGER PRIMARY KEY, a INT DEFAULT ((1)), b INT); "
        "INSERT INTO d (b) VALUES (7)");
    auto plan = shop.planner().prepare(alter("d",
        { rebuild::AlterColumn {
            "b", std::string("NUMERIC"), rebuild::KeepDefault {}, std::nullopt } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(scalar(shop.db(), "SELECT sql FROM sqlite_master WHERE name = 'd'"),
        "t:CREATE TABLE \"d\" (id INTEGER PRIMARY KEY, a INT DEFAULT ((1)), b NUMERIC)");
    EXPECT_EQ(scalar(shop.db(), "SELECT a FROM d"), "i:1");
}

TEST(TableRebuild, DropsColumnByRebuildOnOlderLibrary)
{
    Shop shop;
    // The reported version rules out a native drop, so the same kind of request that NativeDrop
    // tests run as ALTER TABLE must be planned as a rebuild here.
    auto plan = shop.planner(3034999).prepare(alter("item", { rebuild::DropColumn { "note" } }));
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_TRUE((*plan)->preview().rebuilds_table);
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(scalar(shop.db(), "SELECT sql FROM sqlite_master WHERE name = 'item'"),
        "t:CREATE TABLE \"item\" (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INT DEFAULT 0, "
        "price REAL, "
        "raw BLOB)");
    // 50 generated rows plus the one with id 1000.
    EXPECT_EQ(scalar(shop.db(), "SELECT count(*) FROM item"), "i:51");
}

// A retype that makes SQLite convert stored values is caught by the exact comparison.
TEST(TableRebuild, ValueMismatchRollsBackToTheSameFile)
{
    Shop shop(400);
    // Id 30 belongs to i = 10, whose note was NULL. INTEGER affinity turns the text '17' into the
    // number 17, whereas texts such as 'note 1' cannot be converted and stay as they are, so this
    // is the one row that changes.
    exec(shop.db(), "UPDATE item SET note = '17' WHERE id = 30");
    exec(shop.db(), "PRAGMA cache_size = 2"); // force dirty pages out to the file mid-transaction
    // Taken after the setup statements, so the hash covers exactly the state that the rollback has
    // to restore.
    auto const hash = file_hash(shop.path);
    auto plan = shop.planner().prepare(alter("item",
        { rebuild::AlterColumn {
            "note", std::string("INTEGER"), rebuild::KeepDefault {}, std::nullopt } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_FALSE(outcome);
    // Row and column are counted from zero: ids 3, 6, ... 30 put the changed row at 9, and id,
    // name, qty, price, note put the column at 4.
    EXPECT_EQ(outcome.error().text(),
        "SQLite rebuild execution failed. Detail: SQLite rebuild exact copy comparison differed at "
        "row 9, column 4");
    EXPECT_EQ(file_hash(shop.path), hash);
    EXPECT_EQ(scalar(shop.db(), "PRAGMA integrity_check"), "t:ok");
    // Undoing the file is not enough: the connection setting must be back on and the replacement
    // table gone. In LIKE an underscore matches any one character, so the pattern is slightly
    // wider than the literal prefix, which does no harm when the expected count is zero.
    EXPECT_EQ(scalar(shop.db(), "PRAGMA foreign_keys"), "i:1");
    EXPECT_EQ(scalar(shop.db(), "SELECT count(*) FROM sqlite_master WHERE name LIKE '__torvane%'"),
        "i:0");
    EXPECT_TRUE(tarvo_db_sqlite::driver::lock_checked(shop.state));
}

// A change slipped in after the source was dropped fails the final proof; all is undone.
TEST(TableRebuild, FinalStateMismatchAfterDropRollsBack)
{
    Shop shop(400);
    exec(shop.db(), "PRAGMA cache_size = 2");
    auto const hash = file_hash(shop.path);
    sqlite3* raw = shop.db();
    // The extra index is created through the rebuild's own connection, so it becomes part of the
    // same transaction and must vanish with it. It sits on tag rather than item, which makes it a
    // change to something the plan had no business touching.
    rebuild::set_rebuild_step_observer([raw](std::string_view step) {
        if (step == "rename replacement table")
            sqlite3_exec(raw, "CREATE INDEX sneaky ON tag (label)", nullptr, nullptr, nullptr);
    });
    auto plan = shop.planner(3034999).prepare(alter("item", { rebuild::DropColumn { "raw" } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    // Cleared before the outcome is asserted, since a failing ASSERT returns at once and would
    // leave the observer holding a handle of a shop that is gone.
    rebuild::set_rebuild_step_observer({});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(),
        "SQLite rebuild execution failed. Detail: SQLite rebuild changed non-target main catalog "
        "metadata");
    EXPECT_EQ(file_hash(shop.path), hash);
    EXPECT_EQ(scalar(shop.db(), "PRAGMA integrity_check"), "t:ok");
    // All six original columns are present again, including the raw column that the rebuild had
    // left out.
    EXPECT_EQ(scalar(shop.db(), "SELECT count(*) FROM pragma_table_info('item')"), "i:6");
}

// Interrupts the statement that runs PRAGMA integrity_check, and no other.
static int interrupt_integrity_check(void* db)
{
    for (sqlite3_stmt* s = sqlite3_next_stmt(static_cast<sqlite3*>(db), nullptr); s != nullptr;
         s = sqlite3_next_stmt(static_cast<sqlite3*>(db), s))
        if (char const* sql = sqlite3_sql(s); sql != nullptr && sqlite3_stmt_busy(s) != 0
            && std::string_view(sql).find("integrity_check") != std::string_view::npos)
            return 1;
    return 0;
}

// An integrity check whose step fails fails to finalize too: one error names both, and the
// rebuild is undone.
TEST(TableRebuild, AnIntegrityCheckThatFailsAndFailsToFinalizeReportsBoth)
{
    Shop shop;
    sqlite3* raw = shop.db();
    // The handler is installed only at the rename, late in the rebuild, so the earlier steps run
    // undisturbed. An interval of 1 has it called about every virtual machine instruction, so even
    // a very short check is caught.
    rebuild::set_rebuild_step_observer([raw](std::string_view step) {
        if (step == "rename replacement table")
            sqlite3_progress_handler(raw, 1, interrupt_integrity_check, raw);
    });
    auto plan = shop.planner(3034999).prepare(alter("item", { rebuild::DropColumn { "raw" } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    rebuild::set_rebuild_step_observer({});
    // A count below one removes the handler, which stops it from running during the queries that
    // follow.
    sqlite3_progress_handler(raw, 0, nullptr, nullptr);
    ASSERT_FALSE(outcome);
    auto const text = outcome.error().text();
    // SQLite's finalize returns the error of the last failed step again, so one interrupt yields
    // two reports. The test looks for the fixed labels around them and leaves SQLite's own wording
    // open.
    EXPECT_NE(text.find("SQLite rebuild integrity_check cleanup failed"), std::string::npos)
        << text;
    EXPECT_NE(text.find("primary integrity_check failure: "), std::string::npos) << text;
    EXPECT_NE(text.find("; statement finalization: "), std::string::npos) << text;
    EXPECT_EQ(scalar(shop.db(), "SELECT count(*) FROM pragma_table_info('item')"), "i:6");
}

TEST(TableRebuild, CancellationDuringCopyRollsBackAndKeepsConnection)
{
    Shop shop;
    auto const hash = file_hash(shop.path);
    auto cancel = shop.cancel;
    // The flag is the one the planner received, so setting it here imitates a user cancelling from
    // elsewhere while rows are being copied. The lambda holds its own shared pointer and does not
    // depend on the shop's lifetime.
    rebuild::set_rebuild_step_observer([cancel](std::string_view step) {
        if (step == "copy retained rows")
            cancel->store(true);
    });
    auto plan = shop.planner().prepare(alter("item",
        { rebuild::AlterColumn { "price", std::nullopt, rebuild::KeepDefault {}, false } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    rebuild::set_rebuild_step_observer({});
    ASSERT_FALSE(outcome);
    // The kind is checked rather than the text, because callers must be able to tell a
    // cancellation from a failure. The hash then shows that nothing of the copy stayed in the
    // file.
    EXPECT_EQ(outcome.error().kind(), DbErrorKind::Cancelled);
    EXPECT_EQ(file_hash(shop.path), hash);
    EXPECT_EQ(scalar(shop.db(), "PRAGMA foreign_keys"), "i:1");
    EXPECT_TRUE(tarvo_db_sqlite::driver::lock_checked(shop.state));
}

// A rebuild whose process dies mid-transaction leaves the previous, consistent database.
TEST(TableRebuild, KilledProcessLeavesConsistentDatabase)
{
    // The three points lie before the source table is dropped, at the drop, and when the
    // replacement takes its name. Each gets a fresh shop, so one crash cannot affect the next.
    for (char const* kill_at :
        { "copy retained rows", "drop source table", "rename replacement table" }) {
        Shop shop(300);
        auto const schema
            = rows(shop.db(), "SELECT type, name, sql FROM sqlite_master ORDER BY name");
        auto const data = rows(shop.db(), "SELECT rowid, * FROM item ORDER BY rowid");
        std::string const path = shop.path;
        // The expected schema and rows were read before the fork, so the parent keeps them
        // whatever happens to the child.
        pid_t const child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens its own connection, because an SQLite connection must not be carried
            // across a fork. The inner scope gives the lock back before the planner works with the
            // same state. The tiny cache pushes changed pages into the file before the kill, so
            // recovery has something to undo.
            auto state = open_state(path);
            {
                auto lock = tarvo_db_sqlite::driver::lock_checked(state);
                sqlite3_exec(lock->db(), "PRAGMA cache_size = 2", nullptr, nullptr, nullptr);
            }
            std::string const at = kill_at;
            // SIGKILL cannot be caught, so no destructor or rollback code runs, just as in a real
            // crash. The observer is set in the child's memory only, and the parent has nothing to
            // clear.
            rebuild::set_rebuild_step_observer([at](std::string_view step) {
                if (step == at)
                    ::kill(::getpid(), SIGKILL);
            });
            rebuild::SqliteTableAlterPlanner planner(
                state, std::make_shared<std::atomic<bool>>(false), [] { return 3034999; });
            auto plan = planner.prepare(alter("item", { rebuild::DropColumn { "note" } }));
            if (plan)
                (void)rebuild::execute_prepared(std::move(*plan));
            // Leaves without running destructors or exit handlers, so the forked copy neither
            // tears down the parent's fixture nor continues with the test run. The exit is not a
            // signal, so the parent's WIFSIGNALED check reports it.
            _exit(3); // only reached when the hook never fired
        }
        int status = 0;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With WNOHANG, waitpid returns 0 while the child is still running. Polling every 10 ms
        // allows a 30 second limit, so a hung child fails the test instead of blocking it.
        while (waitpid(child, &status, WNOHANG) == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "rebuild child did not finish";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << kill_at;
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        // If the dead process left a rollback journal, SQLite plays it back when a connection next
        // reads the file. The checks therefore look at the recovered database, not at the raw
        // bytes.
        auto reopened = open_state(path);
        auto lock = tarvo_db_sqlite::driver::lock_checked(reopened);
        EXPECT_EQ(scalar(lock->db(), "PRAGMA integrity_check"), "t:ok") << kill_at;
        EXPECT_EQ(
            rows(lock->db(), "SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema)
            << kill_at;
        EXPECT_EQ(rows(lock->db(), "SELECT rowid, * FROM item ORDER BY rowid"), data) << kill_at;
    }
}

TEST(NativeDrop, DropsColumnsInOneTransaction)
{
    Shop shop;
    // No version is given, so the planner may use the native form, one ALTER TABLE statement for
    // each dropped column. The statement quotes NOTE as the request spelled it, which works
    // because SQLite compares column names without regard to case.
    auto plan = shop.planner().prepare(
        alter("item", { rebuild::DropColumn { "NOTE" }, rebuild::DropColumn { "raw" } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto const& preview = (*plan)->preview();
    EXPECT_FALSE(preview.rebuilds_table);
    ASSERT_EQ(preview.statements.size(), 2u);
    EXPECT_EQ(preview.statements[0], "ALTER TABLE main.\"item\" DROP COLUMN \"NOTE\"");
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->statements_applied, 2u);
    EXPECT_EQ(scalar(shop.db(), "SELECT group_concat(name) FROM pragma_table_info('item')"),
        "t:id,name,qty,price");
    EXPECT_EQ(scalar(shop.db(), "PRAGMA integrity_check"), "t:ok");
}

TEST(NativeDrop, RefusesKnownDependencies)
{
    struct Case {
        char const* table;
        char const* column;
        char const* error;
    };
    // Covers a single and a composite primary key, an explicit index, the automatic index behind
    // UNIQUE, an outgoing foreign key, and a column that the table's own foreign key refers to.
    Case const cases[] = {
        { "item", "id", "SQLite native DROP found known dependency: primary key main.item.id" },
        { "item", "name",
            "SQLite native DROP found known dependency: index main.item_name uses selected column "
            "name" },
        { "tag", "label",
            "SQLite native DROP found known dependency: index main.sqlite_autoindex_tag_1 uses "
            "selected column label" },
        { "tag", "item_id",
            "SQLite native DROP found known dependency: foreign key from main.tag.item_id" },
        { "emp", "code",
            "SQLite native DROP found known dependency: self foreign key references "
            "main.emp.code" },
        { "pair", "b", "SQLite native DROP found known dependency: primary key main.pair.b" },
    };
    // One shop serves all cases, because a refused plan changes nothing in the database.
    Shop shop;
    exec(shop.db(),
        "CREATE TABLE emp (id INTEGER PRIMARY KEY, code TEXT, boss TEXT REFERENCES emp(code));"
        "CREATE TABLE pair (a INT, b INT, PRIMARY KEY (a, b));"
        "CREATE INDEX emp_partial ON emp (id) WHERE boss IS NOT NULL");
    for (auto const& c : cases) {
        auto plan = shop.planner().prepare(alter(c.table, { rebuild::DropColumn { c.column } }));
        EXPECT_EQ(error_text(plan), std::string("Operation not supported: ") + c.error)
            << c.table << "." << c.column;
    }
    // A column used only in a partial index's WHERE clause passes the check.
    exec(shop.db(),
        "CREATE TABLE doc (id INTEGER PRIMARY KEY, body TEXT, flag INT); CREATE INDEX doc_body ON "
        "doc (body) WHERE flag = 1");
    auto plan = shop.planner().prepare(alter("doc", { rebuild::DropColumn { "flag" } }));
    EXPECT_TRUE(plan) << plan.error().text();
}

TEST(NativeDrop, StalePlanIsRolledBackAndTableUnchanged)
{
    Shop shop;
    auto plan = shop.planner().prepare(alter("item", { rebuild::DropColumn { "note" } }));
    ASSERT_TRUE(plan) << plan.error().text();
    // A second connection changes the table between planning and execution. It is closed again
    // before execution, so the refusal comes from the changed definition and not from a lock.
    sqlite3* other = open_raw(shop.path);
    exec(other, "ALTER TABLE item ADD COLUMN extra TEXT");
    sqlite3_close(other);
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(),
        "SQLite native table alteration failed. Detail: Operation not supported: SQLite table "
        "alteration plan for "
        "main.item is stale: source catalog SQL changed; refresh the preview; the native DROP "
        "transaction was "
        "rolled back. Table: item");
    // The column that the plan would have dropped is still there, and the lock below shows that
    // the connection can be used after the rollback.
    EXPECT_EQ(
        scalar(shop.db(), "SELECT count(*) FROM pragma_table_info('item') WHERE name = 'note'"),
        "i:1");
    EXPECT_TRUE(tarvo_db_sqlite::driver::lock_checked(shop.state));
}

TEST(TableAlterPlanner, RefusesMalformedRequests)
{
    struct Case {
        rebuild::TableAlterRequest request;
        char const* error;
    };
    using rebuild::AlterColumn;
    using rebuild::DropColumn;
    // The second request is written out because alter() cannot name a schema. Price and price
    // count as duplicates, since selected names are compared without case. The table name is
    // different: ITEM finds no catalog entry although item exists.
    Case const cases[] = {
        { alter("", { DropColumn { "a" } }),
            "SQLite table alteration planning requires a non-empty table name" },
        { { "item", std::string("temp"), { DropColumn { "note" } }, {} },
            "SQLite table alteration planning supports the main schema only" },
        { alter("item", {}),
            "SQLite table alteration planning requires at least one selected column" },
        { alter("item", { DropColumn { "note" }, rebuild::OtherChange { "rename column" } }),
            "SQLite table alteration request contains an unsupported selected change: rename "
            "column" },
        { alter("item",
              { DropColumn { "Price" },
                  AlterColumn { "price", std::string("INT"), rebuild::KeepDefault {}, {} } }),
            "SQLite rebuild planning requires unique non-empty selected column names" },
        { alter("item", { AlterColumn { "qty", {}, rebuild::KeepDefault {}, {} } }),
            "SQLite rebuild planning requires a selected alteration for main column qty" },
        { alter("ITEM", { DropColumn { "note" } }),
            "SQLite table alteration planning requires catalog SQL for main.ITEM" },
        { alter("item", { DropColumn { "nope" } }),
            "SQLite native DROP cannot find column nope on main.item" },
    };
    Shop shop;
    for (auto const& c : cases)
        EXPECT_EQ(error_text(shop.planner().prepare(c.request)),
            std::string("Operation not supported: ") + c.error);
}
TEST(TableRebuild, RefusesWhatItCannotProve)
{
    struct Case {
        char const* setup;
        char const* table;
        char const* error;
    };
    // Each setup adds one thing to the shop that stops the rebuild. The replacement name collides
    // although ITEM is in capitals, as the comparison ignores case. The orphan can be inserted
    // only because enforcement is turned off first. Table r has ordinary columns named rowid, oid
    // and _rowid_, which hide every alias of the implicit row number.
    Case const cases[] = {
        { "CREATE VIEW v AS SELECT 1", "item",
            "SQLite rebuild for main.item rejects global main view or trigger v" },
        { "CREATE TRIGGER trg AFTER INSERT ON tag BEGIN SELECT 1; END", "item",
            "SQLite rebuild for main.item rejects global main view or trigger trg" },
        { "CREATE TEMP TRIGGER tt AFTER INSERT ON tag BEGIN SELECT 1; END", "item",
            "SQLite rebuild for main.item rejects global main or temp view or trigger" },
        { "ATTACH ':memory:' AS aux", "item",
            "SQLite rebuild planning rejects connections with attached schemas" },
        { "CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, b INT GENERATED ALWAYS AS (a + 2))", "g",
            "SQLite rebuild cannot safely reconstruct main.g: unsupported column clause "
            "\"GENERATED\"" },
        { "CREATE TABLE w (k TEXT PRIMARY KEY, a INT) WITHOUT ROWID", "w",
            "SQLite rebuild cannot safely reconstruct main.w: CREATE TABLE contains an unsupported "
            "suffix" },
        { "CREATE TABLE s (id INTEGER PRIMARY KEY, a INT) STRICT", "s",
            "SQLite rebuild cannot safely reconstruct main.s: CREATE TABLE contains an unsupported "
            "suffix" },
        { "CREATE TABLE c (id INTEGER PRIMARY KEY, a INT CHECK (a + 1))", "c",
            "SQLite rebuild cannot safely reconstruct main.c: unsupported column clause "
            "\"CHECK\"" },
        { "CREATE TABLE e (id INTEGER PRIMARY KEY, a INT); CREATE INDEX e_expr ON e (a + 1)", "e",
            "SQLite rebuild rejects expression index main.e_expr" },
        { "CREATE TABLE p (id INTEGER PRIMARY KEY, a INT); CREATE INDEX p_part ON p (a) WHERE a IS "
          "NOT NULL",
            "p", "SQLite rebuild cannot prove index main.p_part metadata" },
        { "CREATE TABLE __torvane_rebuild_ITEM (x)", "item",
            "SQLite rebuild replacement name main.__torvane_rebuild_item collides with an existing "
            "catalog object" },
        { "PRAGMA writable_schema = 1", "item",
            "SQLite native DROP planning rejects unsafe connection setting writable_schema" },
        { "PRAGMA foreign_keys = OFF; INSERT INTO tag (item_id, label) VALUES (999, 'orphan')",
            "item",
            "SQLite rebuild for main.item rejects pre-existing foreign key violation in main.tag" },
        { "CREATE TABLE r (rowid TEXT, oid TEXT, _rowid_ TEXT, a INT)", "r",
            "SQLite rebuild for main.r requires an INTEGER PRIMARY KEY or accessible hidden "
            "rowid" },
    };
    for (auto const& c : cases) {
        // A new shop for each case, since the setups leave tables, attached schemas or changed
        // settings behind that would cause the wrong refusal in the next one.
        Shop shop(3);
        exec(shop.db(), c.setup);
        // The request itself is a valid retype of an existing column, so the refusal can come only
        // from the setup.
        auto const column = std::string(c.table) == "item" ? "price" : "a";
        auto plan = shop.planner().prepare(alter(c.table,
            { rebuild::AlterColumn {
                column, std::string("NUMERIC"), rebuild::KeepDefault {}, std::nullopt } }));
        EXPECT_EQ(error_text(plan), std::string("Operation not supported: ") + c.error) << c.setup;
    }
}

// The violation check reads one row: on a file with many orphans it stops at the first.
TEST(TableRebuild, ForeignKeyCheckStopsAtTheFirstViolation)
{
    Shop shop(3);
    exec(shop.db(),
        "PRAGMA foreign_keys = OFF; INSERT INTO tag (item_id, label) VALUES (900, 'a'), (901, "
        "'b'), (902, 'c')");
    int rows = 0;
    // Row tracing calls back once for each row a statement returns, so the counter shows how far
    // the check read. The lambda captures nothing because SQLite takes a plain function pointer;
    // the counter travels as the context argument.
    sqlite3_trace_v2(
        shop.db(), SQLITE_TRACE_ROW,
        [](unsigned, void* count, void*, void*) {
            ++*static_cast<int*>(count);
            return 0;
        },
        &rows);
    auto violation = rebuild::capture_foreign_key_violation(shop.db());
    // Tracing is turned off before the local counter goes out of scope.
    sqlite3_trace_v2(shop.db(), 0, nullptr, nullptr);
    ASSERT_TRUE(violation) << violation.error().text();
    EXPECT_EQ(violation->value_or(""), "tag");
    // Three orphans exist, but a single row was fetched.
    EXPECT_EQ(rows, 1);
}

// Names from user data reach SQL only as quoted identifiers.
TEST(TableRebuild, HostileIdentifiersStayQuoted)
{
    Shop shop(2);
    // The name contains a double quote, a semicolon, a complete DROP statement, a comment marker
    // and a non-ASCII letter. Quoting doubles the inner quote, so we"ird becomes "we""ird" and the
    // rest stays inside the identifier.
    std::string const table = "we\"ird; DROP TABLE tag; --\xce\xbb";
    std::string const column = "co\"l;\xe2\x9c\x93";
    exec(shop.db(),
        "CREATE TABLE " + tarvo_db_core::sql::quote_double_quoted_identifier(table)
            + " (id INTEGER PRIMARY KEY, "
            + tarvo_db_core::sql::quote_double_quoted_identifier(column) + " TEXT, keep INT)");
    exec(shop.db(),
        "INSERT INTO " + tarvo_db_core::sql::quote_double_quoted_identifier(table)
            + " VALUES (1, 'x', 2), (2, NULL, 3)");
    auto plan = shop.planner(3034999).prepare(alter(table, { rebuild::DropColumn { column } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(rows(shop.db(),
                  "SELECT * FROM " + tarvo_db_core::sql::quote_double_quoted_identifier(table)),
        (std::vector<std::string> { "i:1|i:2", "i:2|i:3" }));
    // Both tag rows are still there, so the DROP text in the name was not run as SQL.
    EXPECT_EQ(scalar(shop.db(), "SELECT count(*) FROM tag"), "i:2");
    auto native = shop.planner().prepare(alter(table, { rebuild::DropColumn { "keep" } }));
    ASSERT_TRUE(native) << native.error().text();
    EXPECT_EQ((*native)->preview().statements.at(0),
        "ALTER TABLE main.\"we\"\"ird; DROP TABLE tag; --\xce\xbb\" DROP COLUMN \"keep\"");
    // A name with a NUL byte cannot name a stored table; it is refused, not truncated.
    auto nul = shop.planner().prepare(
        alter(std::string("item\0x", 6), { rebuild::DropColumn { "note" } }));
    EXPECT_FALSE(nul);
    EXPECT_EQ(scalar(shop.db(), "SELECT count(*) FROM pragma_table_info('item')"), "i:6");
}

// A reader that holds its lock at COMMIT makes the commit fail busy; the guard rolls back.
TEST(TableRebuild, BusyCommitIsRolledBackAndReported)
{
    Shop shop(3);
    // Keeps the wait for the lock to about 50 ms, so the expected failure comes quickly.
    sqlite3_busy_timeout(shop.db(), 50);
    auto const hash = file_hash(shop.path);
    sqlite3* reader = open_raw(shop.path);
    sqlite3_stmt* holding = nullptr;
    // Stepping once returns one of the two tag rows and leaves the statement open, which keeps the
    // reader's shared lock. This happens only at the final validation, so the work before it
    // succeeds and the commit is what meets the lock. The small shop and the default cache matter:
    // spilling pages early would need the exclusive lock before the reader arrives.
    rebuild::set_rebuild_step_observer([&](std::string_view step) {
        if (step == "validate final state") {
            sqlite3_prepare_v2(reader, "SELECT * FROM tag", -1, &holding, nullptr);
            sqlite3_step(holding);
        }
    });
    auto plan = shop.planner(3034999).prepare(alter("item", { rebuild::DropColumn { "note" } }));
    ASSERT_TRUE(plan) << plan.error().text();
    auto outcome = rebuild::execute_prepared(std::move(*plan));
    rebuild::set_rebuild_step_observer({});
    // The statement is finalized first, because sqlite3_close refuses a connection that still has
    // one. Finalizing a null pointer is harmless, which covers an observer that did not fire.
    sqlite3_finalize(holding);
    sqlite3_close(reader);
    ASSERT_FALSE(outcome);
    auto const* formatted = outcome.error().formatted();
    ASSERT_NE(formatted, nullptr);
    EXPECT_EQ(formatted->message, "SQLite rebuild transaction setup failed");
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of SQLite's message open. Code 5 is SQLITE_BUSY.
    EXPECT_EQ(
        formatted->detail.value_or("").rfind("commit: SQLite DatabaseBusy (extended code 5)", 0),
        0u)
        << formatted->detail.value_or("");
    EXPECT_EQ(file_hash(shop.path), hash);
    EXPECT_EQ(scalar(shop.db(), "PRAGMA foreign_keys"), "i:1");
    EXPECT_TRUE(tarvo_db_sqlite::driver::lock_checked(shop.state));
}

TEST(TableRebuild, PlanIsRefusedWhenTheDatabaseMovedOn)
{
    struct Case {
        char const* between;
        bool same_connection;
        char const* error;
    };
    Case const cases[] = {
        { "ALTER TABLE item ADD COLUMN extra TEXT", false,
            "Operation not supported: SQLite rebuild plan is stale or its private replacement name "
            "now collides; refresh the preview" },
        { "CREATE TABLE __torvane_rebuild_item (x)", false,
            "Operation not supported: SQLite rebuild plan is stale or its private replacement name "
            "now collides; refresh the preview" },
        { "PRAGMA foreign_keys = OFF", true,
            "Operation not supported: SQLite rebuild plan connection settings changed; refresh the "
            "preview" },
        { "BEGIN", true,
            "SQLite rebuild transaction requires an autocommit connection. Detail: caller-owned "
            "transaction is active; no "
            "foreign-key settings or transaction cleanup were attempted. Hint: Finish or roll back "
            "the caller transaction "
            "before retrying" },
    };
    for (auto const& c : cases) {
        Shop shop(3);
        auto plan = shop.planner().prepare(alter("item",
            { rebuild::AlterColumn {
                "qty", std::nullopt, rebuild::RemoveDefault {}, std::nullopt } }));
        ASSERT_TRUE(plan) << plan.error().text();
        if (c.same_connection) {
            exec(shop.db(), c.between);
        } else {
            sqlite3* other = open_raw(shop.path);
            exec(other, c.between);
            sqlite3_close(other);
        }
        // Taken after the intervening change, so it shows that the refused execution wrote
        // nothing; the change itself is meant to stay.
        auto const hash = file_hash(shop.path);
        auto outcome = rebuild::execute_prepared(std::move(*plan));
        ASSERT_FALSE(outcome) << c.between;
        EXPECT_EQ(outcome.error().text(), c.error) << c.between;
        EXPECT_EQ(file_hash(shop.path), hash) << c.between;
    }
}
