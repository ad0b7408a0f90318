// The road of one console statement: the timeout and catalogue refusals, the registered query
// id, the parse, the read-only ceiling and change-stream refusals (before anything is sent),
// the database, the operation under the row budget, and the result.

#include "db/core/driver/capabilities.hpp"
#include "db/mongodb/driver/ceiling.hpp"
#include "db/mongodb/driver/chunk_pipeline.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/db_operations.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/writes.hpp"
#include "db/mongodb/instance_catalog/instance_catalog.hpp"
#include "db/mongodb/query_parser/query_parser.hpp"

#include <climits>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_db_mongodb::driver {

namespace {

    using K = MongoOperationKind;

    // Registers the statement's id for cancelling by id and clears it on every way out.
    class ActiveQueryGuard {
    public:
        // The slot's lock is held only while the id is stored, not while the statement runs, so
        // another user of the slot never waits for a whole query.
        ActiveQueryGuard(ActiveQuery& slot, std::string id)
            : slot_(slot)
        {
            std::unique_lock lock(slot_.lock);
            slot_.id = std::move(id);
        }
        ~ActiveQueryGuard()
        {
            std::unique_lock lock(slot_.lock);
            slot_.id.reset();
        }
        // A copy would reset the slot in its own destructor while the first guard's statement was
        // still running, hence no copies.
        ActiveQueryGuard(const ActiveQueryGuard&) = delete;
        ActiveQueryGuard& operator=(const ActiveQueryGuard&) = delete;

    private:
        ActiveQuery& slot_;
    };

    // Describes a column the driver makes up for a result. It is a computed figure and not a
    // stored field, so it is neither nullable nor a key.
    query::ColumnMeta column(const char* name, const char* type, query::ColumnKind kind)
    {
        query::ColumnMeta c;
        c.name = name;
        c.type_name = type;
        c.nullable = false;
        c.primary_key = false;
        c.kind = kind;
        return c;
    }

    // The common result of updateOne, updateMany and replaceOne: one row, whose values stand in
    // the same order as the columns.
    query::QueryResult counts_row(const UpdateCounts& counts)
    {
        query::QueryResult r;
        r.columns = { column("matchedCount", "Int64", query::ColumnKind::Integer),
            column("modifiedCount", "Int64", query::ColumnKind::Integer),
            column("upserted", "Bool", query::ColumnKind::Integer) };
        r.rows.push_back({ core::Value::integer(static_cast<std::int64_t>(counts.matched)),
            core::Value::integer(static_cast<std::int64_t>(counts.modified)),
            core::Value::boolean(counts.upserted_id.has_value()) });
        // An upsert that inserts matches and modifies nothing, so the new document is added by
        // hand: 0 modified with an upserted id gives 1, while 3 matched and 2 modified without one
        // gives 2.
        r.affected_rows = counts.modified + (counts.upserted_id ? 1 : 0);
        return r;
    }

    // Leaves affected_rows untouched; the insert and delete cases set it themselves afterwards.
    query::QueryResult single_value(
        const char* name, const char* type, query::ColumnKind kind, core::Value value)
    {
        query::QueryResult r;
        r.columns = { column(name, type, kind) };
        r.rows.push_back({ std::move(value) });
        return r;
    }

    // How many documents go to the pipeline in one push. A result of 2500 goes as 1000, 1000 and
    // 500, the last push coming after the loop.
    constexpr std::size_t chunk_documents = 1000;

    // The documents of a find or aggregate under the budget: one more than the budget is
    // fetched so that a result of exactly n documents is told from one of more. With a sink the
    // rows go out a chunk at a time and the result keeps only the columns.
    DbResult<query::QueryResult> cursor_result(mongoc_cursor_t& cursor,
        const std::atomic<bool>& cancel, RowBudget& budget,
        const core::Connection::RowChunkSink* sink)
    {
        // A budget of 100 gives a cap of 101. The largest value stays as it is, because adding one
        // would wrap to 0 and end the loop before the first document. No budget means no cap.
        const std::optional<std::uint64_t> cap = budget.remaining
            ? std::optional<std::uint64_t>(
                *budget.remaining == UINT64_MAX ? UINT64_MAX : *budget.remaining + 1)
            : std::nullopt;
        if (!sink)
            return bounded_documents_to_result(
                TRY(collect_cursor_documents(cursor, cancel, cap)), budget);
        // Batches of copies go to the pipeline, which converts them while the next ones are
        // read; the first batch orders the columns.
        ChunkPipeline pipeline(*sink, budget.cell_bytes);
        DocumentBatch batch;
        std::size_t batch_bytes = 0; // the last batch's size, to reserve the next at once
        batch.reserve(chunk_documents, batch_bytes);
        // seen counts the documents read and kept those put in a batch. They differ by one at
        // most, when the document past the budget was read.
        std::uint64_t seen = 0;
        std::uint64_t kept = 0;
        bool sink_failed = false;
        const bson_t* doc = nullptr;
        // The cap is tested before the cursor is moved: mongoc_cursor_next may go back to the
        // server for more, which is wasted once enough is known. The document it hands out is
        // valid only until the next call, so it has to be copied into the batch within this pass.
        while (!(cap && seen >= *cap) && mongoc_cursor_next(&cursor, &doc)) {
            // The flag is read once per document. Chunks pushed before the cancel may already have
            // reached the sink, so a caller can see rows and then this error.
            if (cancel.load()) {
                spdlog::info("{} [QUERY] MongoDB query cancelled during cursor iteration", log_tag);
                return tarvo_base::fail(core::DbError::cancelled());
            }
            ++seen;
            // With 100 remaining, document 101 raises seen to 101 while kept stays at 100; the
            // loop condition then stops the reading.
            if (budget.remaining && kept >= *budget.remaining)
                continue; // the one document past the budget only marks the cut
            ++kept;
            batch.append(*doc);
            if (batch.size() >= chunk_documents) {
                // The size must be read before the batch is moved away; it becomes the guess for
                // the next batch.
                batch_bytes = batch.byte_size();
                // A refused push only ends the reading. The outcome is taken from
                // pipeline.finish() below, and the cursor is not asked for an error, since it did
                // not cause the stop.
                if (!pipeline.push(std::move(batch))) {
                    sink_failed = true;
                    break;
                }
                batch = {};
                batch.reserve(chunk_documents, batch_bytes);
            }
        }
        bson_error_t error;
        // mongoc_cursor_next returns false both at the end of the data and on a failure, and only
        // this call tells them apart. It is skipped when the loop stopped of its own accord, at
        // the cap or at the sink.
        if (!sink_failed && !(cap && seen >= *cap) && mongoc_cursor_error(&cursor, &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        if (!sink_failed && !batch.empty())
            (void)pipeline.push(std::move(batch));
        // Has to come before the columns are taken, and its failure returns before the budget is
        // charged.
        TRY(pipeline.finish());
        // With 100 remaining, 101 seen marks the cut and exactly 100 seen does not; either way 100
        // are kept and 0 remain for a later use of this budget.
        if (budget.remaining) {
            if (seen > *budget.remaining)
                budget.truncated = true;
            *budget.remaining -= kept;
        }
        query::QueryResult r;
        r.columns = pipeline.take_columns();
        return r;
    }

    // Carries out one parsed statement. Without a collection it belongs to the database and goes
    // to execute_db_operation, as do the kinds that have no case below. Only find and aggregate
    // use the cancel flag together with the budget and the sink; count gets the flag alone.
    DbResult<query::QueryResult> execute_mongo_query(mongoc_client_t& client, mongoc_database_t& db,
        MongoQuery& query, const std::atomic<bool>& cancel, RowBudget& budget,
        const core::Connection::RowChunkSink* sink)
    {
        if (!query.collection)
            return execute_db_operation(client, db, query.operation);
        CollectionPtr collection(mongoc_database_get_collection(&db, query.collection->c_str()));
        auto& operation = query.operation;
        bson_error_t error;
        // Each case dereferences get_if unchecked, relying on kind() to name the alternative that
        // is held. A new case must ask for the type that matches its kind.
        switch (operation.kind()) {
        case K::Find: {
            auto& find = *operation.get_if<op::Find>();
            auto opts = new_document();
            if (find.projection)
                BSON_APPEND_DOCUMENT(opts.get(), "projection", find.projection.get());
            if (find.sort)
                BSON_APPEND_DOCUMENT(opts.get(), "sort", find.sort.get());
            // This is the statement's own limit, applied by the server. The row budget is separate
            // and stops the reading here: a limit of 500 under a budget of 100 still reads only
            // 101 documents.
            if (find.limit)
                BSON_APPEND_INT64(opts.get(), "limit", *find.limit);
            // The skip is unsigned but BSON has only signed 64-bit integers. Without the clamp a
            // value above INT64_MAX would turn negative.
            if (find.skip)
                BSON_APPEND_INT64(opts.get(), "skip",
                    static_cast<std::int64_t>(std::min<std::uint64_t>(*find.skip, INT64_MAX)));
            // libmongoc returns a cursor even when the filter or options are bad; the failure
            // shows only once the cursor is read.
            CursorPtr cursor(mongoc_collection_find_with_opts(
                collection.get(), find.filter.get(), opts.get(), nullptr));
            return cursor_result(*cursor, cancel, budget, sink);
        }
        case K::Aggregate: {
            auto& aggregate = *operation.get_if<op::Aggregate>();
            // The stages are gathered into one array in the order written, because each stage
            // works on the output of the one before.
            std::vector<BsonValue> stages;
            for (const auto& s : aggregate.pipeline)
                stages.push_back(BsonValue::document(*s));
            auto pipeline = array_of(stages);
            CursorPtr cursor(mongoc_collection_aggregate(
                collection.get(), MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr));
            return cursor_result(*cursor, cancel, budget, sink);
        }
        case K::Count: {
            const auto n = TRY(
                count_matching(*collection, operation.get_if<op::Count>()->filter.get(), cancel));
            return single_value(
                "count", "Int64", query::ColumnKind::Integer, core::Value::integer(n));
        }
        case K::InsertOne: {
            const auto id
                = TRY(insert_one_raw(*collection, *operation.get_if<op::InsertOne>()->document));
            auto r = single_value(
                "insertedId", "ObjectId", query::ColumnKind::Unknown, bson_to_value(id.get()));
            r.affected_rows = 1;
            return r;
        }
        case K::InsertMany: {
            const auto n
                = TRY(insert_many_raw(*collection, operation.get_if<op::InsertMany>()->documents));
            auto r = single_value("insertedCount", "Int64", query::ColumnKind::Integer,
                core::Value::integer(static_cast<std::int64_t>(n)));
            r.affected_rows = n;
            return r;
        }
        case K::UpdateOne: {
            auto& u = *operation.get_if<op::UpdateOne>();
            return counts_row(
                TRY(update_raw(*collection, *u.filter, *u.update, Many::No, u.upsert)));
        }
        case K::UpdateMany: {
            auto& u = *operation.get_if<op::UpdateMany>();
            return counts_row(
                TRY(update_raw(*collection, *u.filter, *u.update, Many::Yes, u.upsert)));
        }
        case K::ReplaceOne: {
            auto& u = *operation.get_if<op::ReplaceOne>();
            return counts_row(TRY(replace_raw(*collection, *u.filter, *u.replacement, u.upsert)));
        }
        // Both kinds share the path and the result column; they differ in where the filter is held
        // and in the Many value given to delete_raw.
        case K::DeleteOne:
        case K::DeleteMany: {
            const bool many = operation.kind() == K::DeleteMany;
            const auto& filter = many ? operation.get_if<op::DeleteMany>()->filter
                                      : operation.get_if<op::DeleteOne>()->filter;
            const auto n = TRY(delete_raw(*collection, *filter, many ? Many::Yes : Many::No));
            auto r = single_value("deletedCount", "Int64", query::ColumnKind::Integer,
                core::Value::integer(static_cast<std::int64_t>(n)));
            r.affected_rows = n;
            return r;
        }
        case K::Drop:
            if (!mongoc_collection_drop_with_opts(collection.get(), nullptr, &error))
                return tarvo_base::fail(format_mongo_query_error(error));
            return single_value(
                "result", "Text", query::ColumnKind::Text, core::Value::text("Collection dropped"));
        default:
            return execute_db_operation(client, db, operation);
        }
    }

    // Shortens a statement for the debug log and turns its newlines into spaces, so that it takes
    // a single line there.
    std::string log_text(std::string_view statement)
    {
        auto text = tarvo_db_core::truncate_string_safe(statement, 80);
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

} // namespace

DbResult<query::QueryResult> MongoConnection::execute(const query::QueryRequest& request)
{
    // A null sink means that the rows stay in the returned result.
    return run(request, nullptr);
}

DbResult<query::QueryResult> MongoConnection::execute_chunked(
    const query::QueryRequest& request, const RowChunkSink& sink)
{
    // The sink is passed by address and must live until run returns.
    return run(request, &sink);
}

DbResult<query::QueryResult> MongoConnection::run(
    const query::QueryRequest& request, const RowChunkSink* sink)
{
    if (request.statement_timeout)
        return tarvo_base::fail(core::DbError::not_supported(
            "MongoDB execute cannot enforce a requested statement timeout"));
    // Clears a cancel left over from an earlier statement, which would otherwise stop this one at
    // its first document.
    cancel_flag_->store(false);
    if (request.context && request.context->operation) {
        if (request.row_limit)
            return tarvo_base::fail(
                core::DbError::not_supported("MongoDB instance metric and inspector queries cannot "
                                             "enforce a requested row limit"));
        // The guard lives to the end of this block, so the client stays locked through the
        // dispatch and through the sink's call.
        auto guard = client_->lock();
        if (!guard)
            return tarvo_base::fail(query_error("mongo client mutex poisoned"));
        const auto& operation = *request.context->operation;
        auto result = operation.kind == query::ExecutionContext::InstanceQuery::Kind::MetricSeries
            ? instance_catalog::dispatch_metric_series(*(*guard)->handle, operation.id)
            : instance_catalog::dispatch_inspector_snapshot(*(*guard)->handle, operation.id);
        if (!result || !sink)
            return result;
        // A moved-from vector has no promised content, so the rows are cleared explicitly before
        // the result goes back with its columns alone.
        std::vector<query::Row> rows = std::move(result->rows);
        result->rows.clear();
        TRY((*sink)(std::move(rows)));
        return result;
    }
    const auto id = core::new_uuid_v4();
    // Must be a named local: an unnamed temporary would clear the id again before the statement
    // began. The id is copied in because the log line below still needs it.
    ActiveQueryGuard registered(*active_query_, id);
    // Taken before run_statement waits for the client, so the elapsed time includes that wait and
    // the parse.
    const auto start = std::chrono::steady_clock::now();
    spdlog::debug("{} [QUERY] Executing (id={}): {}", log_tag, id, log_text(request.statement));
    auto result = TRY(run_statement(request, sink, start));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    spdlog::debug("{} [QUERY] Completed in {:.2f}ms, {} documents", log_tag,
        std::chrono::duration<double, std::milli>(elapsed).count(), result.rows.size());
    return result;
}

DbResult<query::QueryResult> MongoConnection::run_statement(const query::QueryRequest& request,
    const RowChunkSink* sink, std::chrono::steady_clock::time_point start)
{
    // Held until the method returns. A mongoc_client_t may be used by one thread at a time, and
    // the database, collection and cursor made below all work through it.
    auto guard = TRY(lock_client());
    auto parsed = query_parser::parse_query(request.statement);
    if (!parsed) {
        // This parse error is a signal, not a failure: the text is a script. execute_script is
        // given the whole request, ceiling and row limit included, because none of the steps below
        // run for it.
        if (parsed.error().text() == query_parser::script_marker) {
            auto result = TRY(execute_script(request, *guard->handle, start));
            if (sink && !result.rows.empty()) {
                std::vector<query::Row> rows = std::move(result.rows);
                result.rows.clear();
                TRY((*sink)(std::move(rows)));
            }
            return result;
        }
        return tarvo_base::fail(std::move(parsed.error()));
    }
    auto& statement = *parsed;
    if (request.enforce_ceiling) {
        // Metadata stays Metadata and any other requested ceiling becomes Read, so an enforced
        // statement is never measured against more than Read.
        const auto ceiling = request.ceiling == ExecutionClassification::Metadata
            ? ExecutionClassification::Metadata
            : ExecutionClassification::Read;
        TRY(ensure_operation_within_ceiling(statement.operation, ceiling));
        // A change stream is written as a stage of an ordinary aggregate, so the operation's kind
        // does not reveal it and the stages are looked at.
        if (const auto* aggregate = statement.operation.get_if<op::Aggregate>())
            TRY(ensure_no_change_stream(aggregate->pipeline));
    }
    // A database named in the statement wins over the one resolved from the request.
    std::optional<std::string> database = statement.database;
    if (!database)
        database = resolve_database(request.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    // Makes a local handle without contacting the server. It is declared after the guard and so is
    // released before the client is unlocked.
    DatabasePtr db(mongoc_client_get_database(guard->handle.get(), database->c_str()));
    RowBudget budget { request.row_limit ? std::optional<std::uint64_t>(*request.row_limit)
                                         : std::nullopt,
        false, cell_bytes() };
    // Only find and aggregate on a collection send rows while reading. Other kinds get a null sink
    // and their finished rows are handed over at the end.
    const bool streams = sink && statement.collection
        && (statement.operation.kind() == K::Find || statement.operation.kind() == K::Aggregate);
    auto result = TRY(execute_mongo_query(
        *guard->handle, *db, statement, *cancel_flag_, budget, streams ? sink : nullptr));
    // These lists come from execute_db_operation, which knows nothing of the budget, so they are
    // cut here, before budget.truncated is read.
    const auto kind = statement.operation.kind();
    if (kind == K::GetCollectionNames || kind == K::GetCollectionInfos)
        budget.retain(result.rows);
    result.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
    result.set_rows_truncated(budget.truncated);
    // Streamed rows have already gone out in chunks; this hands over the others in one piece, and
    // an empty result makes no call.
    if (sink && !streams && !result.rows.empty()) {
        std::vector<query::Row> rows = std::move(result.rows);
        result.rows.clear();
        TRY((*sink)(std::move(rows)));
    }
    return result;
}

} // namespace tarvo_db_mongodb::driver
