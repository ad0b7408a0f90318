// A collection's shape from a random sample: the field tree of its details and the per-path
// statistics of schema sampling.

#include "db/mongodb/driver/catalog.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "db/mongodb/driver/reply_check.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_db_mongodb::driver {

namespace {

    // The type names of the field tree.
    const char* tree_type_name(bson_type_t t)
    {
        // Types without a case, such as undefined, code, symbol and the min and max keys, are
        // counted together as Unknown.
        switch (t) {
        case BSON_TYPE_DOUBLE:
            return "Double";
        case BSON_TYPE_UTF8:
            return "String";
        case BSON_TYPE_ARRAY:
            return "Array";
        case BSON_TYPE_DOCUMENT:
            return "Document";
        case BSON_TYPE_BOOL:
            return "Boolean";
        case BSON_TYPE_NULL:
            return "Null";
        case BSON_TYPE_REGEX:
            return "Regex";
        case BSON_TYPE_INT32:
            return "Int32";
        case BSON_TYPE_INT64:
            return "Int64";
        case BSON_TYPE_TIMESTAMP:
            return "Timestamp";
        case BSON_TYPE_BINARY:
            return "Binary";
        case BSON_TYPE_OID:
            return "ObjectId";
        case BSON_TYPE_DATE_TIME:
            return "DateTime";
        case BSON_TYPE_DECIMAL128:
            return "Decimal128";
        default:
            return "Unknown";
        }
    }

    // The type names of schema sampling.
    const char* sample_type_name(bson_type_t t)
    {
        // Differs from the field tree's names: an embedded document is Object rather than
        // Document, a date is Date rather than DateTime, and undefined counts as Null. The two
        // sets are not interchangeable.
        switch (t) {
        case BSON_TYPE_DOUBLE:
            return "Double";
        case BSON_TYPE_UTF8:
            return "String";
        case BSON_TYPE_ARRAY:
            return "Array";
        case BSON_TYPE_DOCUMENT:
            return "Object";
        case BSON_TYPE_BOOL:
            return "Boolean";
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
            return "Null";
        case BSON_TYPE_REGEX:
            return "Regex";
        case BSON_TYPE_CODE:
        case BSON_TYPE_CODEWSCOPE:
            return "JavaScript";
        case BSON_TYPE_INT32:
            return "Int32";
        case BSON_TYPE_INT64:
            return "Int64";
        case BSON_TYPE_TIMESTAMP:
            return "Timestamp";
        case BSON_TYPE_BINARY:
            return "Binary";
        case BSON_TYPE_OID:
            return "ObjectId";
        case BSON_TYPE_DATE_TIME:
            return "Date";
        case BSON_TYPE_SYMBOL:
            return "Symbol";
        case BSON_TYPE_DECIMAL128:
            return "Decimal128";
        case BSON_TYPE_MAXKEY:
            return "MaxKey";
        case BSON_TYPE_MINKEY:
            return "MinKey";
        case BSON_TYPE_DBPOINTER:
            return "DBPointer";
        case BSON_TYPE_EOD:
            return "Null";
        }
        // Reached only for a value outside the enumeration, since the cases above cover its
        // members.
        return "Null";
    }

    // Makes out a view of the embedded document or array without copying, so it must not outlive
    // the document the iterator walks. Gives false for other types, or when libbson rejects the
    // bytes.
    bool sub_document(const bson_iter_t& it, bson_t& out)
    {
        const std::uint8_t* data = nullptr;
        std::uint32_t len = 0;
        if (BSON_ITER_HOLDS_DOCUMENT(&it))
            bson_iter_document(&it, &len, &data);
        else if (BSON_ITER_HOLDS_ARRAY(&it))
            bson_iter_array(&it, &len, &data);
        else
            return false;
        return bson_init_static(&out, data, len);
    }

    // Each embedded document among the elements of an array.
    template <typename F> void each_document_element(const bson_iter_t& array, F&& f)
    {
        bson_t view;
        if (!sub_document(array, view))
            return;
        bson_iter_t e;
        if (!bson_iter_init(&e, &view))
            return;
        while (bson_iter_next(&e)) {
            bson_t element;
            // Scalars and arrays directly inside the array are passed over: for [1, {a: 2}, [{b:
            // 3}]] only {a: 2} reaches f.
            if (BSON_ITER_HOLDS_DOCUMENT(&e) && sub_document(e, element))
                f(element);
        }
    }

    // The rest of a sample, at most `size` documents in all with the one read before.
    std::vector<BsonPtr> read_all(mongoc_cursor_t& cursor, std::int32_t size)
    {
        std::vector<BsonPtr> out;
        const bson_t* doc = nullptr;
        for (;;) {
            // The 1 stands for the document the caller has already read. With size 100 this stops
            // at 99; with size 1 or less it returns before touching the cursor.
            if (static_cast<std::int64_t>(out.size()) + 1 >= size)
                return out;
            if (mongoc_cursor_next(&cursor, &doc)) {
                // The cursor's document is valid only until the next read, so it has to be copied.
                out.push_back(copy_document(*doc));
                continue;
            }
            bson_error_t error;
            // An error partway through is logged and the documents read so far are kept, so the
            // caller works with a smaller sample.
            if (mongoc_cursor_error(&cursor, &error))
                spdlog::warn(
                    "{} [SCHEMA] Error reading sample document: {}", log_tag, error.message);
            return out;
        }
    }

} // namespace

// Adds one document to the running statistics, calling itself for embedded documents with the
// children map of the field that holds them. Call it once for each document with the same map to
// build up a sample.
void collect_field_stats(
    const bson_t& document, std::map<std::string, FieldStats>& stats, std::size_t depth)
{
    bson_iter_t it;
    // Fields nested past a reply's own limit are not counted (reply_check.hpp).
    if (depth > max_reply_nesting || !bson_iter_init(&it, &document))
        return;
    while (bson_iter_next(&it)) {
        // The reference stays good through the recursion, which inserts only into the map of
        // children below this entry.
        auto& entry = stats[std::string(bson_iter_key(&it), bson_iter_key_len(&it))];
        ++entry.count;
        ++entry.type_counts[tree_type_name(bson_iter_type(&it))];
        if (BSON_ITER_HOLDS_ARRAY(&it)) {
            // Created even if the array turns out to hold no documents, and shared by all its
            // elements, whose fields are merged into one set of children.
            if (!entry.children)
                entry.children.emplace();
            each_document_element(it, [&](const bson_t& element) {
                // An array element lies two levels down, one for the array and one for the
                // document in it; a directly embedded document lies one.
                collect_field_stats(element, *entry.children, depth + 2);
            });
        } else if (BSON_ITER_HOLDS_DOCUMENT(&it)) {
            if (!entry.children)
                entry.children.emplace();
            bson_t sub;
            if (sub_document(it, sub))
                collect_field_stats(sub, *entry.children, depth + 1);
        }
    }
}

// Turns the counts of one field into its name, commonest type and rate, children included. total
// is the number of parents and must not be zero; here it is the sample's size or a parent's count,
// both at least 1 whenever there is a field to build.
FieldInfo build_field_info(const std::string& name, const FieldStats& stats, float total)
{
    FieldInfo info;
    info.name = name;
    info.common_type = "Unknown";
    // Null competes like any other type: a field that is Null in 6 documents and String in 4 is
    // reported as Null.
    std::uint32_t best = 0;
    // Ties go to the name that sorts first, so that the choice is the same on every run.
    for (const auto& [type, count] : stats.type_counts)
        if (count > best || (count == best && type < info.common_type)) {
            best = count;
            info.common_type = type;
        }
    if (stats.children) {
        info.children.emplace();
        // A child's rate is measured against its parent's count, not the whole sample. If address
        // occurs in 4 of 10 documents and address.city in 3 of those, address gets 0.4 and city
        // 0.75.
        for (const auto& [child, child_stats] : *stats.children)
            info.children->push_back(
                build_field_info(child, child_stats, static_cast<float>(stats.count)));
    }
    info.occurrence_rate = static_cast<float>(stats.count) / total;
    return info;
}

// Lists the tree depth first, each field just before its descendants, with dotted paths such as
// address.city. The last value of an entry counts direct children only, and is 0 both for a field
// without children and for one whose children are empty.
void flatten_field_infos(const std::vector<FieldInfo>& fields,
    const std::optional<std::string>& parent, std::vector<FlattenedFieldInfo>& out)
{
    for (const auto& f : fields) {
        const std::string path = parent ? *parent + "." + f.name : f.name;
        out.push_back(
            { path, f.common_type, f.occurrence_rate, f.children ? f.children->size() : 0 });
        if (f.children)
            flatten_field_infos(*f.children, path, out);
    }
}

// Appends an entry for each field of one document, parents before children. A container gets its
// own entry, with its value, besides those of its fields.
void collect_sampled_fields(const bson_t& document, const std::string& prefix, std::size_t depth,
    std::vector<tarvo_db_core::data::SampledField>& out)
{
    bson_iter_t it;
    if (depth > max_reply_nesting || !bson_iter_init(&it, &document))
        return;
    while (bson_iter_next(&it)) {
        const std::string key(bson_iter_key(&it), bson_iter_key_len(&it));
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        out.push_back(
            { path, sample_type_name(bson_iter_type(&it)), bson_to_value(*bson_iter_value(&it)) });
        if (BSON_ITER_HOLDS_ARRAY(&it)) {
            each_document_element(it, [&](const bson_t& element) {
                // Elements share the array's path without an index, so {items: [{sku: 1}, {sku:
                // 2}]} yields items once and items.sku twice.
                collect_sampled_fields(element, path, depth + 2, out);
            });
        } else if (BSON_ITER_HOLDS_DOCUMENT(&it)) {
            bson_t sub;
            if (sub_document(it, sub))
                collect_sampled_fields(sub, path, depth + 1, out);
        }
    }
}

// Has no error result: failures are only logged, so an empty list can mean an empty collection as
// well as a failed read.
std::vector<FieldInfo> sample_collection_fields(mongoc_client_t& client,
    const std::string& database, const std::string& name, std::int32_t size)
{
    CollectionPtr collection(mongoc_client_get_collection(&client, database.c_str(), name.c_str()));
    // The key 0 makes this document read as an array with one stage, the form in which libmongoc
    // takes a pipeline.
    BsonPtr pipeline(BCON_NEW("0", "{", "$sample", "{", "size", BCON_INT32(size), "}", "}"));
    CursorPtr cursor(mongoc_collection_aggregate(
        collection.get(), MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr));
    std::vector<BsonPtr> documents;
    const bson_t* first = nullptr;
    bson_error_t error;
    // libmongoc reports a failed aggregate on the cursor's first read.
    if (mongoc_cursor_next(cursor.get(), &first)) {
        // Copied before read_all advances the cursor, which would invalidate it.
        documents.push_back(copy_document(*first));
        for (auto& d : read_all(*cursor, size))
            documents.push_back(std::move(d));
    } else if (mongoc_cursor_error(cursor.get(), &error)) {
        spdlog::warn("{} [SCHEMA] Failed to sample documents with $sample for {}: {}", log_tag,
            name, error.message);
        // If $sample fails on its first read, a plain find with the same limit stands in. It gives
        // whichever documents the server returns first, not a random choice.
        auto filter = new_document();
        BsonPtr opts(BCON_NEW("limit", BCON_INT64(size)));
        CursorPtr find(
            mongoc_collection_find_with_opts(collection.get(), filter.get(), opts.get(), nullptr));
        const bson_t* doc = nullptr;
        if (mongoc_cursor_next(find.get(), &doc)) {
            documents.push_back(copy_document(*doc));
            for (auto& d : read_all(*find, size))
                documents.push_back(std::move(d));
        } else if (mongoc_cursor_error(find.get(), &error)) {
            spdlog::warn("{} [SCHEMA] Fallback sampling (find+limit) failed for {}: {}", log_tag,
                name, error.message);
        }
    }
    std::map<std::string, FieldStats> stats;
    for (const auto& d : documents)
        collect_field_stats(*d, stats);
    std::vector<FieldInfo> out;
    // With no documents the map is empty too, so nothing is divided by a zero size.
    for (const auto& [field, s] : stats)
        out.push_back(build_field_info(field, s, static_cast<float>(documents.size())));
    // The map is already in byte order, so the effect is to bring _id to the front: Zip, _id, age
    // becomes _id, Zip, age.
    std::stable_sort(out.begin(), out.end(), [](const FieldInfo& a, const FieldInfo& b) {
        if ((a.name == "_id") != (b.name == "_id"))
            return a.name == "_id";
        return a.name < b.name;
    });
    return out;
}

DbResult<core::CollectionSchemaSummary> MongoConnection::sample_collection_schema(
    const core::CollectionSchemaRequest& request)
{
    const auto& database = request.database;
    const auto& name = request.collection;
    const auto sample_size = request.sample_size;
    // Held until the function returns, because the collection and cursor below use the guarded
    // client.
    auto guard = TRY(lock_client());
    CollectionPtr collection(
        mongoc_client_get_collection(guard->handle.get(), database.c_str(), name.c_str()));
    BsonPtr filter;
    if (request.filter)
        filter = TRY(json_to_bson_doc(*request.filter));
    // An empty filter matches everything, so it is treated as no filter: no $match stage, and the
    // collection's total still applies.
    const bool narrowed = filter && !bson_empty(filter.get());
    std::vector<BsonValue> stages;
    if (narrowed) {
        auto match = new_document();
        BSON_APPEND_DOCUMENT(match.get(), "$match", filter.get());
        // $match has to come before $sample, so that the sample is drawn from matching documents
        // instead of being thinned out afterwards.
        stages.push_back(BsonValue::document(*match));
    }
    // $sample needs a positive size, so a request for 0 samples one document; the read below uses
    // the same minimum.
    BsonPtr sample(BCON_NEW("$sample", "{", "size",
        BCON_INT64(static_cast<std::int64_t>(std::max<std::uint32_t>(sample_size, 1))), "}"));
    stages.push_back(BsonValue::document(*sample));
    auto pipeline = array_of(stages);
    CursorPtr cursor(mongoc_collection_aggregate(
        collection.get(), MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr));
    auto documents = TRY(
        collect_cursor_documents(*cursor, *cancel_flag_, std::max<std::uint64_t>(sample_size, 1)));
    tarvo_db_core::data::SchemaSampleAccumulator accumulator;
    core::CollectionSchemaSummary summary;
    for (const auto& d : documents) {
        // A fresh list for each document, so the accumulator gets one document's fields per call.
        std::vector<tarvo_db_core::data::SampledField> fields;
        collect_sampled_fields(*d, "", 0, fields);
        accumulator.observe_document(fields);
        ++summary.sampled_documents;
    }
    // The estimate comes from collection metadata and cannot take a filter, so it would be wrong
    // for a narrowed sample. If it fails, the schema is still returned and only a warning is
    // logged.
    if (!narrowed) {
        bson_error_t error;
        const auto n = mongoc_collection_estimated_document_count(
            collection.get(), nullptr, nullptr, nullptr, &error);
        if (n >= 0)
            summary.estimated_total = static_cast<std::uint64_t>(n);
        else
            spdlog::warn("{} [SCHEMA] Estimated count failed for {}.{}: {}", log_tag, database,
                name, error.message);
    }
    summary.fields = std::move(accumulator).finish();
    return summary;
}

} // namespace tarvo_db_mongodb::driver
