/*
 * Sorts a parsed operation into an execution class and refuses, before anything is sent, what a
 * read-only request may not run. classify_operation makes the choice from the operation's kind
 * and, for aggregations, its stages; ensure_operation_within_ceiling compares the result with the
 * ceiling. The change stream check is separate, because it looks at the pipeline and not at the
 * class.
 */
#include "db/mongodb/driver/ceiling.hpp"

#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <fmt/format.h>

namespace tarvo_db_mongodb::driver {

using C = ExecutionClassification;
using K = MongoOperationKind;

ExecutionClassification classify_operation(const MongoOperation& operation)
{
    switch (operation.kind()) {
    case K::Find:
        return C::Read;
    case K::Aggregate:
        // One writing stage is enough to make the whole pipeline a Write.
        for (const auto& stage : operation.get_if<op::Aggregate>()->pipeline)
            if (bson_document_contains_key(*stage, { "$out", "$merge" }))
                return C::Write;
        return C::Read;
    case K::Count:
    case K::GetName:
    case K::GetCollectionNames:
    case K::GetCollectionInfos:
    case K::Stats:
    case K::ServerStatus:
    case K::Version:
    case K::HostInfo:
    case K::CurrentOp:
        return C::Metadata;
    case K::InsertOne:
    case K::InsertMany:
    case K::UpdateOne:
    case K::UpdateMany:
    case K::ReplaceOne:
        return C::Write;
    case K::DeleteOne:
    case K::DeleteMany:
    case K::Drop:
    case K::DropDatabase:
        return C::Destructive;
    case K::CreateCollection:
        return C::AdminSafe;
    case K::RunCommand:
    // Raw commands can do anything, so they get this class without their content being examined.
    case K::AdminCommand:
        return C::AdminDestructive;
    }
    // Reached only by a kind outside the listed cases, which is then refused like a raw command.
    return C::AdminDestructive;
}

DbResult<void> ensure_operation_within_ceiling(
    const MongoOperation& operation, ExecutionClassification ceiling)
{
    const auto c = classify_operation(operation);
    // A Find passes under Read but not under Metadata, while a Count passes under both. Write and
    // stronger classes are refused whatever the ceiling.
    const bool allowed = c == C::Metadata || (c == C::Read && ceiling != C::Metadata);
    if (allowed)
        return {};
    return tarvo_base::fail(query_error(fmt::format(
        "MongoDB: the operation is classified {}, which exceeds the {} ceiling of this read-only "
        "request; nothing was sent to the server",
        tarvo_db_policy::classification::execution_classification_name(c),
        tarvo_db_policy::classification::execution_classification_name(ceiling))));
}

DbResult<void> ensure_no_change_stream(const std::vector<BsonPtr>& pipeline)
{
    for (const auto& stage : pipeline)
        if (bson_document_contains_key(*stage, { "$changeStream" }))
            return tarvo_base::fail(query_error(
                "MongoDB: a read-only request cannot open a change stream ($changeStream), because "
                "it never ends; nothing was sent to the server"));
    return {};
}

} // namespace tarvo_db_mongodb::driver
