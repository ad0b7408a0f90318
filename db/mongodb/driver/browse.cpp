// Reading collections into grids: a page, exact and estimated counts, and aggregation
// pipelines with a row cap.

#include "db/core/data/json_read.hpp"
#include "db/core/query/document_checks.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "db/mongodb/driver/planning.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_mongodb::driver {

namespace {

    // Used for the debug log lines only; the elapsed time shown with a result is set in
    // grid_result.
    double millis_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

    // elapsed is taken here, after the documents have been turned into a grid. As start is read
    // before the client is locked, it also counts the wait for the lock.
    query::QueryResult grid_result(DocumentGrid grid, std::chrono::steady_clock::time_point start)
    {
        query::QueryResult r;
        r.columns = std::move(grid.columns);
        r.rows = std::move(grid.rows);
        r.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
        r.kind = query::ResultKind::Documents;
        return r;
    }

    // JSON text typed into a filter, sort or projection box: strict JSON, else relaxed JSON.
    DbResult<std::optional<nlohmann::json>> json_of_text(const std::optional<std::string>& text)
    {
        // Absent text is not an error: it gives an empty optional, which callers pass on as "no
        // filter" or "no sort".
        if (!text)
            return std::optional<nlohmann::json>();
        // The relaxed form is tried only after strict parsing fails. When both fail, the reported
        // error is that of the second attempt, so it refers to the normalised text.
        auto json = tarvo_db_core::data::read_json(*text, 128);
        if (!json)
            json = tarvo_db_core::data::read_json(
                tarvo_db_core::query::normalize_relaxed_json(*text), 128);
        if (!json)
            return tarvo_base::fail(query_error("Invalid JSON: " + json.error()));
        return std::optional<nlohmann::json>(std::move(*json));
    }

    // A non-empty document of an optional JSON value; an empty one counts as none.
    DbResult<BsonPtr> optional_document(const std::optional<nlohmann::json>& json)
    {
        // A null BsonPtr stands for "nothing given", so browse can test the pointer and leave the
        // option out of the query.
        if (!json)
            return BsonPtr();
        auto doc = TRY(json_to_bson_doc(*json));
        if (bson_empty(doc.get()))
            return BsonPtr();
        return doc;
    }

    // True when a filter can leave documents out, which decides between an exact count and an
    // estimate. {} gives false. A value that is not an object gives true, so it goes on to the
    // filter conversion in count instead of being ignored.
    bool narrows(const std::optional<nlohmann::json>& filter)
    {
        return filter && (!filter->is_object() || !filter->empty());
    }

    // An empty requested name counts as missing and falls through to the connection's own
    // database; with neither, the request fails before the client is touched.
    DbResult<std::string> database_of(
        const std::optional<std::string>& requested, const std::optional<std::string>& fallback)
    {
        if (requested && !requested->empty())
            return *requested;
        if (fallback)
            return *fallback;
        return tarvo_base::fail(query_error("No database specified"));
    }

} // namespace

// Reads one page of a collection. The guard is declared before the collection and the cursor, so
// it is destroyed after them: a mongoc client must not be used by two threads at once, and both
// handles depend on it until they are released.
DbResult<query::QueryResult> MongoConnection::browse(const BrowseSpec& spec)
{
    const auto start = std::chrono::steady_clock::now();
    auto guard = TRY(lock_client());
    auto filter = TRY(mongo_filter_document_from_request(spec.filter, spec.semantic_filter));
    auto projection = TRY(optional_document(spec.projection));
    auto sort = TRY(optional_document(spec.sort));
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), spec.database.c_str(), spec.collection.c_str()));
    auto opts = new_document();
    // MongoDB reads a limit of 0 as no limit, which matches the absent cap further down.
    BSON_APPEND_INT64(opts.get(), "limit", static_cast<std::int64_t>(spec.limit));
    BSON_APPEND_INT64(opts.get(), "skip", static_cast<std::int64_t>(spec.skip));
    if (projection)
        BSON_APPEND_DOCUMENT(opts.get(), "projection", projection.get());
    if (sort)
        BSON_APPEND_DOCUMENT(opts.get(), "sort", sort.get());
    CursorPtr cursor(
        mongoc_collection_find_with_opts(collection.get(), filter.get(), opts.get(), nullptr));
    // The page is read and no more, whatever the server's cursor goes on to offer; the cursor
    // is killed when it is released with documents left.
    const auto cap = spec.limit > 0 ? std::optional<std::uint64_t>(spec.limit) : std::nullopt;
    auto documents = TRY(collect_cursor_documents(*cursor, *cancel_flag_, cap));
    auto result = grid_result(documents_to_result(documents, cell_bytes()), start);
    spdlog::debug("{} [BROWSE] Collection {}.{}: {} documents in {:.2f}ms", log_tag, spec.database,
        spec.collection, result.rows.size(), millis_since(start));
    return result;
}

// Gives an exact count of the documents matching the filter, holding the client until the count
// ends or fails.
DbResult<std::uint64_t> MongoConnection::count(const std::string& database,
    const std::string& collection_name, const std::optional<nlohmann::json>& filter_json,
    const std::optional<query::SemanticFilter>& semantic_filter)
{
    auto guard = TRY(lock_client());
    auto filter = TRY(mongo_filter_document_from_request(filter_json, semantic_filter));
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), database.c_str(), collection_name.c_str()));
    return static_cast<std::uint64_t>(
        TRY(count_matching(*collection, filter.get(), *cancel_flag_)));
}

// Runs a pipeline and finds out whether rows were cut off by asking for one more than the limit.
// With a limit of 100, up to 101 documents are read; 101 means truncated, and the last is dropped.
// Exactly 100 is a complete result.
DbResult<query::QueryResult> MongoConnection::aggregate(const AggregateSpec& spec)
{
    const auto start = std::chrono::steady_clock::now();
    // The stages are converted before the client is locked, so a malformed pipeline fails without
    // waiting for it.
    auto stages = TRY(json_to_bson_docs(spec.pipeline));
    // The server demands that $out and $merge come last, so adding $limit after one of them would
    // make it reject the pipeline.
    const bool writes_output
        = !stages.empty() && bson_document_contains_key_top(*stages.back(), { "$out", "$merge" });
    if (spec.limit && !writes_output) {
        BsonPtr cap(BCON_NEW("$limit", BCON_INT64(static_cast<std::int64_t>(*spec.limit) + 1)));
        stages.push_back(std::move(cap));
    }
    // array_of takes BsonValue items, so each stage is copied into one; the resulting array has
    // the keys "0", "1" and so on, in stage order.
    std::vector<BsonValue> values;
    values.reserve(stages.size());
    for (const auto& s : stages)
        values.push_back(BsonValue::document(*s));
    auto pipeline = array_of(values);
    auto guard = TRY(lock_client());
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), spec.database.c_str(), spec.collection.c_str()));
    BsonPtr opts(BCON_NEW("allowDiskUse", BCON_BOOL(spec.allow_disk_use)));
    CursorPtr cursor(mongoc_collection_aggregate(
        collection.get(), MONGOC_QUERY_NONE, pipeline.get(), opts.get(), nullptr));
    // The cap also covers pipelines that got no $limit stage because they write their output.
    const auto cap = spec.limit ? std::optional<std::uint64_t>(*spec.limit + 1ull) : std::nullopt;
    auto documents = TRY(collect_cursor_documents(*cursor, *cancel_flag_, cap));
    const std::size_t n = documents.size();
    const bool truncated = spec.limit && n > *spec.limit;
    if (truncated)
        documents.resize(*spec.limit);
    auto result = grid_result(documents_to_result(documents, cell_bytes()), start);
    // Without a limit nothing can have been cut here, and the flag is left as it was.
    if (spec.limit)
        result.set_rows_truncated(truncated);
    spdlog::debug("{} [AGGREGATE] Collection {}: {} documents in {:.2f}ms", log_tag,
        fmt::format("{}.{}", spec.database, spec.collection), result.rows.size(),
        millis_since(start));
    return result;
}

// Turns a request holding JSON text into a BrowseSpec. Bad JSON or a missing database name fails
// here, before browse locks the client.
DbResult<query::QueryResult> MongoConnection::browse_collection(
    const query::CollectionBrowseRequest& request)
{
    BrowseSpec spec;
    spec.database = TRY(database_of(request.database, database_));
    spec.collection = request.collection;
    // A semantic filter wins: the filter text is then not read.
    spec.semantic_filter = request.semantic_filter;
    if (!spec.semantic_filter)
        spec.filter = TRY(json_of_text(request.filter_json));
    spec.projection = TRY(json_of_text(request.projection_json));
    spec.sort = TRY(json_of_text(request.sort_json));
    spec.skip = request.offset;
    spec.limit = request.limit;
    return browse(spec);
}

// As in browse_collection, a semantic filter wins and the filter text is not even parsed, so bad
// text beside it raises no error.
DbResult<std::uint64_t> MongoConnection::count_collection(
    const query::CollectionCountRequest& request)
{
    const auto database = TRY(database_of(request.database, database_));
    if (request.semantic_filter)
        return count(database, request.collection, std::nullopt, request.semantic_filter);
    return count(database, request.collection, TRY(json_of_text(request.filter_json)));
}

// The flag in the result tells whether the number is exact. A semantic filter or a narrowing JSON
// filter leads to a real count and true; otherwise the server's estimate is returned with false,
// since that estimate cannot take a filter.
DbResult<core::CollectionCountEstimate> MongoConnection::estimate_collection_count(
    const query::CollectionCountRequest& request)
{
    const auto database = TRY(database_of(request.database, database_));
    if (request.semantic_filter)
        return core::CollectionCountEstimate { TRY(count_collection(request)), true };
    const auto filter = TRY(json_of_text(request.filter_json));
    if (narrows(filter))
        return core::CollectionCountEstimate { TRY(count(database, request.collection, filter)),
            true };
    // The client is locked only on this path, because count takes the lock itself in the branches
    // above.
    auto guard = TRY(lock_client());
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), database.c_str(), request.collection.c_str()));
    bson_error_t error;
    const auto n = mongoc_collection_estimated_document_count(
        collection.get(), nullptr, nullptr, nullptr, &error);
    // A negative number is how the driver signals failure; error is filled in that case.
    if (n < 0)
        return tarvo_base::fail(format_mongo_query_error(error));
    return core::CollectionCountEstimate { static_cast<std::uint64_t>(n), false };
}

// The pipeline has to be strict JSON: unlike the filter boxes, there is no second attempt with
// relaxed syntax. Its top level must be an array, whose elements are moved into the spec in order.
DbResult<query::QueryResult> MongoConnection::aggregate_collection(
    const core::PipelineRequest& request)
{
    AggregateSpec spec;
    spec.database = TRY(database_of(request.database, database_));
    spec.collection = request.collection;
    auto pipeline = tarvo_db_core::data::read_json(request.pipeline_json, 128);
    if (!pipeline)
        return tarvo_base::fail(query_error("Invalid pipeline JSON: " + pipeline.error()));
    if (!pipeline->is_array())
        return tarvo_base::fail(query_error("Expected array"));
    for (auto& stage : *pipeline)
        spec.pipeline.push_back(std::move(stage));
    spec.limit = request.limit;
    spec.allow_disk_use = request.allow_disk_use;
    return aggregate(spec);
}

} // namespace tarvo_db_mongodb::driver
