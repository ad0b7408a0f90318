/*
 * Checks how identities and SSH keys are stored in the vault: written through the model functions,
 * read back as lists, and compared with the raw columns through query(). sql() puts values into
 * rows that the model would not write. file_bytes() shows when a change reaches the file: a
 * successful delete alters it, a failed update does not, and a batch holds the save back until it
 * ends. DeleteRows adds hosts, to check that deleting a key or an identity leaves no reference to
 * it behind.
 */
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::model;
using model_test::VaultRows;
using tarvo_core::vault::VaultError;

using CredentialRows = VaultRows;

// The bare minimum of a key: an id and a name, with empty texts and the optional fields unset.
SshKey make_key(const std::string& name)
{
    return SshKey { KeyId::new_v4(), name, std::nullopt, "", "", std::nullopt, std::nullopt,
        std::nullopt };
}

TEST_F(CredentialRows, CredentialsRoundTripInInsertOrder)
{
    SshKey key = make_key("k");
    ASSERT_TRUE(insert_ssh_key(vault(), key));
    // What is read can differ from what was written. An empty password comes back as none, and a
    // key id with no stored key comes back as password login without a password, although the
    // auth_type column still says "key".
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
    // "zz pw" goes in before "aa none", so a list sorted by name would fail the comparison by
    // index below.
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
    // Four of the five rows read back without a password but only three hold NULL, so an empty
    // password is not turned into NULL when written; it becomes none on reading.
    EXPECT_EQ(query("SELECT COUNT(*) FROM credentials WHERE password IS NULL"), "3");
}

TEST_F(CredentialRows, StoredAuthTypeOtherThanKeyReadsAsPassword)
{
    SshKey key = make_key("k");
    ASSERT_TRUE(insert_ssh_key(vault(), key));
    Credential c { CredentialId::new_v4(), "c", "u", { CredentialSecret::Key { key.id } } };
    ASSERT_TRUE(insert_credential(vault(), c));
    // Only the exact text "key" selects the key. The row still has its key id throughout, yet with
    // NULL or "Key" it is read as password login, so the comparison must keep minding case.
    for (const char* set : { "auth_type=NULL", "auth_type='Key'", "auth_type='password'" }) {
        sql(std::string("UPDATE credentials SET ") + set + ", password='pw'");
        auto list = credentials(vault());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->front().secret, (CredentialSecret { CredentialSecret::Password { "pw" } }))
            << set;
    }
    // A missing user name is harmless and reads as empty, unlike the damage below, which makes the
    // read of the whole list fail.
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
    // The stored type says RSA while the public key text says ssh-ed25519. The contradiction shows
    // which one the reader trusts.
    SshKey full { KeyId::new_v4(), "full", KeyType::Rsa, "ssh-ed25519 AAAA c", "PRIVATE", "pass",
        "cert", group };
    // The optional texts are set but empty, and the group id has no folder row.
    SshKey empty_optionals { KeyId::new_v4(), "empty", KeyType::Ed25519, "", "", "", "",
        GroupId::new_v4() };
    ASSERT_TRUE(insert_ssh_key(vault(), full));
    ASSERT_TRUE(insert_ssh_key(vault(), empty_optionals));
    auto list = ssh_keys(vault());
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 2u);
    full.key_type = KeyType::Ed25519; // detected again from the texts
    EXPECT_EQ((*list)[0], full);
    // Empty optional texts come back as unset, the type is gone because there is no text to detect
    // it from, and the group without a folder is dropped.
    SshKey stripped { empty_optionals.id, "empty", std::nullopt, "", "", std::nullopt, std::nullopt,
        std::nullopt };
    EXPECT_EQ((*list)[1], stripped);
    EXPECT_EQ(query("SELECT COUNT(*) FROM ssh_keys WHERE folder_id IS NULL"), "1");

    // Clearing fields before the update checks that an unset value overwrites the stored one and
    // is not skipped as "no change".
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
    // Taken before the two failing updates; the equal bytes afterwards show that neither of them
    // saved the vault.
    auto before = file_bytes();
    Credential c { CredentialId::new_v4(), "c", "u", {} };
    // An update that matches no row is an error with the id in it, so a caller learns that the
    // record has gone and the edit was not stored.
    auto cred = update_credential(vault(), c);
    ASSERT_FALSE(cred);
    EXPECT_EQ(cred.error().message(), "no credential with id " + to_db(c.id));
    SshKey k = make_key("k");
    auto key = update_ssh_key(vault(), k);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message(), "no key with id " + to_db(k.id));
    EXPECT_EQ(file_bytes(), before);

    // Inserting the same id again fails with an SQLite error; an insert does not replace an
    // existing row.
    ASSERT_TRUE(insert_ssh_key(vault(), k));
    auto twice = insert_ssh_key(vault(), k);
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().is<VaultError::Sqlite>());
}

TEST_F(CredentialRows, BatchDefersTheSave)
{
    auto before = file_bytes();
    // TRY leaves the lambda with the error of a failed insert, so the batch result checked below
    // covers both inserts.
    auto result = vault().batch([&]() -> tarvo_core::vault::Result<void> {
        TRY(insert_ssh_key(vault(), make_key("a")));
        TRY(insert_credential(vault(), Credential { CredentialId::new_v4(), "c", "u", {} }));
        // Both inserts have succeeded at this point, yet the file still has its old bytes; the
        // save comes with the end of the batch.
        EXPECT_EQ(file_bytes(), before);
        return {};
    });
    ASSERT_TRUE(result);
    EXPECT_NE(file_bytes(), before);
}

} // namespace

namespace {

class DeleteRows : public VaultRows {
protected:
    // Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns one. The id is handed back so that tests can look at the stored row.
    HostId host_with(const std::string& name, const HostAuth& auth)
    {
        Host h;
        h.id = HostId::new_v4();
        h.name = name;
        h.addr = name + ".example";
        h.auth = auth;
        EXPECT_TRUE(insert_host(vault(), h));
        return h.id;
    }
    // Reads the raw column and not the model, because the model already reads a dangling key id as
    // none and would hide a reference that was left in place. A NULL shows up as "<null>".
    std::string host_column(const HostId& id, const std::string& column)
    {
        return query("SELECT " + column + " FROM servers WHERE uuid='" + to_db(id) + "'");
    }
};

TEST_F(DeleteRows, DeletingAKeyLeavesNoRowPointingAtIt)
{
    SshKey key = make_key("deploy");
    SshKey other = make_key("other");
    ASSERT_TRUE(insert_ssh_key(vault(), key) && insert_ssh_key(vault(), other));
    // Each kind of user comes in pairs, one tied to the key to be deleted and one to another key,
    // so clearing too many rows would fail the test as well.
    Credential uses { CredentialId::new_v4(), "id", "git", { CredentialSecret::Key { key.id } } };
    Credential keeps { CredentialId::new_v4(), "id2", "git",
        { CredentialSecret::Key { other.id } } };
    ASSERT_TRUE(insert_credential(vault(), uses) && insert_credential(vault(), keeps));
    auto direct = host_with("a", HostAuth { HostAuth::Key { key.id } });
    auto untouched = host_with("b", HostAuth { HostAuth::Key { other.id } });
    // Remembered before the delete, so that the check below does not depend on how the column
    // spells the kind.
    const std::string direct_auth = host_column(direct, "auth_type");
    const auto before = file_bytes();

    ASSERT_TRUE(delete_ssh_key(vault(), key.id));
    EXPECT_NE(file_bytes(), before); // saved
    EXPECT_EQ(query("SELECT COUNT(*) FROM ssh_keys"), "1");
    EXPECT_EQ(
        query("SELECT key_id FROM credentials WHERE uuid='" + to_db(uses.id) + "'"), "<null>");
    // Only the reference is cleared: the identity's row survives with its user name.
    EXPECT_EQ(query("SELECT username FROM credentials WHERE uuid='" + to_db(uses.id) + "'"), "git");
    EXPECT_NE(
        query("SELECT key_id FROM credentials WHERE uuid='" + to_db(keeps.id) + "'"), "<null>");
    EXPECT_EQ(host_column(direct, "key_id"), "<null>");
    EXPECT_EQ(host_column(direct, "auth_type"), direct_auth); // the kind is kept
    EXPECT_NE(host_column(untouched, "key_id"), "<null>");

    // Gone already (another window deleted it): the not-found error, nothing saved.
    const auto after = file_bytes();
    auto again = delete_ssh_key(vault(), key.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "no key with id " + to_db(key.id));
    EXPECT_EQ(file_bytes(), after);
}

TEST_F(DeleteRows, DeletingAnIdentityMakesItsHostsAskForAPassword)
{
    Credential identity { CredentialId::new_v4(), "ops", "root",
        { CredentialSecret::Password { "pw" } } };
    ASSERT_TRUE(insert_credential(vault(), identity));
    // One host logs in through the identity, the other with a password of its own that the delete
    // must not touch.
    auto user = host_with("a", HostAuth { HostAuth::Password { identity.id, std::nullopt } });
    auto other = host_with("b", HostAuth { HostAuth::Password { std::nullopt, "inline" } });
    const std::string other_auth = host_column(other, "auth_type");

    ASSERT_TRUE(delete_credential(vault(), identity.id));
    EXPECT_EQ(query("SELECT COUNT(*) FROM credentials"), "0");
    EXPECT_EQ(host_column(user, "credential_id"), "<null>");
    // Here the kind of login changes as well, unlike after deleting a key, where the host keeps
    // its auth_type. The host moves from the identity to a password of its own, and none was
    // stored for it.
    EXPECT_EQ(host_column(user, "auth_type"), "custom_pass");
    EXPECT_EQ(host_column(other, "auth_type"), other_auth);

    // As with keys, a second delete finds no row and reports the id it was given.
    auto again = delete_credential(vault(), identity.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "no credential with id " + to_db(identity.id));
}

} // namespace
