#include "tarvo-core/ssh/known_hosts.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/known_host_rows.hpp"

#include <algorithm>
#include <chrono>

namespace tarvo_core::ssh::known_hosts {

namespace model = tarvo_core::model;
namespace host_key = tarvo_core::ssh::host_key;

std::vector<host_key::KnownKey> VaultKnownHosts::lookup(const std::string& host, std::uint16_t port)
{
    auto rows = model::known_hosts(*vault_);
    std::vector<host_key::KnownKey> out;
    if (!rows)
        return out;
    for (const auto& row : *rows)
        if (row.host == host && row.port == port)
            out.push_back({ row.fingerprint, row.key_type });
    return out;
}

std::optional<std::string> VaultKnownHosts::save(
    const std::string& host, std::uint16_t port, const host_key::KnownKey& key, bool replace)
{
    // The deletions and insertions run as one batch, so the file is written once at the end.
    auto result = vault_->batch([&]() -> model::Result<void> {
        auto rows = TRY(model::known_hosts(*vault_));
        if (replace && key.key_type) {
            std::vector<model::KnownHost> same;
            std::vector<model::KnownHost> other;
            for (const auto& row : rows) {
                if (row.host != host || row.port != port)
                    continue;
                (host_key::same_family(row.key_type, *key.key_type) ? same : other).push_back(row);
            }
            if (!same.empty()) {
                TRY(model::delete_known_host(*vault_, host, port));
                for (const auto& row : other)
                    TRY(model::insert_known_host(*vault_, row));
            }
        }
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                       .count();
        model::KnownHost row { host, port, key.key_type, key.fingerprint,
            std::max<std::int64_t>(now, 0) };
        return model::insert_known_host(*vault_, row);
    });
    if (!result)
        return result.error().message();
    if (on_saved_)
        on_saved_();
    return std::nullopt;
}

bool VaultKnownHosts::revoked(const std::string& fingerprint)
{
    auto path = tarvo_core::import::ssh_dir_file("known_hosts");
    if (!path)
        return false;
    // Read as bytes: a line OpenSSH reads still revokes when another one is not UTF-8.
    auto text = tarvo_base::file_io::read_regular(*path, tarvo_core::import::MAX_SSH_FILE_BYTES);
    if (!text)
        return false;
    const auto keys = tarvo_core::import::revoked_fingerprints(*text);
    return std::binary_search(keys.begin(), keys.end(), fingerprint);
}

} // namespace tarvo_core::ssh::known_hosts
