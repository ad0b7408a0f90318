#pragma once

// The hosts page's models: the host editor's draft, tag and environment clean-up, and the
// host list (search, group filter, sections, stepping, import de-duplication, quick connect).
// Threading: plain functions over values; the UI thread calls them while drawing.

#include "tarvo-core/import/left_out.hpp"
#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/vault_data.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_state::hosts {

using tarvo_core::model::CredentialId;
using tarvo_core::model::Encoding;
using tarvo_core::model::EnvVar;
using tarvo_core::model::Group;
using tarvo_core::model::GroupId;
using tarvo_core::model::Host;
using tarvo_core::model::HostId;
using tarvo_core::model::KeyId;
using tarvo_core::model::Proxy;
using tarvo_core::model::ProxyKind;
using tarvo_core::model::SnippetId;

struct HostDraft {
    std::optional<HostId> id;
    std::string name;
    std::string addr;
    std::string port;
    std::string user;
    std::string password;
    std::optional<KeyId> key;
    std::optional<GroupId> group;
    std::vector<std::string> tags;
    std::string os_hint = "generic";
    std::optional<std::string> theme;
    std::optional<CredentialId> credential;
    std::vector<HostId> chain;
    bool agent_forwarding = false;
    std::optional<SnippetId> startup_snippet;
    std::vector<EnvVar> env;
    Encoding encoding = Encoding::Utf8;
    bool mosh = false;
    std::optional<ProxyKind> proxy_kind;
    std::string proxy_host;
    std::string proxy_port;
    std::string proxy_command;
    std::string proxy_username;
    std::string proxy_password;

    static HostDraft from_host(const Host& host);
    /// The host to store; `existing` is the stored host being edited (none for a new one).
    Host to_host(const Host* existing) const;
    std::optional<Proxy> proxy() const;
};

/// The address as typed into the host form, as it is saved and dialled: trimmed, and an IPv6
/// address written in brackets (as in an ssh URL, "[::1]") without them.
std::string typed_address(std::string_view text);
std::string normalise_tag(std::string_view text);
/// Appends `tag` normalised unless it is empty or already in `tags` (ASCII case ignored); true
/// when it was appended.
bool add_tag(std::vector<std::string>& tags, std::string_view tag);
std::vector<EnvVar> clean_env(const std::vector<EnvVar>& env);

struct CommittedTags {
    std::vector<std::string> committed;
    std::string pending;
};
CommittedTags split_committed_tags(std::string_view input);

// ---- host list ----

template <typename T> struct Section {
    std::vector<const T*> items;
    const Group* group = nullptr; // none: the items without a known group
};

struct AdHocTarget {
    std::string host;
    std::optional<std::string> user;
    std::uint16_t port = 22;
    friend bool operator==(const AdHocTarget&, const AdHocTarget&) = default;
};

struct ConnectAction {
    std::variant<HostId, AdHocTarget> target;
};

bool host_matches(const Host& host, std::string_view query);
/// `host_matches` for many hosts and one needle (trimmed and lower-cased already), with one
/// buffer for the hosts' texts.
class HostMatcher {
public:
    explicit HostMatcher(std::string needle);
    bool operator()(const Host& host);
    /// Sets `out` to the lower-cased text of the host that a needle is looked for in.
    static void search_text(const Host& host, std::string& out);

private:
    std::string needle_;
    std::string scratch_;
};
std::vector<const Host*> filter_hosts(const std::vector<Host>& hosts, std::string_view query,
    const std::vector<GroupId>& group_filter);

template <typename T>
std::vector<Section<T>> sections(const std::vector<Group>& groups,
    const std::vector<const T*>& items,
    const std::function<std::optional<GroupId>(const T&)>& group_of)
{
    std::vector<Section<T>> out;
    out.reserve(groups.size() + 1);
    for (const auto& g : groups)
        out.push_back({ {}, &g });
    Section<T> ungrouped;
    for (const T* item : items) {
        auto gid = group_of(*item);
        Section<T>* target = nullptr;
        if (gid) {
            for (auto& s : out)
                if (s.group->id == *gid) {
                    target = &s;
                    break;
                }
        }
        (target != nullptr ? target : &ungrouped)->items.push_back(item);
    }
    std::erase_if(out, [](const Section<T>& s) { return s.items.empty(); });
    if (!ungrouped.items.empty())
        out.push_back(std::move(ungrouped));
    return out;
}

std::vector<Section<Host>> filtered_sections(const std::vector<Group>& groups,
    const std::vector<Host>& hosts, std::string_view query,
    const std::vector<GroupId>& group_filter);
std::vector<std::pair<const Group*, std::size_t>> groups_with_hosts(
    const std::vector<Group>& groups, const std::vector<Host>& hosts);

/// The list's sections for a query and group filter, and the groups holding hosts, kept from
/// one frame to the next: they are worked out again only when the snapshot's revision, the
/// query or the filter changes, not on every frame. A query that extends one of the last few
/// looks only at the hosts that one matched, and one host changed in place is taken in
/// without going over the others.
class ListMemo {
public:
    /// `filtered_sections` of the hosts, valid until the next call.
    const std::vector<Section<Host>>& sections(const std::vector<Group>& groups,
        const std::vector<Host>& hosts, std::uint64_t revision, std::string_view query,
        const std::vector<GroupId>& group_filter);
    /// `groups_with_hosts` of the hosts.
    std::vector<std::pair<const Group*, std::size_t>> groups_with_hosts(
        const std::vector<Group>& groups, const std::vector<Host>& hosts, std::uint64_t revision);
    /// The snapshot of `from` became that of `to` by the change of the host at `index` alone
    /// (the same groups, the same number of hosts): what was kept for `from` is brought up to
    /// date for `to`. Anything kept for another snapshot is left to be worked out again.
    void host_changed(const std::vector<Group>& groups, const std::vector<Host>& hosts,
        std::uint64_t from, std::uint64_t to, std::size_t index);

private:
    // Indices into the snapshot's groups and hosts; the sizes guard against a snapshot that
    // changed under the same revision.
    struct Shape {
        std::uint64_t revision = 0;
        std::size_t groups = 0;
        std::size_t hosts = 0;
        bool operator==(const Shape&) const = default;
    };
    static constexpr std::size_t NO_GROUP = static_cast<std::size_t>(-1);

    /// Each host's section and each group's number of hosts, for the snapshot.
    void index_groups(
        const std::vector<Group>& groups, const std::vector<Host>& hosts, const Shape& shape);
    /// The first group of `groups` with the host's group id, or NO_GROUP.
    static std::size_t group_index(const std::vector<Group>& groups, const Host& host);
    /// The counts of the groups with hosts, in the groups' order.
    void count_groups(const std::vector<Group>& groups);
    /// The search text of every host, for the snapshot.
    void index_text(const std::vector<Host>& hosts, const Shape& shape);
    /// Whether the host's search text holds the needle.
    bool text_holds(std::size_t index, std::string_view needle) const;
    /// The hosts whose text holds the needle (not empty), by index in order.
    const std::vector<std::size_t>& needle_matches(
        const std::vector<Host>& hosts, const Shape& shape, const std::string& needle);

    struct Place {
        const Group* groups = nullptr;
        const Host* hosts = nullptr;
        bool operator==(const Place&) const = default;
    };
    /// Sections of the matches (all hosts when none are given) that pass the filter.
    void fill_sections(const std::vector<Group>& groups, const std::vector<Host>& hosts,
        const std::vector<std::size_t>* matches, const std::vector<GroupId>& group_filter);

    std::optional<Shape> sections_of_;
    Place sections_at_;
    std::string query_;
    std::string needle_; // of the query
    std::size_t matched_ = 0; // hosts holding the needle, before the filter
    std::vector<GroupId> filter_;
    std::vector<Section<Host>> sections_;
    // Each host's group as an index into the groups (the first with its id), and the number
    // of hosts of each such group.
    std::optional<Shape> groups_of_;
    std::vector<std::size_t> group_of_host_;
    std::vector<std::size_t> first_of_group_;
    std::vector<std::size_t> hosts_in_group_;
    std::vector<std::pair<std::size_t, std::size_t>> counts_;
    // The hosts' search texts one after another, each ended by a NUL (which no needle holds,
    // so no match spans two hosts), and where each begins: a query scans them once.
    std::optional<Shape> text_of_;
    std::string text_;
    std::vector<std::size_t> starts_;
    // The hosts matching the last needles of this text, the newest last: typing on narrows the
    // hosts of the needle typed before, erasing finds those of the needles it goes back to.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> recent_;
};

void toggle_group(std::vector<GroupId>& filter, const GroupId& id);
std::optional<std::size_t> step_selection(
    std::optional<std::size_t> current, std::int64_t step, std::size_t rows);
std::vector<Host> new_imports(const std::vector<Host>& vault_hosts, std::vector<Host> imported);
std::optional<AdHocTarget> parse_quick_connect(std::string_view text);
/// The key of a section in the fold state: its group's id as 32 hex digits, or "ungrouped".
std::string section_key(const Section<Host>& section);
/// The hosts of the sections in order, leaving out the sections whose key is folded.
std::vector<HostId> visible_hosts(
    const std::vector<Section<Host>>& sections, const std::set<std::string>& folded);
/// Under the label: the serial line's label, "user@address", or the address alone, followed by
/// ":port" when the port is not 22.
std::string second_line(const Host& host);
/// A card's second line: `second_line`, and " via {first hop}" for a host reached through a
/// jump chain.
std::string card_line(const Host& host, const std::vector<Host>& hosts);
/// The KEY column: "Password", "Ask", the key's algorithm or "Key"; for a serial host the
/// framing ("8N1").
std::string key_text(const Host& host, const std::vector<tarvo_core::model::SshKey>& keys);
/// What the list shows of a host, made printable: its name and card line, and the address,
/// user, port and key columns of a row (for a serial host its port, no user, its speed).
struct HostColumns {
    std::string name;
    std::string second_line;
    std::string address;
    std::string user;
    std::string port;
    std::string key;
};
HostColumns host_columns(const Host& host, const std::vector<Host>& hosts,
    const std::vector<tarvo_core::model::SshKey>& keys);
/// The caption over the list: "N hosts · Double-click a host to connect".
std::string list_caption(std::size_t shown);
/// What the page shows in place of the list.
struct EmptyList {
    std::string title;
    std::string caption;
    friend bool operator==(const EmptyList&, const EmptyList&) = default;
};
/// None while the list shows hosts; else why it is empty: the vault holds none, or the search
/// and group filter leave none.
std::optional<EmptyList> empty_list(std::size_t stored, std::size_t shown, std::string_view query);
/// The records of an import that the vault does not hold (as `new_imports`), with every hop
/// that names a dropped record pointed to the stored host it matched instead.
std::vector<Host> new_imports_linked(
    const std::vector<Host>& vault_hosts, std::vector<Host> imported);
/// What an import from ~/.ssh/config did.
struct SshImportReport {
    std::size_t imported = 0;
    /// The imported hosts whose IdentityFile line was left behind (the import takes no key
    /// files).
    tarvo_core::import::LeftOut without_key {};
    /// What the file held that was not taken: hosts with a control character, hosts too long,
    /// and the include lines, which are not followed.
    tarvo_core::import::LeftOut hidden_characters {};
    tarvo_core::import::LeftOut too_long {};
    tarvo_core::import::LeftOut includes {};
};
/// The notice after an import: how many hosts came, then what was left out and why, what was
/// not followed, and the hosts that came without their key.
std::string ssh_import_notice(const SshImportReport& report);
/// Why a host of the form is not saved: its label, address, user name, proxy settings or a
/// variable holds a control character, and the host dialled would not be the one shown. None
/// when it may be saved.
std::optional<std::string> hidden_characters(const HostDraft& draft);

/// What the connect action does for the search text, given the hosts it leaves visible.
std::optional<ConnectAction> connect_action(
    std::string_view search, const std::vector<const Host*>& visible);

/// The stored host with `id` in the vault's snapshot; null without a snapshot (a locked
/// window), without an id, or when no such host is stored.
const Host* stored_host(const tarvo_core::model::VaultData* data, const std::optional<HostId>& id);

} // namespace tarvo_state::hosts
