#pragma once

// Companion interfaces that a connection may offer beside statement execution.
// Threading: a cancel handle may be used from another thread while a statement runs;
// the others follow their connection.

#include "db/core/core/error.hpp"
#include "db/core/core/table_alter.hpp"
#include "tarvo-base/result.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_db_core::connection {
class InstanceCatalog; // connection/instance_catalog.hpp
}

namespace tarvo_db_core::core {

class Connection;
using connection::InstanceCatalog;

// DbResult: table_alter.hpp.

class QueryCancelHandle {
public:
    virtual ~QueryCancelHandle() = default;
    virtual DbResult<void> cancel() = 0;
    virtual bool is_cancelled() const = 0;
    /// Ends the connection's exchange with its server at once, from any thread, for a server
    /// that does not stop a cancelled statement: the statement in flight then fails as a lost
    /// connection. A driver that cannot do so leaves its statement to end on its own.
    virtual void sever() { }
};

/// Cancelling does nothing; never reports cancelled.
class NoopCancelHandle : public QueryCancelHandle {
public:
    DbResult<void> cancel() override { return {}; }
    bool is_cancelled() const override { return false; }
};

/// Work that must stay on one server stream or session (a transaction) runs on the session's
/// own connection; `finish_operation` ends the session when that work is over and reports a
/// transaction it had to roll back.
class ExecutionSession {
public:
    virtual ~ExecutionSession() = default;
    virtual std::shared_ptr<Connection> connection() = 0;
    virtual DbResult<void> close() = 0;
    virtual DbResult<void> finish_operation() = 0;
    virtual bool is_closed() const = 0;
};

/// Sessions are shared by their users; the factory keeps only weak references, so that
/// `shutdown` closes those still in use and reports the first that failed to close.
class ExecutionSessionFactory {
public:
    virtual ~ExecutionSessionFactory() = default;
    virtual DbResult<std::shared_ptr<ExecutionSession>> open() = 0;
    virtual DbResult<void> shutdown() = 0;
};

// Declared with the engines that offer them.
class KeyValueApi; // key_value.hpp
class ObjectStoreConnection; // object_store.hpp
class DocumentQueryCodec;

/// Where an event stream is read: a collection of a database, optionally one child of it (a log
/// stream of a log group).
struct EventStreamSource {
    std::string database;
    std::string collection;
    std::optional<std::string> child;
};

struct EventStreamRequest {
    /// Milliseconds since the Unix epoch.
    std::optional<std::int64_t> start_ms;
    std::optional<std::int64_t> end_ms;
    std::optional<std::uint64_t> limit;
    std::optional<std::uint64_t> offset;
    std::optional<std::string> filter;
};

/// One time-ordered event of a stream.
struct StreamEvent {
    /// The 1-based place of the event in the stream.
    std::optional<std::uint64_t> position;
    std::string source_label;
    std::string message;
    std::string collection;
    std::string database;
    /// The driver's metadata id.
    std::string driver;
    std::string origin;
    std::optional<std::string> event_id;
    /// The message as compact JSON: parsed when it is JSON, else as a string.
    std::string payload;
    /// Decimal milliseconds since the Unix epoch.
    std::optional<std::string> ingestion_time;
    std::int64_t timestamp_ms = 0;
    /// How the viewer presents the event, in the stream view's own codes.
    std::array<std::uint8_t, 5> codes {};
};

struct EventStreamPage {
    std::vector<StreamEvent> events;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    bool has_more = false;
};

/// A metric of the account: its name and dimensions in order.
struct MetricDescriptor {
    std::string metric_name;
    std::vector<std::pair<std::string, std::string>> dimensions;
    bool operator==(const MetricDescriptor&) const = default;
};

struct MetricPage {
    std::vector<MetricDescriptor> metrics;
    std::optional<std::string> next_token;
};

/// The metrics a connection's account offers, by namespace, one page at a time.
class MetricCatalog {
public:
    virtual ~MetricCatalog() = default;
    /// Every namespace, without repeats, in ascending byte order.
    virtual DbResult<std::vector<std::string>> list_namespaces() = 0;
    virtual DbResult<MetricPage> list_metrics(
        const std::string& namespace_, const std::optional<std::string>& page_token)
        = 0;
};

struct FetchedDashboard {
    std::string name;
    /// The dashboard's JSON definition as the store keeps it.
    std::string body;
    std::optional<std::string> folder;
};

struct DashboardEntry {
    std::string name;
    std::optional<std::string> last_modified;
    bool operator==(const DashboardEntry&) const = default;
};

/// Dashboards saved beside the data: listed, and fetched as their JSON definition.
class DashboardSource {
public:
    virtual ~DashboardSource() = default;
    virtual DbResult<FetchedDashboard> fetch_dashboard(const std::string& name) = 0;
    virtual DbResult<std::vector<DashboardEntry>> list_dashboards() = 0;
    virtual std::string container_label() const = 0;
};

struct ImportedMetricSeries {
    std::string namespace_;
    std::string metric_name;
    std::vector<std::pair<std::string, std::string>> dimensions;
    std::string stat;
    std::optional<std::string> region;
    std::optional<std::string> label;
    std::uint32_t period_s = 0;
    bool operator==(const ImportedMetricSeries&) const = default;
};

enum class ImportedMetricView : std::uint8_t { TimeSeries, Stacked, SingleValue };

struct ImportedMetricWidget {
    std::vector<ImportedMetricSeries> series;
    ImportedMetricView view = ImportedMetricView::TimeSeries;
    bool operator==(const ImportedMetricWidget&) const = default;
};

struct ImportedTextWidget {
    std::string markdown;
    bool operator==(const ImportedTextWidget&) const = default;
};

struct ImportedWidgetKind {
    using Metric = ImportedMetricWidget;
    using Text = ImportedTextWidget;
    std::variant<Metric, Text> kind;
    bool operator==(const ImportedWidgetKind&) const = default;
};

/// One widget of an imported dashboard, placed on its grid.
struct WidgetImportSpec {
    std::string title;
    ImportedWidgetKind kind;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WidgetImportSpec&) const = default;
};

/// Reads a dashboard definition into widgets.
class DashboardImporter {
public:
    virtual ~DashboardImporter() = default;
    virtual DbResult<std::vector<WidgetImportSpec>> import(const std::string& body) const = 0;
};

class ScriptOperationHost;

/// What an offline dump-file analysis found: where the file's bytes go by type, by key prefix
/// and by largest key.
struct DumpKeyEntry {
    std::string key;
    std::string key_type;
    std::uint64_t size_bytes = 0;
    std::uint32_t database = 0;
    /// Milliseconds since the Unix epoch.
    std::optional<std::uint64_t> expires_at_ms;
    bool operator==(const DumpKeyEntry&) const = default;
};

struct DumpPrefixEntry {
    std::string prefix;
    std::uint64_t key_count = 0;
    std::uint64_t total_bytes = 0;
    bool operator==(const DumpPrefixEntry&) const = default;
};

struct DumpTypeEntry {
    std::string key_type;
    std::uint64_t key_count = 0;
    std::uint64_t total_bytes = 0;
    bool operator==(const DumpTypeEntry&) const = default;
};

struct DumpReport {
    std::vector<DumpTypeEntry> types;
    std::vector<DumpKeyEntry> top_keys;
    std::vector<DumpPrefixEntry> prefixes;
    std::uint64_t key_count = 0;
    std::uint64_t total_bytes = 0;
};

/// Why an analysis ended without a report: an I/O failure other than an end of file, a file
/// that does not follow the format (a truncated file included) at a byte offset, or the
/// caller's cancellation.
class DumpAnalysisError {
public:
    struct Io {
        std::string text;
        bool operator==(const Io&) const = default;
    };
    struct Malformed {
        std::string message;
        std::uint64_t offset = 0;
        bool operator==(const Malformed&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    static DumpAnalysisError io(std::string text) { return { Io { std::move(text) } }; }
    static DumpAnalysisError malformed(std::string message, std::uint64_t offset)
    {
        return { Malformed { std::move(message), offset } };
    }
    static DumpAnalysisError cancelled() { return { Cancelled {} }; }

    const Io* as_io() const { return std::get_if<Io>(&detail); }
    const Malformed* as_malformed() const { return std::get_if<Malformed>(&detail); }
    bool is_cancelled() const { return std::holds_alternative<Cancelled>(detail); }
    /// "I/O error: ...", "Malformed dump at byte N: ...", "Analysis cancelled".
    std::string text() const;

    bool operator==(const DumpAnalysisError&) const = default;

    std::variant<Io, Malformed, Cancelled> detail;
};

/// An offline analyser of one engine's dump files.
// Threading: stateless; `analyze` runs on the calling thread and calls both callbacks there.
class DumpAnalyzer {
public:
    /// Bytes consumed so far and the file size when known.
    using Progress = std::function<void(std::uint64_t consumed, std::optional<std::uint64_t> size)>;
    /// True stops the analysis.
    using Cancel = std::function<bool()>;

    virtual ~DumpAnalyzer() = default;
    virtual std::string display_name() const = 0;
    /// Extensions without the dot.
    virtual std::vector<std::string> file_extensions() const = 0;
    /// What the reported sizes measure.
    virtual std::string size_caveat() const = 0;
    virtual tarvo_base::Result<DumpReport, DumpAnalysisError> analyze(
        const std::string& path, const Progress& progress, const Cancel& cancel) const = 0;
};

} // namespace tarvo_db_core::core
