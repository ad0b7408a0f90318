/*
 * Runs the operations that target a database as a whole and turns their answers into grids of
 * columns and rows. `execute_db_operation` picks a branch by the operation's kind: fixed answers
 * and lists of names go through `text_result`, while server commands go through `command_row`,
 * which sends the command and hands a copy of the reply to `documents_to_result`. Collection
 * listings are first reduced to a fixed set of keys by `collection_info`.
 * `bounded_documents_to_result` is separate from that dispatch and converts documents already
 * fetched, within a row budget. A driver failure comes back as a formatted query error rather than
 * as a partial grid.
 */
#include "db/mongodb/driver/db_operations.hpp"

#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <fmt/format.h>

#include <array>

namespace tarvo_db_mongodb::driver {

namespace {

    using K = MongoOperationKind;

    // Owns the reply of one command, so it is destroyed on the error return as well as on success.
    // The initializer makes the destructor valid even before a command has filled the document.
    struct Reply {
        bson_t doc = BSON_INITIALIZER;
        ~Reply() { bson_destroy(&doc); }
    };

    // Builds a grid of one non-null text column with one row per value, in the given order. An
    // empty list still yields the column, with no rows.
    query::QueryResult text_result(const char* column, std::vector<std::string> values)
    {
        query::QueryResult r;
        query::ColumnMeta c;
        c.name = column;
        c.type_name = "Text";
        c.nullable = false;
        c.primary_key = false;
        c.kind = query::ColumnKind::Text;
        r.columns.push_back(std::move(c));
        for (auto& v : values)
            r.rows.push_back({ core::Value::text(std::move(v)) });
        return r;
    }

    // Gives one row whose columns are the document's top-level keys, so {ok: 1, db: "x"} becomes
    // the columns ok and db. The copy is needed because `documents_to_result` takes owned
    // documents, while the caller's reply is only borrowed.
    query::QueryResult one_document(const bson_t& doc)
    {
        std::vector<BsonPtr> docs;
        docs.push_back(copy_document(doc));
        auto grid = documents_to_result(docs);
        query::QueryResult r;
        r.columns = std::move(grid.columns);
        r.rows = std::move(grid.rows);
        return r;
    }

    DbResult<query::QueryResult> command_row(mongoc_database_t& db, const bson_t& command)
    {
        // The reply has to outlive the conversion in the return statement; its destructor runs
        // after the grid has been built.
        Reply reply;
        bson_error_t error;
        if (!mongoc_database_command_simple(&db, &command, nullptr, &reply.doc, &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        return one_document(reply.doc);
    }

    DbResult<query::QueryResult> simple_command(mongoc_database_t& db, const char* name)
    {
        // Builds a command of the form {name: 1}, for example {dbStats: 1}.
        BsonPtr command(BCON_NEW(name, BCON_INT32(1)));
        return command_row(db, *command);
    }

    // An unrecognised type is shown as "Collection", as is the default "collection" that
    // `collection_info` uses when the type is missing.
    const char* type_name_of(std::string_view type)
    {
        if (type == "view")
            return "View";
        if (type == "timeseries")
            return "Timeseries";
        return "Collection";
    }

    // The listed keys of `from`, in the listed order; sub-documents filtered the same way.
    void copy_keys(const bson_t& from, bson_t& to, std::span<const std::string_view> keys)
    {
        // Looping over the wanted keys rather than over the fields of `from` is what fixes the
        // output order. With keys a, b and a source {b: 2, c: 3, a: 1} the result is {a: 1, b: 2};
        // an absent key is skipped.
        for (const auto key : keys) {
            bson_iter_t it;
            if (bson_iter_init_find(&it, &from, std::string(key).c_str()))
                bson_append_value(
                    &to, key.data(), static_cast<int>(key.size()), bson_iter_value(&it));
        }
    }

    void copy_sub_document(const bson_t& from, bson_t& to, std::string_view key,
        std::span<const std::string_view> keys)
    {
        bson_iter_t it;
        if (!bson_iter_init_find(&it, &from, std::string(key).c_str())
            || !BSON_ITER_HOLDS_DOCUMENT(&it))
            return;
        const std::uint8_t* data = nullptr;
        std::uint32_t len = 0;
        bson_iter_document(&it, &len, &data);
        bson_t sub;
        if (!bson_init_static(&sub, data, len))
            return;
        // `child` writes into the buffer of `to`, so `to` must not be appended to until the
        // matching end call.
        bson_t child;
        bson_append_document_begin(&to, key.data(), static_cast<int>(key.size()), &child);
        copy_keys(sub, child, keys);
        bson_append_document_end(&to, &child);
    }

    // Reduces one entry of the server's listing to name, type and, if present, options. For
    // example {name: "v", type: "view", options: {pipeline: [], viewOn: "a"}} becomes {name: "v",
    // type: "View", options: {viewOn: "a", pipeline: []}}. The appends copy the data, so the
    // result stays valid once the cursor moves past `spec`.
    BsonPtr collection_info(const bson_t& spec)
    {
        auto out = new_document();
        bson_iter_t it;
        std::string name, type = "collection";
        if (bson_iter_init_find(&it, &spec, "name") && BSON_ITER_HOLDS_UTF8(&it))
            name = bson_iter_utf8(&it, nullptr);
        if (bson_iter_init_find(&it, &spec, "type") && BSON_ITER_HOLDS_UTF8(&it))
            type = bson_iter_utf8(&it, nullptr);
        BSON_APPEND_UTF8(out.get(), "name", name.c_str());
        BSON_APPEND_UTF8(out.get(), "type", type_name_of(type));
        if (!bson_iter_init_find(&it, &spec, "options") || !BSON_ITER_HOLDS_DOCUMENT(&it))
            return out;
        const std::uint8_t* data = nullptr;
        std::uint32_t len = 0;
        bson_iter_document(&it, &len, &data);
        bson_t options;
        if (!bson_init_static(&options, data, len))
            return out;
        // Serves as both filter and output order: an option not named here is dropped. A name that
        // also needs its inner keys filtered must have a branch in the loop below, otherwise its
        // value is copied whole.
        static constexpr std::array<std::string_view, 16> order = { "capped", "size", "max",
            "storageEngine", "validator", "validationLevel", "validationAction", "viewOn",
            "pipeline", "collation", "indexOptionDefaults", "timeseries", "expireAfterSeconds",
            "changeStreamPreAndPostImages", "clusteredIndex", "comment" };
        static constexpr std::array<std::string_view, 9> collation
            = { "locale", "strength", "caseLevel", "caseFirst", "numericOrdering", "alternate",
                  "maxVariable", "normalization", "backwards" };
        static constexpr std::array<std::string_view, 5> timeseries = { "timeField", "metaField",
            "granularity", "bucketMaxSpanSeconds", "bucketRoundingSeconds" };
        static constexpr std::array<std::string_view, 1> storage = { "storageEngine" };
        static constexpr std::array<std::string_view, 1> enabled = { "enabled" };
        static constexpr std::array<std::string_view, 4> clustered
            = { "key", "unique", "name", "v" };
        bson_t kept;
        bson_append_document_begin(out.get(), "options", 7, &kept);
        for (const auto key : order) {
            if (key == "collation")
                copy_sub_document(options, kept, key, collation);
            else if (key == "timeseries")
                copy_sub_document(options, kept, key, timeseries);
            else if (key == "indexOptionDefaults")
                copy_sub_document(options, kept, key, storage);
            else if (key == "changeStreamPreAndPostImages")
                copy_sub_document(options, kept, key, enabled);
            else if (key == "clusteredIndex")
                copy_sub_document(options, kept, key, clustered);
            else
                copy_keys(options, kept, std::span<const std::string_view>(&key, 1));
        }
        bson_append_document_end(out.get(), &kept);
        return out;
    }

} // namespace

// Takes the documents by value because the budget trims the list in place. Trimming comes before
// the conversion, so rows beyond the budget cost no conversion work, and the budget's cell limit
// then cuts long strings and binaries in the kept ones.
query::QueryResult bounded_documents_to_result(std::vector<BsonPtr> documents, RowBudget& budget)
{
    budget.retain(documents);
    auto grid = documents_to_result(documents, budget.cell_bytes);
    query::QueryResult r;
    r.columns = std::move(grid.columns);
    r.rows = std::move(grid.rows);
    return r;
}

DbResult<query::QueryResult> execute_db_operation(
    mongoc_client_t& client, mongoc_database_t& db, const MongoOperation& operation)
{
    // Shared by the branches below and read only after a driver call has reported failure.
    bson_error_t error;
    switch (operation.kind()) {
    case K::GetName:
        return text_result("name", { mongoc_database_get_name(&db) });
    case K::GetCollectionNames: {
        // A null result means failure. A database without collections gives a list holding just
        // the terminating null pointer, and so a grid without rows.
        char** names = mongoc_database_get_collection_names_with_opts(&db, nullptr, &error);
        if (!names)
            return tarvo_base::fail(format_mongo_query_error(error));
        std::vector<std::string> list;
        for (char** n = names; *n; ++n)
            list.emplace_back(*n);
        // The names belong to the driver's array, so they are copied into `list` before it is
        // freed.
        bson_strfreev(names);
        return text_result("collection", std::move(list));
    }
    case K::GetCollectionInfos: {
        CursorPtr cursor(mongoc_database_find_collections_with_opts(&db, nullptr));
        std::vector<BsonPtr> infos;
        const bson_t* spec = nullptr;
        while (mongoc_cursor_next(cursor.get(), &spec))
            infos.push_back(collection_info(*spec));
        // The loop ends both at the end of the listing and on a failure; this check tells the two
        // apart, so a listing cut short is not shown as complete.
        if (mongoc_cursor_error(cursor.get(), &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        auto grid = documents_to_result(infos);
        query::QueryResult r;
        r.columns = std::move(grid.columns);
        r.rows = std::move(grid.rows);
        return r;
    }
    case K::Stats:
        return simple_command(db, "dbStats");
    case K::ServerStatus:
        return simple_command(db, "serverStatus");
    case K::CreateCollection: {
        // The switch has matched the kind, which is why the result of `get_if` is dereferenced
        // without a null test, here and in the command branches.
        const auto& name = operation.get_if<op::CreateCollection>()->name;
        CollectionPtr created(
            mongoc_database_create_collection(&db, name.c_str(), nullptr, &error));
        if (!created)
            return tarvo_base::fail(format_mongo_query_error(error));
        return text_result("result", { fmt::format("Collection '{}' created", name) });
    }
    case K::DropDatabase:
        if (!mongoc_database_drop_with_opts(&db, nullptr, &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        return text_result("result", { "Database dropped" });
    case K::RunCommand:
        return command_row(db, *operation.get_if<op::RunCommand>()->command);
    case K::AdminCommand: {
        // The command runs against "admin" whatever database `db` is. The handle lives until
        // `command_row` has returned its result.
        DatabasePtr admin(mongoc_client_get_database(&client, "admin"));
        return command_row(*admin, *operation.get_if<op::AdminCommand>()->command);
    }
    case K::Version: {
        BsonPtr command(BCON_NEW("buildInfo", BCON_INT32(1)));
        Reply reply;
        if (!mongoc_database_command_simple(&db, command.get(), nullptr, &reply.doc, &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        bson_iter_t it;
        // Stays in place when the reply has no "version" field or the field is not a string; a
        // failed command is an error instead.
        std::string version = "unknown";
        if (bson_iter_init_find(&it, &reply.doc, "version") && BSON_ITER_HOLDS_UTF8(&it))
            version = bson_iter_utf8(&it, nullptr);
        return text_result("version", { version });
    }
    case K::HostInfo:
        return simple_command(db, "hostInfo");
    case K::CurrentOp:
        return simple_command(db, "currentOp");
    // These kinds leave the switch for the error below. Naming them instead of using a default
    // lets a compiler that warns about unhandled enum values point out a kind added later.
    case K::Find:
    case K::Aggregate:
    case K::Count:
    case K::InsertOne:
    case K::InsertMany:
    case K::UpdateOne:
    case K::UpdateMany:
    case K::DeleteOne:
    case K::DeleteMany:
    case K::ReplaceOne:
    case K::Drop:
        break;
    }
    return tarvo_base::fail(query_error("Operation requires a collection target"));
}

} // namespace tarvo_db_mongodb::driver
