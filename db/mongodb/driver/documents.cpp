// Document edits: updates, inserts and deletes by JSON filter, and the edits of one document
// by its identity (fetch, field patch, whole replacement) that keep stored number types.

#include "db/mongodb/document_ops/document_ops.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/document_edits.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "db/mongodb/driver/writes.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_db_mongodb::driver {

namespace {

    using document_ops::conform_to_existing;
    using document_ops::identity_filter;

    // Covers two moments in `patch` and `replace`: the document is missing when it is read, or it
    // vanishes before the write reaches it.
    core::DbError gone()
    {
        return query_error("The document no longer exists");
    }

    // The stored value at a path: documents by field name, arrays by decimal index.
    std::optional<BsonValue> stored_at(const bson_t& document, const std::vector<std::string>& path)
    {
        // An empty path names no field, and `path[0]` below needs at least one segment.
        if (path.empty())
            return std::nullopt;
        // The lookup takes a C string, which ends at the first NUL character. Comparing lengths
        // rejects a segment with an embedded NUL that would otherwise match a shorter key.
        bson_iter_t it;
        if (!bson_iter_init_find(&it, &document, path[0].c_str())
            || bson_iter_key_len(&it) != path[0].size())
            return std::nullopt;
        BsonValue current(*bson_iter_value(&it));
        for (std::size_t i = 1; i < path.size(); ++i) {
            // A step below a value that cannot be viewed as a container finds nothing: with {a: 5}
            // stored, the path a, b has no stored value.
            bson_t view;
            if (!view_of(current.get(), view))
                return std::nullopt;
            const bool array = current.type() == BSON_TYPE_ARRAY;
            std::string key = path[i];
            if (array) {
                // Array elements are stored under keys "0", "1", "2" and so on, so an index is
                // brought to that form first. "+3" becomes "3" and "007" becomes "7"; "-1" and "x"
                // find nothing.
                std::string_view digits = key;
                if (digits.starts_with('+'))
                    digits.remove_prefix(1);
                if (digits.empty()
                    || digits.find_first_not_of("0123456789") != std::string_view::npos)
                    return std::nullopt;
                key = std::string(digits);
                // Keeps at least one digit: for "000" the search finds no other digit, the minimum
                // is 2, and "0" remains.
                key.erase(0, std::min(key.find_first_not_of('0'), key.size() - 1));
            }
            bson_iter_t child;
            if (!bson_iter_init_find(&child, &view, key.c_str())
                || bson_iter_key_len(&child) != key.size())
                return std::nullopt;
            current = BsonValue(*bson_iter_value(&child));
        }
        return current;
    }

    // Gives the server's dotted form, so a, 0, b becomes "a.0.b". The segment borders are lost if
    // a segment itself holds a dot, which is why `patch_update_document` checks paths first.
    std::string joined(const std::vector<std::string>& path)
    {
        std::string out;
        for (std::size_t i = 0; i < path.size(); ++i)
            out += (i ? "." : "") + path[i];
        return out;
    }

    // Three outcomes: a copy of the document, an error, or success with a null pointer when
    // nothing matches. Callers must test the pointer before using it.
    DbResult<BsonPtr> find_one(mongoc_collection_t& collection, const bson_t& filter)
    {
        BsonPtr opts(BCON_NEW("limit", BCON_INT64(1)));
        CursorPtr cursor(
            mongoc_collection_find_with_opts(&collection, &filter, opts.get(), nullptr));
        const bson_t* doc = nullptr;
        // The cursor lends the document only while it is open and not advanced, hence the copy
        // before returning.
        if (mongoc_cursor_next(cursor.get(), &doc))
            return copy_document(*doc);
        bson_error_t error;
        if (mongoc_cursor_error(cursor.get(), &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        return BsonPtr();
    }

} // namespace

static DbResult<data::CrudResult> send_update(mongoc_collection_t& collection, const bson_t& filter,
    const bson_t& update, bool many, bool upsert)
{
    const auto counts
        = TRY(update_raw(collection, filter, update, many ? Many::Yes : Many::No, upsert));
    data::CrudResult r;
    // Counts changed documents, not matched ones. An update that matches 3 and alters 2 reports 2,
    // and an upsert that inserts reports 0 + 1 = 1.
    r.affected_rows = counts.modified + (counts.upserted_id ? 1 : 0);
    return r;
}

// A single document takes its own route because its id can be handed back as the returned row; for
// several documents only the count is reported. An empty list succeeds without contacting the
// server.
static DbResult<data::CrudResult> send_inserts(
    mongoc_collection_t& collection, const std::vector<BsonPtr>& documents)
{
    data::CrudResult r;
    if (documents.empty())
        return r;
    if (documents.size() == 1) {
        const auto id = TRY(insert_one_raw(collection, *documents.front()));
        r.affected_rows = 1;
        r.returned_row = std::vector<core::Value> { bson_to_value(id.get()) };
        return r;
    }
    r.affected_rows = TRY(insert_many_raw(collection, documents));
    return r;
}

static DbResult<data::CrudResult> send_delete(
    mongoc_collection_t& collection, const bson_t& filter, bool many)
{
    data::CrudResult r;
    r.affected_rows = TRY(delete_raw(collection, filter, many ? Many::Yes : Many::No));
    return r;
}

// Parses both JSON texts before sending, so malformed input fails with nothing written. The
// collection handle is declared after the lock guard and is therefore released before the lock is.
DbResult<data::CrudResult> MongoConnection::update_document(const data::DocumentUpdate& request)
{
    auto guard = TRY(lock_client());
    const auto database = resolve_database(request.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), database->c_str(), request.collection.c_str()));
    auto filter = TRY(json_to_bson_doc(request.filter, HexText::AsWritten));
    auto update = TRY(json_to_bson_doc(request.update, HexText::AsWritten));
    return send_update(*collection, *filter, *update, request.many, request.upsert);
}

DbResult<data::CrudResult> MongoConnection::insert_document(const data::DocumentInsert& request)
{
    auto guard = TRY(lock_client());
    const auto database = resolve_database(request.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), database->c_str(), request.collection.c_str()));
    // This test follows the lock and the database check, so even an empty request fails when no
    // database can be resolved.
    if (request.documents.empty())
        return data::CrudResult {};
    // The whole list is converted before the first insert, so one document that fails to parse
    // stops the request with none inserted.
    auto documents = TRY(json_to_bson_docs(request.documents, HexText::AsWritten));
    return send_inserts(*collection, documents);
}

DbResult<data::CrudResult> MongoConnection::delete_document(const data::DocumentDelete& request)
{
    auto guard = TRY(lock_client());
    const auto database = resolve_database(request.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), database->c_str(), request.collection.c_str()));
    // A filter that does not parse ends the request here, before any delete is sent.
    auto filter = TRY(json_to_bson_doc(request.filter, HexText::AsWritten));
    return send_delete(*collection, *filter, request.many);
}

DbResult<std::optional<core::Value>> MongoConnection::fetch(const DocumentFetchRequest& request)
{
    // The filter is built before the lock is taken, so a bad identity fails without waiting for
    // the client.
    auto filter = TRY(identity_filter(request.identity));
    auto guard = TRY(lock_client());
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), request.database.c_str(), request.collection.c_str()));
    auto doc = TRY(find_one(*collection, *filter));
    if (!doc)
        return std::optional<core::Value>();
    // No cell limit is passed, so long strings and binaries come back whole. A missing document is
    // an empty optional above, not an error.
    return std::optional<core::Value>(bson_document_to_value(*doc));
}

// Works in three steps: check the paths, conform the new values to what `current` holds at the
// same paths, then write the two operator sections. It sends nothing itself, and the first bad
// path or value ends it with an error.
DbResult<BsonPtr> patch_update_document(const bson_t& current,
    const std::vector<DocumentFieldChange>& changes,
    const std::vector<std::vector<std::string>>& removals)
{
    // Without this, the result would be an empty document that carries no update operator.
    if (changes.empty() && removals.empty())
        return tarvo_base::fail(query_error("The document patch has no changes"));
    // A segment holding "." or starting with "$" would address another field than the one
    // edited, as would a dotted path that is the name of a top-level field.
    auto check = [&](const std::vector<std::string>& path) -> DbResult<void> {
        for (const auto& segment : path)
            if (segment.find('.') != std::string::npos || segment.starts_with('$'))
                return tarvo_base::fail(
                    query_error(fmt::format("The field '{}' cannot be edited on its own: its name "
                                            "contains '.' or starts with '$'",
                        segment)));
        // Catches a clash that the segment test cannot see. If the document has a top-level field
        // literally named "a.b", the path a, b joins to the same text, and the edit is refused as
        // ambiguous. A path of one segment cannot clash, since its dots were ruled out above.
        bson_iter_t it;
        const auto key = joined(path);
        if (path.size() > 1 && bson_iter_init_find(&it, &current, key.c_str())
            && bson_iter_key_len(&it) == key.size())
            return tarvo_base::fail(
                query_error(fmt::format("The field '{}' cannot be edited on its own: its name "
                                        "contains '.' or starts with '$'",
                    key)));
        return {};
    };
    // A later change of the same key replaces the value but keeps the first position.
    std::vector<std::pair<std::string, BsonValue>> set;
    for (const auto& change : changes) {
        TRY(check(change.path));
        // A field not stored yet gives a null pointer, so the new value is converted with no
        // stored value to conform to.
        const auto stored = stored_at(current, change.path);
        auto value = TRY(conform_to_existing(change.value, stored ? &stored->get() : nullptr));
        const auto key = joined(change.path);
        // Keeps each key once in "$set". The changes a=1, b=2, a=3 give {a: 3, b: 2}.
        auto same
            = std::find_if(set.begin(), set.end(), [&](const auto& e) { return e.first == key; });
        if (same != set.end())
            same->second = std::move(value);
        else
            set.emplace_back(key, std::move(value));
    }
    // Removals are checked before the update is started, so no half-built document has to be
    // abandoned with an open section.
    for (const auto& path : removals)
        TRY(check(path));
    auto update = new_document();
    // Each section is written only when it has entries, so a patch of removals alone carries no
    // empty "$set".
    if (!set.empty()) {
        bson_t set_doc;
        bson_append_document_begin(update.get(), "$set", 4, &set_doc);
        for (const auto& [key, value] : set)
            bson_append_value(&set_doc, key.data(), static_cast<int>(key.size()), &value.get());
        // The section must be closed here, as "$unset" is opened on the same parent next.
        bson_append_document_end(update.get(), &set_doc);
    }
    if (!removals.empty()) {
        bson_t unset;
        bson_append_document_begin(update.get(), "$unset", 6, &unset);
        for (const auto& path : removals) {
            const auto key = joined(path);
            // The server ignores the value given to "$unset" and looks at the key alone, so an
            // empty string will do.
            bson_append_utf8(&unset, key.data(), static_cast<int>(key.size()), "", 0);
        }
        bson_append_document_end(update.get(), &unset);
    }
    return update;
}

// With the identity {_id: 7}, the document {_id: 7, a: 1} gives {a: 1}. The server keeps the
// stored `_id` when a replacement does not carry one. Names are compared at the top level only, so
// a nested `_id` stays.
DbResult<BsonPtr> replacement_document(
    const bson_t& current, const core::Value& document, const Identity& identity)
{
    const auto stored = BsonValue::document(current);
    auto conformed = TRY(conform_to_existing(document, &stored.get()));
    bson_t view;
    // An array can be viewed as well, so the type is tested on its own. `view` borrows the bytes
    // of `conformed`, which has to stay alive through the loop below.
    if (conformed.type() != BSON_TYPE_DOCUMENT || !view_of(conformed.get(), view))
        return tarvo_base::fail(query_error("A replacement must be a document"));
    auto replacement = new_document();
    bson_iter_t it;
    if (bson_iter_init(&it, &view))
        while (bson_iter_next(&it)) {
            const std::string key(bson_iter_key(&it), bson_iter_key_len(&it));
            const bool in_identity = std::any_of(identity.begin(), identity.end(),
                [&](const auto& pair) { return pair.first == key; });
            if (!in_identity)
                bson_append_value(replacement.get(), key.data(), static_cast<int>(key.size()),
                    bson_iter_value(&it));
        }
    return replacement;
}

// Reads the document, builds the update from it and writes, under one hold of the client lock. The
// lock does not stop other clients of the server, so the document can still change or disappear
// between the read and the write.
DbResult<data::CrudResult> MongoConnection::patch(const DocumentPatchRequest& request)
{
    auto filter = TRY(identity_filter(request.identity));
    auto guard = TRY(lock_client());
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), request.database.c_str(), request.collection.c_str()));
    auto current = TRY(find_one(*collection, *filter));
    if (!current)
        return tarvo_base::fail(gone());
    auto update = TRY(patch_update_document(*current, request.changes, request.removals));
    // Upsert is off, so a document deleted since the read is not created again from the patch; it
    // shows up as zero matches and is reported as gone.
    const auto counts = TRY(update_raw(*collection, *filter, *update, Many::No, false));
    if (counts.matched == 0)
        return tarvo_base::fail(gone());
    data::CrudResult r;
    // This can be 0 on success, when the document matched but already held the new values.
    r.affected_rows = counts.modified;
    return r;
}

// Follows the same read, build and write sequence as `patch`, with the stored document serving as
// the model for the new one's types. The write swaps the whole document, so a field left out of
// the request is lost.
DbResult<data::CrudResult> MongoConnection::replace(const DocumentReplaceRequest& request)
{
    auto filter = TRY(identity_filter(request.identity));
    auto guard = TRY(lock_client());
    CollectionPtr collection(mongoc_client_get_collection(
        guard->handle.get(), request.database.c_str(), request.collection.c_str()));
    auto current = TRY(find_one(*collection, *filter));
    if (!current)
        return tarvo_base::fail(gone());
    auto replacement = TRY(replacement_document(*current, request.document, request.identity));
    const auto counts = TRY(replace_raw(*collection, *filter, *replacement, false));
    // Tests matches rather than modifications, because replacing a document with equal content
    // modifies nothing and is still a success.
    if (counts.matched == 0)
        return tarvo_base::fail(gone());
    data::CrudResult r;
    r.affected_rows = counts.modified;
    return r;
}

namespace {

    // The reverse of `joined`. "a.0.b" gives a, 0, b; "a..b" gives an empty middle segment; an
    // empty string gives one empty segment, so the result is never an empty list.
    std::vector<std::string> split_path(const std::string& path)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            const auto dot = path.find('.', start);
            out.push_back(
                path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                return out;
            start = dot + 1;
        }
    }

} // namespace

// Translates dotted paths into segment lists and passes the work to `patch`, which takes the lock.
// Since the split happens at every dot, a field whose own name holds a dot cannot be addressed as
// one segment here.
DbResult<data::CrudResult> MongoConnection::patch_document(
    const core::DocumentIdentity& id, const std::vector<core::FieldChange>& changes)
{
    const auto database = resolve_database(id.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    DocumentPatchRequest request;
    request.database = *database;
    request.collection = id.collection;
    request.identity = { { "_id", id.id } };
    for (const auto& c : changes) {
        // A change without a value means removal. One whose value is null still goes into "$set"
        // and keeps the field, holding null.
        if (c.value)
            request.changes.push_back({ split_path(c.path), *c.value });
        else
            request.removals.push_back(split_path(c.path));
    }
    return patch(request);
}

DbResult<data::CrudResult> MongoConnection::replace_document(
    const core::DocumentIdentity& id, const core::Value& document)
{
    const auto database = resolve_database(id.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    // The braces fill the request by position: database, collection, identity, document.
    // Reordering those members would break this call, and the same holds for the fetch below.
    return replace({ *database, id.collection, { { "_id", id.id } }, document });
}

DbResult<core::Value> MongoConnection::fetch_document(const core::DocumentIdentity& id)
{
    const auto database = resolve_database(id.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    auto found = TRY(fetch({ *database, id.collection, { { "_id", id.id } } }));
    // Folds "not found" into a null value, which a caller can tell from a found document because
    // that is converted to a document value, even when it has no fields.
    return found ? std::move(*found) : core::Value::null();
}

} // namespace tarvo_db_mongodb::driver
