/*
 * Checks how cloud credentials are kept in a vault, as one JSON row per provider in the sync_meta
 * table. remember() writes a row and the vault file, remembered() reads the row back, and forget()
 * removes it. The fixture opens a new vault for each test, and its helpers look at the rows or
 * plant them directly, so the stored text is checked apart from the functions that produce it.
 */
#include "tarvo-core/cloud/remember.hpp"
#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tarvo_core::cloud;
using namespace vault_test;
using tarvo_base::SecretString;

class RememberedCredentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto conn = tv::Connection::open_memory().value();
        // The primary key on key is what lets INSERT OR REPLACE in set_row overwrite a row instead
        // of adding a second one.
        sql(conn.get(), "CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        // An unrelated row, there to show that storing credentials leaves its neighbours alone.
        sql(conn.get(), "INSERT INTO sync_meta VALUES ('editor_label', 'laptop')");
        // The vault gets a copy of the keys, because a test later opens the saved file with
        // shared_keys() itself.
        vault = std::make_shared<tv::Vault>(dir / "vault.tvlt", std::move(conn),
            std::make_shared<tv::Hlc>("n", 0), copy_keys(shared_keys()), true);
        ASSERT_TRUE(vault->save());
    }
    std::string row(const std::string& key)
    {
        return vault
            ->read([&](sqlite3* db) -> tv::Result<std::string> {
                return query_text(db, "SELECT value FROM sync_meta WHERE key='" + key + "'");
            })
            .value();
    }
    // Plants text without going through remember(), so that malformed rows can be tested. A failed
    // ASSERT leaves this helper but not the calling test.
    void set_row(const std::string& key, const std::string& value)
    {
        ASSERT_TRUE(vault->read([&](sqlite3* db) -> tv::Result<void> {
            auto st = TRY(
                tv::Statement::prepare(db, "INSERT OR REPLACE INTO sync_meta VALUES (?1, ?2)"));
            TRY(st.bind_text(1, key));
            TRY(st.bind_text(2, value));
            return st.run();
        }));
    }

    TempDir dir;
    // Declared after dir and therefore destroyed first, so the directory object outlives this
    // handle.
    tv::VaultPtr vault;
};

TEST_F(RememberedCredentials, RowsAreCompactJsonInTheEncryptedFile)
{
    // The values try what could be changed on the way: a quote and a backslash, which must be
    // escaped, a two-byte UTF-8 letter, which stays as it is, an empty token and a leading space.
    const Credentials aws { AwsCredentials {
        "AKIA123", SecretString("se\"cr\\et-\xC3\xA9"), SecretString(""), " eu-west-3" } };
    ASSERT_TRUE(remember(*vault, aws));
    EXPECT_EQ(row("cloud_credentials.aws"),
        "{\"Aws\":{\"access_key_id\":\"AKIA123\",\"secret_access_key\":\"se\\\"cr\\\\et-\xC3\xA9\","
        "\"session_token\":\"\",\"region\":\" eu-west-3\"}}");
    auto back = remembered(*vault, Provider::Aws);
    ASSERT_TRUE(back) << back.error().message();
    // The result has two layers: the read can fail, or succeed and find nothing.
    ASSERT_TRUE(*back);
    EXPECT_EQ(**back, aws);

    // The saved file holds the row, and no secret in the clear.
    auto loaded = load_with_key(dir / "vault.tvlt", shared_keys());
    ASSERT_TRUE(loaded);
    EXPECT_NE(
        query_text(loaded->get(), "SELECT value FROM sync_meta WHERE key='cloud_credentials.aws'")
            .find("AKIA123"),
        std::string::npos);
    // The key id was just found in the decrypted copy, so its absence from the raw bytes shows
    // encryption and not a missing row. The test never calls save() itself, so remember() must
    // have written the file.
    const auto bytes = read_bytes(dir / "vault.tvlt");
    const std::string needle = "AKIA123";
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()), bytes.end());
}

TEST_F(RememberedCredentials, ProvidersHaveTheirOwnRowsAndLaterValuesReplace)
{
    ASSERT_TRUE(remember(*vault, { DigitalOceanCredentials { SecretString("first") } }));
    ASSERT_TRUE(remember(*vault, { DigitalOceanCredentials { SecretString("second") } }));
    ASSERT_TRUE(remember(*vault, { HetznerCredentials { SecretString("hz") } }));
    EXPECT_EQ(row("cloud_credentials.digitalocean"), R"({"DigitalOcean":{"token":"second"}})");
    EXPECT_EQ(row("cloud_credentials.hetzner"), R"({"Hetzner":{"token":"hz"}})");
    EXPECT_EQ(row("editor_label"), "laptop");
    auto azure = remembered(*vault, Provider::Azure);
    ASSERT_TRUE(azure);
    // A provider without a row is a success with an empty value, not an error.
    EXPECT_FALSE(*azure);

    ASSERT_TRUE(forget(*vault, Provider::DigitalOcean));
    EXPECT_EQ(row("cloud_credentials.digitalocean"), "<none>");
    EXPECT_EQ(row("cloud_credentials.hetzner"), R"({"Hetzner":{"token":"hz"}})");
}

TEST_F(RememberedCredentials, StoredTextIsReadLeniently)
{
    struct Case {
        const char* stored;
        const char* outcome; // "ok" or the start of the error
    };
    // Key order is free and unknown keys are skipped, but missing, repeated or mistyped fields, an
    // unknown provider name and trailing text all fail.
    const Case cases[] = {
        { R"({"Aws":{"region":"r","session_token":"","secret_access_key":"s","access_key_id":"a"}})",
            "ok" },
        { R"({"Aws":{"access_key_id":"a","secret_access_key":"s","session_token":"","region":"r","extra":1}})",
            "ok" },
        { R"({"Aws":{"access_key_id":"a","secret_access_key":"s","session_token":""}})",
            "json: missing field `region`" },
        { R"({"Aws":{"access_key_id":"a","access_key_id":"b","secret_access_key":"s","session_token":"","region":"r"}})",
            "json: duplicate field `access_key_id`" },
        { R"({"Aws":{"access_key_id":1,"secret_access_key":"s","session_token":"","region":"r"}})",
            "json: invalid type: integer `1`" },
        { R"({"Gcp":{"token":"t"}})", "json: unknown variant `Gcp`" },
        { R"({"Aws":{"access_key_id":"a","secret_access_key":"s","session_token":"","region":"r"}} x)",
            "json: trailing characters" },
    };
    for (const auto& c : cases) {
        set_row("cloud_credentials.aws", c.stored);
        auto read = remembered(*vault, Provider::Aws);
        const std::string got = read ? "ok" : read.error().message();
        // Only the start is compared, since a message may go on after the expected text.
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.stored << " gave " << got;
        // Reading must not rewrite or delete the row, even when it cannot be parsed.
        EXPECT_EQ(row("cloud_credentials.aws"), c.stored);
    }
}

} // namespace
