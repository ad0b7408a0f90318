/*
 * Checks how a vault keeps its rows ready for syncing, against SQLite databases held in memory:
 * clock stamps, row identities, the triggers that maintain both, and the stored dek. The clock and
 * identity functions are first called directly. The database tests then build a vault with
 * fresh_vault, which creates the tables before finish_open runs, and send SQL through on_db to see
 * what the functions and triggers do to real rows. Expected identities and stamps are mostly
 * literal text, so a change in how they are derived or formatted fails here.
 */
#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/schema.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tv = tarvo_core::vault;
using namespace vault_test;

namespace {

/// A new vault's database, opened without a file.
tv::VaultPtr fresh_vault(std::initializer_list<const char*> before_open = {})
{
    auto conn = tv::Connection::open_memory().value();
    sql(conn.get(), tv::CREATION_SCRIPT);
    // These rows go in once the tables exist but before finish_open, so they have no identity or
    // stamp when it runs. The backfill test depends on that order.
    for (const char* script : before_open)
        sql(conn.get(), script);
    // The "dev" argument ends up as the last part of the stamps the triggers write, which is why
    // later tests look for stamps ending in ":dev".
    auto vault = tv::finish_open(
        std::move(conn), copy_keys(shared_keys()), "/nonexistent/s.torvane", "dev", false);
    EXPECT_TRUE(vault) << vault.error().message();
    return *vault;
}

// The callback returns nothing, as an ASSERT inside it requires. Such an ASSERT leaves only the
// callback; the lambda around it still returns success to read, and the test goes on after on_db.
template <typename F> void on_db(const tv::VaultPtr& vault, F&& f)
{
    ASSERT_TRUE(vault->read([&](sqlite3* db) -> tv::Result<void> {
        f(db);
        return {};
    }));
}

} // namespace

TEST(VaultClock, CounterAdvancesWithinAMillisecondAndRollsIntoTheNext)
{
    // A stamp is milliseconds, counter and node name, with the numbers zero-padded so that stamps
    // of this width sort as text in time order. The counter grows while the wall clock is not past
    // the last stamp, so 999 after 1000 still yields 1000 with counter 2.
    tv::Hlc clock("n1", 0);
    EXPECT_EQ(clock.now_at(1000), "000000000001000:00000:n1");
    EXPECT_EQ(clock.now_at(1000), "000000000001000:00001:n1");
    EXPECT_EQ(clock.now_at(999), "000000000001000:00002:n1")
        << "a clock behind the last stamp never goes back";

    // The state packs milliseconds above a 16-bit counter. With the counter full at 0xFFFF, one
    // more step carries into the milliseconds: 5000 becomes 5001 with counter 0. A later wall time
    // of 6000 then takes over and starts at counter 0 again.
    tv::Hlc full("n1", (std::uint64_t { 5000 } << 16) | 0xFFFF);
    EXPECT_EQ(full.now_at(5000), "000000000005001:00000:n1");
    EXPECT_EQ(full.now_at(6000), "000000000006000:00000:n1");
}

TEST(VaultClock, SeedFollowsStoredStampsAtMostTenMinutesAhead)
{
    const std::uint64_t wall = 1'700'000'000'000;
    // A stored stamp 20 minutes ahead is cut to 600,000 ms ahead. The wall clock is still behind
    // that seed, so the next stamp keeps its milliseconds and moves the counter from 0 to 1.
    tv::Hlc ahead("n", tv::seed_state(wall + 20 * 60'000, wall));
    EXPECT_EQ(ahead.now_at(wall), tv::format_stamp(wall + 600'000, 1, "n"));

    // A seed 5 ms in the past has no effect on the next stamp: the wall clock is later, so it is
    // used with counter 0.
    tv::Hlc behind("n", tv::seed_state(wall - 5, wall));
    EXPECT_EQ(behind.now_at(wall), tv::format_stamp(wall, 0, "n"));

    auto vault = fresh_vault();
    on_db(vault, [&](sqlite3* db) {
        EXPECT_EQ(tv::stored_clock_seed(db), 0u) << "no stamps at all";
        sql(db,
            "INSERT INTO notes (title, uuid, updated_at) VALUES ('a', 'u1', "
            "'000001700000000123:00004:x')");
        // Only the milliseconds of the stamp count; its counter, 4, is dropped. The folder row
        // below shows that the largest stamp is sought across tables, not just in notes.
        EXPECT_EQ(tv::stored_clock_seed(db), 1'700'000'000'123u);
        sql(db,
            "INSERT INTO folders (name, uuid, updated_at) VALUES ('b', 'u2', "
            "'000001800000000000:00000:y')");
        EXPECT_EQ(tv::stored_clock_seed(db), 1'800'000'000'000u);
        // With the folder gone the note's stamp is the only one left, and a leading plus sign is
        // accepted when it is read as a number.
        sql(db, "DELETE FROM folders; UPDATE notes SET updated_at = '+1234:00000:x'");
        EXPECT_EQ(tv::stored_clock_seed(db), 1234u);
        sql(db, "UPDATE notes SET updated_at = 'zzz:00000:y'");
        EXPECT_EQ(tv::stored_clock_seed(db), 0u) << "a largest stamp that is not a number gives 0";
    });
}

TEST(VaultIdentity, DerivedIdentityIsStableAndNeedsANonEmptyPart)
{
    // The same table name and parts must give the same identity on every run, so the result is
    // pinned to a literal. Null and empty parts carry nothing to derive from, and a list of only
    // those gives no identity.
    std::vector<std::optional<std::string>> parent = { "0123456789abcdef0123456789abcdef" };
    EXPECT_EQ(
        tv::derived_entity_uuid("monitor_configs", parent), "d428e48b6cff18e8a5c7be5bae3073f8");
    std::vector<std::optional<std::string>> none = { std::nullopt, std::string() };
    EXPECT_EQ(tv::derived_entity_uuid("servers", none), std::nullopt);

    auto vault = fresh_vault();
    on_db(vault, [](sqlite3* db) {
        EXPECT_EQ(
            query_text(db,
                "SELECT sync_derived_uuid('monitor_configs', '0123456789abcdef0123456789abcdef')"),
            "d428e48b6cff18e8a5c7be5bae3073f8");
        // Without a usable part the SQL function falls back to a random identity instead of null.
        // The set ends with four entries only if all four calls differ, including the two that are
        // written identically.
        std::set<std::string> randoms;
        for (const char* call : { "SELECT sync_derived_uuid('monitor_configs', NULL)",
                 "SELECT sync_derived_uuid('monitor_configs', '')",
                 "SELECT sync_derived_uuid('monitor_configs', NULL)", "SELECT sync_new_uuid()" }) {
            std::string id = query_text(db, call);
            EXPECT_EQ(id.size(), 32u);
            EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
            randoms.insert(id);
        }
        EXPECT_EQ(randoms.size(), 4u);
    });
}

// Rows 1 and 2 agree in every part, so both would derive the same identity; the first keeps it and
// the second gets a random one. Row 3 has only null or empty parts and is random too.
TEST(VaultIdentity, BackfillGivesRepeatedPartsARandomIdentity)
{
    auto vault = fresh_vault(
        { "INSERT INTO servers (id, name, host, port, username) VALUES "
          "(1, 'web', 'example.org', 22, 'root'), (2, 'web', 'example.org', 22, 'root'), "
          "(3, NULL, '', NULL, NULL);"
          "INSERT INTO monitor_configs (node_id) VALUES (1);" });
    on_db(vault, [](sqlite3* db) {
        EXPECT_EQ(query_text(db, "SELECT uuid FROM servers WHERE id=1"),
            "47c81d9abb2b4122ec21ef063144861e");
        std::string second = query_text(db, "SELECT uuid FROM servers WHERE id=2");
        std::string third = query_text(db, "SELECT uuid FROM servers WHERE id=3");
        EXPECT_EQ(second.size(), 32u);
        EXPECT_NE(second, "47c81d9abb2b4122ec21ef063144861e");
        EXPECT_EQ(third.size(), 32u);
        // The monitor row's identity follows from its host's.
        std::vector<std::optional<std::string>> host = { "47c81d9abb2b4122ec21ef063144861e" };
        EXPECT_EQ(query_text(db, "SELECT uuid FROM monitor_configs"),
            tv::derived_entity_uuid("monitor_configs", host));
        // Backfilled rows are stamped at millisecond 1, so they sort before any edit stamped with
        // a present-day clock.
        EXPECT_EQ(
            query_int(db,
                "SELECT count(*) FROM servers WHERE updated_at = '000000000000001:00000:backfill'"),
            3);
    });
}

TEST(VaultTriggers, StampsInsertsUpdatesAndTombstonesDeletes)
{
    auto vault = fresh_vault();
    on_db(vault, [](sqlite3* db) {
        sql(db, "INSERT INTO sync_meta (key, value) VALUES ('editor_label', 'laptop')");
        sql(db, "INSERT INTO servers (name) VALUES ('h')");
        EXPECT_EQ(query_text(db, "SELECT length(uuid) FROM servers"), "32");
        std::string first = query_text(db, "SELECT updated_at FROM servers");
        EXPECT_TRUE(first.ends_with(":dev")) << first;
        EXPECT_EQ(query_text(db, "SELECT edited_by FROM servers"), "laptop");

        // An insert that brings its own identity and stamp is left alone.
        sql(db, "INSERT INTO servers (name, uuid, updated_at) VALUES ('own', 'u-own', 'S')");
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM servers WHERE uuid='u-own'"), "S");

        struct Case {
            const char* update;
            bool keeps_set_value;
        };
        // The cases run in order on one row. A stamp set by the statement is kept only when
        // nothing else changes; when host changes too, the trigger replaces it. In the third case
        // the stamp is already 'T' beforehand, so a kept 'T' would fail.
        for (const Case& c : { Case { "UPDATE servers SET host='x' WHERE uuid='u-own'", false },
                 Case { "UPDATE servers SET updated_at='T' WHERE uuid='u-own'", true },
                 Case {
                     "UPDATE servers SET updated_at='T', host='y' WHERE uuid='u-own'", false } }) {
            std::string before
                = query_text(db, "SELECT updated_at FROM servers WHERE uuid='u-own'");
            sql(db, c.update);
            std::string after = query_text(db, "SELECT updated_at FROM servers WHERE uuid='u-own'");
            if (c.keeps_set_value)
                EXPECT_EQ(after, "T") << c.update;
            else
                EXPECT_TRUE(after != before && after.ends_with(":dev"))
                    << c.update << " gave " << after;
        }

        sql(db, "DELETE FROM servers WHERE uuid='u-own'");
        EXPECT_EQ(query_text(db, "SELECT entity_type FROM sync_tombstones WHERE uuid='u-own'"),
            "servers");

        // A cascade from the host removes and tombstones its monitor row; pausing is not a change.
        sql(db, "INSERT INTO monitor_configs (node_id) SELECT id FROM servers WHERE name='h'");
        // The identity is read while the row exists, because after the host is deleted it is the
        // only way to find the tombstone.
        std::string monitor = query_text(db, "SELECT uuid FROM monitor_configs");
        std::string stamp = query_text(db, "SELECT updated_at FROM monitor_configs");
        sql(db, "UPDATE monitor_configs SET paused = 0");
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM monitor_configs"), stamp);
        sql(db, "DELETE FROM servers WHERE name='h'");
        EXPECT_EQ(
            query_text(db, "SELECT entity_type FROM sync_tombstones WHERE uuid='" + monitor + "'"),
            "monitor_configs");
    });
}

// While sync_flags holds merge = 1, an insert leaves the identity null, an update leaves the stamp
// alone and a delete writes no tombstone. Rows written under the gate thus keep exactly the values
// they were given.
TEST(VaultTriggers, MergeGateSuspendsEveryTrigger)
{
    auto vault = fresh_vault();
    on_db(vault, [](sqlite3* db) {
        sql(db, "INSERT INTO sync_flags (key, val) VALUES ('merge', 1)");
        sql(db, "INSERT INTO folders (name) VALUES ('a')");
        EXPECT_EQ(query_text(db, "SELECT uuid FROM folders"), "<null>");
        sql(db, "UPDATE folders SET uuid='g1', updated_at='S'");
        sql(db, "UPDATE folders SET name='b'");
        EXPECT_EQ(query_text(db, "SELECT updated_at FROM folders"), "S");
        sql(db, "DELETE FROM folders");
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM sync_tombstones"), 0);
    });
}

TEST(VaultDek, KeptWhenValidReplacedWhenShortRefusedWhenNotHex)
{
    auto vault = fresh_vault();
    on_db(vault, [](sqlite3* db) {
        // Opening the vault has already stored a dek of 64 hex digits, which is 32 bytes, so the
        // first call must find it and not create another.
        std::string stored = query_text(db, "SELECT value FROM sync_meta WHERE key='dek'");
        ASSERT_EQ(stored.size(), 64u);
        auto kept = tv::get_or_create_dek(db).value();
        EXPECT_FALSE(kept.created);
        EXPECT_EQ(tv::to_hex(kept.key.span()), stored);

        // Sixty-two digits are still valid hex but only 31 bytes, so length is the sole fault
        // here, and a new key is stored in place of the old.
        sql(db, "UPDATE sync_meta SET value = substr(value, 1, 62) WHERE key='dek'");
        auto replaced = tv::get_or_create_dek(db).value();
        EXPECT_TRUE(replaced.created);
        EXPECT_EQ(query_text(db, "SELECT length(value) FROM sync_meta WHERE key='dek'"), "64");

        // The length stays 64 and only the digits are wrong. This comes back as an error instead
        // of a new key.
        sql(db, "UPDATE sync_meta SET value = 'zz' || substr(value, 3) WHERE key='dek'");
        auto refused = tv::get_or_create_dek(db);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
            "vault format: dek hex: Invalid character 'z' at position 0");
    });
}
