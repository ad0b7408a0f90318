/*
 * Keeps one set of credentials per provider in the vault's `sync_meta` table, as a JSON text under
 * a fixed key. `remember` writes the text built by `credentials_json` and then saves the vault;
 * `remembered` fetches the row and reads it back through `credentials_from_json`; `forget` deletes
 * it. Both directions work from the VARIANTS table, so a field name or its position changed there
 * changes the stored format as well. Plain strings that hold field values on the way are
 * overwritten by `wipe_all` or a `Wiped` guard.
 */
#include "tarvo-core/cloud/remember.hpp"

#include "tarvo-base/json.hpp"
#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <array>
#include <span>

namespace tarvo_core::cloud {

namespace {

    namespace json = tarvo_base::json;

    // `fields` has room for the largest variant; `count` says how many names are real, so loops
    // must stop there and not at the array's size.
    struct Variant {
        std::string_view name;
        std::array<std::string_view, 4> fields;
        std::size_t count;
    };
    // The order is shared by three places: it must match the alternatives of the credentials'
    // variant, whose index selects a row, and the case numbers in `build`. It differs from the
    // order of the Provider enum, so a Provider can't be used as an index here.
    constexpr std::array<Variant, 4> VARIANTS { {
        { "DigitalOcean", { "token" }, 1 },
        { "Hetzner", { "token" }, 1 },
        { "Aws", { "access_key_id", "secret_access_key", "session_token", "region" }, 4 },
        { "Azure", { "tenant_id", "client_id", "client_secret", "subscription_id" }, 4 },
    } };

    // The variant's fields in declaration order, as views.
    std::array<std::string_view, 4> values_of(const Credentials& c)
    {
        // The views point into `c`, so they are good only while the credentials live. Slots after
        // the last field stay empty and line up with the unused names of the table row.
        if (const auto* d = std::get_if<DigitalOceanCredentials>(&c.value))
            return { d->token.expose() };
        if (const auto* h = std::get_if<HetznerCredentials>(&c.value))
            return { h->token.expose() };
        if (const auto* a = std::get_if<AwsCredentials>(&c.value))
            return { a->access_key_id, a->secret_access_key.expose(), a->session_token.expose(),
                a->region };
        const auto& z = std::get<AzureCredentials>(c.value);
        return { z.tenant_id, z.client_id, z.client_secret.expose(), z.subscription_id };
    }

    Credentials build(std::size_t variant, std::array<std::string, 4>& v)
    {
        using tarvo_base::SecretString;
        // The number is a row of VARIANTS, and `v` holds the values in that row's field order. The
        // default is Azure's row 3; the caller has already turned away names that match no row.
        switch (variant) {
        case 0:
            return { DigitalOceanCredentials { SecretString(v[0]) } };
        case 1:
            return { HetznerCredentials { SecretString(v[0]) } };
        case 2:
            return { AwsCredentials { v[0], SecretString(v[1]), SecretString(v[2]), v[3] } };
        default:
            return { AzureCredentials { v[0], v[1], SecretString(v[2]), v[3] } };
        }
    }

    void wipe_all(std::array<std::string, 4>& values)
    {
        for (auto& v : values)
            tarvo_base::wipe(v.data(), v.size());
    }

    // Overwrites a string when the scope ends, on early returns too. It holds a reference, so the
    // string must be declared before the guard, and it covers the content the string has at that
    // moment: one that was moved from would leave its old buffer out.
    struct Wiped {
        std::string& text;
        ~Wiped() { tarvo_base::wipe(text.data(), text.size()); }
    };

} // namespace

std::string remembered_key(Provider provider)
{
    // These texts are the keys of rows already stored in vaults; with one changed, `remembered`
    // would no longer find what was saved under the old key.
    switch (provider) {
    case Provider::DigitalOcean:
        return "cloud_credentials.digitalocean";
    case Provider::Hetzner:
        return "cloud_credentials.hetzner";
    case Provider::Aws:
        return "cloud_credentials.aws";
    case Provider::Azure:
        return "cloud_credentials.azure";
    }
    return "cloud_credentials.aws";
}

tarvo_base::SecretString credentials_json(const Credentials& credentials)
{
    // The result has the variant's name as its only key, with the fields inside, for example
    // {"Hetzner":{"token":"..."}}. All fields of the row are written, empty ones included, because
    // the reader treats a missing one as an error.
    const auto& variant = VARIANTS[credentials.value.index()];
    const auto values = values_of(credentials);
    std::string out;
    Wiped guard { out };
    out += "{";
    json::write_string(out, variant.name);
    out += ":";
    json::ObjectWriter writer(out);
    for (std::size_t i = 0; i < variant.count; ++i)
        writer.text(variant.fields[i], values[i]);
    writer.close();
    out += "}";
    return tarvo_base::SecretString(out);
}

tarvo_base::Result<Credentials, std::string> credentials_from_json(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        return tarvo_base::fail(std::move(parsed).error());
    const auto& root = *parsed;
    // Exactly one key is allowed, so an empty object fails, and so does one that names two
    // providers.
    if (!root.is_object() || root.keys.size() != 1)
        return tarvo_base::fail("expected an object with one variant" + json::at(root));
    // The table's size, one past the last row, stands for "not found". The names are compared
    // exactly, so "aws" matches nothing.
    std::size_t index = VARIANTS.size();
    for (std::size_t i = 0; i < VARIANTS.size(); ++i)
        if (root.keys[0] == VARIANTS[i].name)
            index = i;
    if (index == VARIANTS.size())
        return tarvo_base::fail("unknown variant `" + root.keys[0]
            + "`, expected one of `DigitalOcean`, `Hetzner`, `Aws`, `Azure`" + json::at(root));
    const auto& variant = VARIANTS[index];
    const auto& body = root.items[0];
    if (!body.is_object())
        return tarvo_base::fail("invalid type: " + json::describe(body)
            + ", expected struct variant " + std::string(variant.name) + json::at(body));
    std::array<std::string, 4> values;
    // Tracks presence apart from the values, since an empty string is a valid value: an AWS
    // `session_token` of "" is present, and a second one is still a duplicate.
    std::array<bool, 4> seen {};
    for (std::size_t k = 0; k < body.keys.size(); ++k) {
        // A key that matches no name in the row falls through without an error, so extra fields
        // are ignored.
        for (std::size_t f = 0; f < variant.count; ++f) {
            if (body.keys[k] != variant.fields[f])
                continue;
            const auto& value = body.items[k];
            if (seen[f]) {
                // Earlier fields may already be copied into `values`, so each way out from here on
                // wipes the array first.
                wipe_all(values);
                return tarvo_base::fail("duplicate field `" + body.keys[k] + "`" + json::at(value));
            }
            if (value.kind != json::Kind::String) {
                wipe_all(values);
                return tarvo_base::fail("invalid type: " + json::describe(value)
                    + ", expected a string" + json::at(value));
            }
            seen[f] = true;
            values[f] = value.text;
        }
    }
    for (std::size_t f = 0; f < variant.count; ++f)
        if (!seen[f]) {
            wipe_all(values);
            return tarvo_base::fail(
                "missing field `" + std::string(variant.fields[f]) + "`" + json::at(body));
        }
    // The values are wiped only after the credentials have been built from them.
    auto out = build(index, values);
    wipe_all(values);
    return out;
}

tarvo_base::Result<void, vault::VaultError> remember(
    vault::Vault& vault, const Credentials& credentials)
{
    const auto key = remembered_key(credentials.provider());
    const auto text = credentials_json(credentials);
    {
        // The statement and the lock guard both end with this block, so `save` below starts with
        // neither held. The insert turns into an update when the key exists, which leaves one row
        // per provider.
        auto guard = TRY(vault.conn->lock());
        auto statement = TRY(vault::Statement::prepare(guard->get(),
            "INSERT INTO sync_meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
            "value=excluded.value"));
        TRY(statement.bind_text(1, key));
        TRY(statement.bind_text(2, text.expose()));
        TRY(statement.run());
    }
    return vault.save();
}

tarvo_base::Result<std::optional<Credentials>, vault::VaultError> remembered(
    vault::Vault& vault, Provider provider)
{
    auto guard = TRY(vault.conn->lock());
    auto statement
        = TRY(vault::Statement::prepare(guard->get(), "SELECT value FROM sync_meta WHERE key=?1"));
    TRY(statement.bind_text(1, remembered_key(provider)));
    // No row isn't an error: it gives an empty optional, while a row that can't be read gives a
    // JSON error.
    if (!TRY(statement.step()))
        return std::optional<Credentials> {};
    std::string text = statement.column_text(0);
    Wiped wiped { text };
    auto read = credentials_from_json(text);
    if (!read)
        return tarvo_base::fail(vault::VaultError::json(std::move(read).error()));
    return std::optional<Credentials> { std::move(*read) };
}

tarvo_base::Result<void, vault::VaultError> forget(vault::Vault& vault, Provider provider)
{
    return vault.write([&](sqlite3* db) -> tarvo_base::Result<void, vault::VaultError> {
        auto statement = TRY(vault::Statement::prepare(db, "DELETE FROM sync_meta WHERE key=?1"));
        // Deleting a key that isn't there affects no rows and still succeeds, so forgetting a
        // provider that was never remembered is not a failure.
        TRY(statement.bind_text(1, remembered_key(provider)));
        return statement.run();
    });
}

} // namespace tarvo_core::cloud
