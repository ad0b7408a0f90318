#include "tarvo-state/activity/activity_rows.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace tarvo_state::activity {

namespace {

    const Host* find_host(const std::vector<Host>& hosts, const HostId& id)
    {
        auto it
            = std::find_if(hosts.begin(), hosts.end(), [&](const Host& h) { return h.id == id; });
        return it == hosts.end() ? nullptr : &*it;
    }

    std::uint64_t seconds_since(Instant then, Instant now)
    {
        if (now <= then)
            return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
    }

    std::string trimmed_or(std::string_view text, std::string_view fallback)
    {
        const auto trimmed = tarvo_base::text::trim_ascii(text);
        return std::string(trimmed.empty() ? fallback : trimmed);
    }

    RowStatus status_of(SshState state)
    {
        switch (state) {
        case SshState::Connecting:
            return RowStatus::Pending;
        case SshState::Connected:
            return RowStatus::Good;
        case SshState::Reconnecting:
            return RowStatus::Pending;
        case SshState::Failed:
            return RowStatus::Failed;
        case SshState::Ended:
            return RowStatus::Idle;
        }
        return RowStatus::Good;
    }

    constexpr std::string_view DASH = "\u2014";

    // A session is badged by its kind: an SSH tab by the program that carries it, a serial
    // tab as serial, a database tab by its engine.
    std::string protocol_of(const SessionFacts& tab, const Host* host)
    {
        switch (tab.kind) {
        case TabKind::Local:
            return "local";
        case TabKind::Ssh:
            return host && host->mosh ? "mosh" : "ssh";
        case TabKind::Serial:
            return "serial";
        case TabKind::Database:
            return tarvo_core::model::db_engine_row_texts[static_cast<std::size_t>(tab.engine)];
        }
        return "ssh";
    }

} // namespace

std::vector<Row> forward_rows(const std::vector<ForwardRule>& rules, const std::vector<Host>& hosts,
    const std::map<ForwardId, ForwardLive>& live, Instant now)
{
    using tarvo_core::model::ForwardKind;
    std::vector<Row> rows;
    for (const auto& rule : rules) {
        auto it = live.find(rule.id);
        if (it == live.end())
            continue;
        const ForwardLive& state = it->second;
        Row row;
        row.key = fmt::format("forward:{}", rule.id.uuid.row_text());
        row.label = rule.label;
        row.status = state.running ? RowStatus::Good : RowStatus::Pending;
        switch (rule.kind) {
        case ForwardKind::Local:
            row.cells.push_back(Cell::pill(BadgeColour::Accent, "Local"));
            break;
        case ForwardKind::Remote:
            row.cells.push_back(Cell::pill(BadgeColour::Warning, "Remote"));
            break;
        case ForwardKind::Dynamic:
            row.cells.push_back(Cell::pill(BadgeColour::Violet, "Dynamic"));
            break;
        }
        row.cells.push_back(Cell::plain(
            fmt::format("{}:{}", trimmed_or(rule.bind_addr, "0.0.0.0"), rule.listen_port), true));
        row.cells.push_back(Cell::plain(rule.kind == ForwardKind::Dynamic
                ? std::string("SOCKS5 proxy")
                : fmt::format("{}:{}", trimmed_or(rule.dest_host, "127.0.0.1"), rule.dest_port),
            true));
        const Host* via = find_host(hosts, rule.via_host);
        row.cells.push_back(Cell::plain(via ? via->name : std::string(DASH)));
        std::string running_for;
        if (!state.started)
            running_for = DASH;
        else if (!state.running)
            running_for = "starting";
        else
            running_for = format_elapsed(seconds_since(*state.started, now));
        row.cells.push_back(Cell::plain(std::move(running_for), true, true));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string route_text(const Host* host, const std::vector<Host>& hosts)
{
    using tarvo_core::model::ProxyKind;
    if (host == nullptr)
        return "direct";
    if (!host->chain.empty()) {
        std::string out = "via ";
        for (std::size_t i = 0; i < host->chain.size(); ++i) {
            if (i > 0)
                out += " \u2192 ";
            const Host* hop = find_host(hosts, host->chain[i]);
            out += hop ? hop->name : std::string("?");
        }
        return out;
    }
    if (!host->proxy)
        return "direct";
    switch (host->proxy->kind) {
    case ProxyKind::Socks5:
    case ProxyKind::Socks4:
        return "via SOCKS proxy";
    case ProxyKind::Http:
        return "via HTTP proxy";
    case ProxyKind::Command:
        return "via proxy command";
    }
    return "direct";
}

std::vector<Row> session_rows(const ActivityState& state, const std::vector<SessionFacts>& tabs,
    const std::vector<Host>* hosts, Instant now)
{
    static const std::vector<Host> no_hosts;
    const std::vector<Host>& saved = hosts ? *hosts : no_hosts;
    std::vector<Row> rows;
    for (const auto& tab : tabs) {
        Row row;
        row.key = fmt::format("session:{}", tab.id);
        row.label = tab.title;
        if (tab.kind == TabKind::Local) {
            row.cells.push_back(Cell::plain(
                fmt::format("{} \u00b7 {}", state.local_identity, tab.connection), true));
            row.cells.push_back(Cell::pill(BadgeColour::Neutral, "local"));
            row.cells.push_back(Cell::plain("this computer", false, true));
            row.status = RowStatus::Good;
        } else {
            const Host* host
                = tab.host && tab.kind != TabKind::Database ? find_host(saved, *tab.host) : nullptr;
            row.cells.push_back(Cell::plain(tab.connection, true));
            row.cells.push_back(Cell::pill(BadgeColour::Accent, protocol_of(tab, host)));
            row.cells.push_back(Cell::plain(route_text(host, saved), false, true));
            row.status = status_of(tab.state);
        }
        auto started = state.tab_started.find(tab.id);
        const Instant since = started == state.tab_started.end() ? now : started->second.first;
        row.cells.push_back(
            Cell::plain(started == state.tab_started.end() ? std::string() : started->second.second,
                true, true));
        row.cells.push_back(Cell::plain(format_elapsed(seconds_since(since, now)), true, true));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string one_line(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (const char c : text) {
        const bool space
            = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (space) {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::vector<Row> problem_rows(const ActivityState& state, const std::vector<Problem>& open)
{
    std::vector<Row> rows;
    for (const auto& p : open) {
        Row row;
        row.key = p.key;
        row.label = one_line(p.message);
        row.status = p.warning ? RowStatus::Warning : RowStatus::Failed;
        row.cells.push_back(Cell::pill(p.warning ? BadgeColour::Warning : BadgeColour::Danger,
            std::string(source_name(p.source))));
        row.cells.push_back(Cell::plain(p.subject.empty() ? std::string(DASH) : p.subject, true));
        auto seen = state.first_seen.find(p.key);
        row.cells.push_back(
            Cell::plain(seen == state.first_seen.end() ? std::string() : seen->second, true, true));
        row.detail = RowDetail { p.message, p.query };
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string forward_caption(std::size_t rows, std::size_t saved_rules)
{
    return fmt::format(
        "{} of {} {} running", rows, saved_rules, saved_rules == 1 ? "forward" : "forwards");
}

std::string session_caption(const std::vector<SessionFacts>& tabs)
{
    const auto local = static_cast<std::size_t>(std::count_if(
        tabs.begin(), tabs.end(), [](const SessionFacts& t) { return t.kind == TabKind::Local; }));
    return fmt::format("{} remote, {} local", tabs.size() - local, local);
}

std::string problem_caption(const std::vector<Problem>& open)
{
    const auto warnings = static_cast<std::size_t>(
        std::count_if(open.begin(), open.end(), [](const Problem& p) { return p.warning; }));
    const std::size_t errors = open.size() - warnings;
    return fmt::format("{} {}, {} {}", errors, errors == 1 ? "error" : "errors", warnings,
        warnings == 1 ? "warning" : "warnings");
}

} // namespace tarvo_state::activity
