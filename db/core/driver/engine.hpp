#pragma once

// The engine descriptor: the facts of one database engine that the rest of the application
// reads, registered by the engine's driver, and the process-wide registry that holds them.
// Threading: registration runs during static initialisation (or in a test); lookups are
// thread-safe and the descriptors never change once registered.
//
// How to add a driver, with db/postgres as the worked example:
//  1. A folder db/<engine>/ with a CMakeLists.txt that builds the library `db_<engine>`
//     (db/postgres/CMakeLists.txt); db/CMakeLists.txt links every such library whole into
//     `db_drivers`, which the database operations layer (tarvo-db) links. Every engine's folder
//     has one shape: engine.{hpp,cpp} (the descriptor, step 4) and driver/ under the namespace
//     `tarvo_db_<engine>::driver`, whose files carry PostgreSQL's names for the parts they
//     share: <engine>_driver.{hpp,cpp} (the DbDriver), connection.hpp (the Connection),
//     client (the wire or library calls), errors, code_generation, introspection, execute,
//     semantic and row_operations; instance_catalog/ when the engine has one. What only one
//     engine has (a protocol client, a script host, a table rebuild) is a folder of its own.
//  2. Implement `tarvo_db_core::core::DbDriver` (db/postgres/driver/postgres_driver.hpp: the
//     metadata, the connection form, build_config, connect_with_secrets) and
//     `tarvo_db_core::core::Connection` (db/postgres/driver/connection.hpp: execute, cancel,
//     schema, table_details and whatever else the engine does better than the defaults of
//     db/core/core/traits.hpp).
//  3. Write SQL only through db/core: the engine's `sql::SqlDialect` (a dialect of
//     db/core/sql/engine_dialects.hpp, or one of the driver's own that overrides what the
//     engine spells differently) quotes every identifier and writes every literal, and
//     `sql::SqlQueryBuilder` writes row statements (db/postgres/driver/row_operations.cpp),
//     `query::table_browse_sql` and `query::table_count_sql` the browse and count plans, and
//     `query::plan_sql_semantic_request` every semantic plan (db/postgres/driver/semantic.cpp).
//     Values, records and errors are db/core's own (`core::Value`, `query::QueryResult`,
//     `core::DbError`); a driver keeps no copies of them.
//  4. Describe the engine with an `EngineDescriptor` and register it with one line in the
//     driver's folder (db/postgres/engine.cpp):
//         const tarvo_db_core::driver::EngineRegistration registration(postgres_engine());
//     From then on the driver registry, the session and every view find the engine by its
//     kind; nothing outside db/<engine>/ changes.
//  5. Tests: unit tests in db/<engine>/tests/*_test.cpp, tests against a real server in
//     db/<engine>/tests/server/*_test.cpp (label `server`). The server is started on
//     127.0.0.1 by a `start_<engine>` function of scripts/test-servers, which exports its
//     port (TEST_PG_PORT for PostgreSQL); server tests read it through testing/server_env.hpp
//     (db/postgres/tests/server/pg_test_support.hpp).

#include "db/core/connection/profile.hpp"
#include "db/core/driver/capabilities.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::core {
class DbDriver;
}
namespace tarvo_db_core::sql {
class SqlDialect;
}

namespace tarvo_db_core::driver {

struct EngineDescriptor {
    connection::DriverKind kind = connection::DriverKind::PostgreSQL;
    /// The engine's display name ("PostgreSQL").
    std::string_view name;
    /// 0 when the engine is not reached on a port (files, cloud services).
    std::uint16_t default_port = 0;
    CapabilitySet capabilities = 0;
    /// Statements are SQL: tables are browsed, counted and described with SQL text.
    bool sql = false;
    /// The statements that open, commit and roll back a transaction; `begin` is empty when
    /// the engine has no transactions.
    std::string_view begin;
    std::string_view commit = "COMMIT";
    std::string_view rollback = "ROLLBACK";
    /// The console may keep a transaction open across runs until the user ends it.
    bool manual_transactions = false;
    /// A failed statement aborts the open transaction until it is rolled back: a read that may
    /// fail inside the user's transaction goes under a savepoint ("SAVEPOINT", "RELEASE
    /// SAVEPOINT", "ROLLBACK TO SAVEPOINT").
    bool failure_aborts_transaction = false;
    /// Has a session give up waiting for a lock after three seconds. A tab's own reads beside the
    /// user's open transaction run with it, so that a lock that transaction holds (a table it
    /// altered) fails such a read instead of holding it until Commit.
    std::string_view lock_wait_bound;
    /// The requests of a read-only saved connection ask the driver to hold them to reads as
    /// well: it refuses, before execution or through a read-only transaction, what exceeds
    /// their Read ceiling.
    bool enforces_read_ceiling = false;
    /// Quoting of identifiers and literals; never null.
    const sql::SqlDialect& (*dialect)() = nullptr;
    /// The engine's stateless driver; never null.
    const core::DbDriver& (*driver)() = nullptr;
    /// Asks the server for its version right after connecting; empty to ask nothing.
    std::string_view version_statement;
    /// The server label made of the version statement's answer; empty when it cannot be.
    std::string (*server_label)(std::string_view version) = nullptr;
    /// The label when the server's version is not known ("PostgreSQL").
    std::string_view product;
    /// One statement that lists schema, table and row count of every table, and, as a fourth
    /// column where the count may be the server's estimate, whether it is exact (true) or an
    /// estimate; empty when the rows of each table are counted one by one.
    std::string_view row_count_statement;
    /// Run after a committed write so that a database file on disk holds every change.
    std::string_view flush_statement;
    /// The saved TLS choice (disable, prefer, require, verify, in that order) in the driver's
    /// own names; where a name is empty the settings keep the TLS field they were built with.
    std::array<std::string_view, 4> tls_modes {};
    /// A setting the saved TLS choice writes beside the TLS field (SQL Server's trust of the
    /// server certificate): its option name, and its value for each choice in the order above.
    /// Nothing is written when the name is empty.
    std::string_view tls_flag;
    std::array<std::string_view, 4> tls_flag_values {};
    /// The settings are the driver's build_config of the saved entry's form values (for a
    /// server: host, port, the default port when none is saved, user and database; each given
    /// only when not blank); otherwise the shared settings of the saved fields.
    bool settings_from_form = false;
};

/// Adds a descriptor to the registry. False, and nothing changes, when its kind is taken or
/// its dialect or driver is missing.
bool register_engine(const EngineDescriptor& descriptor);
/// Removes the descriptor registered under its kind, when it is that one.
void unregister_engine(const EngineDescriptor& descriptor);
/// The descriptor registered for a kind, or null.
const EngineDescriptor* find_engine(connection::DriverKind kind);
/// Every registered descriptor, in the order of registration.
std::vector<const EngineDescriptor*> registered_engines();

/// The name of an engine kind, for engines this build may have no driver for.
std::string_view driver_kind_name(connection::DriverKind kind);

/// Registers a descriptor for as long as it lives: a driver holds one as a static object,
/// a test on its stack. The descriptor must outlive it.
class EngineRegistration {
public:
    explicit EngineRegistration(const EngineDescriptor& descriptor);
    ~EngineRegistration();
    EngineRegistration(const EngineRegistration&) = delete;
    EngineRegistration& operator=(const EngineRegistration&) = delete;
    /// False when the kind was already taken.
    bool registered() const { return registered_; }

private:
    const EngineDescriptor& descriptor_;
    bool registered_ = false;
};

} // namespace tarvo_db_core::driver
