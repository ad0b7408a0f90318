#pragma once

// The import of a vault file of the earlier app Kaltmere, which has this program's vault
// format: the file is opened read-only (upgraded in memory, never written), its records are
// read, and they are inserted into the open vault in one transaction that is saved once, so
// that a failure leaves the open vault as it was.
// Threading: both steps block (key derivation, file and vault I/O): run them off the UI thread.

#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_core::vault::kaltmere_import {

namespace model = tarvo_core::model;

/// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 256ull << 20;

/// What is copied; the source's notes are not.
struct Contents {
    std::vector<model::Group> groups;
    std::vector<model::Host> hosts;
    std::vector<model::SshKey> ssh_keys;
    std::vector<model::Credential> credentials;
    std::vector<model::ForwardRule> forward_rules;
    std::vector<model::Snippet> snippets;
    std::vector<model::KnownHost> known_hosts;

    /// "12 hosts, 3 keys, 5 snippets".
    std::string summary() const;
};

/// Opens the file with its password and reads it; the error text is the vault's ("wrong
/// password or corrupted vault") or the refusal of an oversized file.
tarvo_base::Result<Contents, std::string> read(
    const std::filesystem::path& path, const tarvo_base::SecretString& password);

/// Inserts every record (groups, keys, identities, hosts, forwards, snippets, known hosts, each
/// kind in the order read), keeping their ids. All or nothing; one save at the end.
tarvo_base::Result<void, std::string> insert_all(
    tarvo_core::vault::Vault& vault, const Contents& contents);

} // namespace tarvo_core::vault::kaltmere_import
