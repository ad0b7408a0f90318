#pragma once

// The request every statement goes in as and the result it comes back as.
// Threading: plain data, owned by its receiver and moved, never shared.

#include "db/core/core/value.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/core/query/execution_classification.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_db_core::query {

using core::Value;

/// One line of a metric query: the metric with all its dimensions, the statistic and period
/// it is aggregated by, and the caption of its column.
struct MetricQuerySeries {
    std::string namespace_;
    std::string metric_name;
    std::vector<std::pair<std::string, std::string>> dimensions;
    std::string stat;
    std::optional<std::string> label;
    std::uint32_t period_s = 0;
};

/// A metric query is no text: the series and the window in milliseconds since the Unix epoch.
struct MetricQuery {
    std::vector<MetricQuerySeries> series;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};

/// The context the instance catalogue attaches to its own monitoring queries.
struct ExecutionContext {
    std::string inspector_id;
    std::map<std::string, std::string> labels;
    /// An instance-catalogue query: the connection answers it from its catalogue instead of
    /// running the statement text.
    struct InstanceQuery {
        enum class Kind : std::uint8_t { MetricSeries, InspectorSnapshot } kind = Kind::MetricSeries;
        std::string id;
    };
    std::optional<InstanceQuery> operation {};
    /// What the editor of a time-series or log source chose: the sources (the first one is
    /// run against), the query mode's identifier and the time window in milliseconds since
    /// the Unix epoch.
    struct SourceSelection {
        std::vector<std::string> sources;
        std::optional<std::string> mode;
        std::optional<std::int64_t> start_ms;
        std::optional<std::int64_t> end_ms;
    };
    std::optional<SourceSelection> source {};
    /// A metric query: the connection answers it instead of running the statement text.
    std::optional<MetricQuery> metrics {};
};

struct QueryRequest {
    std::string statement;
    std::vector<Value> params;
    std::optional<std::string> database;
    std::optional<ExecutionContext> context;
    std::optional<std::uint32_t> row_limit;
    std::optional<std::uint32_t> row_offset;
    std::optional<std::uint32_t> statement_timeout;
    bool enforce_ceiling = false;
    std::optional<ExecutionClassification> ceiling;

    static QueryRequest from_statement(std::string statement)
    {
        QueryRequest r;
        r.statement = std::move(statement);
        return r;
    }
};

enum class ColumnKind : std::uint8_t { Timestamp, Float, Integer, Text, Unknown };
const char* column_kind_name(ColumnKind kind);

struct ColumnMeta {
    std::string name;
    std::string type_name;
    bool nullable = true;
    bool primary_key = false;
    ColumnKind kind = ColumnKind::Unknown;
};

enum class ResultKind : std::uint8_t { Table = 0, Documents = 1, Text = 2, Binary = 3 };

struct ResolvedWindow {
    driver::QueryLanguage language;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};

struct ServerNotice {
    std::string severity;
    std::string message;
};

/// An asynchronous notification (NOTIFY) the session received on a channel it listens to.
struct ServerNotification {
    std::string channel;
    std::string payload;
    std::int64_t pid = 0;
};

/// What a browse can order by where it orders by some columns only: those columns, and why
/// it cannot order by the others.
struct SortOffer {
    std::vector<std::string> columns;
    std::string refusal;
    bool operator==(const SortOffer&) const = default;
};

/// Whole seconds and nanoseconds from sending a statement to having its answer.
struct Elapsed {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;
    static Elapsed from(std::chrono::nanoseconds d)
    {
        auto n = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
        return { n / 1'000'000'000u, static_cast<std::uint32_t>(n % 1'000'000'000u) };
    }
};

using Row = std::vector<Value>;

struct QueryResult {
    std::optional<std::uint64_t> affected_rows;
    std::vector<ColumnMeta> columns;
    std::vector<Row> rows;
    std::vector<QueryResult> additional_results;
    std::optional<std::string> message;
    std::optional<std::vector<std::uint8_t>> binary;
    std::optional<std::string> next_page_token;
    std::optional<ResolvedWindow> window;
    Elapsed elapsed;
    /// Absent until the first key is written; a removal that empties it makes it absent.
    std::optional<nlohmann::json> metadata;
    ResultKind kind = ResultKind::Table;

    void set_rows_truncated(bool truncated);
    /// Whether "rows_truncated" is set: rows beyond the request's limit were dropped.
    bool rows_truncated() const;
    /// How many rows the answer held before rows were dropped, where the driver counted them
    /// ("total_rows"); absent when it did not.
    void set_total_rows(std::uint64_t count);
    std::optional<std::uint64_t> total_rows() const;
    /// Appends `other` and then the results it carried, keeping the list flat.
    void push_additional_result(QueryResult other);
    void set_server_notices(std::vector<ServerNotice> notices);
    /// The notifications kept, oldest first, and how many older ones were dropped to keep
    /// the list bounded ("notifications", "notifications_dropped" with its text).
    void set_notifications(std::vector<ServerNotification> kept, std::uint64_t dropped);
    /// The columns a browse can order by, where those are some only ("sort_offer"); absent
    /// when it orders by any.
    void set_sort_offer(const SortOffer& offer);
    std::optional<SortOffer> sort_offer() const;
};

/// "1,234 older notifications were dropped".
std::string dropped_notifications_text(std::uint64_t dropped);

/// Records the names of undecodable column types under "unsupported_types", sorted, unique.
void encode_unsupported_types(
    std::optional<nlohmann::json>& metadata, std::set<std::string> type_names);

} // namespace tarvo_db_core::query
