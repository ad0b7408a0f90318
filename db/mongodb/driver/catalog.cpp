// Databases, collections, indexes and the write-right probe.

#include "db/mongodb/driver/catalog.hpp"

#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvo_db_mongodb::driver {

namespace {

    // Takes ownership of a null-terminated array of C strings as libmongoc returns it: the names
    // are copied out, then the array and its strings are freed together. A null array gives an
    // empty vector, so callers that must tell failure from "no names" check for null first.
    std::vector<std::string> take_names(char** names)
    {
        std::vector<std::string> out;
        for (char** n = names; n && *n; ++n)
            out.emplace_back(*n);
        bson_strfreev(names);
        return out;
    }

    // Exact, case-sensitive match; list_databases uses it as the predicate for erasing names.
    bool is_system_database(const std::string& name)
    {
        return name == "admin" || name == "local" || name == "config";
    }

    // A missing field and a field of another type both come back absent. The text is copied, so
    // the result stays valid after the document is gone.
    std::optional<std::string> text_field(const bson_t& doc, const char* key)
    {
        bson_iter_t it;
        if (bson_iter_init_find(&it, &doc, key) && BSON_ITER_HOLDS_UTF8(&it))
            return std::string(bson_iter_utf8(&it, nullptr));
        return std::nullopt;
    }

    // A number such as 1 does not count as true here; the field must hold a BSON boolean.
    bool true_field(const bson_t& doc, const char* key)
    {
        bson_iter_t it;
        return bson_iter_init_find(&it, &doc, key) && BSON_ITER_HOLDS_BOOL(&it)
            && bson_iter_bool(&it);
    }

    // The direction of an index key may be stored as a double, an int32 or an int64, so -1 is
    // tested in each numeric type. Special indexes store a string in its place: { loc: "2dsphere"
    // } gives Geo2dSphere, while { ts: -1 } gives Descending.
    CollectionIndexKeyKind key_kind(const bson_iter_t& it)
    {
        switch (bson_iter_type(&it)) {
        case BSON_TYPE_DOUBLE:
            return bson_iter_double(&it) == -1.0 ? CollectionIndexKeyKind::Descending
                                                 : CollectionIndexKeyKind::Ascending;
        case BSON_TYPE_INT32:
            return bson_iter_int32(&it) == -1 ? CollectionIndexKeyKind::Descending
                                              : CollectionIndexKeyKind::Ascending;
        case BSON_TYPE_INT64:
            return bson_iter_int64(&it) == -1 ? CollectionIndexKeyKind::Descending
                                              : CollectionIndexKeyKind::Ascending;
        case BSON_TYPE_UTF8: {
            // The view points into the document's own buffer and is only compared before
            // returning, so nothing is copied.
            const std::string_view t = bson_iter_utf8(&it, nullptr);
            if (t == "text")
                return CollectionIndexKeyKind::Text;
            if (t == "hashed")
                return CollectionIndexKeyKind::Hashed;
            if (t == "2d")
                return CollectionIndexKeyKind::Geo2d;
            if (t == "2dsphere")
                return CollectionIndexKeyKind::Geo2dSphere;
            return CollectionIndexKeyKind::Ascending;
        }
        default:
            return CollectionIndexKeyKind::Ascending;
        }
    }

    // The elements of an array field of `doc`.
    template <typename F> void each_element(const bson_t& doc, const char* key, F&& f)
    {
        bson_iter_t it, child;
        // A field that is missing, is not an array or cannot be entered is treated as having no
        // elements: the callback simply does not run.
        if (!bson_iter_init_find(&it, &doc, key) || !BSON_ITER_HOLDS_ARRAY(&it)
            || !bson_iter_recurse(&it, &child))
            return;
        while (bson_iter_next(&child))
            f(child);
    }

    // Returns true only for an array that is present and has no elements. False covers a missing
    // field, another type and a filled array alike; `is_array` tells these apart.
    bool array_empty(const bson_t& doc, const char* key, bool& is_array)
    {
        bson_iter_t it, child;
        is_array = bson_iter_init_find(&it, &doc, key) && BSON_ITER_HOLDS_ARRAY(&it);
        if (!is_array || !bson_iter_recurse(&it, &child))
            return false;
        return !bson_iter_next(&child);
    }

    // Tells whether one privilege entry lists at least one of `actions`. Only its "actions" array
    // is read, so a grant on a single collection counts as much as one on the whole server.
    bool privilege_grants(const bson_iter_t& element, const std::vector<std::string_view>& actions)
    {
        if (!BSON_ITER_HOLDS_DOCUMENT(&element))
            return false;
        // A static bson_t borrows the bytes of the enclosing reply: it needs no bson_destroy and
        // must not outlive that reply.
        bson_t doc;
        const std::uint8_t* data = nullptr;
        std::uint32_t len = 0;
        bson_iter_document(&element, &len, &data);
        if (!bson_init_static(&doc, data, len))
            return false;
        bool granted = false;
        each_element(doc, "actions", [&](const bson_iter_t& a) {
            if (BSON_ITER_HOLDS_UTF8(&a)) {
                const std::string_view name = bson_iter_utf8(&a, nullptr);
                if (std::find(actions.begin(), actions.end(), name) != actions.end())
                    granted = true;
            }
        });
        return granted;
    }

} // namespace

// Builds the info from a raw index description. Key order is kept, since it matters in a compound
// index.
CollectionIndexInfo index_info_of(const bson_t& index)
{
    CollectionIndexInfo info;
    bson_iter_t it, key;
    std::vector<std::string> names;
    if (bson_iter_init_find(&it, &index, "key") && BSON_ITER_HOLDS_DOCUMENT(&it)
        && bson_iter_recurse(&it, &key))
        while (bson_iter_next(&key)) {
            // The key's length is passed explicitly and the text copied, because the iterator's
            // pointer belongs to the document.
            names.emplace_back(bson_iter_key(&key), bson_iter_key_len(&key));
            info.keys.emplace_back(names.back(), key_kind(key));
        }
    if (auto name = text_field(index, "name")) {
        info.name = *name;
    } else {
        // Without a stored name the key paths are joined: { user: 1, ts: -1 } becomes "user_ts",
        // with no directions in it.
        for (std::size_t i = 0; i < names.size(); ++i)
            info.name += (i ? "_" : "") + names[i];
    }
    info.unique = true_field(index, "unique");
    info.sparse = true_field(index, "sparse");
    // The lifetime may be stored as an integer or a double, so it is read as a double and rounded
    // down: 3600.9 gives 3600. A negative or non-numeric value leaves the expiry absent.
    if (bson_iter_init_find(&it, &index, "expireAfterSeconds") && BSON_ITER_HOLDS_NUMBER(&it)) {
        const double secs = bson_iter_as_double(&it);
        if (secs >= 0)
            info.expire_after_seconds = static_cast<std::uint64_t>(std::floor(secs));
    }
    return info;
}

std::optional<std::vector<CollectionIndexInfo>> fetch_collection_indexes(
    mongoc_client_t& client, const std::string& database, const std::string& name)
{
    CollectionPtr collection(mongoc_client_get_collection(&client, database.c_str(), name.c_str()));
    CursorPtr cursor(mongoc_collection_find_indexes_with_opts(collection.get(), nullptr));
    std::vector<CollectionIndexInfo> out;
    const bson_t* doc = nullptr;
    // The cursor owns `doc` and may reuse it on the next step, so each description is converted at
    // once and the pointer is not kept.
    while (mongoc_cursor_next(cursor.get(), &doc))
        out.push_back(index_info_of(*doc));
    bson_error_t error;
    // mongoc_cursor_next returns false both at the end and on failure, so the error must be asked
    // for separately. A failure after some indexes were read is logged and those indexes are still
    // returned; a failure before the first gives no result.
    if (mongoc_cursor_error(cursor.get(), &error)) {
        if (out.empty()) {
            spdlog::warn(
                "{} [SCHEMA] Failed to fetch indexes for {}: {}", log_tag, name, error.message);
            return std::nullopt;
        }
        spdlog::warn(
            "{} [SCHEMA] Failed to deserialize index for {}: {}", log_tag, name, error.message);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// Works in two steps: the user's roles and privileges give a first answer, then the server's own
// state may lower it. Either reply may be null; without usable information the answer stays
// Unknown.
core::WritePrivilege write_privilege_of(const bson_t* status, const bson_t* hello)
{
    using WP = core::WritePrivilege;
    WP result = WP::Unknown;
    bson_iter_t it;
    bson_t auth;
    const std::uint8_t* data = nullptr;
    std::uint32_t len = 0;
    if (status && bson_iter_init_find(&it, status, "authInfo") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
        bson_iter_document(&it, &len, &data);
        if (bson_init_static(&auth, data, len)) {
            bool is_array = false;
            // An empty user list means the connection is not authenticated as anyone, which is
            // read as a server without access control, hence Writable. A missing list does not
            // take this branch and goes on to the roles.
            if (array_empty(auth, "authenticatedUsers", is_array) && is_array) {
                result = WP::Writable;
            } else {
                std::vector<std::string> roles;
                // Each role is a document such as { role: "readWrite", db: "shop" }. Only the role
                // name is kept, so the database it applies to plays no part in the result.
                each_element(auth, "authenticatedUserRoles", [&](const bson_iter_t& e) {
                    if (!BSON_ITER_HOLDS_DOCUMENT(&e))
                        return;
                    bson_t role;
                    const std::uint8_t* rd = nullptr;
                    std::uint32_t rl = 0;
                    bson_iter_document(&e, &rl, &rd);
                    if (bson_init_static(&role, rd, rl))
                        if (auto r = text_field(role, "role"))
                            roles.push_back(*r);
                });
                // Scans the resolved privileges, which also covers user-defined roles whose names
                // say nothing. Once one entry has granted an action, the remaining ones are no
                // longer inspected.
                auto privileges_grant = [&](const std::vector<std::string_view>& actions) {
                    bool granted = false;
                    each_element(auth, "authenticatedUserPrivileges", [&](const bson_iter_t& p) {
                        granted = granted || privilege_grants(p, actions);
                    });
                    return granted;
                };
                const bool writer
                    = std::any_of(roles.begin(), roles.end(), [](const std::string& r) {
                          // The prefix tests also cover the "AnyDatabase" forms, such as
                          // readWriteAnyDatabase and dbAdminAnyDatabase.
                          return r == "root" || r == "dbOwner" || r == "restore"
                              || r == "clusterAdmin" || r.starts_with("readWrite")
                              || r.starts_with("dbAdmin");
                      });
                const bool reader
                    = std::any_of(roles.begin(), roles.end(), [](const std::string& r) {
                          return r == "read" || r == "backup" || r == "clusterMonitor"
                              || r == "readAnyDatabase";
                      });
                // Writing is tested before reading, so a user holding both "read" and "readWrite"
                // is Writable. The privileges are scanned only when no role name has settled the
                // question. A custom role granting just "find" fails this test and ends as
                // ReadOnly below.
                if (writer
                    || privileges_grant(
                        { "insert", "update", "remove", "findAndModify", "createCollection",
                            "createIndex", "dropCollection", "dropIndex", "dropDatabase" }))
                    result = WP::Writable;
                else if (reader
                    || privileges_grant({ "find", "listCollections", "listIndexes", "listDatabases",
                        "serverStatus", "collStats", "dbStats" }))
                    result = WP::ReadOnly;
            }
        }
    }
    if (hello) {
        std::optional<bool> primary;
        if (bson_iter_init_find(&it, hello, "writablePrimary") && BSON_ITER_HOLDS_BOOL(&it))
            primary = bson_iter_bool(&it);
        else if (bson_iter_init_find(&it, hello, "ismaster") && BSON_ITER_HOLDS_BOOL(&it))
            primary = bson_iter_bool(&it);
        // This comes last because it overrides the roles: even "root" becomes ReadOnly when the
        // flag is false. A true or absent flag leaves the earlier answer alone.
        if (primary && !*primary)
            result = WP::ReadOnly;
    }
    return result;
}

// Holds the client lock for the listing and releases it on return, so callers can take it again
// for their next step.
DbResult<std::vector<std::string>> MongoConnection::list_databases()
{
    auto guard = TRY(lock_client());
    bson_error_t error;
    char** names = mongoc_client_get_database_names_with_opts(guard->handle.get(), nullptr, &error);
    if (!names)
        return tarvo_base::fail(format_mongo_query_error(error));
    auto all = take_names(names);
    if (!settings_.show_system_databases)
        std::erase_if(all, is_system_database);
    return all;
}

// Takes no client lock itself: list_databases and schema_for_database each lock and release on
// their own. An error from either ends the whole call, whereas a failed count only leaves that
// collection's count unset.
DbResult<schema::DbSchemaInfo> MongoConnection::schema()
{
    schema::DbSchemaInfo info;
    info.shape = schema::DataShape::Document;
    info.schemas = TRY(list_databases());
    spdlog::debug("{} [SCHEMA] Found {} databases", log_tag, info.schemas.size());
    // The tree lists the connection's database, or every database, with estimated document
    // counts while they come quickly. Only the counting is timed: a server slow to list a
    // large collection's indexes leaves the counts to come.
    std::vector<std::string> databases
        = database_ ? std::vector<std::string> { *database_ } : info.schemas;
    // Declared outside the loop, so one budget is shared by all databases.
    std::chrono::steady_clock::duration counting {};
    for (const auto& db : databases) {
        auto tables = TRY(schema_for_database(db));
        for (auto& c : tables.collections) {
            // The budget is checked before a count starts and does not interrupt one that is
            // running. With counts of 400 ms each, the fifth collection finds 1600 ms spent and is
            // listed without a count, as are those after it.
            if (counting < std::chrono::milliseconds(1500)) {
                const auto start = std::chrono::steady_clock::now();
                query::CollectionCountRequest count_request;
                count_request.collection = c.name;
                count_request.database = db;
                if (auto n = estimate_collection_count(count_request))
                    c.documents = n->count;
                counting += std::chrono::steady_clock::now() - start;
            }
            info.collections.push_back(std::move(c));
        }
    }
    return info;
}

// Lists one database. Each collection yields an entry in both `tables` and `collections`, and its
// indexes go into the flat `indexes` list, tied back by schema and table name.
DbResult<schema::DbSchemaInfo> MongoConnection::schema_for_database(const std::string& database)
{
    spdlog::debug("{} [SCHEMA] Fetching schema for database: {}", log_tag, database);
    auto guard = TRY(lock_client());
    // Declared after the guard, so the database handle is destroyed before the lock is released.
    DatabasePtr db(mongoc_client_get_database(guard->handle.get(), database.c_str()));
    bson_error_t error;
    char** names = mongoc_database_get_collection_names_with_opts(db.get(), nullptr, &error);
    // Null means the listing failed; an empty database gives a non-null array without names and so
    // a valid, empty schema.
    if (!names)
        return tarvo_base::fail(format_mongo_query_error(error));
    const auto collections = take_names(names);
    spdlog::info("{} [SCHEMA] Found {} collections in {}", log_tag, collections.size(), database);
    schema::DbSchemaInfo info;
    info.shape = schema::DataShape::Document;
    info.schemas = { database };
    for (const auto& name : collections) {
        schema::TableInfo t;
        t.name = name;
        t.schema = database;
        t.kind = schema::TableKind::Collection;
        // The client is already locked here, which is what fetch_collection_indexes expects. A
        // collection whose indexes cannot be read is still listed, just without them.
        if (auto indexes = fetch_collection_indexes(*guard->handle, database, name))
            for (const auto& index : *indexes) {
                schema::SchemaIndexInfo i;
                i.schema = database;
                i.table = name;
                i.name = index.name;
                for (const auto& [path, kind] : index.keys)
                    i.columns.push_back(path);
                i.unique = index.unique;
                // "_id_" is the name MongoDB gives the automatic index on _id, the nearest thing
                // to a primary key.
                i.primary = index.name == "_id_";
                info.indexes.push_back(std::move(i));
            }
        info.tables.push_back(std::move(t));
        // The leading nullopt leaves the document count unknown; schema() fills it in when its
        // time allows.
        info.collections.push_back({ std::nullopt, name, database });
    }
    return info;
}

// Succeeds with empty details whatever object is asked for.
DbResult<core::ViewDetails> MongoConnection::view_details(const core::ObjectSummary&)
{
    return core::ViewDetails {};
}

// Does not report errors: when the lock or connectionStatus fails, the caller gets Unknown as an
// ordinary value.
DbResult<core::WritePrivilege> MongoConnection::probe_write_privilege()
{
    auto guard = lock_client();
    if (!guard)
        return core::WritePrivilege::Unknown;
    // showPrivileges makes the server include the resolved privileges, without which
    // write_privilege_of could judge by role names alone.
    BsonPtr status_command(
        BCON_NEW("connectionStatus", BCON_INT32(1), "showPrivileges", BCON_BOOL(true)));
    bson_t status;
    bson_error_t error;
    if (!mongoc_client_command_simple(
            (*guard)->handle.get(), "admin", status_command.get(), nullptr, &status, &error)) {
        // libmongoc initialises the reply even when the command fails, so it has to be destroyed
        // on this path too.
        bson_destroy(&status);
        return core::WritePrivilege::Unknown;
    }
    BsonPtr hello_command(BCON_NEW("hello", BCON_INT32(1)));
    bson_t hello;
    const bool hello_ok = mongoc_client_command_simple(
        (*guard)->handle.get(), "admin", hello_command.get(), nullptr, &hello, &error);
    // A failed hello is passed as null, which leaves the verdict to the roles and privileges.
    const auto result = write_privilege_of(&status, hello_ok ? &hello : nullptr);
    bson_destroy(&status);
    bson_destroy(&hello);
    return result;
}

} // namespace tarvo_db_mongodb::driver
