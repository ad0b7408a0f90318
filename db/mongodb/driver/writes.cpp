#include "db/mongodb/driver/writes.hpp"

#include "db/mongodb/driver/errors.hpp"

namespace tarvo_db_mongodb::driver {

namespace {

    struct Reply {
        bson_t doc = BSON_INITIALIZER;
        ~Reply() { bson_destroy(&doc); }
    };

    std::uint64_t count_of(const bson_t& reply, const char* key)
    {
        bson_iter_t it;
        if (bson_iter_init_find(&it, &reply, key) && BSON_ITER_HOLDS_NUMBER(&it)) {
            const auto n = bson_iter_as_int64(&it);
            return n < 0 ? 0 : static_cast<std::uint64_t>(n);
        }
        return 0;
    }

    UpdateCounts counts_of(const bson_t& reply)
    {
        UpdateCounts c;
        c.matched = count_of(reply, "matchedCount");
        c.modified = count_of(reply, "modifiedCount");
        bson_iter_t it;
        if (bson_iter_init_find(&it, &reply, "upsertedId"))
            c.upserted_id = BsonValue(*bson_iter_value(&it));
        return c;
    }

} // namespace

DbResult<UpdateCounts> update_raw(mongoc_collection_t& collection, const bson_t& filter,
    const bson_t& update, Many many, bool upsert)
{
    BsonPtr opts(BCON_NEW("upsert", BCON_BOOL(upsert)));
    Reply reply;
    bson_error_t error;
    const bool ok = many == Many::Yes ? mongoc_collection_update_many(
                        &collection, &filter, &update, opts.get(), &reply.doc, &error)
                                      : mongoc_collection_update_one(&collection, &filter, &update,
                                          opts.get(), &reply.doc, &error);
    if (!ok)
        return tarvo_base::fail(format_mongo_query_error(error));
    return counts_of(reply.doc);
}

DbResult<UpdateCounts> replace_raw(
    mongoc_collection_t& collection, const bson_t& filter, const bson_t& replacement, bool upsert)
{
    BsonPtr opts(BCON_NEW("upsert", BCON_BOOL(upsert)));
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_replace_one(
            &collection, &filter, &replacement, opts.get(), &reply.doc, &error))
        return tarvo_base::fail(format_mongo_query_error(error));
    return counts_of(reply.doc);
}

DbResult<BsonValue> insert_one_raw(mongoc_collection_t& collection, const bson_t& document)
{
    BsonValue id;
    BsonPtr with_id;
    bson_iter_t it;
    const bson_t* sent = &document;
    if (bson_iter_init_find(&it, &document, "_id")) {
        id = BsonValue(*bson_iter_value(&it));
    } else {
        bson_oid_t oid;
        bson_oid_init(&oid, nullptr);
        id = BsonValue::object_id(oid);
        with_id = new_document();
        BSON_APPEND_OID(with_id.get(), "_id", &oid);
        bson_concat(with_id.get(), &document);
        sent = with_id.get();
    }
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_insert_one(&collection, sent, nullptr, &reply.doc, &error))
        return tarvo_base::fail(format_mongo_query_error(error));
    return id;
}

DbResult<std::uint64_t> insert_many_raw(
    mongoc_collection_t& collection, const std::vector<BsonPtr>& documents)
{
    // A plain array of the document pointers, as libmongoc takes them.
    struct Pointers {
        const bson_t** items;
        ~Pointers() { bson_free(items); }
    } pointers { static_cast<const bson_t**>(
        bson_malloc0(sizeof(bson_t*) * (documents.size() + 1))) };
    for (std::size_t i = 0; i < documents.size(); ++i)
        pointers.items[i] = documents[i].get();
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_insert_many(
            &collection, pointers.items, documents.size(), nullptr, &reply.doc, &error))
        return tarvo_base::fail(format_mongo_query_error(error));
    return count_of(reply.doc, "insertedCount");
}

DbResult<std::uint64_t> delete_raw(mongoc_collection_t& collection, const bson_t& filter, Many many)
{
    Reply reply;
    bson_error_t error;
    const bool ok = many == Many::Yes
        ? mongoc_collection_delete_many(&collection, &filter, nullptr, &reply.doc, &error)
        : mongoc_collection_delete_one(&collection, &filter, nullptr, &reply.doc, &error);
    if (!ok)
        return tarvo_base::fail(format_mongo_query_error(error));
    return count_of(reply.doc, "deletedCount");
}

} // namespace tarvo_db_mongodb::driver
