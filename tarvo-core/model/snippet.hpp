#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo_core::model {

/// A saved command text, optionally aimed at saved hosts.
// Threading: plain value.
struct Snippet {
    SnippetId id;
    std::string name;
    std::string script;
    std::vector<HostId> targets;
    std::optional<GroupId> group;
    std::optional<std::string> category_override;

    friend bool operator==(const Snippet&, const Snippet&) = default;
};

// Rows of `commands` and `snippet_targets`. Writes save unless a batch is open.
// Threading: any thread; the connection lock orders the calls.

/// Every snippet with its targets, oldest row first.
Result<std::vector<Snippet>> snippets(vault::Vault& vault);
/// Stores a new snippet and its targets; target ids that name no host are skipped.
Result<void> insert_snippet(vault::Vault& vault, const Snippet& snippet);
/// Overwrites the snippet and replaces its targets; `NotFound` when no row has its id.
Result<void> update_snippet(vault::Vault& vault, const Snippet& snippet);
/// Deletes the snippet (its targets go by cascade); an id that no row has deletes nothing.
Result<void> delete_snippet(vault::Vault& vault, const SnippetId& id);
/// Replaces the target rows of one snippet. The caller holds the connection lock.
Result<void> write_snippet_targets(sqlite3* db, const Snippet& snippet);

} // namespace tarvo_core::model
