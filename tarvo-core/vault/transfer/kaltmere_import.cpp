#include "tarvo-core/vault/transfer/kaltmere_import.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <fmt/format.h>

namespace tarvo_core::vault::kaltmere_import {

namespace vault = tarvo_core::vault;

std::string Contents::summary() const
{
    return fmt::format(
        "{} hosts, {} keys, {} snippets", hosts.size(), ssh_keys.size(), snippets.size());
}

tarvo_base::Result<Contents, std::string> read(
    const std::filesystem::path& path, const tarvo_base::SecretString& password)
{
    // A FIFO, a socket or a device is refused here, as the open of the vault refuses it.
    auto file = tarvo_base::file_io::open_regular(path);
    if (!file)
        return tarvo_base::fail(vault::VaultError::io("cannot read", path, file.error()).message());
    if (file->size() > MAX_FILE_BYTES)
        return tarvo_base::fail(
            fmt::format("the file is larger than {} MiB", MAX_FILE_BYTES >> 20));
    auto opened = vault::open_inner(path, password.expose(), "import", false);
    if (!opened)
        return tarvo_base::fail(opened.error().message());
    auto& v = **opened;
    Contents out;
    auto take = [](auto result, auto& into) -> tarvo_base::Result<void, std::string> {
        if (!result)
            return tarvo_base::fail(result.error().message());
        into = std::move(*result);
        return {};
    };
    TRY(take(model::groups(v), out.groups));
    TRY(take(model::hosts(v), out.hosts));
    TRY(take(model::ssh_keys(v), out.ssh_keys));
    TRY(take(model::credentials(v), out.credentials));
    TRY(take(model::forward_rules(v), out.forward_rules));
    TRY(take(model::snippets(v), out.snippets));
    TRY(take(model::known_hosts(v), out.known_hosts));
    return out;
}

namespace {

    vault::Result<void> insert_each(vault::Vault& v, const Contents& c)
    {
        for (const auto& g : c.groups)
            TRY(model::insert_group(v, g));
        for (const auto& k : c.ssh_keys)
            TRY(model::insert_ssh_key(v, k));
        for (const auto& i : c.credentials)
            TRY(model::insert_credential(v, i));
        for (const auto& h : c.hosts)
            TRY(model::insert_host(v, h));
        for (const auto& r : c.forward_rules)
            TRY(model::insert_forward_rule(v, r));
        for (const auto& s : c.snippets)
            TRY(model::insert_snippet(v, s));
        for (const auto& k : c.known_hosts)
            TRY(model::insert_known_host(v, k));
        return {};
    }

    vault::Result<void> run(vault::Vault& v, const char* sql)
    {
        return v.write([sql](sqlite3* db) { return vault::exec(db, sql); });
    }

} // namespace

tarvo_base::Result<void, std::string> insert_all(vault::Vault& v, const Contents& contents)
{
    // The rows go in under one savepoint: the first failing insert rolls all of them back, and
    // the batch saves the file once at its end. Each host insert looks up the last position of
    // its group; an index kept only for the import's length makes that a seek rather than a
    // scan of every host (thousands of hosts would otherwise take seconds). It is dropped
    // before the savepoint ends, so the saved file has the vault's own schema.
    auto done = v.batch([&]() -> vault::Result<void> {
        TRY(run(v, "SAVEPOINT kaltmere_import"));
        auto inserted = run(v,
            "CREATE INDEX IF NOT EXISTS kaltmere_import_position ON servers(folder_id, position)");
        if (inserted)
            inserted = insert_each(v, contents);
        if (inserted)
            inserted = run(v, "DROP INDEX kaltmere_import_position");
        if (!inserted) {
            (void)run(v, "ROLLBACK TO kaltmere_import");
            (void)run(v, "RELEASE kaltmere_import");
            return inserted;
        }
        return run(v, "RELEASE kaltmere_import");
    });
    if (!done)
        return tarvo_base::fail(done.error().message());
    return {};
}

} // namespace tarvo_core::vault::kaltmere_import
