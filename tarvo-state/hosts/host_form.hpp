#pragma once

// What the host inspector shows beside the form's inputs: the one-line summaries of the
// sub-pages, the rows of the form's four list pickers, the jump-host candidates, the identity
// card's detail line, and the texts of the deletion question.
// Threading: plain functions over values; the UI thread calls them while drawing.

#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/pickers/picker.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::host_form {

using tarvo_core::model::Credential;
using tarvo_core::model::Host;
using tarvo_core::model::HostId;
using tarvo_core::model::Snippet;
using tarvo_core::model::SshKey;
using tarvo_state::hosts::HostDraft;
using tarvo_state::picker::PickerRow;

/// "Direct", or "via " and the names of the chain's hosts that still exist.
std::string chain_summary(const std::vector<HostId>& chain, const std::vector<Host>& hosts);
/// "None", the command, or "SOCKS5 host:port" and the like.
std::string proxy_summary(const std::optional<tarvo_core::model::Proxy>& proxy);
/// "None", "1 variable" or "N variables", counting the variables with a name.
std::string env_summary(const std::vector<tarvo_core::model::EnvVar>& env);
/// The key's name, or "No key — use password" when none (or an unknown one) is chosen.
std::string key_label(
    const std::optional<tarvo_core::model::KeyId>& key, const std::vector<SshKey>& keys);
/// "Startup snippet: " and the snippet's name, or "Startup snippet: none".
std::string snippet_label(
    const std::optional<tarvo_core::model::SnippetId>& id, const std::vector<Snippet>& snippets);
/// "ED25519", "ECDSA", "RSA", or "KEY" for a key without a detected type.
std::string key_algorithm(const SshKey& key);

/// The user and the kind of secret of an identity ("deploy · ED25519 key", "Password").
std::string identity_detail(const Credential& identity, const std::vector<SshKey>& keys);

/// The hosts a chain may add, in vault order: not the inspected host, not already in the
/// chain, not serial, and matching the query.
std::vector<const Host*> chain_candidates(const std::vector<Host>& hosts,
    const std::optional<HostId>& inspected, const std::vector<HostId>& chain,
    std::string_view query);
/// The label as typed when it is not blank, else the address as typed.
std::string destination_name(std::string_view label, std::string_view address);

/// The rows of a key picker: `no_key` (current when nothing is chosen), then the keys whose
/// name or algorithm matches the filter, with the algorithm as their detail.
std::vector<PickerRow> key_rows(std::string_view no_key,
    const std::optional<tarvo_core::model::KeyId>& chosen, const std::vector<SshKey>* keys,
    std::string_view filter);
// The rows of the form's list pickers for the filter text; `draft` may be absent.
std::vector<PickerRow> key_rows(
    const HostDraft* draft, const std::vector<SshKey>* keys, std::string_view filter);
std::vector<PickerRow> identity_rows(
    const std::vector<Credential>* identities, std::string_view filter);
std::vector<PickerRow> snippet_rows(
    const HostDraft* draft, const std::vector<Snippet>* snippets, std::string_view filter);
std::vector<PickerRow> encoding_rows(const HostDraft* draft, std::string_view filter);
/// "UTF-8" or "ISO-8859-1".
std::string_view encoding_name(tarvo_core::model::Encoding encoding);

/// The deletion question of a host.
struct DeleteQuestion {
    std::string title;
    std::string message;
};
DeleteQuestion delete_question(std::string_view name, bool has_open_tabs);

} // namespace tarvo_state::host_form
