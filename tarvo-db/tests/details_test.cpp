// Which column types are searched as text, and how a table's keys are made from what its
// driver reports.

#include "tarvo-db/details/details.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/idle_connection.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace schema = tarvo_db_core::schema;
using core::DbResult;

TEST(TableDetails, TextTypes)
{
    for (const char* yes : { "character varying(255)", "VARCHAR2(20)", "enum('a','b')",
             "Nullable(String)", "hstore", "", "  text  ", "uuid", "jsonb" })
        EXPECT_TRUE(tarvo_db::details::text_type(yes)) << yes;
    for (const char* no : { "timestamp with time zone", "tinyint(1)", "Enum8('a' = 1)", "tsvector",
             "NUMERIC(10,2)", "bytea", "int4", "boolean" })
        EXPECT_FALSE(tarvo_db::details::text_type(no)) << no;
}

namespace {

// A connection that answers the structure calls as told and counts the schema-wide foreign-key
// reads. A double: every real driver with foreign keys reads them with the table, so only a
// double can leave them unread while the schema's list holds them.
class StructureDouble : public tarvo_db_test::IdleConnection {
public:
    StructureDouble()
        : IdleConnection(core::DriverKind::ClickHouse)
    {
    }
    DbResult<core::TableDetails> table_details(const core::ObjectSummary&) override
    {
        return details;
    }
    DbResult<std::vector<schema::SchemaForeignKeyInfo>> schema_foreign_keys() override
    {
        ++schema_reads;
        if (!schema_keys)
            return tarvo_base::fail(core::DbError::permission_denied(
                core::FormattedError::create("permission denied for the catalogue")));
        return *schema_keys;
    }
    core::TableDetails details;
    std::optional<std::vector<schema::SchemaForeignKeyInfo>> schema_keys;
    int schema_reads = 0;
};

schema::SchemaForeignKeyInfo key_of(std::optional<std::string> in, std::string table,
    std::string name, std::string column, std::string target)
{
    schema::ForeignKeyInfo key;
    key.name = std::move(name);
    key.columns = { std::move(column) };
    key.referenced_table = std::move(target);
    key.referenced_columns = { "id" };
    return { std::move(in), std::move(table), std::move(key) };
}

} // namespace

// A table whose driver left its foreign keys unread takes those of the schema's list that
// belong to it; a failing list leaves it without foreign keys and the rest intact; a list the
// driver read, even an empty one, is the answer and nothing more is asked.
TEST(TableDetails, ForeignKeysTheDriverDidNotReadComeFromTheSchemasList)
{
    const std::vector<schema::SchemaForeignKeyInfo> listed {
        key_of("shop", "orders", "orders_customer", "customer_id", "customers"),
        key_of("shop", "lines", "lines_order", "order_id", "orders"),
        key_of("archive", "orders", "old_customer", "customer_id", "customers"),
        key_of(std::nullopt, "orders", "orders_item", "item_id", "items"),
    };
    struct Case {
        const char* what;
        bool driver_listed;
        std::vector<schema::ForeignKeyInfo> driver_keys;
        bool schema_answers;
        int schema_reads;
        std::vector<std::string> foreign; // names of the foreign keys, in order
    } cases[] = {
        { "unread: the schema's keys of this table", false, {}, true, 1,
            { "orders_customer", "orders_item" } },
        { "unread, the list fails: none", false, {}, false, 1, {} },
        { "read and empty: no list asked", true, {}, true, 0, {} },
        { "read: the driver's keys", true, { key_of({}, "orders", "own", "a", "t").key }, true, 0,
            { "own" } },
    };
    for (const auto& c : cases) {
        auto conn = std::make_unique<StructureDouble>();
        auto* double_ = conn.get();
        schema::ColumnInfo id, customer;
        id.name = "id";
        id.data_type = "UInt64";
        id.is_primary_key = true;
        customer.name = "customer_id";
        customer.data_type = "UInt64";
        double_->details.columns = { id, customer };
        double_->details.foreign_keys = c.driver_keys;
        double_->details.foreign_keys_listed = c.driver_listed;
        if (c.schema_answers)
            double_->schema_keys = listed;
        tarvo_core::model::Database saved;
        saved.engine = tarvo_core::model::DbEngine::Clickhouse;
        DbSession session(saved, std::move(conn));
        const ObjectSummary orders { "orders", std::string("shop") };
        auto detail = session.details(orders);
        ASSERT_TRUE(detail) << c.what << ": " << detail.error();
        std::vector<std::string> foreign;
        for (const auto& k : detail->keys)
            if (std::holds_alternative<KeyDetail::Foreign>(k.kind))
                foreign.push_back(k.name);
        EXPECT_EQ(foreign, c.foreign) << c.what;
        EXPECT_EQ(double_->schema_reads, c.schema_reads) << c.what;
        ASSERT_EQ(detail->columns.size(), 2u) << c.what;
        ASSERT_FALSE(detail->keys.empty()) << c.what;
        EXPECT_EQ(detail->keys.front().name, "PRIMARY") << c.what;
    }
}
