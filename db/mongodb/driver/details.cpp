// One collection described: its indexes and sampled field tree, and the same as a small grid
// with one row per field path.

#include "db/mongodb/driver/catalog.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <spdlog/spdlog.h>

#include <map>

namespace tarvo_db_mongodb::driver {

namespace {

    // What one locked visit to the server yields. `indexes` can be without a value, which differs
    // from an empty list; `describe_table` then shows each field as not indexed.
    struct CollectionDetails {
        std::optional<std::vector<CollectionIndexInfo>> indexes;
        std::vector<FieldInfo> fields;
    };

} // namespace

// The index listing and the sample are taken under one lock, so nothing runs in between.
static DbResult<CollectionDetails> collection_details(const SharedClient& client,
    const std::string& database, const std::string& name, std::uint32_t sample)
{
    spdlog::info("{} [SCHEMA] Fetching details for collection: {}.{}", log_tag, database, name);
    auto guard = client->lock();
    if (!guard)
        return tarvo_base::fail(lock_error());
    CollectionDetails d;
    d.indexes = fetch_collection_indexes(*(*guard)->handle, database, name);
    // The sample size is capped before the cast to a signed type: 3000000000 becomes 2147483647
    // instead of a negative number.
    d.fields = sample_collection_fields(*(*guard)->handle, database, name,
        static_cast<std::int32_t>(std::min<std::uint32_t>(sample, INT32_MAX)));
    return d;
}

DbResult<core::TableDetails> MongoConnection::table_details(const core::ObjectSummary& object)
{
    // The schema names the database; a collection declares no columns or keys.
    auto details = TRY(collection_details(
        client_, object.schema.value_or(""), object.name, settings_.schema_sample_size));
    // Only the indexes and the sampled fields are filled in; the other members keep their
    // defaults.
    core::TableDetails out;
    out.collection_indexes = std::move(details.indexes);
    out.fields = std::move(details.fields);
    return out;
}

// Joins two sources by field path: the sampled field tree, flattened to one row per path, and the
// index listing, turned round into a map from path to index names.
DbResult<query::QueryResult> MongoConnection::describe_table(const core::ObjectSummary& object)
{
    const auto start = std::chrono::steady_clock::now();
    const auto database = resolve_database(object.schema);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    const auto details
        = TRY(collection_details(client_, *database, object.name, settings_.schema_sample_size));
    // A compound index is entered under each of its paths. With a_1 on a and a_1_b_1 on a and b,
    // the map holds a: [a_1, a_1_b_1] and b: [a_1_b_1].
    std::map<std::string, std::vector<std::string>> indexed;
    if (details.indexes)
        for (const auto& index : *details.indexes)
            for (const auto& [path, kind] : index.keys)
                indexed[path].push_back(index.name);
    std::vector<FlattenedFieldInfo> flat;
    flatten_field_infos(details.fields, std::nullopt, flat);
    query::QueryResult r;
    auto column = [&](const char* name, const char* type, bool nullable, query::ColumnKind kind) {
        query::ColumnMeta c;
        c.name = name;
        c.type_name = type;
        c.nullable = nullable;
        c.primary_key = false;
        c.kind = kind;
        r.columns.push_back(std::move(c));
    };
    using K = query::ColumnKind;
    // The order of these calls must match the order of the cells pushed for each row below, since
    // cells are tied to columns by position alone.
    column("field_name", "text", false, K::Text);
    column("common_type", "text", false, K::Text);
    column("occurrence_rate", "float", true, K::Float);
    column("is_indexed", "bool", false, K::Integer);
    column("index_names", "text", true, K::Text);
    column("nested_field_count", "int", false, K::Integer);
    for (const auto& f : flat) {
        // The whole path has to match, so an index on "a.b" marks the row "a.b" and not its parent
        // "a".
        auto it = indexed.find(f.path);
        std::string names;
        if (it != indexed.end())
            for (const auto& n : it->second)
                names += (names.empty() ? "" : ", ") + n;
        // A missing occurrence rate and the index names of an unindexed field become null cells
        // rather than 0 or empty text.
        r.rows.push_back({ core::Value::text(f.path), core::Value::text(f.common_type),
            f.occurrence_rate ? core::Value::floating(*f.occurrence_rate) : core::Value::null(),
            core::Value::boolean(it != indexed.end()),
            it != indexed.end() ? core::Value::text(names) : core::Value::null(),
            core::Value::integer(static_cast<std::int64_t>(f.child_count)) });
    }
    // The time runs from the top of the method, so it includes waiting for the client lock and
    // building the rows.
    r.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
    return r;
}

} // namespace tarvo_db_mongodb::driver
