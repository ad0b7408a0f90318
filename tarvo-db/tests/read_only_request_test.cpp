// Which engines' requests of a read-only saved connection ask the driver to hold them to reads
// too (a read-only transaction on the server, or the driver's own check of a parsed operation),
// beside the session's refusal of writing statements.

#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/idle_connection.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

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
            // Only the request is looked at; nothing is sent.
            DbSession session(saved, std::make_unique<tarvo_db_test::IdleConnection>());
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
