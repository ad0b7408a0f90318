#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::model;
using model_test::VaultRows;
using tarvo_core::vault::VaultError;

using CredentialRows = VaultRows;

SshKey make_key(const std::string& name)
{
    return SshKey { KeyId::new_v4(), name, std::nullopt, "", "", std::nullopt, std::nullopt,
        std::nullopt };
}

TEST_F(CredentialRows, CredentialsRoundTripInInsertOrder)
{
    SshKey key = make_key("k");
    ASSERT_TRUE(insert_ssh_key(vault(), key));
    struct Case {
        Credential written;
        CredentialSecret read;
        const char* auth_type;
    } cases[] = {
        { { CredentialId::new_v4(), "zz pw", "root", { CredentialSecret::Password { "s3cret" } } },
            { CredentialSecret::Password { "s3cret" } }, "password" },
        { { CredentialId::new_v4(), "aa none", "", { CredentialSecret::Password {} } },
            { CredentialSecret::Password {} }, "password" },
        { { CredentialId::new_v4(), "empty", "u", { CredentialSecret::Password { "" } } },
            { CredentialSecret::Password {} }, "password" },
        { { CredentialId::new_v4(), "key", "git", { CredentialSecret::Key { key.id } } },
            { CredentialSecret::Key { key.id } }, "key" },
        { { CredentialId::new_v4(), "lost key", "git",
              { CredentialSecret::Key { KeyId::new_v4() } } },
            { CredentialSecret::Password {} }, "key" },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(insert_credential(vault(), c.written));
    auto list = credentials(vault());
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Credential expected = cases[i].written;
        expected.secret = cases[i].read;
        EXPECT_EQ((*list)[i], expected) << cases[i].written.name;
        EXPECT_EQ(query("SELECT auth_type FROM credentials WHERE uuid='"
                      + to_db(cases[i].written.id) + "'"),
            cases[i].auth_type);
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM credentials WHERE password IS NULL"), "3");
}

TEST_F(CredentialRows, StoredAuthTypeOtherThanKeyReadsAsPassword)
{
    SshKey key = make_key("k");
    ASSERT_TRUE(insert_ssh_key(vault(), key));
    Credential c { CredentialId::new_v4(), "c", "u", { CredentialSecret::Key { key.id } } };
    ASSERT_TRUE(insert_credential(vault(), c));
    for (const char* set : { "auth_type=NULL", "auth_type='Key'", "auth_type='password'" }) {
        sql(std::string("UPDATE credentials SET ") + set + ", password='pw'");
        auto list = credentials(vault());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->front().secret, (CredentialSecret { CredentialSecret::Password { "pw" } }))
            << set;
    }
    sql("UPDATE credentials SET username=NULL");
    auto list = credentials(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().user, "");
    for (const char* set : { "uuid='x'", "name=NULL", "password=X'00'" }) {
        sql(std::string("UPDATE credentials SET ") + set);
        EXPECT_FALSE(credentials(vault())) << set;
    }
}

TEST_F(CredentialRows, KeysRoundTripWithDetectedType)
{
    GroupId group = GroupId::new_v4();
    // A folder row is all a key's group needs.
    sql("INSERT INTO folders (uuid, name, position) VALUES ('" + to_db(group) + "', 'G', 0)");
    SshKey full { KeyId::new_v4(), "full", KeyType::Rsa, "ssh-ed25519 AAAA c", "PRIVATE", "pass",
        "cert", group };
    SshKey empty_optionals { KeyId::new_v4(), "empty", KeyType::Ed25519, "", "", "", "",
        GroupId::new_v4() };
    ASSERT_TRUE(insert_ssh_key(vault(), full));
    ASSERT_TRUE(insert_ssh_key(vault(), empty_optionals));
    auto list = ssh_keys(vault());
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 2u);
    full.key_type = KeyType::Ed25519; // detected again from the texts
    EXPECT_EQ((*list)[0], full);
    SshKey stripped { empty_optionals.id, "empty", std::nullopt, "", "", std::nullopt, std::nullopt,
        std::nullopt };
    EXPECT_EQ((*list)[1], stripped);
    EXPECT_EQ(query("SELECT COUNT(*) FROM ssh_keys WHERE folder_id IS NULL"), "1");

    full.name = "renamed";
    full.group.reset();
    full.certificate.reset();
    ASSERT_TRUE(update_ssh_key(vault(), full));
    list = ssh_keys(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0], full);
}

TEST_F(CredentialRows, UpdatesOfMissingRowsFailAndSaveNothing)
{
    auto before = file_bytes();
    Credential c { CredentialId::new_v4(), "c", "u", {} };
    auto cred = update_credential(vault(), c);
    ASSERT_FALSE(cred);
    EXPECT_EQ(cred.error().message(), "no credential with id " + to_db(c.id));
    SshKey k = make_key("k");
    auto key = update_ssh_key(vault(), k);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message(), "no key with id " + to_db(k.id));
    EXPECT_EQ(file_bytes(), before);

    ASSERT_TRUE(insert_ssh_key(vault(), k));
    auto twice = insert_ssh_key(vault(), k);
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().is<VaultError::Sqlite>());
}

TEST_F(CredentialRows, BatchDefersTheSave)
{
    auto before = file_bytes();
    auto result = vault().batch([&]() -> tarvo_core::vault::Result<void> {
        TRY(insert_ssh_key(vault(), make_key("a")));
        TRY(insert_credential(vault(), Credential { CredentialId::new_v4(), "c", "u", {} }));
        EXPECT_EQ(file_bytes(), before);
        return {};
    });
    ASSERT_TRUE(result);
    EXPECT_NE(file_bytes(), before);
}

} // namespace
