#pragma once

// Companion interfaces that a connection may offer beside statement execution.
// Threading: a cancel handle may be used from another thread while a statement runs;
// the others follow their connection.

#include "db/core/core/error.hpp"
#include "tarvo-base/result.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_core::connection {
class InstanceCatalog; // connection/instance_catalog.hpp
}

namespace tarvo_db_core::core {

class Connection;
using connection::InstanceCatalog;

template <typename T> using DbResult = tarvo_base::Result<T, DbError>;

class QueryCancelHandle {
public:
    virtual ~QueryCancelHandle() = default;
    virtual DbResult<void> cancel() = 0;
    virtual bool is_cancelled() const = 0;
};

/// Cancelling does nothing; never reports cancelled.
class NoopCancelHandle : public QueryCancelHandle {
public:
    DbResult<void> cancel() override { return {}; }
    bool is_cancelled() const override { return false; }
};

class ExecutionSession {
public:
    virtual ~ExecutionSession() = default;
    virtual Connection& connection() = 0;
    virtual DbResult<void> close() = 0;
    virtual void finish_operation() = 0;
    virtual bool is_closed() const = 0;
};

class ExecutionSessionFactory {
public:
    virtual ~ExecutionSessionFactory() = default;
    virtual DbResult<std::unique_ptr<ExecutionSession>> open() = 0;
    virtual void shutdown() = 0;
};

/// A planned table change that can be shown before it runs.
class PreparedTableAlter {
public:
    virtual ~PreparedTableAlter() = default;
    /// The statements that `execute` will run, in order.
    virtual std::vector<std::string> preview() const = 0;
    virtual DbResult<void> execute(Connection& connection) = 0;
};

/// A change of a table's columns, expressed as its new column list in the engine's DDL.
struct TableAlterRequest {
    std::string table;
    std::optional<std::string> schema;
    std::string new_definition;
};

class TableAlterPlanner {
public:
    virtual ~TableAlterPlanner() = default;
    virtual DbResult<std::unique_ptr<PreparedTableAlter>> prepare(
        Connection& connection, const TableAlterRequest& request)
        = 0;
};

// Declared with the engines that offer them.
class KeyValueApi; // key_value.hpp
class ObjectStoreConnection; // object_store.hpp
class DocumentQueryCodec;
class DumpAnalyzer;
class MetricCatalog;
class DashboardSource;
class DashboardImporter;
class ScriptOperationHost;

} // namespace tarvo_db_core::core
