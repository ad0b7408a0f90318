// The host list: search, group filter, sections, stepping, imports and quick connect.
#include "tarvo-state/hosts/hosts.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/serial/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace tarvo_state::hosts {

namespace {

    // Splitting yields more than one piece as soon as a separator is found. The caller passes
    // trimmed text, so a separator here stands between two words.
    bool has_white_space(std::string_view t)
    {
        return tarvo_base::text::split_code_points(t, tarvo_base::text::is_white_space).size() > 1;
    }

} // namespace

// Prepares the needle anew for one host; a loop over many hosts should keep one HostMatcher, as
// filter_hosts does.
bool host_matches(const Host& host, std::string_view query)
{
    return HostMatcher(tarvo_base::text::needle(query))(host);
}

HostMatcher::HostMatcher(std::string needle)
    : needle_(std::move(needle))
{
}

void HostMatcher::search_text(const Host& host, std::string& out)
{
    out.clear();
    out.append(host.name).append(" ").append(host.addr).append(" ");
    out.append(host.user).append(" ");
    for (std::size_t i = 0; i < host.tags.size(); ++i)
        out.append(i > 0 ? " " : "").append(host.tags[i]);
    tarvo_base::text::lower_in_place(out);
}

bool HostMatcher::operator()(const Host& host)
{
    // An empty needle matches every host without building its text.
    if (needle_.empty())
        return true;
    search_text(host, scratch_);
    return scratch_.find(needle_) != std::string::npos;
}

std::vector<const Host*> filter_hosts(const std::vector<Host>& hosts, std::string_view query,
    const std::vector<GroupId>& group_filter)
{
    std::vector<const Host*> out;
    HostMatcher matches(tarvo_base::text::needle(query));
    for (const auto& h : hosts) {
        // An empty group filter lets every host through; once it names a group, hosts without a
        // group are dropped as well.
        if (!group_filter.empty()
            && (!h.group
                || std::find(group_filter.begin(), group_filter.end(), *h.group)
                    == group_filter.end()))
            continue;
        if (matches(h))
            out.push_back(&h);
    }
    return out;
}

std::vector<Section<Host>> filtered_sections(const std::vector<Group>& groups,
    const std::vector<Host>& hosts, std::string_view query,
    const std::vector<GroupId>& group_filter)
{
    // The filtered list holds pointers, so the sections refer to the caller's hosts, which must
    // outlive them.
    return sections<Host>(
        groups, filter_hosts(hosts, query, group_filter), [](const Host& h) { return h.group; });
}

std::vector<std::pair<const Group*, std::size_t>> groups_with_hosts(
    const std::vector<Group>& groups, const std::vector<Host>& hosts)
{
    std::vector<std::pair<const Group*, std::size_t>> out;
    for (const auto& g : groups) {
        std::size_t n = 0;
        for (const auto& h : hosts)
            if (h.group && *h.group == g.id)
                ++n;
        // Groups without hosts are left out. Two groups with the same id would both be listed with
        // the same number, which ListMemo::count_groups reproduces.
        if (n != 0)
            out.emplace_back(&g, n);
    }
    return out;
}

const std::vector<Section<Host>>& ListMemo::sections(const std::vector<Group>& groups,
    const std::vector<Host>& hosts, std::uint64_t revision, std::string_view query,
    const std::vector<GroupId>& group_filter)
{
    // The revision and the two counts stand for the contents of the vectors. An edit that keeps
    // the counts has to come with a new revision, or the old sections are returned.
    const Shape shape { revision, groups.size(), hosts.size() };
    // The sections point into the snapshot, so a snapshot moved elsewhere is worked out again.
    const bool same = sections_of_ == shape && sections_at_ == Place { groups.data(), hosts.data() }
        && filter_ == group_filter;
    // With the same data, place, filter and query, the stored sections are returned before an
    // index or a needle is touched.
    if (same && query_ == query)
        return sections_;
    // Has to run before fill_sections, which reads each host's group from this index.
    index_groups(groups, hosts, shape);
    std::string needle = tarvo_base::text::needle(query);
    // Null stands for all hosts, which saves listing every index for an empty search. Otherwise
    // this points into recent_ and holds until the next needle_matches call.
    const std::vector<std::size_t>* matches
        = needle.empty() ? nullptr : &needle_matches(hosts, shape, needle);
    // Counted before the group filter; that is enough for the comparison below, because a changed
    // filter already makes `same` false.
    const std::size_t matched = matches ? matches->size() : hosts.size();
    // Of two needles one inside the other, the longer matches some of the hosts of the
    // shorter: as many hosts are the same hosts, and so the same sections.
    const bool nested
        = needle.find(needle_) != std::string::npos || needle_.find(needle) != std::string::npos;
    // If "we" matched 12 hosts and "web" matches 12 too, the sections stay. If "web" matches 9,
    // they are filled again, as they are for "db" after "web" even when both match 3, since
    // neither contains the other.
    if (!same || !nested || matched != matched_)
        fill_sections(groups, hosts, matches, group_filter);
    // Recorded even when the sections were kept, so that the next call compares with this query
    // and its needle.
    sections_of_ = shape;
    sections_at_ = { groups.data(), hosts.data() };
    query_ = std::string(query);
    needle_ = std::move(needle);
    matched_ = matched;
    filter_ = group_filter;
    return sections_;
}

void ListMemo::fill_sections(const std::vector<Group>& groups, const std::vector<Host>& hosts,
    const std::vector<std::size_t>* matches, const std::vector<GroupId>& group_filter)
{
    // The same sections as `sections`: the groups in order, each group's hosts in list order,
    // the hosts of no known group last.
    sections_.resize(groups.size());
    // The last fill erased empty sections and may have added an ungrouped one, so slot g need not
    // belong to group g any more. Each slot gets its group again, and clear() lets the item lists
    // keep their memory.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        sections_[g].group = &groups[g];
        sections_[g].items.clear();
    }
    Section<Host> ungrouped;
    auto add = [&](std::size_t index) {
        const Host& h = hosts[index];
        if (!group_filter.empty()
            && (!h.group
                || std::find(group_filter.begin(), group_filter.end(), *h.group)
                    == group_filter.end()))
            return;
        // Slots and group numbers agree only until the empty sections are erased, so that step has
        // to wait until the hosts have been added.
        const std::size_t g = group_of_host_[index];
        (g != NO_GROUP ? sections_[g] : ungrouped).items.push_back(&h);
    };
    if (!matches)
        for (std::size_t i = 0; i < hosts.size(); ++i)
            add(i);
    else
        for (std::size_t index : *matches)
            add(index);
    std::erase_if(sections_, [](const Section<Host>& sec) { return sec.items.empty(); });
    if (!ungrouped.items.empty())
        sections_.push_back(std::move(ungrouped));
}

void ListMemo::index_groups(
    const std::vector<Group>& groups, const std::vector<Host>& hosts, const Shape& shape)
{
    // This index holds positions, not pointers, so unlike the sections it stays valid when the
    // same snapshot lies at another address.
    if (groups_of_ == shape)
        return;
    std::unordered_map<GroupId, std::size_t> first;
    first_of_group_.resize(groups.size());
    // try_emplace keeps the first position of an id: for groups with the ids A, B, A,
    // first_of_group_ becomes 0, 1, 0. Hosts of A go to slot 0.
    for (std::size_t g = 0; g < groups.size(); ++g)
        first_of_group_[g] = first.try_emplace(groups[g].id, g).first->second;
    group_of_host_.resize(hosts.size());
    hosts_in_group_.assign(groups.size(), 0);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Host& h = hosts[i];
        // A host without a group and a host whose group id is unknown both end as NO_GROUP.
        auto it = h.group ? first.find(*h.group) : first.end();
        group_of_host_[i] = it != first.end() ? it->second : NO_GROUP;
        if (group_of_host_[i] != NO_GROUP)
            ++hosts_in_group_[group_of_host_[i]];
    }
    count_groups(groups);
    // Stamped last, once the positions and the counts belong to this shape.
    groups_of_ = shape;
}

// A plain search for the one host that host_changed updates. It returns the first group with the
// id, as index_groups does; the two have to agree or the counts drift.
std::size_t ListMemo::group_index(const std::vector<Group>& groups, const Host& host)
{
    if (host.group)
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (groups[g].id == *host.group)
                return g;
    return NO_GROUP;
}

// Rebuilds the short list from hosts_in_group_, so it has to follow a change to those numbers. A
// repeated group id reads the number of its first position, where its hosts were counted.
void ListMemo::count_groups(const std::vector<Group>& groups)
{
    counts_.clear();
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (std::size_t n = hosts_in_group_[first_of_group_[g]]; n != 0)
            counts_.emplace_back(g, n);
}

void ListMemo::index_text(const std::vector<Host>& hosts, const Shape& shape)
{
    if (text_of_ == shape)
        return;
    // Puts the search texts of all hosts into one string, so that a single find can run over the
    // whole list. Host i lies from starts_[i] up to starts_[i + 1]: texts of 10 and 7 bytes give
    // the starts 0, 11 and 19, each text being followed by one '\0'.
    text_.clear();
    starts_.clear();
    starts_.reserve(hosts.size() + 1);
    std::string one;
    for (const auto& h : hosts) {
        HostMatcher::search_text(h, one);
        starts_.push_back(text_.size());
        // The '\0' keeps a needle that holds none from matching across the end of one host and the
        // beginning of the next.
        text_.append(one).push_back('\0');
    }
    // One start past the last host gives that host its end, and gives needle_matches a place to go
    // on from after a match in it.
    starts_.push_back(text_.size());
    // The remembered matches were found in the old text and list old positions.
    recent_.clear();
    text_of_ = shape;
}

bool ListMemo::text_holds(std::size_t index, std::string_view needle) const
{
    std::string_view text(text_);
    return text.substr(starts_[index], starts_[index + 1] - starts_[index]).find(needle)
        != std::string_view::npos;
}

const std::vector<std::size_t>& ListMemo::needle_matches(
    const std::vector<Host>& hosts, const Shape& shape, const std::string& needle)
{
    // The matches of up to this many needles are remembered, so deleting a typed letter usually
    // finds its answer ready.
    constexpr std::size_t KEPT = 16;
    index_text(hosts, shape);
    const std::vector<std::size_t>* narrowest = nullptr;
    // Runs from the newest entry back. A hit does not move its entry, so the entry dropped when
    // the list is full is the one added first, not the one unused for longest.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        if (it->first == needle)
            return it->second;
        // The hosts of a needle inside this one are the only ones this one can match.
        if (needle.find(it->first) != std::string::npos
            && (!narrowest || it->second.size() < narrowest->size()))
            narrowest = &it->second;
    }
    std::vector<std::size_t> out;
    // With "we" (40 hosts) and "web" (12) remembered, "web1" tests only those 12 texts. Going
    // through them in order keeps the result ascending, which host_changed relies on for its
    // binary search.
    if (narrowest) {
        for (std::size_t index : *narrowest)
            if (text_holds(index, needle))
                out.push_back(index);
    } else {
        // Needs a needle with text in it, which `sections` ensures by calling this only then. With
        // the starts 0, 11 and 19, a match at 13 finds 19 as the next start, so it belongs to host
        // 1 and the search goes on from 19. A host with several matches is thus listed once.
        for (std::size_t at = text_.find(needle); at != std::string::npos;) {
            // The host whose text holds the match, then on from the start of the next one.
            auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
            out.push_back(static_cast<std::size_t>(next - starts_.begin()) - 1);
            at = text_.find(needle, *next);
        }
    }
    // Comes after the last use of `narrowest`, which points into recent_ and would not survive the
    // erase or the insertion that follows.
    if (recent_.size() == KEPT)
        recent_.erase(recent_.begin());
    recent_.emplace_back(needle, std::move(out));
    // The reference holds until recent_ next changes, here or in index_text.
    return recent_.back().second;
}

std::vector<std::pair<const Group*, std::size_t>> ListMemo::groups_with_hosts(
    const std::vector<Group>& groups, const std::vector<Host>& hosts, std::uint64_t revision)
{
    index_groups(groups, hosts, { revision, groups.size(), hosts.size() });
    std::vector<std::pair<const Group*, std::size_t>> out;
    out.reserve(counts_.size());
    // The pointers are made from positions for the groups passed in now, so they belong to this
    // caller's vector even when the index was built from another copy.
    for (auto [g, n] : counts_)
        out.emplace_back(&groups[g], n);
    return out;
}

void ListMemo::host_changed(const std::vector<Group>& groups, const std::vector<Host>& hosts,
    std::uint64_t from, std::uint64_t to, std::size_t index)
{
    // Updates both indexes in place for one edited host instead of building them again. The
    // vectors are those after the edit, with the same hosts and groups in the same order; adding,
    // removing or moving an entry does not fit, because both shapes use the present counts.
    const Shape before { from, groups.size(), hosts.size() };
    const Shape after { to, groups.size(), hosts.size() };
    if (index >= hosts.size())
        return;
    const Host& host = hosts[index];
    // An index that is not at the `from` revision is left as it is, and its next use at the new
    // revision rebuilds it. The two are checked apart because groups_with_hosts builds the group
    // index without the text.
    if (groups_of_ == before) {
        // A reference into the index: the old group's count is lowered through it before the new
        // group is written to the same place.
        std::size_t& g = group_of_host_[index];
        if (g != NO_GROUP)
            --hosts_in_group_[g];
        g = group_index(groups, host);
        if (g != NO_GROUP)
            ++hosts_in_group_[g];
        count_groups(groups);
        groups_of_ = after;
    }
    if (text_of_ == before) {
        std::string one;
        HostMatcher::search_text(host, one);
        one.push_back('\0');
        const std::size_t at = starts_[index];
        // Includes the closing '\0', as the replacement does, so the separator stays in place.
        const std::size_t old_size = starts_[index + 1] - at;
        text_.replace(at, old_size, one);
        // Later hosts move by the difference in size: with the starts 0, 11 and 19, a first text
        // growing from 11 to 14 bytes gives 0, 14 and 22. The addition comes first so that a
        // shrinking text does not take the unsigned sum below zero.
        for (std::size_t i = index + 1; i < starts_.size(); ++i)
            starts_[i] = starts_[i] + one.size() - old_size;
        // Corrects the remembered matches rather than dropping them. This has to follow the update
        // of text_ and starts_, which text_holds reads; inserting at the lower bound keeps each
        // list ascending and without duplicates.
        for (auto& [needle, matches] : recent_) {
            auto it = std::lower_bound(matches.begin(), matches.end(), index);
            const bool listed = it != matches.end() && *it == index;
            const bool holds = text_holds(index, needle);
            if (listed && !holds)
                matches.erase(it);
            else if (!listed && holds)
                matches.insert(it, index);
        }
        text_of_ = after;
    }
}

void toggle_group(std::vector<GroupId>& filter, const GroupId& id)
{
    auto it = std::find(filter.begin(), filter.end(), id);
    if (it != filter.end())
        filter.erase(it);
    else
        filter.push_back(id);
}

std::optional<std::size_t> step_selection(
    std::optional<std::size_t> current, std::int64_t step, std::size_t rows)
{
    if (rows == 0)
        return std::nullopt;
    // With nothing selected, a step back starts at the last row and other steps start at the
    // first.
    if (!current)
        return step < 0 ? rows - 1 : 0;
    const auto n = static_cast<std::int64_t>(rows);
    // A selection left from a longer list is brought into range: row 7 of 5 rows counts as row 2.
    auto cur = static_cast<std::int64_t>(*current % rows);
    // The remainder of a negative number is negative in C++, hence the added n: from row 1 of 5 a
    // step of -3 gives -2, then 3. Reducing the step first keeps the sum small for huge steps.
    auto next = ((cur + step % n) % n + n) % n;
    return static_cast<std::size_t>(next);
}

namespace {

    /// The stored hosts by what an import compares: the address without ASCII case, the port
    /// and the user name; the first of each in vault order.
    std::map<std::tuple<std::string, std::uint16_t, std::string>, HostId> stored_by_target(
        const std::vector<Host>& vault_hosts)
    {
        std::map<std::tuple<std::string, std::uint16_t, std::string>, HostId> out;
        for (const auto& v : vault_hosts)
            out.try_emplace({ tarvo_base::text::ascii_lower(v.addr), v.port, v.user }, v.id);
        return out;
    }

    const HostId* stored_match(
        const std::map<std::tuple<std::string, std::uint16_t, std::string>, HostId>& stored,
        const Host& h)
    {
        auto it = stored.find({ tarvo_base::text::ascii_lower(h.addr), h.port, h.user });
        // The pointer leads into the map, so the caller has to keep the map while using it.
        return it == stored.end() ? nullptr : &it->second;
    }

} // namespace

std::vector<Host> new_imports(const std::vector<Host>& vault_hosts, std::vector<Host> imported)
{
    // The map is not extended during the loop, so two imported records with the same target are
    // both kept if the vault has neither. Chains are left alone here; new_imports_linked also
    // redirects their hops.
    const auto stored = stored_by_target(vault_hosts);
    std::vector<Host> out;
    for (auto& h : imported)
        if (!stored_match(stored, h))
            out.push_back(std::move(h));
    return out;
}

std::optional<AdHocTarget> parse_quick_connect(std::string_view input)
{
    auto t = tarvo_base::text::trim(input);
    if (t.empty())
        return std::nullopt;
    bool explicit_ssh = false;
    if (t.size() >= 4 && t.starts_with("ssh ")) {
        t = tarvo_base::text::trim(t.substr(4));
        explicit_ssh = true;
        if (t.empty())
            return std::nullopt;
    }
    // Options are not understood: "ssh -p 2222 web" is refused here rather than read as a host
    // name.
    if (has_white_space(t))
        return std::nullopt;
    AdHocTarget target;
    std::string_view rest = t;
    if (auto at = t.find('@'); at != std::string_view::npos) {
        if (at == 0)
            return std::nullopt;
        target.user = std::string(t.substr(0, at));
        rest = t.substr(at + 1);
    }
    // The last colon separates the port: "root@db:2222" gives the user "root", the host "db" and
    // port 2222. If the text after it is not a port, as in "db:http", the whole input is refused.
    auto colon = rest.rfind(':');
    bool port_named = false;
    if (colon != std::string_view::npos && colon + 1 < rest.size()) {
        auto port = tarvo_base::text::parse_port(rest.substr(colon + 1));
        // parse_port trims; a port text with white space was refused above already.
        if (!port)
            return std::nullopt;
        target.port = *port;
        target.host = std::string(rest.substr(0, colon));
        port_named = true;
    } else {
        target.host = std::string(rest);
    }
    // Catches input such as "root@" or ":2222", which names no host.
    if (target.host.empty())
        return std::nullopt;
    // Plain words have to stay searches: "web" and "web:22" give no target, while "web:2222",
    // "root@web" and "ssh web" do.
    if (!explicit_ssh && !target.user && (!port_named || target.port == 22))
        return std::nullopt;
    return target;
}

std::string section_key(const Section<Host>& section)
{
    return section.group ? section.group->id.uuid.row_text() : std::string("ungrouped");
}

std::vector<HostId> visible_hosts(
    const std::vector<Section<Host>>& sections, const std::set<std::string>& folded)
{
    std::vector<HostId> out;
    for (const auto& s : sections) {
        // `folded` has to hold keys made by section_key, "ungrouped" for the section without a
        // group. The result keeps the order of the sections and of their hosts.
        if (folded.contains(section_key(s)))
            continue;
        for (const Host* h : s.items)
            out.push_back(h->id);
    }
    return out;
}

std::string second_line(const Host& host)
{
    if (host.serial)
        return tarvo_core::serial::label(*host.serial);
    std::string line = host.user.empty() ? host.addr : host.user + "@" + host.addr;
    // Two hosts that differ only by port must not read the same; an IPv6 address is bracketed
    // so that its port stays apart from it.
    if (host.port != 22) {
        // "root" at "fe80::1" with port 2222 reads "root@[fe80::1]:2222"; with port 22 the address
        // stays without brackets.
        if (host.addr.find(':') != std::string::npos)
            line = (host.user.empty() ? "" : host.user + "@") + "[" + host.addr + "]";
        line += ":" + std::to_string(host.port);
    }
    return line;
}

std::string card_line(const Host& host, const std::vector<Host>& hosts)
{
    std::string line = second_line(host);
    if (host.serial || host.chain.empty())
        return line;
    // Only the first hop is named, however long the chain is. A hop that is no longer among the
    // hosts adds nothing to the line.
    auto hop = std::find_if(
        hosts.begin(), hosts.end(), [&](const Host& h) { return h.id == host.chain.front(); });
    if (hop != hosts.end())
        line += " via " + (hop->name.empty() ? hop->addr : hop->name);
    return line;
}

std::string key_text(const Host& host, const std::vector<tarvo_core::model::SshKey>& keys)
{
    namespace m = tarvo_core::model;
    if (host.serial) {
        const auto& s = *host.serial;
        // Builds the usual short form: 8 data bits, no parity and one stop bit read "8N1". A
        // parity other than odd or even reads as N.
        char parity = s.parity == m::Parity::Odd ? 'O' : s.parity == m::Parity::Even ? 'E' : 'N';
        return std::to_string(s.data_bits) + parity + (s.stop_bits == m::StopBits::Two ? "2" : "1");
    }
    if (std::holds_alternative<m::HostAuth::Password>(host.auth.value))
        return "Password";
    if (std::holds_alternative<m::HostAuth::None>(host.auth.value))
        return "Ask";
    // The returns above have dealt with the password and with no method; std::get would throw for
    // an alternative other than Key.
    const auto& key = std::get<m::HostAuth::Key>(host.auth.value).key;
    for (const auto& k : keys)
        if (k.id == key) {
            if (!k.key_type)
                return "Key";
            switch (m::KeyType::Kind(*k.key_type)) {
            case m::KeyType::Ed25519:
                return "ED25519";
            case m::KeyType::Ecdsa:
                return "ECDSA";
            case m::KeyType::Rsa:
                return "RSA";
            }
        }
    // Reached when the key is not in the list, so a host with a missing key reads like one whose
    // key has no detected type.
    return "Key";
}

HostColumns host_columns(const Host& host, const std::vector<Host>& hosts,
    const std::vector<tarvo_core::model::SshKey>& keys)
{
    using tarvo_base::text::printable;
    HostColumns c;
    c.name = printable(host.name);
    c.second_line = printable(card_line(host, hosts));
    // A serial host uses the same columns for other values: the device goes under address and the
    // baud rate under port, and user is not set.
    if (host.serial) {
        c.address = printable(host.serial->port);
        c.port = std::to_string(host.serial->baud);
    } else {
        c.address = printable(host.addr);
        c.user = printable(host.user);
        c.port = std::to_string(host.port);
    }
    // Made of fixed words and numbers, not of text from the record, so it does not go through
    // printable.
    c.key = key_text(host, keys);
    return c;
}

std::string list_caption(std::size_t shown)
{
    return std::to_string(shown) + (shown == 1 ? " host" : " hosts")
        + " \u00B7 Double-click a host to connect";
}

std::optional<EmptyList> empty_list(std::size_t stored, std::size_t shown, std::string_view query)
{
    // Tested first because an empty vault also shows no hosts, and there the advice is to add one
    // rather than to change the search.
    if (stored == 0)
        return EmptyList { "No hosts yet",
            "Add one with New host, import ~/.ssh/config or type user@hostname above." };
    if (shown == 0)
        return EmptyList { "No saved host matches \u201c"
                + std::string(tarvo_base::text::trim(query)) + "\u201d",
            "Type user@hostname and press Return to connect without saving." };
    return std::nullopt;
}

std::vector<Host> new_imports_linked(
    const std::vector<Host>& vault_hosts, std::vector<Host> imported)
{
    // The stored host each dropped record matched, so hops to it can point there.
    const auto stored = stored_by_target(vault_hosts);
    // Two passes are needed because a hop may name a record further down the import. If A goes
    // through B and B matches the stored host S, B is dropped and A's hop becomes S's id,
    // whichever of A and B came first.
    std::map<HostId, HostId> dropped;
    std::vector<Host> kept;
    for (auto& h : imported) {
        if (const HostId* match = stored_match(stored, h))
            dropped.emplace(h.id, *match);
        else
            kept.push_back(std::move(h));
    }
    // Hops that name a kept record are not in the map and stay as they are.
    for (auto& h : kept)
        for (auto& hop : h.chain)
            if (auto it = dropped.find(hop); it != dropped.end())
                hop = it->second;
    return kept;
}

std::string ssh_import_notice(const SshImportReport& report)
{
    // The first sentence is there in either case; each later one brings its own leading space and
    // appears only if its list has entries.
    std::string notice = report.imported == 0
        ? "No new hosts in ~/.ssh/config."
        : fmt::format("Imported {} host{} from ~/.ssh/config.", report.imported,
            report.imported == 1 ? "" : "s");
    // The status line is one line: the lists end with how many more there are, and the names
    // come first, so that a status line too narrow for all of it still shows them.
    if (!report.hidden_characters.empty())
        notice += fmt::format(" Left out {}: a name or value holds a control character.",
            report.hidden_characters.listed());
    if (!report.too_long.empty())
        notice += fmt::format(" Left out {}: too long to import.", report.too_long.listed());
    if (!report.includes.empty())
        notice += fmt::format(" Include {} {} not followed.", report.includes.listed(),
            report.includes.count == 1 ? "is" : "are");
    if (!report.without_key.empty())
        notice += fmt::format(" {}: IdentityFile is not imported: add the key in the Keychain "
                              "and pick it on the host.",
            report.without_key.listed());
    return notice;
}

std::optional<ConnectAction> connect_action(
    std::string_view search, const std::vector<const Host*>& visible)
{
    // A typed target comes before the list: "root@web" connects to exactly that, even if a single
    // saved host is visible.
    if (auto target = parse_quick_connect(search))
        return ConnectAction { *target };
    // The search must hold text, so a vault with just one host does not connect from an empty
    // field.
    if (visible.size() == 1 && !tarvo_base::text::trim(search).empty())
        return ConnectAction { visible.front()->id };
    return std::nullopt;
}

const Host* stored_host(const tarvo_core::model::VaultData* data, const std::optional<HostId>& id)
{
    if (!data || !id)
        return nullptr;
    // The result points into the vault data and holds only while its host list is unchanged.
    auto at = std::find_if(
        data->hosts.begin(), data->hosts.end(), [&](const Host& h) { return h.id == *id; });
    return at != data->hosts.end() ? &*at : nullptr;
}

} // namespace tarvo_state::hosts
