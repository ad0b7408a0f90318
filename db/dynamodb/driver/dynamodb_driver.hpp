#pragma once

// The DynamoDB driver behind the driver model's interface: its metadata and connection form
// (region, profile, endpoint override, default table; the access key ID comes with the saved
// settings and its secret as the connection secret), the client it builds from them, the
// probe, and the connection: the one database "dynamodb" with its tables, paged browsing and
// counting by Scan, and PartiQL statements.
// Threading: the driver is stateless; a connection is thread-safe (it holds no mutable
// state); every request blocks its calling thread.

#include "db/core/connection/request_stop.hpp"
#include "db/core/core/traits.hpp"
#include "db/dynamodb/driver/client.hpp"
#include "db/dynamodb/driver/errors.hpp"
#include "db/dynamodb/query_parser/envelope.hpp"
#include "tarvo-aws/credentials.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_dynamodb::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace schema = tarvo_db_core::schema;
template <typename T> using DbResult = core::DbResult<T>;
using query::QueryRequest;
using query::QueryResult;

inline constexpr std::uint64_t dynamodb_capabilities = 0x80000000195C0010ull;
const tarvo_db_core::driver::DriverMetadata& dynamodb_metadata();

struct DynamoProfileConfig {
    std::string region;
    std::optional<std::string> profile;
    std::optional<std::string> endpoint;
    std::optional<std::string> table;
    std::optional<std::string> access_key_id;
    /// The endpoint came from the environment or the shared config, not from the connection.
    bool endpoint_configured = false;
};

DbResult<DynamoProfileConfig> profile_config(const core::ConnectionProfile& profile);
/// Without an endpoint of its own, the one the AWS tools would use (AWS_ENDPOINT_URL_DYNAMODB,
/// AWS_ENDPOINT_URL, the shared config); without any, a region that can make the service's
/// address: anything else is refused with what a region looks like.
DbResult<void> resolve_target(DynamoProfileConfig& config, const tarvo_aws::Environment& env);
/// The endpoint a connection of this profile reaches when it is not the region's public
/// address: its override, else the one the AWS tools are set to; none otherwise.
std::optional<std::string> endpoint_in_use(const core::ConnectionProfile& profile,
    const tarvo_aws::Environment& env = tarvo_aws::process_environment());

enum class DynamoIndexKind : std::uint8_t { Local, Global };

/// A table's key attributes and its named secondary indexes.
struct DynamoTableKeySchema {
    std::optional<std::string> partition_key;
    std::optional<std::string> sort_key;
    std::map<std::string, DynamoIndexKind> indexes;

    /// The partition key, then the sort key when the table has one; none without a partition
    /// key, so that a sort key is never taken for it.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        if (!partition_key)
            return out;
        out.push_back(*partition_key);
        if (sort_key)
            out.push_back(*sort_key);
        return out;
    }
};

/// The keys and indexes of a DescribeTable answer; a table missing from it is not found.
/// Members of other types are passed over. Exposed for fuzzing.
DbResult<DynamoTableKeySchema> key_schema_of(const nlohmann::json& reply, const std::string& table);

/// One element of a table's or an index's key schema.
struct DynamoKeyComponent {
    std::string name;
    /// "S", "N", "B", the service's own text for another type, or "unknown" when the attribute
    /// definitions do not name the attribute.
    std::string attribute_type;
    bool is_sort_key = false;
};

/// The HASH and RANGE elements of a key schema in its order, typed by the attribute definitions
/// (a later definition of a name wins); other elements and members of other types are passed
/// over.
std::vector<DynamoKeyComponent> extract_key_components(
    const nlohmann::json& key_schema, const nlohmann::json& attribute_definitions);
/// The index over the components; none for no components.
std::optional<schema::SchemaIndexInfo> key_components_to_index_info(const std::string& table,
    const std::string& name, const std::vector<DynamoKeyComponent>& components, bool unique);
/// A DescribeTable answer as table details: the key attributes as columns typed like
/// "S (partition_key)", then the indexes: "PRIMARY" over the key (unique), the named local
/// secondary indexes, then the named global ones. A reply without a table is not found.
DbResult<core::TableDetails> table_details_of(
    const nlohmann::json& reply, const std::string& table);

/// What a browse of the table can be sorted by: its sort key, and why by nothing else.
query::SortOffer sort_offer_of(const std::string& table, const DynamoTableKeySchema& schema);

/// An index the table has; a consistent read refused on a global index.
DbResult<void> validate_read_options(const std::string& table, const DynamoTableKeySchema& schema,
    const query_parser::DynamoReadOptions& options);
/// localhost (any case), 127.0.0.1, ::1 or [::1], after an http:// or https:// prefix.
bool is_loopback_endpoint(std::string_view endpoint);
/// The keys a client signs with: placeholder keys for a loopback endpoint override without a
/// profile while the environment does not hold both AWS keys (over static keys too); else static
/// keys when an access key ID and a secret are given; else the default chain (with the named
/// profile), and placeholders for a loopback endpoint of the environment or the shared config
/// when the chain finds none.
tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials_for(
    const DynamoProfileConfig& config, const tarvo_base::SecretString* secret,
    const tarvo_aws::Environment& env);

class DynamoConnection final : public core::Connection {
public:
    /// `stop` stops the client's requests (the client watches its flag): the request of a
    /// cancelled statement, table page or count ends there. Without one, a cancel ends a
    /// statement only between its requests.
    DynamoConnection(DynamoProfileConfig config, std::shared_ptr<const DynamoClient> client,
        std::shared_ptr<tarvo_db_core::connection::RequestStop> stop = {});

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<QueryResult> execute(const QueryRequest& request) override;
    DbResult<void> cancel() override;
    DbResult<void> cancel_active() override { return cancel(); }
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    DbResult<schema::DbSchemaInfo> schema() override;
    DbResult<schema::DbSchemaInfo> schema_for_database(const std::string& database) override;
    /// One DescribeTable, not tried again; the object's schema, when given, is the database and
    /// must be "dynamodb".
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    DbResult<std::vector<std::string>> list_databases() override
    {
        return std::vector<std::string> { "dynamodb" };
    }
    std::optional<std::string> active_database() const override { return "dynamodb"; }
    core::DriverKind kind() const override { return core::DriverKind::DynamoDB; }
    std::uint8_t schema_loading_strategy() const override { return 2; }
    DbResult<QueryResult> browse_collection(const query::CollectionBrowseRequest& request) override;
    DbResult<std::uint64_t> count_collection(const query::CollectionCountRequest& request) override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const query::LanguageService& language_service() const override;
    const query::QueryGenerator* query_generator() const override;
    /// Browses and counts as scan envelopes shown indented; mutations as the generator's text.
    DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request) override;
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const schema::SchemaIndexInfo& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override;
    /// DeleteTable; a missing table is no failure with `if_exists`.
    DbResult<void> drop_schema_object(
        const core::SchemaObjectRef& object, bool cascade, bool if_exists) override;

    DbResult<tarvo_db_core::data::CrudResult> insert_document(
        const tarvo_db_core::data::DocumentInsert& insert) override;
    DbResult<tarvo_db_core::data::CrudResult> delete_document(
        const tarvo_db_core::data::DocumentDelete& del) override;

    /// Writes the items (JSON objects): one with PutItem, more in BatchWriteItem chunks of 25
    /// whose unprocessed items are sent again, five attempts at most. The count written.
    DbResult<std::uint64_t> put_items(
        const std::string& table, const std::vector<nlohmann::json>& documents);
    DbResult<tarvo_db_core::data::CrudResult> update_document(
        const tarvo_db_core::data::DocumentUpdate& update) override;
    /// Sets the payload's attributes (plain, or under "$set") on the one item the key filter
    /// names, only while that item exists: a deleted item is not brought back as a fragment.
    DbResult<std::uint64_t> update_item(
        const std::string& table, const nlohmann::json& filter, const nlohmann::json& payload);
    /// Deletes the one item the key filter names; 1 when an item was there, else 0.
    DbResult<std::uint64_t> delete_item(const std::string& table, const nlohmann::json& filter);
    /// Deletes every item the filter matches, one DeleteItem at a time; the count deleted.
    DbResult<std::uint64_t> delete_items(const std::string& table, const nlohmann::json& filter);
    /// Sets the payload's attributes on every item the filter matches; the count updated.
    DbResult<std::uint64_t> update_items(
        const std::string& table, const nlohmann::json& filter, const nlohmann::json& payload);
    /// Updates the item the filter (or the payload) names when it exists, else puts it.
    DbResult<std::uint64_t> upsert_item(
        const std::string& table, const nlohmann::json& filter, const nlohmann::json& payload);
    /// The key maps of every item the filter matches, the whole range read in pages of 100 and
    /// a filter the service cannot take checked here.
    DbResult<std::vector<nlohmann::json>> collect_matching_key_maps(const std::string& table,
        const std::vector<std::string>& keys, const std::optional<nlohmann::json>& filter);

    /// The table's keys and named secondary indexes; a failure before any reply is tried
    /// once more after 100 ms.
    DbResult<DynamoTableKeySchema> fetch_table_key_schema(const std::string& table);
    /// Partition key, then sort key, as DescribeTable names them.
    DbResult<std::vector<std::string>> key_attributes(const std::string& table);
    /// The region's table names in byte order, each once, read 100 at a time.
    DbResult<std::vector<std::string>> fetch_table_names();

private:
    /// A page of the table and the count of its items, as `browse_collection` and
    /// `count_collection` read them inside a scope that a cancel stops.
    DbResult<QueryResult> browse_sorted(const query::CollectionBrowseRequest& request);
    DbResult<std::uint64_t> count_items(const query::CollectionCountRequest& request);
    /// Browsing; with `strict`, a filter the service cannot take fails instead of being
    /// checked on the client.
    DbResult<QueryResult> browse_items(const query::CollectionBrowseRequest& request,
        const query_parser::DynamoReadOptions& options);

    DbResult<QueryResult> execute_envelope(const QueryRequest& request);
    /// The key attributes of the one item a filter names by its key members; its other
    /// members are not looked at.
    DbResult<nlohmann::json> key_map_from_filter(
        const std::vector<std::string>& keys, const nlohmann::json& filter) const;
    DynamoContext context() const { return { config_.region, config_.endpoint }; }
    /// What the probe, the table list and table details name in a failure: the region alone.
    DynamoContext region_context() const { return { config_.region, std::nullopt }; }
    DbResult<void> check_database(const std::optional<std::string>& database) const;

    DbResult<QueryResult> run_statement(const QueryRequest& request);

    DynamoProfileConfig config_;
    std::shared_ptr<const DynamoClient> client_;
    std::shared_ptr<tarvo_db_core::connection::RequestStop> stop_;
};

/// Items as a result: key attributes first, then every other attribute name in order of first
/// appearance (each item's names sorted), missing attributes as NULL.
QueryResult items_to_query_result(
    const std::vector<nlohmann::json>& items, const std::vector<std::string>& keys);

class DynamoDriver final : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::DynamoDB; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::string picker_hint() const override { return "AWS"; }
    std::uint16_t picker_rank() const override { return 1; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:dynamodb"; }
    DbResult<core::ConnectionProfile> build_config(const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* secret,
        const tarvo_base::SecretString* second_secret) const override;
    DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;
};

} // namespace tarvo_db_dynamodb::driver
