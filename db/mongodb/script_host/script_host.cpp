/*
 * Converts one database call of a script into a MongoOperation, runs it through libmongoc and
 * packs counts and documents into a ScriptOperationResult. MongoScriptHost::dispatch drives the
 * path: script_operation_to_mongo_operation checks and converts the JSON arguments, the read-only
 * check looks at an aggregate's stages, and dispatch_mongo_operation talks to the server.
 * Conversion uses no connection, so a call with bad arguments fails before anything is sent.
 * Errors travel back as DbResult values, with TRY leaving the function at the first one. Cursor
 * reads share the host's cancel flag and a document cap.
 */
#include "db/mongodb/script_host/script_host.hpp"

#include "db/mongodb/driver/ceiling.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "db/mongodb/driver/writes.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_mongodb::script_host {

namespace op = driver::op;
using driver::BsonPtr;
using driver::MongoOperation;
using driver::query_error;
using tarvo_db_core::query::ScriptMethod;
using K = driver::MongoOperationKind;

namespace {

    // Forwards the op struct into kind_data, so a temporary or moved-in struct hands over its BSON
    // documents instead of copying them.
    MongoOperation make(auto&& kind)
    {
        MongoOperation out;
        out.kind_data = std::forward<decltype(kind)>(kind);
        return out;
    }

    // Returns null when the script passed fewer arguments. An explicit JSON null still yields a
    // pointer, so callers that treat it as absent must test is_null() themselves. The pointer
    // refers into `o` and lives no longer than it.
    const nlohmann::json* arg(const core::ScriptOperation& o, std::size_t i)
    {
        return i < o.args.size() ? &o.args[i] : nullptr;
    }

    // A missing first argument becomes an empty filter, which matches every document. find(),
    // countDocuments(), deleteOne() and deleteMany() can therefore be called without arguments.
    DbResult<BsonPtr> filter_arg(const core::ScriptOperation& o)
    {
        if (const auto* a = arg(o, 0))
            return driver::json_to_bson_doc(*a);
        return driver::new_document();
    }

    // The array check comes first because get<std::vector>() throws on any other JSON type, while
    // callers expect a DbResult error.
    DbResult<std::vector<BsonPtr>> document_array(const nlohmann::json& json)
    {
        if (!json.is_array())
            return tarvo_base::fail(query_error("Expected array"));
        return driver::json_to_bson_docs(json.get<std::vector<nlohmann::json>>());
    }

    // Reads the third argument, the options object. Only a boolean true switches upsert on:
    // {"upsert": 1}, a missing key or a non-object all give false without an error.
    bool upsert_arg(const core::ScriptOperation& o)
    {
        const auto* options = arg(o, 2);
        if (!options || !options->is_object())
            return false;
        auto it = options->find("upsert");
        return it != options->end() && it->is_boolean() && it->get<bool>();
    }

    // Builds messages such as "insertOne() requires a document argument".
    core::DbError needs(const char* method, const char* what)
    {
        return query_error(fmt::format("{}() requires {}", method, what));
    }

    // Owns the reply buffer of a command. libmongoc sets the reply on failure too, so it has to be
    // destroyed on both the error and the success path, which the destructor takes care of.
    struct Reply {
        bson_t doc = BSON_INITIALIZER;
        ~Reply() { bson_destroy(&doc); }
    };

    // Returns the server's whole reply as the single entry of `documents`; stats, serverStatus and
    // runCommand all end here.
    DbResult<core::ScriptOperationResult> command_result(
        mongoc_database_t& db, const bson_t& command)
    {
        Reply reply;
        bson_error_t error;
        if (!mongoc_database_command_simple(&db, &command, nullptr, &reply.doc, &error))
            return tarvo_base::fail(driver::format_mongo_query_error(error));
        core::ScriptOperationResult r;
        r.documents.push_back(driver::document_to_relaxed_json(reply.doc));
        return r;
    }

    // Doubles as the test for whether an operation works on a collection: null means it runs on
    // the database. A new collection kind needs an entry here and a case in
    // dispatch_mongo_operation; without the entry it would end in the database switch and be
    // refused.
    const char* collection_method_name(K kind)
    {
        switch (kind) {
        case K::Find:
            return "find";
        case K::Aggregate:
            return "aggregate";
        case K::Count:
            return "countDocuments";
        case K::InsertOne:
            return "insertOne";
        case K::InsertMany:
            return "insertMany";
        case K::UpdateOne:
            return "updateOne";
        case K::UpdateMany:
            return "updateMany";
        case K::ReplaceOne:
            return "replaceOne";
        case K::DeleteOne:
            return "deleteOne";
        case K::DeleteMany:
            return "deleteMany";
        case K::Drop:
            return "drop";
        default:
            return nullptr;
        }
    }

    // One update command can insert at most one document by upsert, even updateMany, so the
    // presence of an id translates to a count of 1.
    void set_update_counts(core::ScriptOperationResult& r, const driver::UpdateCounts& c)
    {
        r.matched = c.matched;
        r.modified = c.modified;
        if (c.upserted_id)
            r.upserted = 1;
    }

} // namespace

// The argument rules differ by method: filters and pipelines may be missing, while documents to
// insert, update bodies, commands and collection names must be given.
DbResult<MongoOperation> script_operation_to_mongo_operation(const core::ScriptOperation& o)
{
    switch (o.method) {
    case ScriptMethod::Find: {
        op::Find find;
        find.filter = TRY(filter_arg(o));
        // find(filter, null) counts as having no projection, the same as leaving the argument out.
        if (const auto* p = arg(o, 1); p && !p->is_null())
            find.projection = TRY(driver::json_to_bson_doc(*p));
        return make(std::move(find));
    }
    case ScriptMethod::Aggregate: {
        // Without an argument the pipeline stays empty, which returns the collection's documents
        // unchanged.
        op::Aggregate aggregate;
        if (const auto* p = arg(o, 0))
            aggregate.pipeline = TRY(document_array(*p));
        return make(std::move(aggregate));
    }
    case ScriptMethod::Count:
        return make(op::Count { TRY(filter_arg(o)) });
    case ScriptMethod::InsertOne: {
        const auto* d = arg(o, 0);
        if (!d)
            return tarvo_base::fail(needs("insertOne", "a document argument"));
        return make(op::InsertOne { TRY(driver::json_to_bson_doc(*d)) });
    }
    case ScriptMethod::InsertMany: {
        const auto* d = arg(o, 0);
        if (!d)
            return tarvo_base::fail(needs("insertMany", "an array argument"));
        return make(op::InsertMany { TRY(document_array(*d)) });
    }
    case ScriptMethod::UpdateOne:
    case ScriptMethod::UpdateMany:
    case ScriptMethod::ReplaceOne: {
        const char* name = o.method == ScriptMethod::UpdateOne ? "updateOne"
            : o.method == ScriptMethod::UpdateMany             ? "updateMany"
                                                               : "replaceOne";
        // The filter may not be left out here, although filter_arg has a fallback: updateOne({a:
        // 1}) has one argument and is refused. The check also makes the access to args[1] below
        // valid.
        if (o.args.size() < 2)
            return tarvo_base::fail(needs(name, "a document argument"));
        auto filter = TRY(filter_arg(o));
        auto second = TRY(driver::json_to_bson_doc(o.args[1]));
        const bool upsert = upsert_arg(o);
        if (o.method == ScriptMethod::UpdateOne)
            return make(op::UpdateOne { std::move(filter), std::move(second), upsert });
        if (o.method == ScriptMethod::UpdateMany)
            return make(op::UpdateMany { std::move(filter), std::move(second), upsert });
        return make(op::ReplaceOne { std::move(filter), std::move(second), upsert });
    }
    case ScriptMethod::DeleteOne:
        return make(op::DeleteOne { TRY(filter_arg(o)) });
    case ScriptMethod::DeleteMany:
        return make(op::DeleteMany { TRY(filter_arg(o)) });
    case ScriptMethod::Drop:
        return make(op::Drop {});
    case ScriptMethod::DropDatabase:
        return make(op::DropDatabase {});
    case ScriptMethod::ListCollections:
        return make(op::GetCollectionNames {});
    case ScriptMethod::CreateCollection: {
        const auto* n = arg(o, 0);
        // The type is tested before the conversion because get<std::string>() throws on a number
        // or an object.
        if (!n || !n->is_string())
            return tarvo_base::fail(needs("createCollection", "a string argument"));
        return make(op::CreateCollection { n->get<std::string>() });
    }
    case ScriptMethod::Stats:
        return make(op::Stats {});
    case ScriptMethod::ServerStatus:
        return make(op::ServerStatus {});
    case ScriptMethod::RunCommand: {
        const auto* c = arg(o, 0);
        if (!c)
            return tarvo_base::fail(needs("runCommand", "a document argument"));
        return make(op::RunCommand { TRY(driver::json_to_bson_doc(*c)) });
    }
    }
    // Reached only when `method` holds a value that none of the cases names.
    return tarvo_base::fail(query_error("unsupported script method"));
}

// Returns everything or an error: on cancellation, overflow or a server failure the documents
// gathered so far are dropped.
DbResult<std::vector<BsonPtr>> collect_cursor_documents_capped(
    mongoc_cursor_t& cursor, const std::atomic<bool>& cancel)
{
    std::vector<BsonPtr> documents;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(&cursor, &doc)) {
        // The flag is read once for each fetched document, so a cancellation during a blocking
        // fetch takes effect when the next document arrives.
        if (cancel.load()) {
            spdlog::info("[tarvo_db_mongodb::script_host] [SCRIPT] MongoDB script cursor "
                         "collection cancelled");
            return tarvo_base::fail(core::DbError::cancelled());
        }
        // Tested before the push, so exactly 10000 documents succeed and the arrival of number
        // 10001 fails the call.
        if (documents.size() >= script_document_cap)
            return tarvo_base::fail(query_error(
                fmt::format("result exceeds the {}-document cap for a single find()/aggregate() "
                            "call in a script; "
                            "narrow the filter/pipeline instead of relying on the full result",
                    script_document_cap)));
        // The cursor owns `doc` and may reuse it on the next mongoc_cursor_next, so the document
        // has to be copied to be kept.
        documents.push_back(driver::copy_document(*doc));
    }
    bson_error_t error;
    // mongoc_cursor_next returns false both at the end and on failure. Without this check a read
    // that broke off would pass for a complete, shorter result.
    if (mongoc_cursor_error(&cursor, &error))
        return tarvo_base::fail(driver::format_mongo_query_error(error));
    return documents;
}

std::vector<nlohmann::json> documents_to_json(const std::vector<BsonPtr>& documents)
{
    std::vector<nlohmann::json> out;
    out.reserve(documents.size());
    for (const auto& d : documents)
        out.push_back(driver::document_to_relaxed_json(*d));
    return out;
}

// Runs in two steps: kinds with a collection method name are handled in the first switch, the rest
// in the second. The get_if results are dereferenced without a test, which relies on kind() naming
// the alternative that the operation holds.
DbResult<core::ScriptOperationResult> dispatch_mongo_operation(mongoc_database_t& db,
    const std::optional<std::string>& collection_name, const MongoOperation& operation,
    const std::atomic<bool>& cancel)
{
    const auto kind = operation.kind();
    core::ScriptOperationResult r;
    bson_error_t error;
    if (const char* name = collection_method_name(kind)) {
        if (!collection_name)
            return tarvo_base::fail(needs(name, "a collection"));
        // Creates only a client-side handle, freed by CollectionPtr; the collection does not have
        // to exist on the server.
        driver::CollectionPtr collection(
            mongoc_database_get_collection(&db, collection_name->c_str()));
        switch (kind) {
        case K::Find: {
            const auto& find = *operation.get_if<op::Find>();
            auto opts = driver::new_document();
            // With no projection the options stay empty and whole documents come back.
            if (find.projection)
                BSON_APPEND_DOCUMENT(opts.get(), "projection", find.projection.get());
            driver::CursorPtr cursor(mongoc_collection_find_with_opts(
                collection.get(), find.filter.get(), opts.get(), nullptr));
            r.documents = documents_to_json(TRY(collect_cursor_documents_capped(*cursor, cancel)));
            return r;
        }
        case K::Aggregate: {
            // libmongoc takes the pipeline as one BSON array, so the separate stage documents are
            // wrapped as values and joined in their order.
            std::vector<driver::BsonValue> stages;
            for (const auto& s : operation.get_if<op::Aggregate>()->pipeline)
                stages.push_back(driver::BsonValue::document(*s));
            auto pipeline = driver::array_of(stages);
            driver::CursorPtr cursor(mongoc_collection_aggregate(
                collection.get(), MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr));
            r.documents = documents_to_json(TRY(collect_cursor_documents_capped(*cursor, cancel)));
            return r;
        }
        case K::Count: {
            const auto n = mongoc_collection_count_documents(collection.get(),
                operation.get_if<op::Count>()->filter.get(), nullptr, nullptr, nullptr, &error);
            // A negative count signals failure; 0 is a valid result for a filter that matches
            // nothing.
            if (n < 0)
                return tarvo_base::fail(driver::format_mongo_query_error(error));
            // The number travels as the only entry of `documents`, not in one of the counters.
            r.documents.push_back(n);
            return r;
        }
        case K::InsertOne: {
            const auto id = TRY(
                driver::insert_one_raw(*collection, *operation.get_if<op::InsertOne>()->document));
            r.inserted = 1;
            // The script gets the new document's _id as the only entry of `documents`; insertMany
            // below reports just a number.
            r.documents.push_back(driver::value_to_relaxed_json(id.get()));
            return r;
        }
        case K::InsertMany:
            r.inserted = TRY(driver::insert_many_raw(
                *collection, operation.get_if<op::InsertMany>()->documents));
            return r;
        case K::UpdateOne: {
            const auto& u = *operation.get_if<op::UpdateOne>();
            set_update_counts(r,
                TRY(driver::update_raw(
                    *collection, *u.filter, *u.update, driver::Many::No, u.upsert)));
            return r;
        }
        case K::UpdateMany: {
            const auto& u = *operation.get_if<op::UpdateMany>();
            set_update_counts(r,
                TRY(driver::update_raw(
                    *collection, *u.filter, *u.update, driver::Many::Yes, u.upsert)));
            return r;
        }
        case K::ReplaceOne: {
            const auto& u = *operation.get_if<op::ReplaceOne>();
            set_update_counts(
                r, TRY(driver::replace_raw(*collection, *u.filter, *u.replacement, u.upsert)));
            return r;
        }
        case K::DeleteOne:
            r.deleted = TRY(driver::delete_raw(
                *collection, *operation.get_if<op::DeleteOne>()->filter, driver::Many::No));
            return r;
        case K::DeleteMany:
            r.deleted = TRY(driver::delete_raw(
                *collection, *operation.get_if<op::DeleteMany>()->filter, driver::Many::Yes));
            return r;
        case K::Drop:
            if (!mongoc_collection_drop_with_opts(collection.get(), nullptr, &error))
                return tarvo_base::fail(driver::format_mongo_query_error(error));
            return r;
        default:
            break;
        }
    }
    // Kinds handled here ignore collection_name, so a target set on the call has no effect.
    switch (kind) {
    case K::GetCollectionNames: {
        char** names = mongoc_database_get_collection_names_with_opts(&db, nullptr, &error);
        if (!names)
            return tarvo_base::fail(driver::format_mongo_query_error(error));
        // The list ends with a null pointer and belongs to the caller. The names are copied into
        // strings before bson_strfreev releases both the array and its entries.
        for (char** n = names; *n; ++n)
            r.documents.push_back(std::string(*n));
        bson_strfreev(names);
        return r;
    }
    case K::Stats: {
        // BCON_NEW allocates the document, and BsonPtr frees it after the command has run. The
        // command name has to be the first key.
        BsonPtr command(BCON_NEW("dbStats", BCON_INT32(1)));
        return command_result(db, *command);
    }
    case K::ServerStatus: {
        BsonPtr command(BCON_NEW("serverStatus", BCON_INT32(1)));
        return command_result(db, *command);
    }
    case K::CreateCollection: {
        // Only success matters; the returned collection handle is released at the end of the
        // scope.
        driver::CollectionPtr created(mongoc_database_create_collection(
            &db, operation.get_if<op::CreateCollection>()->name.c_str(), nullptr, &error));
        if (!created)
            return tarvo_base::fail(driver::format_mongo_query_error(error));
        return r;
    }
    case K::DropDatabase:
        if (!mongoc_database_drop_with_opts(&db, nullptr, &error))
            return tarvo_base::fail(driver::format_mongo_query_error(error));
        return r;
    case K::RunCommand:
        return command_result(db, *operation.get_if<op::RunCommand>()->command);
    default:
        return tarvo_base::fail(query_error("Operation requires a collection target"));
    }
}

DbResult<core::ScriptOperationResult> MongoScriptHost::dispatch(
    const core::ScriptOperation& operation)
{
    auto parsed = TRY(script_operation_to_mongo_operation(operation));
    // Runs between conversion and execution, so a refused pipeline never reaches the server. Only
    // an aggregate carries stages to inspect, so other operations skip it.
    if (read_only_)
        if (const auto* aggregate = parsed.get_if<op::Aggregate>())
            TRY(driver::ensure_no_change_stream(aggregate->pipeline));
    return dispatch_mongo_operation(database_, operation.target, parsed, *cancel_);
}

} // namespace tarvo_db_mongodb::script_host
