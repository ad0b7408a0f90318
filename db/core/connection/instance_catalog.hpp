#pragma once

// Server monitoring that a connection may offer beside statements: metrics sampled from
// the server's statistics, inspectors (live tables such as sessions and locks), a
// suggested dashboard arranging them, and actions on one inspector row.
// Threading: every operation blocks the calling thread (call it on the blocking pool);
// the catalogue shares its connection's client and waits for a running statement.

#include "db/core/core/companions.hpp"
#include "db/core/query/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::connection {

using core::DbResult;

/// How a metric's numbers read: 0 a plain count, 1 a size in bytes, 2 a percentage, 3 a rate
/// per second, 4 milliseconds, 5 a plain decimal value (such as a ratio). The engines that
/// need further units add them at the free values.
enum class MetricUnit : std::uint8_t {
    Count = 0,
    Bytes = 1,
    Percent = 2,
    PerSecond = 3,
    Milliseconds = 4,
    Decimal = 5
};

struct InstanceMetricDef {
    std::string id;
    std::string label;
    std::string group;
    std::string description;
    /// Suggested sampling period.
    std::uint32_t period_seconds = 0;
    MetricUnit unit = MetricUnit::Count;
};

struct InstanceInspectorDef {
    std::string id;
    std::string label;
    std::string description;
    /// Suggested refresh period.
    std::uint32_t period_seconds = 0;
};

enum class DashboardWidgetKind : std::uint8_t { Metric, Inspector };

struct DashboardWidget {
    std::string source_id;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DashboardWidgetKind kind = DashboardWidgetKind::Metric;
};

struct InstanceDashboard {
    std::string title;
    std::vector<DashboardWidget> widgets;
    std::string description;
};

struct RowActionDescriptor {
    std::string id;
    std::string label;
    std::string description;
    /// The action changes the server (the view asks before running it).
    bool destructive = false;
};

/// The window of a metric request; engines that only sample the present ignore it.
struct MetricSeriesRequest {
    std::optional<std::int64_t> start_ms;
    std::optional<std::int64_t> end_ms;
    std::optional<std::uint32_t> step_seconds;
};

class InstanceCatalog {
public:
    virtual ~InstanceCatalog() = default;
    virtual DbResult<std::vector<InstanceMetricDef>> list_metrics() = 0;
    virtual DbResult<std::vector<InstanceInspectorDef>> list_inspectors() = 0;
    virtual DbResult<query::QueryResult> fetch_metric_series(
        const std::string& metric_id, const MetricSeriesRequest& window)
        = 0;
    virtual DbResult<query::QueryResult> fetch_inspector_snapshot(const std::string& inspector_id)
        = 0;
    virtual std::optional<InstanceDashboard> default_dashboard() const = 0;
    virtual std::vector<RowActionDescriptor> row_actions(const std::string& inspector_id) const = 0;
    virtual DbResult<void> execute_row_action(const std::string& inspector_id,
        const std::string& action_id, const std::vector<core::Value>& row)
        = 0;
};

} // namespace tarvo_db_core::connection
