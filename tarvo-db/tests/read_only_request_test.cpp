// Which engines' requests of a read-only saved connection ask the driver to hold them to reads
// too (a read-only transaction on the server, or the driver's own check of a parsed operation),
// beside the session's refusal of writing statements.

#include "db/core/sql/dialect.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

// Only the request is looked at; nothing is sent.
class Idle : public core::Connection {
public:
    const core::DriverMetadata& metadata() const override
    {
        static core::DriverMetadata m;
        return m;
    }
    core::DbResult<void> ping() override { return {}; }
    core::DbResult<query::QueryResult> execute(const query::QueryRequest&) override
    {
        return query::QueryResult {};
    }
    core::DbResult<void> cancel() override { return {}; }
    core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override
    {
        return tarvo_db_core::schema::DbSchemaInfo {};
    }
    core::DriverKind kind() const override { return core::DriverKind::PostgreSQL; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    const tarvo_db_core::sql::SqlDialect& dialect() const override
    {
        static tarvo_db_core::sql::DefaultSqlDialect d;
        return d;
    }
};

} // namespace

TEST(ReadOnlyRequest, TheDriverHoldsToReadsOnlyTheEnginesThatCan)
{
    const std::pair<DbEngine, bool> engines[] = {
        { DbEngine::Postgres, true },
        { DbEngine::Mysql, true },
        { DbEngine::Mariadb, true },
        { DbEngine::Sqlite, true },
        // Reads its text rules do not know go on to the driver, which classes the parsed call.
        { DbEngine::Mongo, true },
        { DbEngine::Redshift, false },
        { DbEngine::Clickhouse, false },
        { DbEngine::Redis, false },
        { DbEngine::Mssql, false },
        { DbEngine::Turso, false },
    };
    for (const auto& [engine, marked] : engines) {
        for (const bool read_only : { true, false }) {
            tarvo_core::model::Database saved;
            saved.engine = engine;
            saved.read_only = read_only;
            DbSession session(saved, std::make_unique<Idle>());
            const auto r = session.request("SELECT 1");
            const auto name = static_cast<int>(engine);
            EXPECT_EQ(r.enforce_ceiling, read_only && marked) << name << " " << read_only;
            EXPECT_EQ(r.ceiling,
                read_only ? query::ExecutionClassification::Read
                          : query::ExecutionClassification::AdminDestructive)
                << name;
        }
    }
}
