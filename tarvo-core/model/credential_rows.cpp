/*
 * Turns identities and SSH keys into rows of `credentials` and `ssh_keys` and back. A write
 * flattens the record into an array whose order matches the numbered placeholders of its
 * statement; a read lists the rows and converts them by column index. Links between tables are
 * integer row ids in SQL but uuids in the records, so the statements translate them with
 * subselects in both directions. Deletes clear the references to a row before removing it, inside
 * one vault write.
 */
#include "tarvo-core/model/credential_rows.hpp"

#include "tarvo-core/model/row_ops.hpp"

namespace tarvo_core::model {

namespace {

    // Insert and update number their placeholders alike, ?1 being the uuid, so `credential_values`
    // serves both. When ?6 is NULL or no key has that uuid, the subselect gives NULL and `key_id`
    // is stored as NULL without an error.
    constexpr const char* insert_credential_sql
        = "INSERT INTO credentials (uuid, updated_at, edited_by, name, auth_type, username, "
          "password,"
          " key_id) VALUES (?1, hlc_now(), (SELECT value FROM sync_meta WHERE key='editor_label'),"
          " ?2, ?3, ?4, ?5, (SELECT id FROM ssh_keys WHERE uuid = ?6))";
    constexpr const char* update_credential_sql
        = "UPDATE credentials SET name=?2, auth_type=?3, username=?4, password=?5,"
          " key_id=(SELECT id FROM ssh_keys WHERE uuid = ?6) WHERE uuid=?1";
    // `credential_from_row` reads these columns by index, 0 to 5, so a new order here needs the
    // same change there. COALESCE replaces NULL in the type and user name; the password stays
    // nullable because NULL means none is saved.
    constexpr const char* list_credentials_sql
        = "SELECT t.uuid, t.name, COALESCE(t.auth_type,'password'), COALESCE(t.username,''),"
          " t.password, (SELECT uuid FROM ssh_keys WHERE id = t.key_id) FROM credentials t"
          " ORDER BY t.id";

    constexpr const char* insert_key_sql
        = "INSERT INTO ssh_keys (uuid, updated_at, edited_by, name, public_key, private_key,"
          " passphrase, folder_id, certificate) VALUES (?1, hlc_now(),"
          " (SELECT value FROM sync_meta WHERE key='editor_label'), ?2, ?3, ?4, ?5,"
          " (SELECT id FROM folders WHERE uuid = ?6), ?7)";
    constexpr const char* update_key_sql
        = "UPDATE ssh_keys SET name=?2, public_key=?3, private_key=?4, passphrase=?5,"
          " folder_id=(SELECT id FROM folders WHERE uuid = ?6), certificate=?7 WHERE uuid=?1";
    constexpr const char* list_keys_sql
        = "SELECT t.uuid, t.name, COALESCE(t.public_key,''), COALESCE(t.private_key,''),"
          " t.passphrase, (SELECT uuid FROM folders WHERE id = t.folder_id), t.certificate"
          " FROM ssh_keys t ORDER BY t.id";

    std::array<SqlValue, 6> credential_values(const Credential& c)
    {
        auto params = credential_params(c);
        return { to_db(c.id), c.name, params.auth_type, c.user, opt_value(params.password),
            opt_value(params.key) };
    }

    // The detected type is left out, as `key_from_row` works it out again from the key texts. The
    // group (?6) precedes the certificate (?7), just as columns 5 and 6 do in the listing.
    std::array<SqlValue, 7> key_values(const SshKey& k)
    {
        return { to_db(k.id), k.name, k.public_key, k.private_key, opt_value(k.passphrase),
            k.group ? SqlValue { to_db(*k.group) } : SqlValue {}, opt_value(k.certificate) };
    }

    // Treats an empty text as absent: a password stored as '' reads back as none, so a record
    // saved with an empty password differs from its copy read back.
    std::optional<std::string> non_empty(std::optional<std::string> text)
    {
        if (text && text->empty())
            return std::nullopt;
        return text;
    }

    Result<Credential> credential_from_row(const Statement& row)
    {
        auto auth_type = TRY(text_col(row, 2));
        auto key = TRY(opt_id_col<KeyId>(row, 5));
        Credential c;
        // Both the type and a resolved key are needed. After `delete_ssh_key` a row still says
        // 'key' but its `key_id` is NULL, so it becomes a password identity here, with no password
        // if it was last written as a key identity.
        if (auth_type == "key" && key) {
            c.secret = CredentialSecret { CredentialSecret::Key { *key } };
        } else {
            c.secret = CredentialSecret { CredentialSecret::Password {
                non_empty(TRY(opt_text_col(row, 4))) } };
        }
        c.id = TRY(id_col<CredentialId>(row, 0));
        c.name = TRY(text_col(row, 1));
        c.user = TRY(text_col(row, 3));
        return c;
    }

    Result<SshKey> key_from_row(const Statement& row)
    {
        SshKey k;
        k.public_key = TRY(text_col(row, 2));
        k.private_key = TRY(text_col(row, 3));
        k.id = TRY(id_col<KeyId>(row, 0));
        k.name = TRY(text_col(row, 1));
        k.key_type = KeyType::detect(k.public_key, k.private_key);
        k.passphrase = non_empty(TRY(opt_text_col(row, 4)));
        k.certificate = non_empty(TRY(opt_text_col(row, 6)));
        k.group = TRY(opt_id_col<GroupId>(row, 5));
        return k;
    }

} // namespace

// The two forms exclude each other: a key gives (none, "key", uuid) and a password gives
// (password, "password", none). Updating an identity from password to key therefore erases the
// saved password.
CredentialParams credential_params(const Credential& c)
{
    if (const auto* key = std::get_if<CredentialSecret::Key>(&c.secret.value))
        return { std::nullopt, "key", to_db(key->key) };
    return { std::get<CredentialSecret::Password>(c.secret.value).password, "password",
        std::nullopt };
}

Result<std::vector<Credential>> credentials(vault::Vault& vault)
{
    return list_rows<Credential>(vault, list_credentials_sql, credential_from_row);
}

Result<void> insert_credential(vault::Vault& vault, const Credential& credential)
{
    return write_row(vault, insert_credential_sql, credential_values(credential));
}

Result<void> update_credential(vault::Vault& vault, const Credential& credential)
{
    return write_row(vault, update_credential_sql, credential_values(credential), "credential",
        to_db(credential.id));
}

Result<std::vector<SshKey>> ssh_keys(vault::Vault& vault)
{
    return list_rows<SshKey>(vault, list_keys_sql, key_from_row);
}

Result<void> insert_ssh_key(vault::Vault& vault, const SshKey& key)
{
    return write_row(vault, insert_key_sql, key_values(key));
}

Result<void> update_ssh_key(vault::Vault& vault, const SshKey& key)
{
    return write_row(vault, update_key_sql, key_values(key), "key", to_db(key.id));
}

Result<void> delete_ssh_key(vault::Vault& vault, const KeyId& id)
{
    const std::string row_text = to_db(id);
    return vault.write([&](sqlite3* db) -> Result<void> {
        SqlValue params[] = { row_text };
        // References must be cleared while the key row still exists: each subselect finds the
        // integer id through the uuid, and after the delete it would yield NULL, which equals
        // nothing, so no reference would match.
        TRY(run_statement(db,
            "UPDATE credentials SET key_id=NULL WHERE key_id = (SELECT id FROM ssh_keys WHERE uuid "
            "= ?1)",
            params));
        TRY(run_statement(db,
            "UPDATE servers SET key_id=NULL WHERE key_id = (SELECT id FROM ssh_keys WHERE uuid = "
            "?1)",
            params));
        // Zero deleted rows means the uuid is unknown; the two updates above then matched nothing
        // either.
        if (TRY(run_statement(db, "DELETE FROM ssh_keys WHERE uuid=?1", params)) == 0)
            return tarvo_base::fail(VaultError::not_found("key", row_text));
        return {};
    });
}

Result<void> delete_credential(vault::Vault& vault, const CredentialId& id)
{
    const std::string row_text = to_db(id);
    return vault.write([&](sqlite3* db) -> Result<void> {
        SqlValue params[] = { row_text };
        // Hosts also leave the identity's authentication mode here, whereas `delete_ssh_key`
        // leaves `auth_type` alone. As there, this has to run before the delete.
        TRY(run_statement(db,
            "UPDATE servers SET credential_id=NULL, auth_type='custom_pass' WHERE credential_id = "
            "(SELECT id FROM credentials WHERE uuid = ?1)",
            params));
        if (TRY(run_statement(db, "DELETE FROM credentials WHERE uuid=?1", params)) == 0)
            return tarvo_base::fail(VaultError::not_found("credential", row_text));
        return {};
    });
}

} // namespace tarvo_core::model
