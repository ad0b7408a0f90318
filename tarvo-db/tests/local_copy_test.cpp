// Sessions on a local copy of a database file: the copy is opened instead of the saved
// file, committed writes are saved back, failed saves are reported, and the copy's folder
// lives until its last holder lets go. Real SQLite files in temporary folders; the save-back
// callback copies the file the way the file-transfer layer uploads it.

#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace tarvo_db;
namespace fs = std::filesystem;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

namespace {

struct Files {
    fs::path root;
    fs::path remote;
    fs::path folder;
    fs::path local;
    int saves = 0;
    bool refuse = false;
    std::chrono::milliseconds upload_time { 0 };

    Files()
    {
        root = fs::temp_directory_path()
            / ("tarvo-db-copy-" + std::to_string(std::random_device {}()));
        fs::create_directories(root / "remote");
        remote = root / "remote" / "app.db";
        folder = root / "copy";
        fs::create_directories(folder);
        local = folder / "app.db";
        exec(remote,
            "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items VALUES (1, "
            "'one')");
        fs::copy_file(remote, local); // the download
    }
    ~Files() { fs::remove_all(root); }

    static void exec(const fs::path& file, const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    static int count(const fs::path& file)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &st, nullptr);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    Endpoint endpoint()
    {
        Endpoint e;
        e.local = LocalCopy::make(local, "sftp://host/srv/app.db", folder,
            [this]() -> tarvo_base::Result<void, std::string> {
                if (refuse)
                    return tarvo_base::fail(std::string("Permission denied"));
                ++saves;
                std::this_thread::sleep_for(upload_time); // a slow link
                std::error_code ec;
                fs::copy_file(local, remote, fs::copy_options::overwrite_existing, ec);
                if (ec)
                    return tarvo_base::fail(ec.message());
                return {};
            });
        return e;
    }
};

Database saved_sqlite()
{
    Database d;
    d.engine = DbEngine::Sqlite;
    d.name = "copy";
    d.file = "/nonexistent/never-opened.db"; // the local copy replaces it
    return d;
}

} // namespace

TEST(LocalCopySession, CommittedWritesAreSavedBackAndReadsAreNot)
{
    Files f;
    auto session = DbSession::open(saved_sqlite(), f.endpoint());
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    EXPECT_EQ(s.server().rfind("SQLite 3.", 0), 0u) << s.server();

    ASSERT_TRUE(s.run_impl("SELECT * FROM items", 500));
    EXPECT_EQ(f.saves, 0);
    ASSERT_TRUE(s.run_impl("INSERT INTO items VALUES (2, 'two')", 500));
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(Files::count(f.remote), 2);

    // In manual mode the save waits for COMMIT; a ROLLBACK saves nothing.
    ASSERT_TRUE(s.set_manual_transactions(true));
    ASSERT_TRUE(s.run_impl("INSERT INTO items VALUES (3, 'three')", 500));
    EXPECT_EQ(f.saves, 1);
    ASSERT_TRUE(s.finish_transaction("ROLLBACK"));
    EXPECT_EQ(f.saves, 1);
    ASSERT_TRUE(s.run_impl("INSERT INTO items VALUES (4, 'four')", 500));
    ASSERT_TRUE(s.finish_transaction("COMMIT"));
    EXPECT_EQ(f.saves, 2);
    EXPECT_EQ(Files::count(f.remote), 3);
    ASSERT_TRUE(s.run_impl("INSERT INTO items VALUES (5, 'five')", 500));
    ASSERT_TRUE(s.set_manual_transactions(false)); // commits, then saves
    EXPECT_EQ(f.saves, 3);
    EXPECT_EQ(Files::count(f.remote), 4);

    Grid shown;
    shown.columns = { { "id", "INTEGER", true, true }, { "name", "TEXT", false, false } };
    ASSERT_TRUE(
        s.write_changes({ "items", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table },
            shown, { { RowChange::Insert { { { "id", "6" }, { "name", "six" } } } } }));
    EXPECT_EQ(f.saves, 4);
    EXPECT_EQ(Files::count(f.remote), 5);
}

TEST(LocalCopySession, AFailedSaveIsReportedAndTheChangeStaysLocal)
{
    Files f;
    auto session = DbSession::open(saved_sqlite(), f.endpoint());
    ASSERT_TRUE(session) << session.error();
    f.refuse = true;
    auto r = (*session)->run_impl("DELETE FROM items", 500);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
        "The change is in the local copy but was not saved to sftp://host/srv/app.db: Permission "
        "denied");
    EXPECT_EQ(Files::count(f.local), 0);
    EXPECT_EQ(Files::count(f.remote), 1);
}

// A run's time is the statement's own; the upload of the copy after it is not counted.
TEST(LocalCopySession, TheRunsTimeLeavesOutTheSaveBack)
{
    Files f;
    f.upload_time = std::chrono::milliseconds(1500);
    auto session = DbSession::open(saved_sqlite(), f.endpoint());
    ASSERT_TRUE(session) << session.error();
    auto r = (*session)->run_impl("INSERT INTO items VALUES (2, 'two')", 500);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(f.saves, 1);
    EXPECT_LT(r->elapsed_ms, 1500u) << r->status;
}

TEST(LocalCopySession, TheFolderLivesUntilTheLastHolderDrops)
{
    Files f;
    {
        std::optional<Endpoint> endpoint = f.endpoint();
        auto session = DbSession::open(saved_sqlite(), endpoint);
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ((*session)->local()->folder, endpoint->local->folder);
        endpoint.reset(); // the tunnel layer lets go first
        EXPECT_TRUE(fs::exists(f.local));
        ASSERT_TRUE((*session)->run_impl("SELECT 1", 5));
    }
    EXPECT_FALSE(fs::exists(f.folder));

    // A connection test opens the copy, names the server and leaves nothing open behind.
    Files g;
    {
        auto report = test(saved_sqlite(), g.endpoint());
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->server.rfind("SQLite ", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(g.folder));

    // Without an endpoint the saved file is used, and its absence is the error.
    Database missing = saved_sqlite();
    EXPECT_FALSE(DbSession::open(missing));
}

// The driver opens a saved database file itself: a FIFO nobody writes to would hold the open
// (or its first read) for ever, and a folder or a device is no database either. Each is
// refused with its path and why, by a connect and by a test; a missing file is still made.
TEST(SqliteSavedFile, AFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    Files f;
    const fs::path fifo = f.root / "pipe.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string why;
    };
    const Case cases[] = {
        { fifo, "Not a regular file" },
        { f.folder, "Is a directory" },
        { "/dev/zero", "Not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Database d = saved_sqlite();
        d.file = c.path.string();
        const std::string refused = "cannot read " + c.path.string() + ": " + c.why;
        auto session = DbSession::open(d);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error(), refused);
        auto report = test(d);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error(), refused);
    }
    Database fresh = saved_sqlite();
    fresh.file = (f.root / "new.db").string();
    auto made = DbSession::open(fresh);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(fs::is_regular_file(f.root / "new.db"));
}

TEST(SqliteObjectListing, TablesAndViewsAreCountedOneByOne)
{
    Files f;
    Files::exec(f.local,
        "CREATE TABLE \"we\"\"ird\" (x); INSERT INTO \"we\"\"ird\" VALUES (1), (2), (3);"
        "CREATE VIEW few AS SELECT * FROM items");
    auto session = DbSession::open(saved_sqlite(), f.endpoint());
    ASSERT_TRUE(session) << session.error();
    auto objects = (*session)->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    std::vector<std::string> seen;
    for (const auto& o : *objects)
        seen.push_back(o.name + "=" + (o.rows ? std::to_string(*o.rows) : "?")
            + (o.kind == tarvo_db_core::core::SchemaObjectKind::View ? " view" : ""));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string> { "few=1 view", "items=1", "we\"ird=3" }));
}
