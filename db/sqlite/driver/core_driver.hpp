#pragma once

// SQLite behind the driver model's interfaces: the registry entry and the connection the
// database layer holds, both thin adapters over the driver's own types.
// Threading: as the interfaces state; the connection serialises through its state lock.

#include "db/core/core/traits.hpp"
#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/driver/core_alter.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"

#include <memory>

namespace tarvo_db_sqlite {

class SqliteCoreConnection final : public tarvo_db_core::core::Connection {
public:
    explicit SqliteCoreConnection(std::unique_ptr<SqliteConnection> inner)
        : inner_(std::move(inner))
    {
    }

    /// The driver's own connection, with the operations the model has no slot for.
    SqliteConnection& sqlite() { return *inner_; }
    /// The SQLite planner itself, taking the selected column changes directly.
    table_rebuild::TableAlterPlanner& alter_planner() { return inner_->table_alter_planner(); }
    /// The model's slot: a new column list, compared with the stored columns.
    tarvo_db_core::core::TableAlterPlanner* table_alter_planner() override
    {
        return &core_planner_;
    }

    tarvo_db_core::driver::DriverMetadata const& metadata() const override;
    tarvo_db_core::core::DbResult<void> ping() override;
    tarvo_db_core::core::DbResult<tarvo_db_core::query::QueryResult> execute(
        tarvo_db_core::query::QueryRequest const& request) override;
    tarvo_db_core::core::DbResult<void> cancel() override;
    tarvo_db_core::core::DbResult<void> cancel_active() override { return cancel(); }
    std::shared_ptr<tarvo_db_core::core::QueryCancelHandle> cancel_handle() override;
    tarvo_db_core::core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    tarvo_db_core::core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        std::string const& database) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::core::TableDetails> table_details(
        tarvo_db_core::core::ObjectSummary const& object) override;
    tarvo_db_core::connection::DriverKind kind() const override
    {
        return tarvo_db_core::connection::DriverKind::SQLite;
    }
    std::uint8_t schema_loading_strategy() const override { return 2; }
    tarvo_db_core::core::DbResult<std::vector<tarvo_db_core::schema::SchemaIndexInfo>>
    schema_indexes() override;
    tarvo_db_core::core::DbResult<std::vector<tarvo_db_core::schema::SchemaForeignKeyInfo>>
    schema_foreign_keys() override;
    tarvo_db_core::core::DbResult<void> set_referential_integrity(bool on) override;
    tarvo_db_core::core::DbResult<std::vector<tarvo_db_core::core::RelationRef>> fetch_dependents(
        tarvo_db_core::core::ObjectSummary const& object) override;
    tarvo_db_core::core::DbResult<std::optional<std::map<std::string, tarvo_db_core::core::Value>>>
    fetch_row_by_pk(std::optional<std::string> const& database,
        std::optional<std::string> const& schema, std::string const& table,
        std::string const& key_column, tarvo_db_core::core::Value const& key_value) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::query::QueryResult> explain(
        tarvo_db_core::query::ExplainRequest const& request) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::query::QueryResult> describe_table(
        tarvo_db_core::core::ObjectSummary const& object) override;
    std::vector<std::string> code_generators() const override
    {
        return { "create_table", "drop_table" };
    }
    tarvo_db_core::core::DbResult<std::string> generate_code(
        std::string const& generator, tarvo_db_core::core::ObjectSummary const& object) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::data::CrudResult> update_row(
        tarvo_db_core::data::RowPatch const& patch) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::data::CrudResult> insert_row(
        tarvo_db_core::data::RowInsert const& insert) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::data::CrudResult> delete_row(
        tarvo_db_core::data::RowDelete const& del) override;
    tarvo_db_core::sql::SqlDialect const& dialect() const override;
    tarvo_db_core::sql::CodeGenerator const& code_generator() const override;
    tarvo_db_core::core::DbResult<std::string> build_truncate_sql(
        tarvo_db_core::core::ObjectSummary const& table) const override;
    tarvo_db_core::core::DbResult<std::string> build_drop_index_sql(
        tarvo_db_core::schema::SchemaIndexInfo const& index) const override;
    tarvo_db_core::core::DbResult<std::string> version_query() const override
    {
        return SqliteConnection::version_query();
    }
    tarvo_db_core::query::QueryGenerator const* query_generator() const override;
    /// The tables an SQL text refers to; never fails.
    std::optional<std::vector<tarvo_db_core::schema::QueryTableRef>> referenced_tables(
        std::string_view sql) override;
    tarvo_db_core::core::DbResult<tarvo_db_core::query::SemanticPlan> plan_semantic_request(
        tarvo_db_core::query::SemanticRequest const& request) override;

private:
    std::unique_ptr<SqliteConnection> inner_;
    SqliteCoreAlterPlanner core_planner_;
};

class SqliteCoreDriver final : public tarvo_db_core::core::DbDriver {
public:
    tarvo_db_core::connection::DriverKind kind() const override
    {
        return tarvo_db_core::connection::DriverKind::SQLite;
    }
    tarvo_db_core::driver::DriverMetadata const& metadata() const override;
    std::string picker_hint() const override { return SqliteDriver::picker_hint(); }
    std::uint16_t picker_rank() const override { return SqliteDriver::picker_rank(); }
    tarvo_db_core::driver::DriverFormDef const& form_definition() const override;
    std::string driver_key() const override { return SqliteDriver::driver_key(); }
    tarvo_db_core::core::DbResult<tarvo_db_core::connection::ConnectionProfile> build_config(
        tarvo_db_core::connection::FormValues const& values) const override;
    tarvo_db_core::connection::FormValues extract_values(
        tarvo_db_core::connection::ConnectionProfile const& profile) const override;
    tarvo_db_core::core::DbResult<std::unique_ptr<tarvo_db_core::core::Connection>>
    connect_with_secrets(tarvo_db_core::connection::ConnectionProfile const& profile,
        tarvo_base::SecretString const* password,
        tarvo_base::SecretString const* second_secret) const override;
    tarvo_db_core::core::DbResult<void> test_connection(
        tarvo_db_core::connection::ConnectionProfile const& profile) const override;
};

/// The profile fields the SQLite entry reads: its identifier lives in the profile's settings
/// under "profile_id", the in-memory sharing key in the config options under "memory_key".
SqliteProfile sqlite_profile_of(tarvo_db_core::connection::ConnectionProfile const& profile);

} // namespace tarvo_db_sqlite
