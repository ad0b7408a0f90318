#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/schema.hpp"
#include "tarvo-core/vault/sync.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tv = tarvo_core::vault;
using namespace vault_test;

namespace {

/// A vault over a new database with the shared key, saved once to `path`.
tv::VaultPtr make_vault(const std::filesystem::path& path, bool persist = true)
{
    auto conn = tv::Connection::open_memory().value();
    EXPECT_TRUE(tv::exec(conn.get(), "CREATE TABLE t (v TEXT); PRAGMA secure_delete = ON;"));
    auto vault = std::make_shared<tv::Vault>(path, std::move(conn),
        std::make_shared<tv::Hlc>("n", 0), copy_keys(shared_keys()), persist);
    EXPECT_TRUE(vault->save());
    return vault;
}

tv::Result<void> insert(sqlite3* db, std::string_view value)
{
    auto st = TRY(tv::Statement::prepare(db, "INSERT INTO t (v) VALUES (?1)"));
    TRY(st.bind_text(1, value));
    return st.run();
}

std::int64_t rows_in_file(const std::filesystem::path& path)
{
    auto conn = load_with_key(path, shared_keys());
    if (!conn)
        return -1;
    return query_int(conn->get(), "SELECT count(*) FROM t");
}

// Fault injection: one step fails with the errno in `fault_errno`; counts renames.
std::atomic<int> fault_errno { 0 };
std::atomic<tv::detail::SaveStep> fault_step { tv::detail::SaveStep::Rename };
std::atomic<int> renames { 0 };

int fault_hook(tv::detail::SaveStep step)
{
    if (step == tv::detail::SaveStep::Rename)
        ++renames;
    return step == fault_step.load() ? fault_errno.load() : 0;
}

class VaultSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        fault_errno = 0;
        renames = 0;
        tv::detail::set_save_fault_hook(fault_hook);
    }
    void TearDown() override { tv::detail::set_save_fault_hook(nullptr); }
    void fail_at(tv::detail::SaveStep step, int error)
    {
        fault_step = step;
        fault_errno = error;
    }
    TempDir dir;
    std::filesystem::path path = dir / "p.torvane";
};

} // namespace

TEST(VaultErrorDisplay, EveryVariantHasItsText)
{
    struct Case {
        tv::VaultError error;
        std::string text;
    };
    std::vector<Case> cases = {
        { tv::VaultError::io_errno("cannot write", "/v/p.torvane.tmp", ENOSPC),
            "cannot write /v/p.torvane.tmp: No space left on device" },
        { tv::VaultError::sqlite_text(1, "no such table: x"), "database error: no such table: x" },
        { tv::VaultError::wrong_password(), "wrong password or corrupted vault" },
        { tv::VaultError::format("not a vault file"), "vault format: not a vault file" },
        { tv::VaultError::crypto("encrypt failed: x"), "crypto: encrypt failed: x" },
        { tv::VaultError::newer_schema(8, 7),
            "this vault was written by a newer build (schema v8); this build understands up to "
            "v7" },
        { tv::VaultError::msg("profile name cannot be empty"), "profile name cannot be empty" },
        { tv::VaultError::not_found("host", "0123"), "no host with id 0123" },
        { tv::VaultError::lock_poisoned(),
            "the vault lock was poisoned by a panic on another thread" },
        { tv::VaultError::json("bad key"), "json: bad key" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(tv::temp_path_for("/d/profiles/work.torvane"), "/d/profiles/work.torvane.tmp");
}

TEST_F(VaultSave, WriteSavesOnlyAfterStatementsSucceed)
{
    auto vault = make_vault(path);
    renames = 0;
    ASSERT_TRUE(vault->write([](sqlite3* db) { return insert(db, "a"); }));
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(rows_in_file(path), 1);

    auto failed
        = vault->write([](sqlite3* db) { return tv::exec(db, "INSERT INTO missing VALUES (1)"); });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("database error: no such table"));
    EXPECT_EQ(renames, 1);
}

TEST_F(VaultSave, NonPersistentVaultNeverWrites)
{
    auto vault = make_vault(path, false);
    ASSERT_TRUE(vault->write([](sqlite3* db) { return insert(db, "gone"); }));
    EXPECT_TRUE(vault->save());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(renames, 0);
}

TEST_F(VaultSave, FailedStepLeavesLastGoodFileAndTakesTheChangeBackSoARetryMakesItOnce)
{
    struct Case {
        tv::detail::SaveStep step;
        std::string prefix; // of the message
    };
    std::vector<Case> cases = {
        { tv::detail::SaveStep::Create, "cannot create " + tv::temp_path_for(path).string() },
        { tv::detail::SaveStep::Write,
            "cannot write " + tv::temp_path_for(path).string() + ": No space" },
        { tv::detail::SaveStep::Sync, "cannot sync " + tv::temp_path_for(path).string() },
        { tv::detail::SaveStep::Rename, "cannot move into place " + path.string() },
    };
    auto vault = make_vault(path);
    auto rows_in_memory
        = [&] { return query_int(vault->conn->lock().value()->get(), "SELECT count(*) FROM t"); };
    int rows = 0;
    for (const auto& c : cases) {
        const auto before = read_bytes(path);
        fail_at(c.step, c.step == tv::detail::SaveStep::Write ? ENOSPC : EIO);
        auto written = vault->write([](sqlite3* db) { return insert(db, "row"); });
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().message().starts_with(c.prefix)) << written.error().message();
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_FALSE(std::filesystem::exists(tv::temp_path_for(path))) << "nothing left beside it";
        EXPECT_EQ(rows_in_memory(), rows) << "the change whose save failed is not kept";
        EXPECT_EQ(query_int(vault->conn->lock().value()->get(), "PRAGMA secure_delete"), 1)
            << "rows deleted later are still overwritten";
        // A later save of something else does not carry the failed change either.
        fault_errno = 0;
        ASSERT_TRUE(vault->save());
        EXPECT_EQ(rows_in_file(path), rows);

        // The retry makes the change once.
        ASSERT_TRUE(vault->write([](sqlite3* db) { return insert(db, "row"); }));
        ++rows;
        EXPECT_EQ(rows_in_memory(), rows);
        EXPECT_EQ(rows_in_file(path), rows);
    }

    // A batch whose closing save fails is taken back whole.
    fail_at(tv::detail::SaveStep::Write, ENOSPC);
    auto batch = vault->batch([&]() -> tv::Result<void> {
        TRY(vault->write([](sqlite3* db) { return insert(db, "a"); }));
        return vault->write([](sqlite3* db) { return insert(db, "b"); });
    });
    ASSERT_FALSE(batch);
    EXPECT_EQ(rows_in_memory(), rows);
    fault_errno = 0;
}

TEST_F(VaultSave, ImageTooLargeToOpenAgainIsNotSaved)
{
    auto vault = make_vault(path);
    const auto before = read_bytes(path);
    auto grow = [](sqlite3* db) -> tv::Result<void> {
        auto st = TRY(tv::Statement::prepare(db, "INSERT INTO t (v) VALUES (zeroblob(?1))"));
        TRY(st.bind_int(1, static_cast<std::int64_t>(tv::MAX_IMAGE_LEN)));
        return st.run();
    };
    const std::string refused
        = "vault format: the vault has grown past 64 MiB and could not be opened again; it was "
          "not saved";
    // A waited save and one left to the writer thread refuse it alike, at once.
    auto grown = vault->write(grow);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().message(), refused);
    auto soon = vault->batch_soon([&] { return vault->write(grow); });
    ASSERT_FALSE(soon);
    EXPECT_EQ(soon.error().message(), refused);
    // On the window's thread, which does not wait for the file, the change is taken back too.
    auto count = [&] {
        auto rows = vault->read([](sqlite3* db) -> tv::Result<std::int64_t> {
            return query_int(db, "SELECT count(*) FROM t");
        });
        return rows ? *rows : -1;
    };
    const auto rows_before = count();
    const std::string behind = std::async(std::launch::async, [&] {
        tv::set_thread_save_wait(tv::SaveWaitKind::NeverWaits);
        auto r = vault->write(grow);
        return r ? std::string("written") : r.error().message();
    }).get();
    EXPECT_EQ(behind, refused);
    EXPECT_EQ(count(), rows_before);
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(30)));
    EXPECT_EQ(read_bytes(path), before);
    // Once it shrinks back it saves again.
    ASSERT_TRUE(vault->write([](sqlite3* db) { return tv::exec(db, "DELETE FROM t; VACUUM;"); }));
    EXPECT_EQ(rows_in_file(path), 0);
}

TEST_F(VaultSave, UnremovableTemporaryBlocksEverySaveWithCannotCreate)
{
    auto vault = make_vault(path);
    const auto before = read_bytes(path);
    // A non-empty directory at the temporary path cannot be removed or replaced.
    std::filesystem::create_directories(tv::temp_path_for(path) / "inside");
    auto saved = vault->write([](sqlite3* db) { return insert(db, "x"); });
    ASSERT_FALSE(saved);
    EXPECT_TRUE(
        saved.error().message().starts_with("cannot create " + tv::temp_path_for(path).string()));
    EXPECT_EQ(read_bytes(path), before);
}

TEST_F(VaultSave, BatchSavesOnceAtOutermostEndAndKeepsEarlierWrites)
{
    auto vault = make_vault(path);
    renames = 0;
    auto result = vault->batch([&]() -> tv::Result<void> {
        TRY(vault->write([](sqlite3* db) { return insert(db, "1"); }));
        TRY(vault->batch([&]() -> tv::Result<void> {
            return vault->write([](sqlite3* db) { return insert(db, "2"); });
        }));
        EXPECT_EQ(renames, 0); // the inner batch did not save
        TRY(vault->write([](sqlite3* db) { return tv::exec(db, "INSERT INTO nope VALUES (3)"); }));
        ADD_FAILURE() << "a failed write ends the batch";
        return {};
    });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<tv::VaultError::Sqlite>());
    EXPECT_EQ(vault->batch_depth.load(), 0u);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(rows_in_file(path), 2);

    // When the closing save fails too, its error is the result.
    fail_at(tv::detail::SaveStep::Rename, EIO);
    auto both = vault->batch([&]() -> tv::Result<void> {
        TRY(vault->write([](sqlite3* db) { return insert(db, "4"); }));
        return tv::exec(vault->conn->lock().value()->get(), "INSERT INTO nope VALUES (5)");
    });
    ASSERT_FALSE(both);
    EXPECT_TRUE(both.error().message().starts_with("cannot move into place"));
    EXPECT_EQ(vault->batch_depth.load(), 0u);
}

// A batch defers the saves of its own writes only. A write another thread makes while it runs
// waits for the batch to let the connection go and is in the file when it returns: it never
// reports success with the row only in memory, and the file never holds half a batch.
TEST_F(VaultSave, AWriteOfAnotherThreadDuringABatchIsInTheFileWhenItReturns)
{
    auto vault = make_vault(path);
    std::atomic<bool> other_returned { false };
    std::int64_t rows_when_returned = -1;
    std::int64_t rows_during_batch = -1;
    std::thread other;
    auto batched = vault->batch([&]() -> tv::Result<void> {
        TRY(vault->write([](sqlite3* db) { return insert(db, "batch 1"); }));
        other = std::thread([&] {
            auto written = vault->write([](sqlite3* db) { return insert(db, "edit"); });
            EXPECT_TRUE(written);
            rows_when_returned = rows_in_file(path);
            other_returned = true;
        });
        // Given a moment to run: it waits for the batch, so it must not have returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!other_returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(other_returned) << "the other thread's write did not wait for the batch";
        rows_during_batch = rows_in_file(path);
        return vault->write([](sqlite3* db) { return insert(db, "batch 2"); });
    });
    other.join();
    ASSERT_TRUE(batched) << batched.error().message();
    EXPECT_EQ(rows_during_batch, 0) << "a save carried half of the batch";
    EXPECT_EQ(rows_when_returned, 3) << "the edit returned before it was in the file";
    EXPECT_EQ(rows_in_file(path), 3);
}

TEST_F(VaultSave, ConcurrentWritersAndSavesNeverOverlapOrLoseRows)
{
    auto vault = make_vault(path);
    renames = 0;
    constexpr int THREADS = 6;
    constexpr int WRITES = 15;
    // Bounded: a lock-order deadlock fails the test instead of hanging it.
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        std::atomic<int> failures { 0 };
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < WRITES; ++i) {
                    auto written = vault->write(
                        [&](sqlite3* db) { return insert(db, std::to_string(t * 100 + i)); });
                    // Readers interleave with saves on the same connection.
                    auto read = vault->read([](sqlite3* db) -> tv::Result<std::int64_t> {
                        return query_int(db, "SELECT count(*) FROM t");
                    });
                    if (!written || !read)
                        ++failures;
                }
            });
        for (auto& thread : threads)
            thread.join();
        return failures.load();
    });
    ASSERT_EQ(all.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "writers deadlocked";
    EXPECT_EQ(all.get(), 0);
    // A save that had not started yet is covered by the next one, so there may be fewer.
    EXPECT_GE(renames, 1);
    EXPECT_LE(renames, THREADS * WRITES);
    EXPECT_EQ(rows_in_file(path), THREADS * WRITES);
    EXPECT_FALSE(std::filesystem::exists(tv::temp_path_for(path)));
}

std::string value_in_file(const std::filesystem::path& path)
{
    auto conn = load_with_key(path, shared_keys());
    if (!conn)
        return "unreadable";
    std::string value;
    auto st = tv::Statement::prepare(conn->get(), "SELECT v FROM t ORDER BY rowid DESC LIMIT 1");
    if (st && st->step().value_or(false))
        value = st->column_text(0);
    return value;
}

tv::Result<void> set_value(sqlite3* db, std::string_view value)
{
    TRY(tv::exec(db, "DELETE FROM t"));
    return insert(db, value);
}

TEST_F(VaultSave, ManyQuickSavesEndWithTheLastStateOnDisk)
{
    auto vault = make_vault(path);
    // Saves asked for from the caller's thread and waited-for saves of another thread mix in
    // the one queue; whatever order they ran in, the file ends as the rows ended.
    auto waited = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i)
            if (!vault->write([](sqlite3* db) { return insert(db, "other"); }))
                return false;
        return true;
    });
    for (int i = 0; i < 300; ++i) {
        auto written = vault->batch_soon([&] {
            return vault->write([&](sqlite3* db) -> tv::Result<void> {
                TRY(tv::exec(db, "DELETE FROM t WHERE v <> 'other'"));
                return insert(db, "value " + std::to_string(i));
            });
        });
        ASSERT_TRUE(written) << written.error().message();
    }
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(60)));
    EXPECT_EQ(rows_in_file(path), 21);
    auto conn = load_with_key(path, shared_keys());
    ASSERT_TRUE(conn);
    EXPECT_EQ(query_int(conn->get(), "SELECT count(*) FROM t WHERE v = 'value 299'"), 1);
    EXPECT_LT(renames, 320) << "saves that had not started were not replaced";
    EXPECT_FALSE(std::filesystem::exists(tv::temp_path_for(path)));
}

TEST_F(VaultSave, AFailedSaveSoonIsReportedOnceAndTheNextSaveWritesTheRows)
{
    auto vault = make_vault(path);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> reports;
    vault->on_save_failure([&](const tv::VaultError& error) {
        std::lock_guard lock(m);
        reports.push_back(error.message());
        cv.notify_all();
    });
    fail_at(tv::detail::SaveStep::Rename, EACCES);
    ASSERT_TRUE(vault->batch_soon(
        [&] { return vault->write([](sqlite3* db) { return insert(db, "kept"); }); },
        tv::SavedEdit { "host:1", "web" }));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !reports.empty(); }))
            << "the failure was never reported";
        EXPECT_TRUE(reports[0].starts_with("cannot move into place " + path.string()))
            << reports[0];
        EXPECT_NE(reports[0].find("Permission denied"), std::string::npos) << reports[0];
    }
    EXPECT_EQ(rows_in_file(path), 0);
    // The vault says which edits the file lacks; a second edit of the same item keeps one entry
    // under its latest name.
    EXPECT_TRUE(vault->behind());
    ASSERT_TRUE(
        vault->batch_soon([] { return tv::Result<void> {}; }, tv::SavedEdit { "host:2", "db" }));
    ASSERT_TRUE(vault->batch_soon(
        [] { return tv::Result<void> {}; }, tv::SavedEdit { "host:1", "web-renamed" }));
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(30)));
    EXPECT_EQ(vault->unsaved_edits(),
        (std::vector<tv::SavedEdit> { { "host:1", "web-renamed" }, { "host:2", "db" } }));
    const std::size_t reported = [&] {
        std::lock_guard lock(m);
        return reports.size();
    }();

    // A caller that waits gets the error itself; the handler stays quiet.
    auto waited = vault->save();
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().message().starts_with("cannot move into place"));
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(30)));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(reports.size(), reported);
    }

    fail_at(tv::detail::SaveStep::Rename, 0);
    EXPECT_FALSE(vault->unsaved_edits().empty()) << "still not in the file";
    ASSERT_TRUE(vault->save());
    EXPECT_EQ(value_in_file(path), "kept");
    // The whole image went into the file: nothing is left unsaved.
    EXPECT_FALSE(vault->behind());
    EXPECT_TRUE(vault->unsaved_edits().empty());
}

// Counts the saves between creating the temporary file and moving it into place.
std::atomic<int> inside_save { 0 };
std::atomic<int> most_inside { 0 };

int overlap_hook(tv::detail::SaveStep step)
{
    if (step == tv::detail::SaveStep::Create) {
        int now = ++inside_save;
        int most = most_inside.load();
        while (now > most && !most_inside.compare_exchange_weak(most, now)) { }
        // Long enough for a second writer to step on this one's file if it could.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (step == tv::detail::SaveStep::Rename) {
        --inside_save;
    }
    return 0;
}

TEST_F(VaultSave, TwoVaultsOnOneFileNeverWriteItsTemporaryFileAtOnce)
{
    // The vault of a locked window can stay open (held by its SSH core) beside the vault the
    // next unlock opened on the same file.
    auto first = make_vault(path);
    auto second = make_vault(path);
    inside_save = 0;
    most_inside = 0;
    tv::detail::set_save_fault_hook(overlap_hook);
    auto run = [&](tv::Vault& vault, const char* name) {
        bool ok = true;
        for (int i = 0; i < 25; ++i) {
            auto written = vault.write([&](sqlite3* db) { return set_value(db, name); });
            auto soon = vault.batch_soon(
                [&] { return vault.write([&](sqlite3* db) { return insert(db, name); }); });
            ok = ok && written && soon;
        }
        return ok;
    };
    auto a = std::async(std::launch::async, run, std::ref(*first), "first");
    auto b = std::async(std::launch::async, run, std::ref(*second), "second");
    ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(b.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    ASSERT_TRUE(first->drain_saves(std::chrono::seconds(60)));
    ASSERT_TRUE(second->drain_saves(std::chrono::seconds(60)));
    EXPECT_EQ(most_inside.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(tv::temp_path_for(path)));
    EXPECT_NE(value_in_file(path), "unreadable");
}

TEST_F(VaultSave, AClosingVaultWritesTheSavesItWasAskedFor)
{
    {
        auto vault = make_vault(path);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(vault->batch_soon([&] {
                return vault->write([&](sqlite3* db) { return insert(db, std::to_string(i)); });
            }));
    }
    EXPECT_EQ(rows_in_file(path), 10);
}

// The disk held at each save's write until released, as a slow or network home holds it.
std::mutex disk_mutex;
std::condition_variable disk_changed;
bool disk_open = true;
int writes_waiting = 0;

int held_disk_hook(tv::detail::SaveStep step)
{
    if (step != tv::detail::SaveStep::Write)
        return 0;
    std::unique_lock lock(disk_mutex);
    ++writes_waiting;
    disk_changed.notify_all();
    disk_changed.wait(lock, [] { return disk_open; });
    --writes_waiting;
    return 0;
}

class HeldDisk {
public:
    HeldDisk()
    {
        {
            std::lock_guard lock(disk_mutex);
            disk_open = false;
        }
        tv::detail::set_save_fault_hook(held_disk_hook);
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    ~HeldDisk() { release(); }
    /// Whether a save waits at the disk now (within a bound).
    bool holds_a_write()
    {
        std::unique_lock lock(disk_mutex);
        return disk_changed.wait_for(
            lock, std::chrono::seconds(30), [] { return writes_waiting > 0; });
    }
    void release()
    {
        std::lock_guard lock(disk_mutex);
        disk_open = true;
        disk_changed.notify_all();
    }
};

/// Runs `f` on a thread of its own that never waits for the vault file, as the window's does.
template <class F> auto on_window_thread(F f)
{
    return std::async(std::launch::async, [f = std::move(f)]() mutable {
        tv::set_thread_save_wait(tv::SaveWaitKind::NeverWaits);
        return f();
    });
}

std::int64_t memory_rows(tv::Vault& vault)
{
    auto rows = vault.read([](sqlite3* db) -> tv::Result<std::int64_t> {
        return query_int(db, "SELECT count(*) FROM t");
    });
    return rows ? *rows : -1;
}

// A change made on the window's thread while another thread's save holds the key lock at the
// disk: the write, a batch and the saves return at once and say "saving"; the key lock's holder
// queues them as it lets go, so the file gets every row once the disk answers.
TEST_F(VaultSave, ChangesOnTheWindowsThreadReturnWhileAnotherSaveWaitsForTheDisk)
{
    auto vault = make_vault(path);
    std::atomic<int> settled { 0 };
    vault->on_settled([&] { ++settled; });
    // Declared before the disk, so that a failed check lets the disk go before waiting for them.
    std::future<tv::Result<void>> background;
    std::future<bool> window;
    HeldDisk disk;
    background = std::async(std::launch::async,
        [&] { return vault->write([](sqlite3* db) { return insert(db, "bg"); }); });
    ASSERT_TRUE(disk.holds_a_write());
    window = on_window_thread([&] {
        bool ok = vault->write([](sqlite3* db) { return insert(db, "w1"); }).has_value();
        ok = vault->batch(
                      [&] { return vault->write([](sqlite3* db) { return insert(db, "w2"); }); })
                 .has_value()
            && ok;
        ok = vault->save().has_value() && ok;
        return vault->save_soon(tv::SavedEdit { "host:1", "web" }).has_value() && ok;
    });
    ASSERT_EQ(window.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "a change on the window's thread waited for the disk";
    EXPECT_TRUE(window.get());
    EXPECT_EQ(memory_rows(*vault), 3);
    EXPECT_EQ(vault->save_progress(), tv::SaveProgress::Saving);
    EXPECT_TRUE(tv::saves_in_flight());
    EXPECT_FALSE(tv::drain_saves_of(path, std::chrono::milliseconds(20)));

    disk.release();
    ASSERT_EQ(background.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(background.get());
    ASSERT_TRUE(tv::drain_saves_of(path, std::chrono::seconds(30)));
    EXPECT_EQ(rows_in_file(path), 3);
    EXPECT_EQ(vault->save_progress(), tv::SaveProgress::Saved);
    EXPECT_FALSE(tv::saves_in_flight());
    EXPECT_GE(settled.load(), 2);
}

// A write behind the window's thread that fails is reported, says "not saved" and leaves the rows
// in memory (nothing is taken back after the fact); the next save puts them into the file.
TEST_F(VaultSave, AFailedWriteBehindTheWindowKeepsItsRowsForTheNextSave)
{
    auto vault = make_vault(path);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> reports;
    vault->on_save_failure([&](const tv::VaultError& error) {
        std::lock_guard lock(m);
        reports.push_back(error.message());
        cv.notify_all();
    });
    fail_at(tv::detail::SaveStep::Rename, EACCES);
    EXPECT_TRUE(on_window_thread([&] {
        return vault->write([](sqlite3* db) { return insert(db, "kept"); }).has_value();
    }).get());
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !reports.empty(); }));
        EXPECT_TRUE(reports[0].starts_with("cannot move into place")) << reports[0];
    }
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(30)));
    EXPECT_EQ(vault->save_progress(), tv::SaveProgress::NotSaved);
    EXPECT_EQ(rows_in_file(path), 0);
    EXPECT_EQ(memory_rows(*vault), 1);

    fail_at(tv::detail::SaveStep::Rename, 0);
    EXPECT_TRUE(on_window_thread([&] { return vault->save().has_value(); }).get());
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(30)));
    EXPECT_EQ(value_in_file(path), "kept");
    EXPECT_EQ(vault->save_progress(), tv::SaveProgress::Saved);
}

// A change asked for on the window's thread while a new password is being written waits for
// that write (not on the window's thread) and is written with the new key.
TEST_F(VaultSave, AChangeDuringAPasswordChangeIsWrittenWithTheNewKey)
{
    TempDir data;
    auto created = tv::create(data / "v.torvane", PASSWORD, "node");
    ASSERT_TRUE(created) << created.error().message();
    auto vault = *created;
    ASSERT_TRUE(vault->write([](sqlite3* db) { return tv::exec(db, "CREATE TABLE t (v TEXT)"); }));
    std::future<tv::Result<void>> changed;
    std::future<bool> window;
    HeldDisk disk;
    changed = std::async(
        std::launch::async, [&] { return vault->change_password("brand new password"); });
    ASSERT_TRUE(disk.holds_a_write());
    window = on_window_thread(
        [&] { return vault->write([](sqlite3* db) { return insert(db, "during"); }).has_value(); });
    ASSERT_EQ(window.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(window.get());
    disk.release();
    ASSERT_TRUE(changed.get());
    ASSERT_TRUE(vault->drain_saves(std::chrono::seconds(30)));
    auto reopened = tv::open_inner(data / "v.torvane", "brand new password", "import", false);
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(memory_rows(**reopened), 1);
}

TEST_F(VaultSave, HolderThatDiesInsideTheLockPoisonsIt)
{
    auto vault = make_vault(path);
    std::thread holder([&] {
        try {
            (void)vault->read(
                [](sqlite3*) -> tv::Result<void> { throw std::runtime_error("fatal"); });
        } catch (const std::runtime_error&) {
        }
    });
    holder.join();
    auto read = vault->read([](sqlite3*) -> tv::Result<int> { return 1; });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "the vault lock was poisoned by a panic on another thread");
    auto saved = vault->save();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<tv::VaultError::LockPoisoned>());
}

TEST_F(VaultSave, ChangePasswordCountsCharactersAndKeepsOldKeysWhenSaveFails)
{
    TempDir data;
    auto created = tv::create(data / "v.torvane", PASSWORD, "node");
    ASSERT_TRUE(created) << created.error().message();
    auto vault = *created;
    EXPECT_EQ(renames, 2) << "the upgrade of a new vault saves, and create saves once more";

    auto short_one = vault->change_password("sevench");
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error().message(), "choose a master password of at least 8 characters");

    const auto old_key = vault->keys.lock().value()->key;
    fail_at(tv::detail::SaveStep::Rename, EIO);
    ASSERT_FALSE(vault->change_password("brand new password"));
    EXPECT_EQ(vault->keys.lock().value()->key, old_key);
    fault_errno = 0;
    ASSERT_TRUE(tv::open_inner(data / "v.torvane", PASSWORD, "import", false));

    // Eight two-byte letters: sixteen bytes, eight characters.
    ASSERT_TRUE(vault->change_password("éééééééé"));
    EXPECT_NE(vault->keys.lock().value()->key, old_key);
    EXPECT_TRUE(tv::open_inner(data / "v.torvane", "éééééééé", "import", false));
    auto old = tv::open_inner(data / "v.torvane", PASSWORD, "import", false);
    ASSERT_FALSE(old);
    EXPECT_TRUE(old.error().is<tv::VaultError::WrongPassword>());
}

// The two child-process tests below run this binary again with a filter and an environment
// variable naming the role; without the variable the child tests skip.
namespace {

int run_child(const char* role, const std::filesystem::path& vault_path, pid_t* pid_out = nullptr)
{
    std::string filter = "--gtest_filter=VaultSaveChild.Role";
    std::string env_role = std::string("TORVANE_VAULT_CHILD=") + role;
    std::string env_path = "TORVANE_VAULT_CHILD_PATH=" + vault_path.string();
    std::vector<std::string> env_strings = { env_role, env_path };
    for (char** e = environ; *e != nullptr; ++e)
        env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string quiet = "--gtest_brief=1";
    char* argv[] = { self.data(), filter.data(), quiet.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    if (pid_out != nullptr) {
        *pid_out = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Incompressible filler so that one save takes long enough to be interrupted.
std::string noise(std::size_t size)
{
    std::string text(size, '\0');
    tv::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return text;
}

} // namespace

TEST(VaultSaveChild, Role)
{
    const char* role = std::getenv("TORVANE_VAULT_CHILD");
    if (role == nullptr)
        GTEST_SKIP() << "runs only as the child of a save test";
    std::filesystem::path path = std::getenv("TORVANE_VAULT_CHILD_PATH");
    auto opened = tv::open_inner(path, PASSWORD, "child", true);
    ASSERT_TRUE(opened) << opened.error().message();
    auto vault = *opened;
    if (std::string_view(role) == "disk-full") {
        // Writing past this size fails with EFBIG, as a full disk fails with ENOSPC.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string big = noise(1 << 20);
        auto written = vault->write([&](sqlite3* db) -> tv::Result<void> {
            auto st = TRY(
                tv::Statement::prepare(db, "INSERT INTO notes (title, body) VALUES ('big', ?1)"));
            TRY(st.bind_text(1, big));
            return st.run();
        });
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().message().starts_with("cannot write "))
            << written.error().message();
        return;
    }
    // "save-forever": every save adds 2 MiB of noise; a marker tells the parent it is busy.
    for (int i = 0;; ++i) {
        std::string body = noise(2 << 20);
        auto written = vault->write([&](sqlite3* db) -> tv::Result<void> {
            TRY(tv::exec(db, "DELETE FROM notes"));
            auto st = TRY(
                tv::Statement::prepare(db, "INSERT INTO notes (title, body) VALUES (?1, ?2)"));
            TRY(st.bind_text(1, std::to_string(i)));
            TRY(st.bind_text(2, body));
            return st.run();
        });
        ASSERT_TRUE(written) << written.error().message();
        write_bytes(path.string() + ".saves", std::vector<std::uint8_t>(1, 'x'));
    }
}

TEST(VaultSaveKill, DiskFullDuringSaveKeepsTheLastGoodVault)
{
    TempDir data;
    auto path = data / "p.torvane";
    ASSERT_TRUE(tv::create(path, PASSWORD, "parent"));
    const auto before = read_bytes(path);
    EXPECT_EQ(run_child("disk-full", path), 0);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_TRUE(tv::open_inner(path, PASSWORD, "import", false));
}

TEST(VaultSaveKill, ProcessKilledMidSaveLeavesAnOpenableVault)
{
    TempDir data;
    auto path = data / "p.torvane";
    ASSERT_TRUE(tv::create(path, PASSWORD, "parent"));
    auto marker = std::filesystem::path(path.string() + ".saves");
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove(marker);
        pid_t pid = 0;
        ASSERT_EQ(run_child("save-forever", path, &pid), 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(marker)) << "child never saved";
        // Odd rounds kill as soon as the temporary file appears (mid-write or mid-sync), even
        // rounds after a delay that lands somewhere else in the next save.
        bool saw_temp = false;
        if (round % 2 == 1) {
            while (!(saw_temp = std::filesystem::exists(tv::temp_path_for(path)))
                && std::chrono::steady_clock::now() < deadline) { }
            ASSERT_TRUE(saw_temp) << "no save reached its file write";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto opened = tv::open_inner(path, PASSWORD, "import", false);
        ASSERT_TRUE(opened) << "round " << round << ": " << opened.error().message();
        auto body_len = (*opened)->read([](sqlite3* db) -> tv::Result<std::int64_t> {
            return query_int(db, "SELECT length(CAST(body AS BLOB)) FROM notes");
        });
        EXPECT_EQ(body_len.value(), 2 << 20);
    }
}
