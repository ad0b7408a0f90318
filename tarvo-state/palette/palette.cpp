/*
 * Builds the rows of the quick-connect palette from a vault snapshot, the live connections and the
 * typed text. The text is normalised to a needle, the hosts are found and ranked, and build_groups
 * puts the groups in display order and drops the empty ones. Two entries lead there: the free
 * function groups scans every host on each call, while GroupsMemo keeps a HostIndex per snapshot
 * revision and the last result. Both rank hosts by the key made in hit, so they must agree on
 * which texts are searched. The rows and host pointers handed out point into the caller's data or
 * the built groups, and last no longer than those.
 */
#include "tarvo-state/palette/palette.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/forwarding/forwarding.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

namespace tarvo_state::palette {

namespace model = tarvo_core::model;

namespace {

    // PaletteItem holds its hint as a view, so the text must live in static storage, as this
    // literal does.
    constexpr std::string_view CONNECT_HINT = "Connect \u21B5";

    // No group, or an id that is not among the vault's groups, gives nullopt, and the row then has
    // no accent.
    std::optional<std::string> group_color(
        const app_state::VaultData& data, const std::optional<model::GroupId>& id)
    {
        if (!id)
            return std::nullopt;
        for (const auto& g : data.groups)
            if (g.id == *id)
                return g.color;
        return std::nullopt;
    }

    PaletteItem host_item(
        const app_state::VaultData& data, const Host& h, const std::set<HostId>& connected)
    {
        PaletteItem item { h.name, host_target(h), group_color(data, h.group),
            { PaletteIcon::Os { h.os_hint } }, { PaletteAction::OpenHost { h.id } }, CONNECT_HINT,
            std::nullopt };
        if (connected.contains(h.id))
            item.badge = "Connected";
        return item;
    }

    // Walks the rules in vault order and keeps those whose running state equals want_running, so
    // calling it once with true and once with false never lists a rule twice. The limit counts
    // rows kept, not rules looked at.
    std::vector<PaletteItem> forward_items(const app_state::VaultData& data,
        const std::set<ForwardId>& running, std::string_view query, bool want_running,
        std::size_t limit)
    {
        std::vector<PaletteItem> out;
        for (const auto& rule : data.forward_rules) {
            if (out.size() >= limit)
                break;
            if (running.contains(rule.id) != want_running
                || !forwarding::rule_matches(rule, data.hosts, query))
                continue;
            PaletteItem item { rule.label, forwarding::route(rule, data.hosts),
                group_color(data, forwarding::rule_group(rule, data.hosts)),
                { PaletteIcon::Forward { rule.kind } },
                want_running ? PaletteAction { PaletteAction::StopForward { rule.id } }
                             : PaletteAction { PaletteAction::StartForward { rule.id } },
                want_running ? std::string_view("Stop \u21B5") : std::string_view("Start \u21B5"),
                want_running ? std::optional<std::string_view>("Running") : std::nullopt };
            out.push_back(std::move(item));
        }
        return out;
    }

    // Leaves port 22 out as host_target does, but starts from a typed target whose user may be
    // absent: host "box" with port 2222 and no user gives "box:2222".
    std::string target_text(const hosts::AdHocTarget& t)
    {
        std::string out = t.user ? *t.user + "@" + t.host : t.host;
        if (t.port != 22)
            out += ":" + std::to_string(t.port);
        return out;
    }

    using Recency = std::unordered_map<HostId, std::uint64_t>;

    // Maps each host to its place in the recent list, 0 for the newest, so a smaller number ranks
    // higher. If an id came twice, try_emplace would keep the earlier, more recent place.
    Recency recency_of(const std::vector<const Host*>& recent)
    {
        Recency out;
        for (std::size_t r = 0; r < recent.size(); ++r)
            out.try_emplace(recent[r]->id, r);
        return out;
    }

    // Makes the sort key shared by host_hits and HostIndex::hits. lower_name is only read during
    // the call, so a view into a reused buffer will do; the hit keeps a pointer to h, which must
    // therefore outlive it.
    HostHit hit(const Host& h, std::size_t position, std::string_view lower_name,
        std::string_view query, const Recency& recency)
    {
        // For "web", a host named "web-1" gets 0, "old-web" gets 1, and "db" found through its
        // address gets 2. An empty query is a prefix of every name, so all get 0 and recency
        // decides.
        const std::uint64_t closeness = lower_name.starts_with(query) ? 0
            : lower_name.find(query) != std::string_view::npos        ? 1
                                                                      : 2;
        // Hosts absent from the recent list get the largest value and so come after the recent
        // ones of equal closeness.
        auto r = recency.find(h.id);
        return { &h,
            { closeness, r == recency.end() ? std::numeric_limits<std::uint64_t>::max() : r->second,
                position } };
    }

    void rank(std::vector<HostHit>& hits)
    {
        // Arrays compare element by element, so closeness outweighs recency and recency outweighs
        // position. Position differs for each host, so no two keys are equal and the unstable sort
        // still gives one fixed order.
        std::sort(hits.begin(), hits.end(),
            [](const HostHit& a, const HostHit& b) { return a.key < b.key; });
    }

    /// The hosts found for a needle, at most `limit` of them, in rank order.
    using HitsOf = std::function<std::vector<HostHit>(std::string_view needle, std::size_t limit)>;
    /// The rows of found hosts shown.
    constexpr std::size_t HOST_ROWS = 8;

    // The groups for `q` (trimmed and lower-cased), the hosts found by `hits_of`.
    std::vector<PaletteGroup> build_groups(const app_state::VaultData& data,
        const std::set<HostId>& connected, const std::set<ForwardId>& running, const std::string& q,
        const std::vector<const Host*>& recent, const HitsOf& hits_of)
    {
        std::vector<PaletteGroup> out;
        // Running forwards are shown without a limit, so each one that matches can be stopped from
        // here; those that could be started are cut to six below.
        out.push_back({ "Active port forwards", forward_items(data, running, q, true, SIZE_MAX) });

        PaletteGroup host_group { "Hosts", {} };
        if (!q.empty()) {
            // The limit is only a hint to hits_of, which may return more, as the one passed by
            // groups does. The loop therefore checks HOST_ROWS again.
            auto hits = hits_of(q, HOST_ROWS);
            for (std::size_t i = 0; i < hits.size() && i < HOST_ROWS; ++i)
                host_group.items.push_back(host_item(data, *hits[i].host, connected));
        } else if (!recent.empty()) {
            host_group.heading = "Recent hosts";
            for (std::size_t i = 0; i < recent.size() && i < 6; ++i)
                host_group.items.push_back(host_item(data, *recent[i], connected));
        } else {
            // With no query and no recent host, the first six hosts in vault order stand in, under
            // the plain "Hosts" heading.
            for (std::size_t i = 0; i < data.hosts.size() && i < 6; ++i)
                host_group.items.push_back(host_item(data, data.hosts[i], connected));
        }
        out.push_back(std::move(host_group));
        out.push_back({ "Start a port forward", forward_items(data, running, q, false, 6) });
        out.push_back({ "Settings", settings_items(q) });

        // The one-off group exists only when the query parses as a target. Its place depends on
        // the saved hosts: last if one of them already covers the target, otherwise first, where
        // it is the top row.
        if (auto target = hosts::parse_quick_connect(q)) {
            PaletteItem item { target_text(*target),
                "One-off connection, nothing is added to the vault", std::nullopt,
                { PaletteIcon::AdHoc {} }, { PaletteAction::QuickConnect { *target } },
                CONNECT_HINT, std::nullopt };
            PaletteGroup adhoc { "Connect without saving", { std::move(item) } };
            const bool saved
                = std::any_of(data.hosts.begin(), data.hosts.end(), [&](const Host& h) {
                      // A target typed without a user counts as saved whatever the saved host's
                      // user is; address and port must match in either case.
                      return tarvo_base::text::iequals_ascii(h.addr, target->host)
                          && h.port == target->port && (!target->user || h.user == *target->user);
                  });
            if (saved)
                out.push_back(std::move(adhoc));
            else
                out.insert(out.begin(), std::move(adhoc));
        }
        // Done last, so the code above can add each group without checking whether it has rows.
        // The result may be empty.
        std::erase_if(out, [](const PaletteGroup& g) { return g.items.empty(); });
        return out;
    }

} // namespace

// Each query word must begin some word of the page's text, in any order. "set sec" finds the text
// "settings security", while "curity" finds nothing because the match is not made inside words.
std::vector<PaletteItem> settings_items(std::string_view query)
{
    namespace sp = settings_page;
    auto words_of = [](std::string_view text) {
        auto words = tarvo_base::text::split_code_points(text, tarvo_base::text::is_white_space);
        std::erase_if(words, [](std::string_view w) { return w.empty(); });
        return words;
    };
    std::vector<PaletteItem> out;
    const auto query_words = words_of(query);
    // Needed because all_of over no words is true, which would list every page for a blank query.
    if (query_words.empty())
        return out;
    for (sp::SettingsPage page : sp::all_pages()) {
        const std::string label(sp::page_label(page));
        // The leading word lets "settings" match every page, whatever its label.
        const std::string text = "settings " + tarvo_base::text::ascii_lower(label);
        const auto words = words_of(text);
        const bool found = std::all_of(query_words.begin(), query_words.end(), [&](auto q) {
            return std::any_of(
                words.begin(), words.end(), [&](auto w) { return w.starts_with(q); });
        });
        if (found)
            out.push_back({ label, "Settings", std::nullopt, { PaletteIcon::Settings {} },
                { PaletteAction::ShowSettings { page } }, "Open \u21B5", std::nullopt });
    }
    return out;
}

// With user "root", address "box" and port 2222 this gives "root@box:2222"; an empty user drops
// the "@" as well. host_hits builds the same text by hand in its buffer, so a change here must be
// made there too.
std::string host_target(const Host& host)
{
    std::string out = host.user.empty() ? host.addr : host.user + "@" + host.addr;
    if (host.port != 22)
        out += ":" + std::to_string(host.port);
    return out;
}

// The pointers point into data.hosts and are valid only while that vector is left unchanged.
std::vector<const Host*> recent_hosts(const app_state::VaultData& data)
{
    std::vector<std::pair<std::int64_t, HostId>> logs;
    for (const auto& log : data.session_logs)
        if (log.host_id)
            logs.emplace_back(log.started_at, *log.host_id);
    // The stable sort keeps sessions with the same start time in log order, so the result does not
    // vary between calls.
    std::stable_sort(
        logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (logs.empty())
        return {};
    std::unordered_map<HostId, const Host*> by_id;
    for (const auto& h : data.hosts)
        by_id.try_emplace(h.id, &h);
    std::vector<const Host*> out;
    std::set<HostId> seen;
    for (const auto& [at, id] : logs) {
        // After the sort, the first entry for an id is its newest session, so later ones are
        // skipped. The id is marked as seen before the lookup, so a deleted host is looked up only
        // once.
        if (!seen.insert(id).second)
            continue;
        if (auto it = by_id.find(id); it != by_id.end())
            out.push_back(it->second);
    }
    return out;
}

// The direct search: filters every host, then ranks all that are left. An empty query keeps every
// host.
std::vector<HostHit> host_hits(
    const std::vector<Host>& hosts, std::string_view query, const std::vector<const Host*>& recent)
{
    const auto recency = recency_of(recent);
    // One buffer for every host's texts, lower-cased in place: the texts are mostly ASCII.
    std::string scratch;
    // The returned view points into scratch and is void once scratch changes, so each caller uses
    // it before the buffer is filled again.
    auto lower_scratch = [&]() -> std::string_view {
        tarvo_base::text::lower_in_place(scratch);
        return scratch;
    };
    hosts::HostMatcher matches { std::string(query) };
    // host_target, lower-cased.
    auto target_matches = [&](const Host& h) {
        scratch.clear();
        if (!h.user.empty())
            scratch.append(h.user).append("@");
        scratch.append(h.addr);
        if (h.port != 22)
            scratch.append(":").append(std::to_string(h.port));
        return lower_scratch().find(query) != std::string_view::npos;
    };
    std::vector<HostHit> hits;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Host& h = hosts[i];
        // The target is tried as well so that a query such as "root@box:2222", which spans several
        // fields, finds its host.
        if (!query.empty() && !matches(h) && !target_matches(h))
            continue;
        scratch.assign(h.name);
        hits.push_back(hit(h, i, lower_scratch(), query, recency));
    }
    rank(hits);
    return hits;
}

// Joins the lower-cased texts into two long strings and notes where each host begins. Names "Web"
// and "db" give names_ "webdb" and name_starts_ {0, 3, 5}. Names need no separator since they are
// cut out by offset, whereas text_ is searched across hosts and needs one.
HostIndex::HostIndex(const std::vector<Host>& hosts)
{
    starts_.reserve(hosts.size() + 1);
    name_starts_.reserve(hosts.size() + 1);
    std::string one;
    for (const auto& h : hosts) {
        starts_.push_back(text_.size());
        hosts::HostMatcher::search_text(h, one);
        text_.append(one).push_back('\0');
        text_.append(tarvo_base::text::lower(host_target(h))).push_back('\0');
        name_starts_.push_back(names_.size());
        names_.append(tarvo_base::text::lower(h.name));
    }
    // The closing offsets give the last host an end, so that hits can read entry i + 1 for every
    // host i.
    starts_.push_back(text_.size());
    name_starts_.push_back(names_.size());
}

// Only the number of hosts is compared with the index, so the caller must pass the same hosts in
// the same order: offsets come from the index, and ids and pointers from the argument.
std::vector<HostHit> HostIndex::hits(const std::vector<Host>& hosts, std::string_view query,
    const std::vector<const Host*>& recent, std::size_t limit) const
{
    // A NUL in the query could match across the texts' ends; other hosts than the index's would
    // not be found in it.
    if (query.find('\0') != std::string_view::npos || starts_.size() != hosts.size() + 1) {
        auto all = host_hits(hosts, query, recent);
        all.resize(std::min(all.size(), limit));
        return all;
    }
    const auto recency = recency_of(recent);
    const std::string_view names = names_;
    std::vector<HostHit> out;
    auto add = [&](std::size_t i) {
        out.push_back(hit(hosts[i], i,
            names.substr(name_starts_[i], name_starts_[i + 1] - name_starts_[i]), query, recency));
    };
    // Kept apart from the search loop, since an empty string is also found at the very end of
    // text_, where there is no next start to go on from.
    if (query.empty()) {
        for (std::size_t i = 0; i < hosts.size(); ++i)
            add(i);
    } else {
        for (auto at = text_.find(query); at != std::string::npos;) {
            // The host whose text holds the match, then on from the start of the next one.
            const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
            // With starts_ {0, 20, 45, 60} and a match at 25, upper_bound points to 45 at index 2,
            // so the host is 1. The search resumes at 45, which adds each host at most once
            // however often its text matches.
            add(static_cast<std::size_t>(next - starts_.begin()) - 1);
            at = text_.find(query, *next);
        }
    }
    // A short query matches most hosts, of which the palette shows a few: only those are ranked.
    const auto shown = out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), limit));
    std::partial_sort(out.begin(), shown, out.end(),
        [](const HostHit& a, const HostHit& b) { return a.key < b.key; });
    out.erase(shown, out.end());
    return out;
}

std::vector<PaletteGroup> groups(const app_state::VaultData& data,
    const std::set<HostId>& connected, const std::set<ForwardId>& running,
    std::string_view query_text)
{
    const auto recent = recent_hosts(data);
    // The limit is ignored here, since build_groups cuts the rows itself.
    return build_groups(data, connected, running, tarvo_base::text::needle(query_text), recent,
        [&](std::string_view q, std::size_t) { return host_hits(data.hosts, q, recent); });
}

// The returned reference is to groups_, so it and any pointers taken from it with rows are void
// after a call that rebuilds.
const std::vector<PaletteGroup>& GroupsMemo::groups(const app_state::VaultData& data,
    std::uint64_t revision, std::set<HostId> connected, std::set<ForwardId> running,
    std::string_view query)
{
    // Comparing the needle rather than the raw text means that "Web " after "web" is no change and
    // rebuilds nothing.
    Inputs now { revision, std::move(connected), std::move(running),
        tarvo_base::text::needle(query) };
    if (built_ == now)
        return groups_;
    // A new query or connection state alone reuses the index. The snapshot's recent list points
    // into data.hosts, so one revision must stand for one unchanged hosts vector.
    if (!snapshot_ || snapshot_->revision != revision)
        snapshot_.emplace(Snapshot { revision, HostIndex(data.hosts), recent_hosts(data) });
    const Snapshot& snapshot = *snapshot_;
    groups_ = build_groups(data, now.connected, now.running, now.needle, snapshot.recent,
        [&](std::string_view q, std::size_t limit) {
            return snapshot.index.hits(data.hosts, q, snapshot.recent, limit);
        });
    // Stored only after the build, which still reads from now; should the build throw, built_ and
    // groups_ still belong together.
    built_ = std::move(now);
    return groups_;
}

// The pointers go into groups, which must stay alive and unchanged while they are used.
std::vector<const PaletteItem*> rows(const std::vector<PaletteGroup>& groups)
{
    std::vector<const PaletteItem*> out;
    for (const auto& g : groups)
        for (const auto& item : g.items)
            out.push_back(&item);
    return out;
}

// The counts add up to the size of rows, so a selection can be traced to its group: with counts
// {3, 2}, row 3 is the first of the second group.
std::vector<std::size_t> row_counts(const std::vector<PaletteGroup>& groups)
{
    std::vector<std::size_t> out;
    for (const auto& g : groups)
        out.push_back(g.items.size());
    return out;
}

} // namespace tarvo_state::palette
