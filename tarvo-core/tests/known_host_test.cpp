/*
 * Checks how known SSH host keys are stored, converted and bulk imported. The row tests write
 * through the model functions into the fixture's vault and read back through one flattened string,
 * so a single comparison covers order, replacement and field values. The JSON test needs no vault:
 * it dumps, parses and rebuilds records, then feeds in malformed ones. The bulk tests compare two
 * views, the open vault and the file decoded separately with its key, because an import must reach
 * both whole or not at all.
 */
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/known_host_json.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"
#include "tarvo-core/tests/vault_fixture.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;
using model_test::VaultRows;

using KnownHostRows = VaultRows;

// Flattens the list so one comparison pins both content and order. An absent key type prints as
// "-" and an empty one as nothing, which keeps the two apart, and a failed read becomes text
// starting with "error:". Every entry ends in a space, so expected strings do too.
std::string listing(tarvo_core::vault::Vault& vault)
{
    auto list = known_hosts(vault);
    if (!list)
        return "error: " + list.error().message();
    std::string out;
    for (const auto& k : *list)
        out += k.host + ":" + std::to_string(k.port) + "/" + k.key_type.value_or("-") + "="
            + k.fingerprint + " ";
    return out;
}

// Seven writes leave five rows, because the second replaces the first and the fifth replaces the
// fourth. Host case counts, key type case does not.
TEST_F(KnownHostRows, ReplacesOnlyTheSameHostPortAndKeyType)
{
    const KnownHost writes[] = {
        { "srv", 22, "ssh-ed25519", "one", 5 },
        { "srv", 22, "SSH-ED25519", "two", 6 }, // same key type, other case: replaces
        { "srv", 22, "ssh-rsa", "rsa", 7 },
        { "srv", 22, std::nullopt, "none", 8 },
        { "srv", 22, "", "empty", 9 }, // empty counts as absent: replaces
        { "Srv", 22, "ssh-rsa", "upper", 10 },
        { "srv", 2222, "ssh-rsa", "other port", 11 },
    };
    for (const auto& k : writes)
        ASSERT_TRUE(insert_known_host(vault(), k));
    // "Srv" comes first because uppercase bytes sort below lowercase. Within srv:22 the rows
    // follow the order of writing, not key type, or the empty type would lead.
    EXPECT_EQ(listing(vault()),
        "Srv:22/ssh-rsa=upper srv:22/SSH-ED25519=two srv:22/ssh-rsa=rsa srv:22/=empty "
        "srv:2222/ssh-rsa=other port ");
    auto list = known_hosts(vault());
    ASSERT_TRUE(list);
    // A replacement carries the new record's own time (6, not 5) instead of keeping the first one.
    EXPECT_EQ((*list)[1].first_seen, 6);
    // An empty key type matches an absent one when replacing, yet is stored as the empty string,
    // not turned into null.
    EXPECT_EQ((*list)[3].key_type, std::optional<std::string>(""));
}

TEST_F(KnownHostRows, AbsentFirstSeenIsStampedNow)
{
    // Reading the clock on both sides of the insert bounds the stamp without knowing its exact
    // value.
    auto before = now_ms();
    ASSERT_TRUE(insert_known_host(vault(), KnownHost { "h", 22, "ssh-rsa", "fp", std::nullopt }));
    auto list = known_hosts(vault());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->front().first_seen);
    EXPECT_GE(*list->front().first_seen, before);
    EXPECT_LE(*list->front().first_seen, now_ms());
}

TEST_F(KnownHostRows, DeleteRemovesEveryKeyTypeOfThatPortOnly)
{
    for (const char* type : { "ssh-ed25519", "ssh-rsa" })
        ASSERT_TRUE(insert_known_host(vault(), KnownHost { "h", 22, type, "fp", 1 }));
    ASSERT_TRUE(insert_known_host(vault(), KnownHost { "h", 2222, "ssh-rsa", "fp", 1 }));
    ASSERT_TRUE(delete_known_host(vault(), "h", 22));
    EXPECT_EQ(listing(vault()), "h:2222/ssh-rsa=fp ");

    // A second delete finds nothing. It must report the host:port it looked for and leave the file
    // byte for byte the same, so a failed delete may not rewrite the vault.
    auto before = file_bytes();
    auto again = delete_known_host(vault(), "h", 22);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "no known host with id h:22");
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(KnownHostRows, StoredValuesReadLeniently)
{
    // Raw SQL is used to plant nulls and ports that a KnownHost's port field could not carry.
    sql("INSERT INTO known_hosts (host, port, fingerprint, key_type, first_seen) VALUES"
        " ('a', NULL, NULL, NULL, NULL), ('b', 70000, 'f', 'k', 3), ('c', -1, 'f', NULL, 1)");
    // A null, too large (70000) or negative (-1) port reads as 22, and a null fingerprint reads as
    // empty text.
    EXPECT_EQ(listing(vault()), "a:22/-= b:22/k=f c:22/-=f ");
    // The host has no fallback: one null host fails the whole listing, including the three good
    // rows.
    sql("INSERT INTO known_hosts (host, port) VALUES (NULL, 22)");
    EXPECT_EQ(listing(vault()).substr(0, 6), "error:");
}

TEST(KnownHostJson, RoundTripAndFailures)
{
    // Covers both optional fields absent, port 0 and a negative time, all of which must survive
    // the trip unchanged.
    std::vector<KnownHost> list = { { "h", 22, std::nullopt, "SHA256:x", std::nullopt },
        { "h2", 0, "ssh-ed25519", "fp", -5 } };
    auto text = json::dump(known_hosts_to_json(list));
    // The objects hold no nested braces, so cutting at the first "}" yields the opening bracket
    // and the first record. This pins the field order and shows that absent values are written as
    // null, not left out.
    EXPECT_EQ(text.substr(0, text.find('}') + 1),
        R"([{"host":"h","port":22,"key_type":null,"fingerprint":"SHA256:x","first_seen":null})");
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto back = known_hosts_from_json(*value);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, list);

    // Fields may come in any order, an unknown one is ignored, and the two optional ones may be
    // missing.
    auto minimal = json::parse(R"({"fingerprint":"f","port":22,"host":"h","extra":{}})");
    ASSERT_TRUE(minimal);
    auto read = known_host_from_json(*minimal);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->key_type || read->first_seen);

    // Each text breaks one rule, and the error must contain the given fragment. The array form has
    // four elements where five are needed.
    struct Case {
        const char* text;
        const char* mention;
    } cases[] = {
        { R"({"host":"h","port":22})", "missing field `fingerprint`" },
        { R"({"host":"h","port":70000,"fingerprint":"f"})", "`port`" },
        { R"({"host":"h","port":22,"fingerprint":"f","first_seen":1.5})", "`first_seen`" },
        { R"({"host":"h","host":"i","port":22,"fingerprint":"f"})", "duplicate field `host`" },
        { R"(["h",22,null,"f"])", "struct KnownHost with 5 elements" },
        { R"(null)", "expected struct KnownHost" },
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        // A parse error and a conversion error go through the same check, so a case passes
        // whichever stage rejects the text.
        auto bad = v ? known_host_from_json(*v) : tarvo_base::fail(v.error());
        ASSERT_FALSE(bad) << c.text;
        EXPECT_NE(bad.error().text.find(c.mention), std::string::npos) << bad.error().text;
    }
}

/// What the vault file holds of `known_hosts`, decoded outside the vault: "host:port=fp" in
/// list order; "unreadable" when the file cannot be read.
std::vector<std::string> file_rows(const std::filesystem::path& file)
{
    tarvo_core::vault::Keys keys;
    keys.key = tarvo_base::SecretBytes(32);
    for (auto& b : keys.key.span())
        b = 0x42;
    auto conn = vault_test::load_with_key(file, keys);
    if (!conn)
        return { "unreadable" };
    std::vector<std::string> out;
    auto st = tarvo_core::vault::Statement::prepare(
        conn->get(), "SELECT host, port, fingerprint FROM known_hosts ORDER BY host, port, id");
    // A failed prepare or step ends the loop just as the last row does, so callers compare the
    // full contents or the count.
    while (st && st->step().value_or(false))
        out.push_back(st->column_text(0) + ":" + std::to_string(st->column_int(1)) + "="
            + st->column_text(2));
    return out;
}

// Hosts are h0, h1 and so on, each unique, all on port 22 with the same key type. The padding only
// serves to make the rows large.
std::vector<KnownHost> numbered(std::size_t count, std::size_t host_bytes = 0)
{
    std::vector<KnownHost> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({ "h" + std::to_string(i) + std::string(host_bytes, 'x'), 22, "ssh-ed25519",
            "fp" + std::to_string(i), 1 });
    return out;
}

// The import's rows are staged outside the vault while it runs: an edit made between two of
// its parts (on another thread, as the window makes it) is in the file at once and the file
// lacks every imported row; at the end the file holds them all, each replacing the vault's
// row of its host, port and key type, a later repeat replacing an earlier one.
TEST_F(KnownHostRows, BulkInsertLeavesEditsSavedMeanwhileAndReachesTheFileWhole)
{
    // The key type differs in case from the imported h1, so the import must replace this row, not
    // add a second one.
    ASSERT_TRUE(insert_known_host(vault(), { "h1", 22, "SSH-ED25519", "old", 1 }));
    auto records = numbered(45'000);
    // Repeats h7 with another fingerprint, giving 45,001 records for 45,000 hosts.
    records.push_back({ "h7", 22, "ssh-ed25519", "later", 2 });
    const auto file = dir_ / "test.torvane";
    std::vector<std::string> seen_during;
    BulkControl control {
        [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, records.size());
            // The parts must report a running total of exactly 20,000 at some point. Otherwise the
            // edit never runs and the comparison of seen_during fails.
            if (done != 20'000)
                return;
            // The import cannot go on until this callback returns, so the edit can finish only if
            // the vault is not held between parts.
            auto edit = std::async(std::launch::async, [&] {
                return insert_known_host(vault(), { "edit", 22, "ssh-rsa", "e", 3 });
            });
            ASSERT_EQ(edit.wait_for(std::chrono::seconds(30)), std::future_status::ready)
                << "the edit waited for the whole import";
            EXPECT_TRUE(edit.get());
            seen_during = file_rows(file);
        },
        {}
    };
    auto stored = insert_known_hosts(vault(), records, control);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(*stored, BulkEnd::Done);
    // With 20,000 records already processed, the file still shows only the edit and the old h1
    // row.
    EXPECT_EQ(seen_during, (std::vector<std::string> { "edit:22=e", "h1:22=old" }));

    const auto after = file_rows(file);
    // 45,000 hosts plus the edit: the old h1 row and the first h7 record have both been replaced.
    ASSERT_EQ(after.size(), 45'001u); // the edit and one row per host
    EXPECT_EQ(std::count(after.begin(), after.end(), "h1:22=fp1"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "h1:22=old"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "h7:22=later"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "h7:22=fp7"), 0);
    EXPECT_EQ(query("SELECT count(*) FROM known_hosts"), "45001");
}

// A cancel between two parts, and records that would take the vault past what a vault file
// holds, leave both the vault and its file as they were; the refusal says why.
TEST_F(KnownHostRows, BulkInsertCancelledOrTooLargeChangesNothing)
{
    ASSERT_TRUE(insert_known_host(vault(), { "kept", 22, "ssh-rsa", "k", 1 }));
    const auto before = file_bytes();
    std::size_t parts = 0;
    // Progress counts the parts and the second callable asks for a stop after the first, so a
    // count of exactly 1 shows that cancelling is checked before another part is reported.
    BulkControl cancel_later { [&](std::size_t, std::size_t) { ++parts; },
        [&] { return parts >= 1; } };
    auto cancelled = insert_known_hosts(vault(), numbered(50'000), cancel_later);
    // Cancelling is a successful result with its own end value, not an error.
    ASSERT_TRUE(cancelled) << cancelled.error().message();
    EXPECT_EQ(*cancelled, BulkEnd::Cancelled);
    EXPECT_EQ(parts, 1u);
    EXPECT_EQ(query("SELECT count(*) FROM known_hosts"), "1");
    EXPECT_EQ(file_bytes(), before);

    // 300,000 host names of 250 bytes: more than 64 MiB of rows.
    auto too_many = insert_known_hosts(vault(), numbered(300'000, 250));
    // The padding alone is 300,000 × 250 = 75,000,000 bytes, above the 67,108,864 of 64 MiB, so
    // the refusal does not hinge on the other columns.
    ASSERT_FALSE(too_many);
    EXPECT_NE(too_many.error().message().find("past 64 MiB"), std::string::npos)
        << too_many.error().message();
    EXPECT_EQ(query("SELECT count(*) FROM known_hosts"), "1");
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(file_rows(dir_ / "test.torvane"), (std::vector<std::string> { "kept:22=k" }));
}

} // namespace
