#pragma once

// One parsed console statement: what to run, with its documents already BSON, and where.
// Threading: plain data, moved between owners.

#include "db/mongodb/driver/bson.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_mongodb::driver {

namespace op {

    struct Find {
        std::optional<std::int64_t> limit;
        std::optional<std::uint64_t> skip;
        BsonPtr filter;
        BsonPtr projection; // null: none
        BsonPtr sort; // null: none
    };
    struct Aggregate {
        std::vector<BsonPtr> pipeline;
    };
    struct Count {
        BsonPtr filter;
    };
    struct InsertOne {
        BsonPtr document;
    };
    struct InsertMany {
        std::vector<BsonPtr> documents;
    };
    struct UpdateOne {
        BsonPtr filter;
        BsonPtr update;
        bool upsert = false;
    };
    struct UpdateMany {
        BsonPtr filter;
        BsonPtr update;
        bool upsert = false;
    };
    struct DeleteOne {
        BsonPtr filter;
    };
    struct DeleteMany {
        BsonPtr filter;
    };
    struct ReplaceOne {
        BsonPtr filter;
        BsonPtr replacement;
        bool upsert = false;
    };
    struct Drop { };
    struct GetName { };
    struct GetCollectionNames { };
    struct GetCollectionInfos { };
    struct Stats { };
    struct ServerStatus { };
    struct CreateCollection {
        std::string name;
    };
    struct DropDatabase { };
    struct RunCommand {
        BsonPtr command;
    };
    struct AdminCommand {
        BsonPtr command;
    };
    struct Version { };
    struct HostInfo { };
    struct CurrentOp { };

} // namespace op

/// The 23 kinds in declaration order; kinds 1 to 11 (Find to Drop) act on a collection.
enum class MongoOperationKind : std::uint8_t {
    Find,
    Aggregate,
    Count,
    InsertOne,
    InsertMany,
    UpdateOne,
    UpdateMany,
    DeleteOne,
    DeleteMany,
    ReplaceOne,
    Drop,
    GetName,
    GetCollectionNames,
    GetCollectionInfos,
    Stats,
    ServerStatus,
    CreateCollection,
    DropDatabase,
    RunCommand,
    AdminCommand,
    Version,
    HostInfo,
    CurrentOp,
};

struct MongoOperation {
    std::variant<op::Find, op::Aggregate, op::Count, op::InsertOne, op::InsertMany, op::UpdateOne,
        op::UpdateMany, op::DeleteOne, op::DeleteMany, op::ReplaceOne, op::Drop, op::GetName,
        op::GetCollectionNames, op::GetCollectionInfos, op::Stats, op::ServerStatus,
        op::CreateCollection, op::DropDatabase, op::RunCommand, op::AdminCommand, op::Version,
        op::HostInfo, op::CurrentOp>
        kind_data;

    MongoOperationKind kind() const { return static_cast<MongoOperationKind>(kind_data.index()); }
    template <typename T> T* get_if() { return std::get_if<T>(&kind_data); }
    template <typename T> const T* get_if() const { return std::get_if<T>(&kind_data); }
};

struct MongoQuery {
    MongoOperation operation;
    /// Named by a JSON query's "database"; always absent for shell syntax.
    std::optional<std::string> database;
    /// Absent for database-level operations.
    std::optional<std::string> collection;
};

} // namespace tarvo_db_mongodb::driver
