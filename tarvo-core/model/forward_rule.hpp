#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvo_core::model {

enum class ForwardKind { Local, Remote, Dynamic };

/// A saved SSH port forward carried by a saved host's session.
// Threading: plain value.
struct ForwardRule {
    ForwardId id;
    std::string label;
    ForwardKind kind = ForwardKind::Local;
    std::uint16_t listen_port = 0;
    std::string bind_addr;
    HostId via_host;
    std::string dest_host;
    std::uint16_t dest_port = 0;
    bool autostart = false;
    std::int64_t position = 0;

    friend bool operator==(const ForwardRule&, const ForwardRule&) = default;
};

/// "L", "R" or "D": the text of the row's `kind` column.
const char* forward_kind_row_text(ForwardKind kind);
/// Exactly "R" and "D" are remote and dynamic; any other text is local.
ForwardKind forward_kind_from_row_text(std::string_view text);

// Rows of `forward_rules`. Writes save unless a batch is open.
// Threading: any thread; the connection lock orders the calls.

/// Every rule by position, then insertion.
Result<std::vector<ForwardRule>> forward_rules(vault::Vault& vault);
/// Stores a new rule; `NotFound` for the host when `via_host` names no stored host.
Result<void> insert_forward_rule(vault::Vault& vault, const ForwardRule& rule);
/// Overwrites the rule; a `via_host` naming no host keeps the stored one. `NotFound` when no
/// row has the rule's id.
Result<void> update_forward_rule(vault::Vault& vault, const ForwardRule& rule);
/// Removes the rule; an id that no row has removes nothing.
Result<void> delete_forward_rule(vault::Vault& vault, const ForwardId& id);

} // namespace tarvo_core::model
