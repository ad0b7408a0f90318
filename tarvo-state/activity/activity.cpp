#include "tarvo-state/activity/activity.hpp"

#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sys/utsname.h>
#include <unordered_set>

namespace tarvo_state::activity {

std::string format_elapsed(std::uint64_t s)
{
    const std::uint64_t minutes = s / 60;
    const std::uint64_t h = (minutes % 1440) / 60;
    const std::uint64_t m = minutes % 60;
    if (s >= 86400)
        return fmt::format("{}d {}h", s / 86400, h);
    if (minutes % 1440 >= 60)
        return fmt::format("{}h {}m", h, m);
    if (m == 0)
        return "just now";
    return fmt::format("{}m", m);
}

std::optional<Instant> next_elapsed_change(std::span<const Instant> starts, Instant now)
{
    using std::chrono::minutes;
    std::optional<Instant> next;
    for (const Instant start : starts) {
        // A start still ahead shows "just now" until its first minute ends.
        const auto whole = start >= now ? minutes(0) : std::chrono::floor<minutes>(now - start);
        const Instant change = start + whole + minutes(1);
        if (!next || change < *next)
            next = change;
    }
    return next;
}

std::string clock_now()
{
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    if (localtime_r(&now, &tm) == nullptr)
        gmtime_r(&now, &tm);
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &tm);
    return buffer;
}

std::string_view tab_label(ActivityTab tab)
{
    switch (tab) {
    case ActivityTab::PortForwards:
        return "Port forwards";
    case ActivityTab::Sessions:
        return "Sessions";
    case ActivityTab::Problems:
        return "Problems";
    }
    return "";
}

std::string_view empty_text(ActivityTab tab)
{
    switch (tab) {
    case ActivityTab::PortForwards:
        return "No port forwards are running.";
    case ActivityTab::Sessions:
        return "No open sessions.";
    case ActivityTab::Problems:
        return "No problems.";
    }
    return "";
}

std::string_view source_name(ProblemSource source)
{
    switch (source) {
    case ProblemSource::Ssh:
        return "ssh";
    case ProblemSource::Forward:
        return "forward";
    case ProblemSource::Proxy:
        return "proxy";
    case ProblemSource::App:
        return "app";
    case ProblemSource::Database:
        return "database";
    }
    return "";
}

namespace {

    constexpr Column fixed(std::string_view header, float width)
    {
        return { header, Column::Kind::Fixed, width, 0 };
    }
    constexpr Column flex(std::string_view header, float min, float grow)
    {
        return { header, Column::Kind::Flex, min, grow };
    }

    constexpr Column FORWARD_COLUMNS[] = {
        flex("FORWARD", 160, 1.3f),
        fixed("TYPE", 84),
        flex("LISTENING ON", 110, 0.8f),
        flex("DESTINATION", 170, 1.4f),
        flex("THROUGH", 120, 1.0f),
        fixed("RUNNING FOR", 104),
    };
    constexpr Column SESSION_COLUMNS[] = {
        flex("HOST", 160, 1.3f),
        flex("CONNECTED AS", 200, 1.6f),
        fixed("PROTOCOL", 72),
        flex("ROUTE", 120, 1.0f),
        fixed("SINCE", 84),
        fixed("DURATION", 104),
    };
    constexpr Column PROBLEM_COLUMNS[] = {
        flex("PROBLEM", 240, 2.0f),
        fixed("SOURCE", 84),
        flex("DETAIL", 160, 1.2f),
        fixed("TIME", 84),
    };

} // namespace

std::span<const Column> columns(ActivityTab tab)
{
    switch (tab) {
    case ActivityTab::PortForwards:
        return FORWARD_COLUMNS;
    case ActivityTab::Sessions:
        return SESSION_COLUMNS;
    case ActivityTab::Problems:
        return PROBLEM_COLUMNS;
    }
    return FORWARD_COLUMNS;
}

std::string local_identity_label()
{
    std::string user = "me";
    if (const char* env = std::getenv("USER"); env != nullptr && tarvo_base::utf8::is_valid(env))
        user = env;
    std::string host;
    utsname names {};
    if (uname(&names) == 0)
        host = names.nodename;
    return user + "@" + host;
}

std::string tunnel_text(TunnelId id)
{
    return fmt::format("tun-{}", id);
}

std::string_view session_subject(std::string_view target)
{
    const auto colon = target.rfind(':');
    return colon == std::string_view::npos ? target : target.substr(0, colon);
}

std::vector<Problem> problems(const ActivityState& state, std::span<const SshTabFacts> ssh_tabs,
    const std::optional<std::string>& status_error)
{
    std::vector<Problem> out;
    for (const auto& [id, problem] : state.tunnel_problems)
        out.push_back(problem);
    for (const auto& tab : ssh_tabs) {
        const std::string subject { session_subject(tab.target) };
        if (tab.state == SshState::Failed) {
            out.push_back(Problem { fmt::format("session:{}:failed:{}", tab.tab_id, tab.state_text),
                tab.state_text, subject, std::nullopt, false,
                tab.via_proxy ? ProblemSource::Proxy : ProblemSource::Ssh });
        } else if (tab.state == SshState::Reconnecting) {
            std::string message = tab.state_text.empty()
                ? "Connection dropped, reconnecting\u2026"
                : fmt::format("Reconnecting: {}", tab.state_text);
            out.push_back(Problem { fmt::format("session:{}:reconnecting", tab.tab_id),
                std::move(message), subject, std::nullopt, true, ProblemSource::Ssh });
        }
    }
    if (status_error)
        out.push_back(Problem { fmt::format("app:{}", *status_error), *status_error, "",
            std::nullopt, false, ProblemSource::App });
    out.insert(out.end(), state.db_problems.begin(), state.db_problems.end());
    return out;
}

std::vector<Problem> open_problems(const ActivityState& state, std::vector<Problem> all)
{
    std::erase_if(all, [&](const Problem& p) { return state.dismissed.contains(p.key); });
    return all;
}

void clear_problems(ActivityState& state, const std::vector<Problem>& all)
{
    for (const auto& p : all)
        state.dismissed.insert(p.key);
    state.tunnel_problems.clear();
    state.db_problems.clear();
}

std::string db_failed(
    ActivityState& state, std::string subject, std::string message, std::optional<QueryLine> query)
{
    ++state.db_problem_seq;
    std::string key = fmt::format("db:{}", state.db_problem_seq);
    state.db_problems.push_back(Problem { key, std::move(message), std::move(subject),
        std::move(query), false, ProblemSource::Database });
    return key;
}

void track_tabs(ActivityState& state, std::span<const std::uint64_t> tab_ids, Instant now,
    const std::string& clock)
{
    std::erase_if(state.tab_started, [&](const auto& entry) {
        return std::find(tab_ids.begin(), tab_ids.end(), entry.first) == tab_ids.end();
    });
    for (const auto id : tab_ids)
        state.tab_started.try_emplace(id, now, clock);
}

void track_tunnels(ActivityState& state, std::span<const TunnelFacts> tunnels)
{
    for (const auto& t : tunnels) {
        if (!t.failed || state.tunnel_problems.contains(t.id))
            continue;
        state.tunnel_problems.emplace(t.id,
            Problem { fmt::format("tunnel:{}", tunnel_text(t.id)),
                t.error.value_or("The tunnel failed."), t.listen, std::nullopt, false,
                ProblemSource::Forward });
    }
}

void track_first_seen(
    ActivityState& state, const std::vector<Problem>& all, const std::string& clock)
{
    std::unordered_set<std::string_view> keys;
    for (const auto& p : all)
        keys.insert(p.key);
    std::erase_if(state.first_seen, [&](const auto& entry) { return !keys.contains(entry.first); });
    for (const auto& p : all)
        state.first_seen.try_emplace(p.key, clock);
}

std::uint64_t start_flash(ActivityState& state, std::string key)
{
    ++state.flash_seq;
    state.flash = std::pair { std::move(key), state.flash_seq };
    return state.flash_seq;
}

bool end_flash(ActivityState& state, std::uint64_t number)
{
    if (!state.flash || state.flash->second != number)
        return false;
    state.flash.reset();
    return true;
}

void toggle_selected(ActivityState& state, const std::string& key)
{
    if (state.selected == key)
        state.selected.reset();
    else
        state.selected = key;
}

} // namespace tarvo_state::activity
