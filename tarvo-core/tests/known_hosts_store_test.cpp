/*
 * Tests the known-hosts store used for SSH host keys against a real vault in a temporary
 * directory. Rows are seeded directly through the model, the store is then asked to look up, save
 * or judge a key, and the model is read again to see what changed. Revocation is the exception:
 * its answer comes from a file under HOME, not from the vault.
 */
#include "testing/env_guard.hpp"

#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/ssh/known_hosts.hpp"
#include "tarvo-core/tests/vault_fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace model = tarvo_core::model;
using tarvo_core::ssh::host_key::KnownKey;
using tarvo_core::ssh::known_hosts::VaultKnownHosts;

// Googletest builds a new fixture for each test, so every test starts with its own directory and
// an empty vault.
class KnownHostStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto created = tarvo_core::vault::create(
            temp / "profiles" / "work.torvane", vault_test::PASSWORD, "test-node");
        // Stops the setup before the result is dereferenced, and googletest then skips the test
        // body.
        ASSERT_TRUE(created) << created.error().message();
        vault = *created;
    }

    // Declared before the vault so that it is destroyed after it: the fixture lets go of the vault
    // before the directory object goes away.
    vault_test::TempDir temp;
    tarvo_core::vault::VaultPtr vault;

    // The default time of 1000 is easy to tell from one stamped by the clock. A failed assertion
    // here leaves only this helper, not the calling test.
    void add(std::string host, std::uint16_t port, std::optional<std::string> type, std::string fp,
        std::optional<std::int64_t> first_seen = 1000)
    {
        ASSERT_TRUE(model::insert_known_host(
            *vault, { std::move(host), port, std::move(type), std::move(fp), first_seen }));
    }
    // Keeps the order of the full listing, so tests can index into the result.
    std::vector<model::KnownHost> rows(const std::string& host, std::uint16_t port)
    {
        std::vector<model::KnownHost> out;
        auto all = model::known_hosts(*vault);
        EXPECT_TRUE(all);
        for (auto& r : *all)
            if (r.host == host && r.port == port)
                out.push_back(r);
        return out;
    }
};

TEST_F(KnownHostStore, LookupComparesHostBytesAndPort)
{
    add("web", 22, "ssh-ed25519", "AAA");
    add("web", 22, "ssh-rsa", "BBB");
    add("web", 2222, "ssh-rsa", "CCC");
    VaultKnownHosts store(vault);
    EXPECT_EQ(store.lookup("web", 22),
        (std::vector<KnownKey> { { "AAA", "ssh-ed25519" }, { "BBB", "ssh-rsa" } }));
    // Host case matters: "Web" finds nothing although "web" has two keys on that port.
    EXPECT_TRUE(store.lookup("Web", 22).empty());
}

TEST_F(KnownHostStore, SaveWithoutReplaceSwapsOnlyTheSameKeyType)
{
    add("web", 22, "SSH-ED25519", "OLD");
    add("web", 22, "ssh-rsa", "RSA");
    VaultKnownHosts store(vault);
    // An empty optional means success; on failure the store returns a text. The key type matches
    // the seeded row despite the different case.
    EXPECT_EQ(store.save("web", 22, { "NEW", "ssh-ed25519" }, false), std::nullopt);
    auto now = rows("web", 22);
    ASSERT_EQ(now.size(), 2u);
    // The new row comes last, after RSA, so the swap does not keep the old row's place.
    EXPECT_EQ(store.lookup("web", 22),
        (std::vector<KnownKey> { { "RSA", "ssh-rsa" }, { "NEW", "ssh-ed25519" } }));
}

TEST_F(KnownHostStore, SaveWithReplaceDropsTheWholeFamily)
{
    add("web", 22, "ssh-rsa", "R1");
    add("web", 22, "rsa-sha2-256-cert-v01@openssh.com", "R2");
    add("web", 22, std::nullopt, "UNTYPED");
    add("web", 22, "ssh-ed25519", "ED", 42);
    add("web", 2222, "ssh-rsa", "OTHER-PORT");
    VaultKnownHosts store(vault);
    // The new key type equals none of the stored ones, yet R1 and the certificate row R2 count as
    // the same RSA family and go. The untyped row goes too, while the Ed25519 row and the other
    // port stay.
    EXPECT_EQ(store.save("web", 22, { "R3", "rsa-sha2-512" }, true), std::nullopt);
    auto now = rows("web", 22);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].fingerprint, "ED");
    // The seeded 42 shows that the surviving row was left alone, not written again.
    EXPECT_EQ(now[0].first_seen, 42);
    EXPECT_EQ(now[1].fingerprint, "R3");
    // Far above the fixture's default of 1000, so the time was stamped by the save.
    EXPECT_GT(now[1].first_seen.value_or(0), 1700000000000);
    EXPECT_EQ(rows("web", 2222).size(), 1u);

    // Without a key type, replace behaves like a plain save; with no same-family row it deletes
    // nothing.
    EXPECT_EQ(store.save("web", 22, { "X", std::nullopt }, true), std::nullopt);
    // ED and R3 stay and X is added, which makes three.
    EXPECT_EQ(rows("web", 22).size(), 3u);
    EXPECT_EQ(store.save("web", 2222, { "E", "ssh-ed25519" }, true), std::nullopt);
    EXPECT_EQ(rows("web", 2222).size(), 2u);
}

TEST_F(KnownHostStore, ReadErrorsGiveAnEmptyLookupAndAnErrorText)
{
    // Dropping the table through the vault's own connection makes the store's later queries fail.
    auto dropped = vault->read([](sqlite3* db) -> model::Result<void> {
        sqlite3_exec(db, "DROP TABLE known_hosts", nullptr, nullptr, nullptr);
        return {};
    });
    ASSERT_TRUE(dropped);
    VaultKnownHosts store(vault);
    // A lookup has no way to report an error, so a failed read looks the same as an unknown host.
    // Only save returns a text.
    EXPECT_TRUE(store.lookup("web", 22).empty());
    auto error = store.save("web", 22, { "A", "ssh-ed25519" }, false);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

// The keys ~/.ssh/known_hosts revokes, read anew at each question: a key a "@revoked" line
// names is revoked whatever the pattern and whatever other line lists it; a missing file, a
// FIFO in its place or a file that is not UTF-8 elsewhere revokes what it can read.
TEST_F(KnownHostStore, RevokedKeysComeFromTheUsersKnownHostsFile)
{
    torvane_testing::EnvGuard env;
    // Points the store at a file the test controls instead of the real user's.
    env.set("HOME", temp.path().c_str());
    std::filesystem::create_directories(temp / ".ssh");
    const std::string blob = "AAAAC3NzaC1lZDI1NTE5AAAAIKHf0CgYbcZkPyx2xdxJ7Fy0kE7kGT8KB0BTAkEswbzn";
    const std::string other
        = "AAAAC3NzaC1lZDI1NTE5AAAAIO0PnGKsnBcvgY4/X6ODhUJ7Tf1aeMJ4xoFbmeDFwEK7";
    // The file holds base64 keys but the store is asked by fingerprint, so the test derives one
    // from the other. Both strings must decode, as the results are dereferenced unchecked.
    const auto revoked
        = tarvo_core::import::sha256_fingerprint(*tarvo_core::import::decode_base64_strict(blob));
    const auto kept
        = tarvo_core::import::sha256_fingerprint(*tarvo_core::import::decode_base64_strict(other));
    add("127.0.0.1", 63022, "ssh-ed25519", revoked);
    VaultKnownHosts store(vault);
    const auto file = temp / ".ssh" / "known_hosts";
    // The same store object is asked before the file exists, after it is written and after it is
    // replaced, so a cached answer would fail the test.
    EXPECT_FALSE(store.revoked(revoked)) << "no file";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next question. The lone byte 0xE9 is not valid UTF-8 and stands ahead of the revoked line,
    // which must still be found.
    std::ofstream(file) << "[127.0.0.1]:63022 ssh-ed25519 " << blob << "\n"
                        << "# caf\xe9 in Latin-1\n"
                        << "@revoked web.example ssh-ed25519 " << blob << "\n"
                        << "other ssh-ed25519 " << other << "\n";
    EXPECT_TRUE(store.revoked(revoked)) << "another host's pattern revokes the key everywhere";
    // This key is listed only on an ordinary line, without the marker.
    EXPECT_FALSE(store.revoked(kept));
    EXPECT_EQ(store.lookup("127.0.0.1", 63022).size(), 1u) << "the vault keeps its row";
    std::filesystem::remove(file);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so getting an answer at all is part of the check.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(store.revoked(revoked)) << "a FIFO is not waited on";
}

} // namespace
