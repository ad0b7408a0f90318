#pragma once

// The models of the Known hosts and Session logs pages: the filtered host keys with their
// key badges and labels, the entries of a known_hosts file the vault lacks, and the display
// rows of the session logs (dates, time ranges, durations, hosts) in a given time zone.
// Threading: plain functions over values; any thread.

#include "tarvo-core/import/left_out.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-state/app/terminal_themes.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::known_logs {

using tarvo_core::model::Host;
using tarvo_core::model::KnownHost;
using tarvo_core::model::SessionLog;

/// The zone dates and clocks are shown in: its offset from UTC at an instant, in seconds.
using ZoneOffset = std::function<std::int32_t(std::int64_t ms)>;

// ---- known hosts ----

/// The rows a query leaves, in list order: the query is trimmed and lower-cased and found in
/// the lower-cased host, else in the fingerprint; an empty query keeps every row.
std::vector<const KnownHost*> filter_known_hosts(
    const std::vector<KnownHost>& rows, std::string_view query);

/// The host alone on port 22, else "host:port".
std::string known_host_label(const KnownHost& row);
/// "host:port" always ("[::1]:22" for an IPv6 address): how a question names one row when
/// rows of several ports share a host.
std::string known_host_address(std::string_view host, std::uint16_t port);

/// The badge of a key type: its label and two "#rrggbb" colours.
struct KeyBadge {
    std::string label;
    std::string_view text_color;
    std::string_view background;
    friend bool operator==(const KeyBadge&, const KeyBadge&) = default;
};
KeyBadge key_badge(const std::optional<std::string>& key_type);

/// One row of the Known hosts page as it shows: its label, badge, "SHA256:" fingerprint and
/// the date it was first seen ("\u2014" when unknown or not representable), with the host and
/// port that Forget removes.
struct KnownHostRow {
    std::string label;
    KeyBadge badge;
    std::string fingerprint;
    std::string first_seen;
    std::string host;
    std::uint16_t port = 22;
    friend bool operator==(const KnownHostRow&, const KnownHostRow&) = default;
};

/// One row as it shows, first seen dated in the zone (UTC without one).
KnownHostRow known_host_row(const KnownHost& row, const ZoneOffset& zone);
/// The rows the query leaves (filter_known_hosts), first seen dated in the zone (UTC without
/// one).
std::vector<KnownHostRow> known_host_rows(
    const std::vector<KnownHost>& rows, std::string_view query, const ZoneOffset& zone);

/// What the empty list says: nothing stored yet (a blank query), or nothing matching.
std::string_view known_hosts_empty_text(std::string_view query);

/// The parsed entries that the vault does not hold with the same host, port and fingerprint
/// (the key type is not compared), in file order; repeats within the file stay.
std::vector<KnownHost> new_known_hosts(
    const std::vector<KnownHost>& stored, const std::vector<KnownHost>& parsed);

/// What an import of ~/.ssh/known_hosts did.
struct KnownHostsImportReport {
    std::size_t imported = 0;
    /// Entries left out because a "@revoked" line revokes their key.
    std::size_t revoked = 0;
    /// Host names of entries left out for a control character in them or in their key type.
    tarvo_core::import::LeftOut hidden_characters {};
    /// Keys the vault held already that the file revokes: they stay, and are refused when
    /// connecting.
    std::size_t revoked_in_vault = 0;
};
/// "Imported N host keys." or "Nothing new in ~/.ssh/known_hosts.", then what was left out
/// and why.
std::string known_hosts_import_notice(const KnownHostsImportReport& report);

// ---- session logs ----

/// A date and a clock of one instant in the zone; nothing outside the range that can be
/// represented (-9999-01-03 to 9999-12-30).
struct LocalTime {
    std::int32_t days = 0; // since 1970-01-01
    std::int32_t hour = 0;
    std::int32_t minute = 0;
};
std::optional<LocalTime> local_time(std::int64_t ms, const ZoneOffset& zone);

/// "09:05 – 10:15", "23:50 – 00:10 (+1d)", or "09:05 – now" without a usable end; empty for a
/// start that cannot be represented.
std::string time_range(
    std::int64_t started, const std::optional<std::int64_t>& ended, const ZoneOffset& zone);
/// "open" without an end; else "Nm", "Nh MMm" or "Nd" of the stored milliseconds.
std::string duration_text(std::int64_t started, const std::optional<std::int64_t>& ended);
/// The last component of $SHELL when it is a plain name; "shell" otherwise.
std::string shell_name(const char* shell_env);

struct LogRow {
    std::string date;
    std::string time_range;
    std::string origin;
    std::string name;
    std::string detail;
    std::string duration;
    tarvo_core::model::Uuid id;
    const terminal_themes::OsTile* tile = nullptr; // none: a local terminal
    bool saved = false;
};

/// What the empty list says, with or without "Saved only".
std::string_view logs_empty_text(bool saved_only);

/// The rows of the page, newest first (a stable sort, so equal starts keep the vault's order),
/// only bookmarked ones when `saved_only`.
std::vector<LogRow> log_rows(const std::vector<SessionLog>& logs, const std::vector<Host>& hosts,
    bool saved_only, const ZoneOffset& zone, std::string_view shell);

} // namespace tarvo_state::known_logs
