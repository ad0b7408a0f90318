#pragma once

// Writing the editor's time window into a statement that carries no time bound of its own:
// a Flux range stage after the first from call, an InfluxQL time predicate into each SELECT
// and DELETE. The rewriting works on the raw text (no parsing; quotes and comments are
// searched like any other text) and never fails. Also the conversions between epoch
// milliseconds and RFC 3339 texts.
// Threading: pure functions; the patterns are compiled once and only read afterwards.

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_influxdb::driver {

/// Both bounds as RFC 3339 texts, or neither.
struct InjectionWindow {
    std::optional<std::string> start;
    std::optional<std::string> stop;
    bool present() const { return start && stop; }
};

/// The instant in UTC, "+00:00" as offset, a fraction only when there are milliseconds.
std::string ms_to_rfc3339(std::int64_t ms);
/// Milliseconds since the epoch of an RFC 3339 date-time (four-digit year, Z or offset).
std::optional<std::int64_t> rfc3339_to_ms(std::string_view text);
std::optional<tarvo_db_core::query::ResolvedWindow> window_to_resolved(
    const InjectionWindow& window, tarvo_db_core::driver::QueryLanguage language);

bool flux_has_range_call(std::string_view text);
bool influxql_has_time_predicate(std::string_view text);
/// Whether any statement a window is written into (SELECT, DELETE) lacks a time predicate.
bool influxql_window_applies(std::string_view text);

/// Grafana-style placeholders: a text holding one is sent unchanged.
bool has_window_placeholder(std::string_view text);

std::string inject_flux_window(std::string_view text, const InjectionWindow& window);
/// Each SELECT and DELETE statement without a time predicate gets the window; an existing
/// condition is put in parentheses so that the window bounds all of it. SHOW, DROP and the
/// other statements stay as written (the server refuses a time condition there).
std::string inject_influxql_window(std::string_view text, const InjectionWindow& window);

} // namespace tarvo_db_influxdb::driver
