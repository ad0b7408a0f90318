/*
 * Turns stored host keys and session logs into display rows, and works out which parsed
 * known_hosts entries are new to the vault. Host keys go through the query filter first, and each
 * survivor is then formatted with its label, badge and date. Session logs are picked and sorted
 * through pointers, and each is then matched to its host by id and given its clock texts. Nothing
 * is kept between calls: the results depend on the arguments, and an empty zone function means UTC
 * throughout.
 */
#include "tarvo-state/known_logs/known_logs.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-state/known_logs/logs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

namespace tarvo_state::known_logs {

namespace {

    // Both bounds are UTC milliseconds, inclusive, and are compared before the zone offset is
    // added. They also keep the day count well inside the 32 bits that local_time casts it to.
    constexpr std::int64_t FIRST_MS = -377705023201000LL;
    constexpr std::int64_t LAST_MS = 253402207200000LL;

    // Rounds towards minus infinity, where C++ division truncates towards zero. Instants before
    // 1970 need this: -1 ms must fall in second -1, not second 0. The divisor must not be zero.
    std::int64_t floor_div(std::int64_t a, std::int64_t b)
    {
        std::int64_t q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }

    bool valid_utf8(std::string_view s)
    {
        for (std::size_t i = 0; i < s.size();) {
            auto [cp, len] = tarvo_base::utf8::decode(s, i);
            // U+FFFD counts as a decoding failure unless the input really spells that character
            // with its own three bytes, which is valid text.
            if (cp == 0xFFFD && !(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD"))
                return false;
            i += len;
        }
        return true;
    }

    std::string first_seen_text(
        const std::optional<std::int64_t>& first_seen, const ZoneOffset& zone)
    {
        // An absent date and one that short_date returns as empty text both end up as the dash.
        // The offset is asked for at the instant itself, so daylight saving follows the date
        // shown.
        std::string text = first_seen ? logs::short_date(*first_seen, zone ? zone(*first_seen) : 0)
                                      : std::string();
        return text.empty() ? "\u2014" : text;
    }

} // namespace

// The returned pointers refer into `rows`, so that vector must outlive the result and must not be
// resized meanwhile. Fingerprints are lower-cased too, so their matches ignore case.
std::vector<const KnownHost*> filter_known_hosts(
    const std::vector<KnownHost>& rows, std::string_view query)
{
    const std::string q = tarvo_base::text::needle(query);
    std::vector<const KnownHost*> out;
    for (const auto& row : rows)
        if (q.empty() || tarvo_base::text::lower(row.host).find(q) != std::string::npos
            || tarvo_base::text::lower(row.fingerprint).find(q) != std::string::npos)
            out.push_back(&row);
    return out;
}

std::string known_host_label(const KnownHost& row)
{
    return row.port == 22 ? row.host : fmt::format("{}:{}", row.host, row.port);
}

std::string known_host_address(std::string_view host, std::uint16_t port)
{
    // A colon inside the host marks an IPv6 address; without brackets its last group would run
    // into the port.
    if (host.find(':') != std::string_view::npos)
        return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

KeyBadge key_badge(const std::optional<std::string>& key_type)
{
    // A missing key type is looked up as empty text. The colours in each badge are views of string
    // literals, so a badge can be copied and kept freely.
    const std::string family = tarvo_core::ssh::host_key::key_type_family(key_type.value_or(""));
    if (family == "ssh-rsa")
        return { "RSA", "#e0b552", "#231c0d" };
    if (family == "ssh-ed25519" || family == "sk-ssh-ed25519@openssh.com")
        return { "ED25519", "#6cb6e8", "#0f1d29" };
    if (family.size() >= 5 && family.compare(0, 5, "ecdsa") == 0)
        return { "ECDSA", "#b48ef0", "#1b1428" };
    if (family.empty())
        return { "UNKNOWN", "#8c98a6", "#141b23" };
    std::string upper = family;
    // Shifts ASCII letters only, whatever the locale: 'a' (97) becomes 'A' (65), while digits,
    // dashes and other bytes stay.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return { upper, "#8c98a6", "#141b23" };
}

KnownHostRow known_host_row(const KnownHost& k, const ZoneOffset& zone)
{
    // The initialisers are positional and must follow the field order of KnownHostRow. The
    // fingerprint gets its "SHA256:" prefix here, for display.
    return KnownHostRow { known_host_label(k), key_badge(k.key_type), "SHA256:" + k.fingerprint,
        first_seen_text(k.first_seen, zone), k.host, k.port };
}

std::vector<KnownHostRow> known_host_rows(
    const std::vector<KnownHost>& rows, std::string_view query, const ZoneOffset& zone)
{
    std::vector<KnownHostRow> out;
    for (const KnownHost* k : filter_known_hosts(rows, query))
        out.push_back(known_host_row(*k, zone));
    return out;
}

std::string_view known_hosts_empty_text(std::string_view query)
{
    // Trimming matches the filter, where a blank query keeps every row; an empty list then means
    // that nothing is stored.
    return tarvo_base::text::trim(query).empty()
        ? "No host keys yet. Connect to a host or import ~/.ssh/known_hosts."
        : "No host key matches.";
}

std::string_view logs_empty_text(bool saved_only)
{
    return saved_only ? "No saved sessions. Bookmark one to keep it here."
                      : "No sessions yet. Every terminal you open is listed here.";
}

std::vector<KnownHost> new_known_hosts(
    const std::vector<KnownHost>& stored, const std::vector<KnownHost>& parsed)
{
    // The set holds views into `stored`, which stays alive and unchanged for the call. Because the
    // fingerprint is part of the key, a known host with a different key counts as new. Parsed
    // entries are never added to the set.
    std::set<std::tuple<std::string_view, std::uint16_t, std::string_view>> known;
    for (const auto& s : stored)
        known.emplace(s.host, s.port, s.fingerprint);
    std::vector<KnownHost> out;
    for (const auto& entry : parsed)
        if (!known.contains({ entry.host, entry.port, entry.fingerprint }))
            out.push_back(entry);
    return out;
}

std::string known_hosts_import_notice(const KnownHostsImportReport& report)
{
    std::string notice = report.imported == 0
        ? "Nothing new in ~/.ssh/known_hosts."
        : fmt::format("Imported {} host key{}.", report.imported, report.imported == 1 ? "" : "s");
    // Each later sentence starts with its own space, so any of them can be absent. One key
    // imported and two revoked gives "Imported 1 host key. Left out 2 host keys that are revoked
    // (@revoked)."
    if (report.revoked > 0)
        notice += fmt::format(" Left out {} host key{} that {} revoked (@revoked).", report.revoked,
            report.revoked == 1 ? "" : "s", report.revoked == 1 ? "is" : "are");
    if (!report.hidden_characters.empty())
        notice += fmt::format(" Left out {}: a host name or key type holds a control character.",
            report.hidden_characters.listed());
    if (report.revoked_in_vault > 0)
        notice += fmt::format(" {} host key{} in the vault {} revoked there and refused when "
                              "connecting.",
            report.revoked_in_vault, report.revoked_in_vault == 1 ? "" : "s",
            report.revoked_in_vault == 1 ? "is" : "are");
    return notice;
}

std::optional<LocalTime> local_time(std::int64_t ms, const ZoneOffset& zone)
{
    if (ms < FIRST_MS || ms > LAST_MS)
        return std::nullopt;
    std::int64_t seconds = floor_div(ms, 1000) + (zone ? zone(ms) : 0);
    // Flooring keeps `of_day` between 0 and 86399 even for negative seconds: second -1 gives day
    // -1 and 86399, which is 23:59.
    std::int64_t days = floor_div(seconds, 86400);
    std::int64_t of_day = seconds - days * 86400;
    return LocalTime { static_cast<std::int32_t>(days), static_cast<std::int32_t>(of_day / 3600),
        static_cast<std::int32_t>(of_day % 3600 / 60) };
}

std::string time_range(
    std::int64_t started, const std::optional<std::int64_t>& ended, const ZoneOffset& zone)
{
    auto start = local_time(started, zone);
    if (!start)
        return {};
    std::string from = fmt::format("{:02}:{:02}", start->hour, start->minute);
    // A missing end and an end outside the representable range are treated alike, and both read as
    // "now".
    auto end = ended ? local_time(*ended, zone) : std::nullopt;
    if (!end)
        return from + " \u2013 now";
    std::string suffix;
    // Compares local calendar days, not elapsed time: 23:50 to 00:10 is twenty minutes but gets
    // "(+1d)". An end on an earlier day gets no suffix.
    if (end->days > start->days)
        suffix = fmt::format(" (+{}d)", end->days - start->days);
    return fmt::format("{} \u2013 {:02}:{:02}{}", from, end->hour, end->minute, suffix);
}

std::string duration_text(std::int64_t started, const std::optional<std::int64_t>& ended)
{
    if (!ended)
        return "open";
    std::int64_t diff = *ended - started;
    // An end before the start is clamped to zero and shows "0m". Units are cut, not rounded:
    // 5400000 ms gives "1h 30m", and 47 hours gives "1d".
    std::int64_t d = std::max<std::int64_t>(diff, 0);
    if (diff < 3600000)
        return fmt::format("{}m", d / 60000);
    if (diff < 86400000)
        return fmt::format("{}h {:02}m", d / 3600000, d / 60000 % 60);
    return fmt::format("{}d", d / 86400000);
}

std::string shell_name(const char* shell_env)
{
    // The null test must come first, since building a string view from a null pointer is
    // undefined.
    if (shell_env == nullptr || !valid_utf8(shell_env))
        return "shell";
    // "/usr/bin/zsh" gives "zsh", while a path ending in a slash has an empty filename and falls
    // back to "shell".
    std::string name = std::filesystem::path(shell_env).filename().string();
    if (name.empty() || name == "." || name == "..")
        return "shell";
    return name;
}

std::vector<LogRow> log_rows(const std::vector<SessionLog>& logs, const std::vector<Host>& hosts,
    bool saved_only, const ZoneOffset& zone, std::string_view shell)
{
    // Sorting pointers leaves the caller's logs in place and avoids copying them.
    std::vector<const SessionLog*> shown;
    for (const auto& log : logs)
        if (!saved_only || log.saved)
            shown.push_back(&log);
    std::stable_sort(shown.begin(), shown.end(),
        [](const SessionLog* a, const SessionLog* b) { return a->started_at > b->started_at; });
    std::vector<LogRow> out;
    out.reserve(shown.size());
    for (const SessionLog* log : shown) {
        LogRow row;
        if (!log->host_id) {
            row.name = "Local terminal";
            row.detail = fmt::format("{} \u00B7 this computer", shell);
        } else {
            // A log can outlive its host, so an id without a match still gets a row, with the tile
            // for an unknown system. Only local terminals leave the tile null.
            auto it = std::find_if(
                hosts.begin(), hosts.end(), [&](const Host& h) { return h.id == *log->host_id; });
            if (it != hosts.end()) {
                row.name = it->name;
                row.detail = fmt::format("{}@{}", it->user, it->addr);
                row.tile = &terminal_themes::os_tile(
                    it->os_hint ? std::optional<std::string_view>(*it->os_hint) : std::nullopt);
            } else {
                row.name = "Deleted host";
                row.detail = "no longer in the vault";
                row.tile = &terminal_themes::os_tile(std::nullopt);
            }
        }
        row.date = logs::short_date(log->started_at, zone ? zone(log->started_at) : 0);
        row.time_range = time_range(log->started_at, log->ended_at, zone);
        row.duration = duration_text(log->started_at, log->ended_at);
        row.origin = log->origin;
        row.id = log->id;
        row.saved = log->saved;
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace tarvo_state::known_logs
