#pragma once

// The host form's following of its host's record when the vault changes under it (another
// window of the program, a synchronised device): the fields this form has not changed take the
// record's new values; the fields changed here stay as typed, and those that the record changed
// too, to something else, are named so that the save that writes over them says so.
// Threading: plain functions over values.

#include "tarvo-core/model/host.hpp"
#include "tarvo-state/hosts/hosts.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_state::hosts {

/// The parts of a host the form edits, each compared and taken over as one.
enum class HostField : std::uint8_t {
    Label,
    Address,
    Port,
    User,
    Auth, // the inline password, the key or the identity
    Group,
    Tags,
    Theme,
    Chain,
    Proxy,
    AgentForwarding,
    StartupSnippet,
    Encoding,
    Mosh,
    Env,
};

/// Whether the two records hold the same value for the field.
bool same_field(HostField field, const Host& a, const Host& b);

struct FollowedHost {
    /// The form's draft with the record's values in the fields the form left as they were.
    HostDraft draft;
    /// The fields taken from the record, in field order (their inputs are to be filled again).
    std::vector<HostField> taken;
    /// The fields that this form and the record both changed, to different values; the form's
    /// values stay.
    std::vector<HostField> both;
};

/// Follows `stored`, the vault's record of the form's host, from `base`, the record the form
/// last agreed with. `mine` is the form's draft with its inputs' texts read in.
FollowedHost follow_stored(const Host& base, const Host& stored, const HostDraft& mine);

/// "Saved over another window's change to this host's label and address.": what a save says
/// that wrote the fields over another window's values.
std::string saved_over_text(const std::vector<HostField>& fields);

} // namespace tarvo_state::hosts
