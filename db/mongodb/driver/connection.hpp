#pragma once

// One open MongoDB connection. Every operation that talks to the server holds the client's
// lock for its whole duration, cursor draining included, so the operations of one connection
// run one after another. The cancel flag is an atomic outside the lock: a statement clears it
// when it starts, a cancel sets it from any thread, and the cursor readers look at it after
// every document.
// Threading: statements from one worker at a time; `cancel`, `cancel_active`,
// `cancel_query` and a cancel handle from any thread.

#include "db/core/core/traits.hpp"
#include "db/mongodb/driver/bson.hpp"
#include "db/mongodb/driver/config.hpp"
#include "db/mongodb/driver/operation.hpp"
#include "tarvo-base/poison_mutex.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarvo_db_mongodb::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace data = tarvo_db_core::data;
namespace schema = tarvo_db_core::schema;

using SharedClient = std::shared_ptr<tarvo_base::PoisonMutex<MongoClient>>;
using ClientGuard = tarvo_base::PoisonMutex<MongoClient>::Guard;

/// The temporary file holding a client certificate followed by its key ("torvane-mongo-pem-
/// {uuid}.pem", mode 0600); the file exists while the value does.
class CombinedPemFile {
public:
    explicit CombinedPemFile(std::filesystem::path path)
        : path_(std::move(path))
    {
    }
    CombinedPemFile(CombinedPemFile&& other) noexcept;
    CombinedPemFile& operator=(CombinedPemFile&& other) noexcept;
    CombinedPemFile(const CombinedPemFile&) = delete;
    CombinedPemFile& operator=(const CombinedPemFile&) = delete;
    ~CombinedPemFile();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// Reads the certificate and the key and writes them, joined by a line feed where the
/// certificate lacks one, to a new exclusive 0600 file in the system temporary folder; on any
/// failure the file is removed again.
DbResult<CombinedPemFile> assemble_combined_pem(
    const std::string& cert_path, const std::string& key_path);

/// The id of the statement that runs now, for cancelling by id.
struct ActiveQuery {
    mutable std::shared_mutex lock;
    std::optional<std::string> id;
};

class MongoCancelHandle : public core::QueryCancelHandle {
public:
    explicit MongoCancelHandle(std::shared_ptr<std::atomic<bool>> flag)
        : flag_(std::move(flag))
    {
    }
    DbResult<void> cancel() override;
    bool is_cancelled() const override { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

/// The row cap of one execution, shared by every row list of that execution.
struct RowBudget {
    std::optional<std::uint64_t> remaining;
    bool truncated = false;
    /// Strings and binaries longer than this are kept in part (see bson_to_value); 0: whole.
    std::size_t cell_bytes = 0;

    /// Cuts `items` to what the budget still allows and lowers the budget by what is kept.
    template <typename T> void retain(std::vector<T>& items)
    {
        if (!remaining)
            return;
        const auto keep = std::min<std::uint64_t>(*remaining, items.size());
        if (*remaining < items.size())
            truncated = true;
        *remaining -= keep;
        items.resize(static_cast<std::size_t>(keep));
    }
};

using Identity = std::vector<std::pair<std::string, core::Value>>;
struct DocumentFieldChange {
    std::vector<std::string> path;
    core::Value value;
};
struct DocumentPatchRequest {
    std::string database;
    std::string collection;
    Identity identity;
    std::vector<DocumentFieldChange> changes;
    std::vector<std::vector<std::string>> removals;
};
struct DocumentReplaceRequest {
    std::string database;
    std::string collection;
    Identity identity;
    core::Value document;
};
struct DocumentFetchRequest {
    std::string database;
    std::string collection;
    Identity identity;
};

/// A page of a collection in the full form: JSON filter, projection and sort.
struct BrowseSpec {
    std::string database;
    std::string collection;
    std::optional<nlohmann::json> filter;
    /// Wins over `filter` when present.
    std::optional<query::SemanticFilter> semantic_filter;
    std::optional<nlohmann::json> projection;
    std::optional<nlohmann::json> sort;
    std::uint64_t skip = 0;
    std::uint32_t limit = 0;
};
struct AggregateSpec {
    std::string database;
    std::string collection;
    std::vector<nlohmann::json> pipeline;
    /// Absent: every document, no truncation mark.
    std::optional<std::uint32_t> limit;
    bool allow_disk_use = false;
};
class MongoConnection : public core::Connection {
public:
    struct Parts {
        SharedClient client;
        std::string display_uri;
        std::optional<std::string> database;
        std::optional<CombinedPemFile> pem_file;
        MongoSettings settings;
    };
    explicit MongoConnection(Parts parts);
    ~MongoConnection() override;

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;

    // Statements (execute.cpp, script.cpp)
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    DbResult<query::QueryResult> execute_chunked(
        const query::QueryRequest& request, const RowChunkSink& sink) override;
    /// Cancels what runs now.
    DbResult<void> cancel() override { return cancel_active(); }
    DbResult<void> cancel_active() override;
    /// Cancels the statement with this id; another running statement is an error.
    DbResult<void> cancel_query(const std::string& id);
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    DbResult<void> cleanup_after_cancel() override;
    /// The id of the running statement, if one runs.
    std::optional<std::string> active_query_id() const;

    // Catalogue (catalog.cpp, details.cpp)
    DbResult<schema::DbSchemaInfo> schema() override;
    DbResult<std::vector<std::string>> list_databases() override;
    DbResult<core::WritePrivilege> probe_write_privilege() override;
    DbResult<schema::DbSchemaInfo> schema_for_database(const std::string& database) override;
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    DbResult<core::ViewDetails> view_details(const core::ObjectSummary& view) override;
    std::optional<std::string> active_database() const override { return database_; }
    core::DriverKind kind() const override { return core::DriverKind::MongoDB; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    bool schema_snapshot_authority() const override { return true; }
    DbResult<query::QueryResult> describe_table(const core::ObjectSummary& object) override;

    // Reading (browse.cpp, sampling.cpp)
    DbResult<query::QueryResult> browse_collection(
        const query::CollectionBrowseRequest& request) override;
    DbResult<std::uint64_t> count_collection(const query::CollectionCountRequest& request) override;
    DbResult<core::CollectionCountEstimate> estimate_collection_count(
        const query::CollectionCountRequest& request) override;
    DbResult<query::QueryResult> aggregate_collection(
        const core::PipelineRequest& request) override;
    core::FeatureSet document_features() const override { return 15; }
    core::DocumentQueryCodec* document_query_codec() override;
    DbResult<core::CollectionSchemaSummary> sample_collection_schema(
        const core::CollectionSchemaRequest& request) override;
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;

    DbResult<query::QueryResult> browse(const BrowseSpec& spec);
    DbResult<std::uint64_t> count(const std::string& database, const std::string& collection,
        const std::optional<nlohmann::json>& filter,
        const std::optional<query::SemanticFilter>& semantic_filter = std::nullopt);
    DbResult<query::QueryResult> aggregate(const AggregateSpec& spec);

    // Document edits (documents.cpp)
    DbResult<data::CrudResult> update_document(const data::DocumentUpdate& update) override;
    DbResult<data::CrudResult> insert_document(const data::DocumentInsert& insert) override;
    DbResult<data::CrudResult> delete_document(const data::DocumentDelete& del) override;
    DbResult<data::CrudResult> patch_document(
        const core::DocumentIdentity& id, const std::vector<core::FieldChange>& changes) override;
    DbResult<data::CrudResult> replace_document(
        const core::DocumentIdentity& id, const core::Value& document) override;
    DbResult<core::Value> fetch_document(const core::DocumentIdentity& id) override;

    DbResult<data::CrudResult> patch(const DocumentPatchRequest& request);
    DbResult<data::CrudResult> replace(const DocumentReplaceRequest& request);
    DbResult<std::optional<core::Value>> fetch(const DocumentFetchRequest& request);

    // Planning and services (planning.cpp)
    const query::LanguageService& language_service() const override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const query::QueryGenerator* query_generator() const override;
    DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request) override;
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const schema::SchemaIndexInfo& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override;
    DbResult<void> drop_schema_object(
        const core::SchemaObjectRef& object, bool cascade, bool if_exists) override;

    const std::string& display_uri() const { return display_uri_; }
    std::uint32_t schema_sample_size() const { return settings_.schema_sample_size; }
    /// For tests: the lock as a holder that failed inside would leave it.
    void poison_client_lock_for_testing() { client_->poison(); }

private:
    friend class ScriptRun;
    DbResult<ClientGuard> lock_client() const;
    std::optional<std::string> resolve_database(const std::optional<std::string>& requested) const;
    DbResult<query::QueryResult> run(const query::QueryRequest& request, const RowChunkSink* sink);
    DbResult<query::QueryResult> run_statement(const query::QueryRequest& request,
        const RowChunkSink* sink, std::chrono::steady_clock::time_point start);
    DbResult<query::QueryResult> execute_script(const query::QueryRequest& request,
        mongoc_client_t& client, std::chrono::steady_clock::time_point start);

    SharedClient client_;
    std::string display_uri_;
    std::optional<std::string> database_;
    std::optional<CombinedPemFile> pem_file_;
    MongoSettings settings_;
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    std::shared_ptr<ActiveQuery> active_query_;
};

} // namespace tarvo_db_mongodb::driver
