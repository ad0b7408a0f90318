#pragma once

// The driver interface of one engine kind and the connection interface of one open
// connection, each with a default body for every operation an engine need not write.
// Threading: drivers are stateless and may be shared; a connection is used by one worker
// at a time for statements, while `cancel`, `cancel_active` and a cancel handle taken
// beforehand may be called from another thread.

#include "db/core/connection/profile.hpp"
#include "db/core/core/companions.hpp"
#include "db/core/core/error.hpp"
#include "db/core/core/key_value.hpp"
#include "db/core/core/object_store.hpp"
#include "db/core/data/crud.hpp"
#include "db/core/data/profiles.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/core/driver/form.hpp"
#include "db/core/query/generator.hpp"
#include "db/core/query/language_service.hpp"
#include "db/core/query/packed_rows.hpp"
#include "db/core/query/semantic.hpp"
#include "db/core/query/table_browser.hpp"
#include "db/core/query/types.hpp"
#include "db/core/schema/query_table_ref.hpp"
#include "db/core/schema/types.hpp"
#include "db/core/sql/code_generation.hpp"
#include "db/core/sql/dialect.hpp"
#include "db/core/sql/grid_edit.hpp"
#include "tarvo-base/secret.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_core::core {

using connection::ConnectionProfile;
using connection::DriverKind;
using connection::FormValues;
using driver::CapabilitySet;
using driver::DriverMetadata;
using query::QueryRequest;
using query::QueryResult;

// ---------------------------------------------------------------------------------------
// Shared small types

enum class SchemaObjectKind : std::uint8_t { Table, View, Database, Collection };

/// One object of a database; two summaries name the same object when name and schema are equal.
struct ObjectSummary {
    std::string name;
    std::optional<std::string> schema;
    SchemaObjectKind kind = SchemaObjectKind::Table;
    /// Rows, documents or keys, when known cheaply.
    std::optional<std::uint64_t> rows {};

    bool same_object(const ObjectSummary& other) const
    {
        return name == other.name && schema == other.schema;
    }
};

struct SchemaObjectRef {
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::string> database;
    SchemaObjectKind kind = SchemaObjectKind::Table;
};

/// A relation that depends on a table, named "schema.name" where the engine has schemas.
enum class RelationKind : std::uint8_t {
    View = 0,
    MaterializedView = 1,
    ForeignKeyChild = 2,
    Trigger = 3
};

struct RelationRef {
    std::string name;
    RelationKind kind = RelationKind::View;
    bool operator==(const RelationRef&) const = default;
};

/// One database of a connection and whether the connection works in it.
struct DatabaseEntry {
    std::string name;
    bool active = false;
    bool operator==(const DatabaseEntry&) const = default;
};

/// A form field as an export writes it, and the secret taken out of it, if any.
struct ExportedField {
    std::string text;
    std::optional<tarvo_base::SecretString> secret;
};

enum class WritePrivilege : std::uint8_t { ReadOnly = 0, Writable = 1, Unknown = 2 };

/// The identifier of a finished result: a random version-4 UUID in its text form.
struct QueryHandle {
    std::string id;
};

struct CollectionCountEstimate {
    std::uint64_t count = 0;
    bool exact = false;
};

using FeatureSet = std::uint64_t;

enum class CollectionIndexKeyKind : std::uint8_t {
    Ascending = 0,
    Descending = 1,
    Text = 2,
    Hashed = 3,
    Geo2d = 4,
    Geo2dSphere = 5
};

/// One index of a document collection: its key document entry by entry and its options.
struct CollectionIndexInfo {
    std::string name;
    std::vector<std::pair<std::string, CollectionIndexKeyKind>> keys;
    bool unique = false;
    bool sparse = false;
    std::optional<std::uint64_t> expire_after_seconds;
};

/// A sampled field: its most frequent type, how often it occurs relative to its parent, and
/// its child fields.
struct FieldInfo {
    std::string name;
    std::string common_type;
    std::optional<std::vector<FieldInfo>> children;
    std::optional<float> occurrence_rate;
};

struct TableDetails {
    std::vector<schema::ColumnInfo> columns;
    std::vector<std::string> primary_key;
    std::vector<schema::ForeignKeyInfo> foreign_keys;
    /// False when the driver did not read the table's foreign keys: `foreign_keys` is then
    /// empty and says nothing about the table.
    bool foreign_keys_listed = true;
    std::vector<schema::SchemaIndexInfo> indexes;
    std::vector<schema::ConstraintInfo> constraints;
    std::optional<std::string> ddl;
    /// How the engine stores the table (distribution and sort keys, engine, codecs); absent
    /// when the engine has none or they could not be read.
    std::optional<std::vector<schema::TableStorageHint>> storage_hints {};
    /// The names of the columns the engine keeps on every row besides the table's own.
    std::vector<std::string> system_columns {};
    /// A document collection's indexes in listing order (absent when none could be read), and
    /// its field tree learnt from a sample; both absent for a table.
    std::optional<std::vector<CollectionIndexInfo>> collection_indexes {};
    std::optional<std::vector<FieldInfo>> fields {};
};

struct ViewDetails {
    std::string definition;
    std::vector<schema::ColumnInfo> columns;
    bool materialized = false;
};

/// What a faithful CREATE TABLE of a table needs beyond its columns, and what would keep one
/// from being faithful.
struct PrimaryKeySpec {
    std::vector<std::string> columns;
    bool operator==(const PrimaryKeySpec&) const = default;
};

struct IdentitySpec {
    std::string column;
    std::string seed;
    std::string increment;
    bool operator==(const IdentitySpec&) const = default;
};

struct CreationBlocker {
    std::string code;
    std::string message;
    std::optional<std::string> column;
    bool operator==(const CreationBlocker&) const = default;
};

enum class MissingCreationMetadata : std::uint8_t {
    IdentitySeedIncrement,
    PrimaryKeyOrder,
    ColumnDefaults,
    StorageOptions,
};

struct TableCreationMetadata {
    std::optional<std::string> schema;
    std::string table;
    std::optional<PrimaryKeySpec> primary_key;
    std::optional<IdentitySpec> identity;
    std::vector<CreationBlocker> blockers;
    /// Absent when nothing is missing; never present and empty.
    std::optional<std::vector<MissingCreationMetadata>> missing;
    bool operator==(const TableCreationMetadata&) const = default;
};

struct RoutineRef {
    std::string name;
    std::optional<std::string> schema;
    std::string kind;
    std::string signature;
};

/// One partition of a table as the server's part catalogue counts it.
struct TablePartition {
    std::string name;
    std::optional<std::uint64_t> parts {};
    std::optional<std::uint64_t> rows {};
    /// Compressed bytes on disk.
    std::optional<std::uint64_t> bytes {};
    std::optional<std::uint64_t> uncompressed_bytes {};
    /// The oldest and newest time (or date) the partition holds.
    std::optional<data::ValueRange> range {};
    std::optional<DateTime> modified {};
};

struct TablePartitionList {
    /// The catalogue the figures come from ("system.parts").
    std::string source;
    std::vector<TablePartition> partitions;
    std::optional<std::string> partition_key;
    DateTime read_at;
};

/// What reading a page of a table would cost, by the server's own estimator.
struct TableReadEstimate {
    enum class ScanKind : std::uint8_t { Parts = 1, Marks = 2 };
    struct ScanTotal {
        std::uint64_t selected = 0;
        std::uint64_t total = 0;
        ScanKind kind = ScanKind::Parts;
    };
    std::optional<std::uint64_t> rows {};
    /// Index into the profile's columns, estimated bytes read of that column.
    std::vector<std::pair<std::size_t, std::uint64_t>> column_bytes;
    std::vector<ScanTotal> scans;
    std::uint64_t total_bytes = 0;
};

struct CollectionChildInfo {
    std::string name;
    std::optional<std::string> detail;
};

/// One page of a collection's children (a log group's streams): the page token of the page
/// before, none for the first.
struct CollectionChildrenRequest {
    std::string database;
    std::string collection;
    std::optional<std::string> page_token;
    std::uint32_t limit = 0;
};

struct CollectionChildPage {
    std::vector<CollectionChildInfo> children;
    /// None when no page follows.
    std::optional<std::string> next_page_token;
};

/// A sample of a collection's documents, narrowed by `filter` (a JSON filter document) when
/// one is given.
struct CollectionSchemaRequest {
    std::string database;
    std::string collection;
    std::optional<nlohmann::json> filter;
    /// 0 samples one document.
    std::uint32_t sample_size = 0;
};

struct CollectionSchemaSummary {
    std::uint64_t sampled_documents = 0;
    /// The server's estimate of the whole collection; none when a filter narrowed the sample
    /// or the server could not tell.
    std::optional<std::uint64_t> estimated_total;
    std::vector<data::FieldSchemaStats> fields;
};

struct PipelineRequest {
    std::string collection;
    std::optional<std::string> database;
    std::string pipeline_json;
    /// The rows kept; one more is asked for, so that a cut shows.
    std::uint32_t limit = 0;
    bool allow_disk_use = false;
};

/// One query mode offered beside the editor of a time-series or log source.
struct SourceQueryMode {
    std::string id;
    std::string label;
    driver::QueryLanguage language;
};

/// What the editor of a time-series or log source offers: the source picker, the time
/// window's labels and the query modes.
struct SourceContextSpec {
    std::string container_label;
    std::string container_placeholder;
    std::string start_label;
    std::string end_label;
    std::vector<SourceQueryMode> modes;
    std::optional<std::string> default_container;
    std::string mode_label;
    std::string default_mode;
};

struct DocumentIdentity {
    std::string collection;
    std::optional<std::string> database;
    Value id;
};

struct FieldChange {
    std::string path;
    std::optional<Value> value; // absent removes the field
};

struct SettingsSchema {
    std::string json_schema;
};

struct DriverTestReport {
    std::optional<std::uint64_t> latency_ms;
    std::optional<std::string> server_version;
    std::optional<std::string> detail;
    std::optional<std::string> extra;
};

enum class ExportFieldHint : std::uint8_t {
    None = 0,
    SecretValue = 1,
    FilePath = 2,
    CloudCredentialsProfile = 3
};

/// Where a connection's server session stands towards a transaction block.
enum class TransactionState : std::uint8_t {
    /// The driver cannot tell.
    Unknown,
    /// No transaction is open: each statement commits on its own.
    Idle,
    /// A transaction is open.
    Open,
    /// A transaction is open but a failed statement aborted it: the server refuses every
    /// statement until it is rolled back (to a savepoint or as a whole).
    Aborted,
};

// ---------------------------------------------------------------------------------------

/// One open database connection. Dropping it closes it.
class Connection {
public:
    virtual ~Connection() = default;

    // 0-6
    virtual const DriverMetadata& metadata() const = 0;
    virtual CapabilitySet capabilities() const { return metadata().capabilities; }
    virtual bool supports(CapabilitySet wanted) const { return (wanted & ~capabilities()) == 0; }
    virtual DbResult<void> ping() = 0;
    virtual DbResult<void> close() { return {}; }
    virtual TableAlterPlanner* table_alter_planner() { return nullptr; }
    virtual ExecutionSessionFactory* execution_session_factory() { return nullptr; }
    // 7-12
    virtual DbResult<QueryResult> execute(const QueryRequest& request) = 0;
    /// Receives the rows of a result a chunk at a time; an error stops the run. A driver may
    /// call it on a thread of its own, one chunk at a time, never after its run has returned.
    using RowChunkSink = std::function<DbResult<void>(std::vector<query::Row>&& rows)>;
    /// Runs a request handing the rows of its first result set to `sink` in chunks, so that
    /// a large result never sits in memory whole; the returned result carries everything
    /// else (columns, counts, messages, metadata, further result sets) and no rows. The
    /// default runs `execute` and hands its rows over in one chunk.
    virtual DbResult<QueryResult> execute_chunked(
        const QueryRequest& request, const RowChunkSink& sink);
    /// Receives rows packed as the driver read them, a chunk at a time; an error stops the run.
    using PackedSink = std::function<DbResult<void>(query::PackedRows&& rows)>;
    /// `execute_chunked` with the rows packed by the driver as it reads them, without a value
    /// object per cell. The default packs the chunks of `execute_chunked`.
    virtual DbResult<QueryResult> execute_packed(
        const QueryRequest& request, const PackedSink& sink);
    /// A chunk sink that packs each chunk and hands it to `sink`, which must outlive it.
    static RowChunkSink packing(const PackedSink& sink);
    virtual DbResult<std::pair<QueryHandle, QueryResult>> execute_with_handle(
        const QueryRequest& request);
    virtual DbResult<void> cancel() = 0;
    /// Cancels only the running statement registered under `query_id` (a version-4 UUID in
    /// its text form); fails when no statement of that identifier runs. The default cannot.
    virtual DbResult<void> cancel(std::string_view query_id);
    virtual DbResult<void> cancel_active();
    /// Shared with the caller, who may cancel from another thread.
    virtual std::shared_ptr<QueryCancelHandle> cancel_handle();
    virtual DbResult<void> cleanup_after_cancel() { return {}; }
    /// The session's transaction state after its last statement, as the server told it (a
    /// driver may ask the server when its last answer did not say). Waits for a statement in
    /// flight.
    virtual TransactionState transaction_state() { return TransactionState::Unknown; }
    /// The statements a tab writes of its own (its grid's changes, an import, a structure
    /// change) run between these two: the driver sets what those statements need of the
    /// session (the time zone the grid shows times in, which typed times are read in) and then
    /// puts back what the user had set. Called around the transaction of those statements, or
    /// inside the user's own; a failure of the second is left to the transaction's end.
    virtual DbResult<void> begin_own_writes() { return {}; }
    virtual void end_own_writes() { }
    // 13-22
    virtual DbResult<schema::DbSchemaInfo> schema() = 0;
    virtual bool schema_snapshot_authority() const { return false; }
    virtual DbResult<std::vector<std::string>> list_databases()
    {
        return std::vector<std::string> {};
    }
    /// The databases with the active one marked; the default marks the name that
    /// `active_database` gives.
    virtual DbResult<std::vector<DatabaseEntry>> list_database_entries();
    virtual DbResult<WritePrivilege> probe_write_privilege() { return WritePrivilege::Unknown; }
    virtual DbResult<schema::DbSchemaInfo> schema_for_database(const std::string& database);
    virtual DbResult<TableDetails> table_details(const ObjectSummary& object);
    virtual DbResult<std::optional<TableCreationMetadata>> table_creation_metadata(
        const ObjectSummary&)
    {
        return std::optional<TableCreationMetadata> {};
    }
    virtual DbResult<ViewDetails> view_details(const ObjectSummary& view);
    virtual DbResult<void> set_active_database(const std::string&) { return {}; }
    virtual std::optional<std::string> active_database() const { return std::nullopt; }
    // 23-34
    virtual DriverKind kind() const = 0;
    /// 0 load everything at once, 1 per schema on demand, 2 per table on demand.
    virtual std::uint8_t schema_loading_strategy() const = 0;
    virtual FeatureSet schema_features() const { return 0; }
    virtual DbResult<std::vector<schema::CustomTypeInfo>> schema_types()
    {
        return std::vector<schema::CustomTypeInfo> {};
    }
    virtual DbResult<std::vector<schema::SchemaIndexInfo>> schema_indexes()
    {
        return std::vector<schema::SchemaIndexInfo> {};
    }
    virtual DbResult<std::vector<schema::SchemaForeignKeyInfo>> schema_foreign_keys()
    {
        return std::vector<schema::SchemaForeignKeyInfo> {};
    }
    virtual DbResult<std::vector<schema::SchemaColumnInfo>> schema_columns();
    virtual DbResult<void> set_referential_integrity(bool on);
    virtual DbResult<std::vector<schema::RoutineInfo>> schema_routines()
    {
        return std::vector<schema::RoutineInfo> {};
    }
    virtual DbResult<std::string> routine_definition(const RoutineRef& routine);
    virtual std::optional<std::vector<schema::QueryTableRef>> referenced_tables(std::string_view)
    {
        return std::nullopt;
    }
    /// The relations built on a table: views, tables whose foreign keys point at it, triggers.
    virtual DbResult<std::vector<RelationRef>> fetch_dependents(const ObjectSummary&)
    {
        return std::vector<RelationRef> {};
    }
    // 35-40
    /// One row by a key column's value, column name to value; none when no row matches.
    virtual DbResult<std::optional<std::map<std::string, Value>>> fetch_row_by_pk(
        const std::optional<std::string>& database, const std::optional<std::string>& schema,
        const std::string& table, const std::string& key_column, const Value& key_value);
    virtual DbResult<QueryResult> browse_table(const query::TableBrowseRequest& request);
    virtual DbResult<std::int64_t> count_table(const query::TableCountRequest& request);
    virtual DbResult<QueryResult> browse_collection(const query::CollectionBrowseRequest& request);
    virtual DbResult<CollectionChildPage> collection_children(
        const CollectionChildrenRequest& request);
    virtual DbResult<std::uint64_t> count_collection(const query::CollectionCountRequest& request);
    // 41-47
    virtual FeatureSet document_features() const { return 0; }
    virtual DocumentQueryCodec* document_query_codec() { return nullptr; }
    virtual FeatureSet table_view_features() const { return 0; }
    virtual DbResult<data::TableProfile> table_profile(const ObjectSummary& object);
    virtual DbResult<TablePartitionList> table_partitions(const ObjectSummary& object);
    /// What browsing with `request` would read, against the table's `profile`.
    virtual DbResult<TableReadEstimate> estimate_table_read(
        const query::TableBrowseRequest& request, const data::TableProfile& profile);
    /// Null and distinct counts and value ranges of `columns` over at most `rows` rows.
    virtual DbResult<data::TableProfile> sample_table_profile(
        const ObjectSummary& object, const std::vector<std::string>& columns, std::uint64_t rows);
    // 48-56
    virtual DbResult<CollectionCountEstimate> estimate_collection_count(
        const query::CollectionCountRequest& request);
    virtual DbResult<CollectionSchemaSummary> sample_collection_schema(
        const CollectionSchemaRequest& request);
    virtual DbResult<QueryResult> aggregate_collection(const PipelineRequest& request);
    virtual DbResult<EventStreamPage> browse_event_stream(
        const EventStreamSource& source, const EventStreamRequest& request);
    virtual std::optional<SourceContextSpec> source_context_spec() const { return std::nullopt; }
    virtual MetricCatalog* metric_catalog() { return nullptr; }
    virtual DashboardImporter* dashboard_importer() { return nullptr; }
    virtual std::shared_ptr<InstanceCatalog> instance_catalog() { return nullptr; }
    virtual DashboardSource* dashboard_source() { return nullptr; }
    // 57-61
    virtual DbResult<QueryResult> explain(const query::ExplainRequest& request);
    virtual DbResult<QueryResult> describe_table(const ObjectSummary& object);
    virtual std::vector<std::string> code_generators() const { return {}; }
    virtual DbResult<std::string> generate_code(
        const std::string& generator, const ObjectSummary& object);
    virtual DbResult<std::string> generate_code_with_creation_metadata(const std::string& generator,
        const ObjectSummary& object, const TableCreationMetadata& metadata);
    // 62-70
    virtual DbResult<data::CrudResult> update_row(const data::RowPatch& patch);
    virtual DbResult<data::CrudResult> insert_row(const data::RowInsert& insert);
    virtual DbResult<data::CrudResult> delete_row(const data::RowDelete& del);
    virtual DbResult<data::CrudResult> update_document(const data::DocumentUpdate& update);
    virtual DbResult<data::CrudResult> insert_document(const data::DocumentInsert& insert);
    virtual DbResult<data::CrudResult> delete_document(const data::DocumentDelete& del);
    virtual DbResult<data::CrudResult> patch_document(
        const DocumentIdentity& id, const std::vector<FieldChange>& changes);
    virtual DbResult<data::CrudResult> replace_document(
        const DocumentIdentity& id, const Value& document);
    virtual DbResult<Value> fetch_document(const DocumentIdentity& id);
    // 71-78
    virtual KeyValueApi* key_value_api() { return nullptr; }
    virtual ObjectStoreConnection* object_store_api() { return nullptr; }
    virtual const query::LanguageService& language_service() const;
    virtual const sql::SqlDialect& dialect() const = 0;
    virtual sql::CodeGenCapabilities code_gen_capabilities() const
    {
        return code_generator().capabilities();
    }
    virtual const sql::CodeGenerator& code_generator() const;
    virtual const query::QueryGenerator* query_generator() const { return nullptr; }
    virtual void* reserved_api() { return nullptr; }
    // 79-87
    virtual DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request);
    virtual DbResult<QueryResult> execute_semantic_request(const query::SemanticRequest& request);
    virtual std::string generate_sql(const sql::GridEditRequest& request) const;
    virtual DbResult<std::string> build_truncate_sql(const ObjectSummary& table) const;
    /// `if_exists`: the statement succeeds when the index is already gone.
    virtual DbResult<std::string> build_drop_index_sql(
        const schema::SchemaIndexInfo& index, bool if_exists) const;
    virtual DbResult<std::string> version_query() const;
    virtual bool supports_transactional_ddl() const { return false; }
    virtual DbResult<void> drop_schema_object(
        const SchemaObjectRef& object, bool cascade, bool if_exists);
    virtual DbResult<void> refresh_database_schema() { return {}; }

    /// The bytes kept of each text, bytes or JSON cell that execution and browsing read;
    /// 0 keeps every value whole. A driver reads a larger value in a bounded way (its first
    /// part and its full size, see core::Value::cut_size) where it can.
    void set_cell_bytes(std::size_t n) { cell_bytes_.store(n, std::memory_order_relaxed); }
    std::size_t cell_bytes() const { return cell_bytes_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> cell_bytes_ { 0 };
};

/// Sets a connection's cell byte bound for as long as it lives, then puts the last one back.
class CellBytesScope {
public:
    CellBytesScope(Connection& connection, std::size_t bytes)
        : connection_(connection)
        , before_(connection.cell_bytes())
    {
        connection.set_cell_bytes(bytes);
    }
    ~CellBytesScope() { connection_.set_cell_bytes(before_); }
    CellBytesScope(const CellBytesScope&) = delete;
    CellBytesScope& operator=(const CellBytesScope&) = delete;

private:
    Connection& connection_;
    std::size_t before_;
};

/// One database engine kind. Drivers hold no state; their metadata and form are statics.
class DbDriver {
public:
    virtual ~DbDriver() = default;

    virtual DriverKind kind() const = 0;
    virtual const DriverMetadata& metadata() const = 0;
    virtual std::string display_name() const { return metadata().name; }
    virtual std::string description() const { return metadata().description; }
    /// ":5432" when the engine has a default port, else its description.
    virtual std::string picker_hint() const;
    virtual std::uint16_t picker_rank() const { return 65535; }
    virtual CapabilitySet capabilities() const { return metadata().capabilities; }
    virtual bool supports(CapabilitySet wanted) const { return (wanted & ~capabilities()) == 0; }
    virtual const driver::DriverFormDef& form_definition() const = 0;
    virtual std::string driver_key() const = 0;
    virtual std::optional<SettingsSchema> settings_schema() const { return std::nullopt; }
    virtual DbResult<ConnectionProfile> build_config(const FormValues& values) const = 0;
    virtual FormValues extract_values(const ConnectionProfile& profile) const = 0;
    virtual ExportFieldHint export_field_hint(std::string_view key) const;
    /// A field as it goes into an export, when it differs from its form value; the secret it
    /// held is handed back apart (never in the text).
    virtual std::optional<ExportedField> export_field_transform(
        std::string_view, const FormValues&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> build_uri(const FormValues&, std::string_view) const
    {
        return std::nullopt;
    }
    virtual std::optional<FormValues> parse_uri(std::string_view) const { return std::nullopt; }
    virtual std::optional<ConnectionProfile> with_database(
        const ConnectionProfile&, std::string_view) const
    {
        return std::nullopt;
    }
    virtual bool requires_password() const
    {
        return (metadata().capabilities & driver::requires_password_capability) != 0;
    }
    virtual std::optional<std::string> secret_field_label(const FormValues&) const
    {
        return std::nullopt;
    }
    virtual DbResult<std::unique_ptr<Connection>> connect(const ConnectionProfile& profile) const
    {
        return connect_with_secrets(profile, nullptr, nullptr);
    }
    virtual DbResult<std::unique_ptr<Connection>> connect_with_password(
        const ConnectionProfile& profile, const tarvo_base::SecretString* password) const
    {
        return connect_with_secrets(profile, password, nullptr);
    }
    virtual DbResult<std::unique_ptr<Connection>> connect_with_secrets(
        const ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const = 0;
    virtual DbResult<std::unique_ptr<Connection>> connect_with_overrides(
        const ConnectionProfile& profile, const tarvo_base::SecretString* overrides) const
    {
        return connect_with_secrets(profile, overrides, nullptr);
    }
    virtual DbResult<void> test_connection(const ConnectionProfile& profile) const = 0;
    virtual DbResult<DriverTestReport> test_connection_rich(const ConnectionProfile& profile) const;
    virtual DbResult<DriverTestReport> test_connection_rich_with_secrets(
        const ConnectionProfile& profile, const tarvo_base::SecretString* password,
        const tarvo_base::SecretString* second_secret) const;
    virtual std::shared_ptr<DumpAnalyzer> dump_analyzer() const { return nullptr; }
};

/// A new random version-4 UUID in its lower-case text form.
std::string new_uuid_v4();

} // namespace tarvo_db_core::core
