#pragma once

// A connection that sends nothing: empty metadata and schema, every statement an empty
// result. Tests of the session derive from it and answer only the calls they look at; no
// server is involved.

#include "db/core/core/traits.hpp"
#include "db/core/sql/dialect.hpp"

namespace tarvo_db_test {

class IdleConnection : public tarvo_db_core::core::Connection {
public:
    explicit IdleConnection(
        tarvo_db_core::core::DriverKind kind = tarvo_db_core::core::DriverKind::PostgreSQL)
        : kind_(kind)
    {
    }
    const tarvo_db_core::core::DriverMetadata& metadata() const override
    {
        static tarvo_db_core::core::DriverMetadata m;
        return m;
    }
    tarvo_db_core::core::DbResult<void> ping() override { return {}; }
    tarvo_db_core::core::DbResult<tarvo_db_core::query::QueryResult> execute(
        const tarvo_db_core::query::QueryRequest&) override
    {
        return tarvo_db_core::query::QueryResult {};
    }
    tarvo_db_core::core::DbResult<void> cancel() override { return {}; }
    tarvo_db_core::core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override
    {
        return tarvo_db_core::schema::DbSchemaInfo {};
    }
    tarvo_db_core::core::DriverKind kind() const override { return kind_; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    const tarvo_db_core::sql::SqlDialect& dialect() const override
    {
        static tarvo_db_core::sql::DefaultSqlDialect d;
        return d;
    }

private:
    tarvo_db_core::core::DriverKind kind_;
};

} // namespace tarvo_db_test
