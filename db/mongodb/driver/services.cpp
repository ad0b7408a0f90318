// The connection's stateless services (language service, dialect, shell generator, document
// codec), semantic planning, the fixed statement texts, dropping databases and collections, and
// the instance catalogue.

#include "db/mongodb/document_codec/document_codec.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/planning.hpp"
#include "db/mongodb/instance_catalog/instance_catalog.hpp"
#include "db/mongodb/language_service/language_service.hpp"
#include "db/mongodb/query_generator/query_generator.hpp"

#include <fmt/format.h>

namespace tarvo_db_mongodb::driver {

const query::LanguageService& MongoConnection::language_service() const
{
    return language_service::MongoLanguageService::instance();
}

const tarvo_db_core::sql::SqlDialect& MongoConnection::dialect() const
{
    return MongoDialect::instance();
}

const query::QueryGenerator* MongoConnection::query_generator() const
{
    return &query_generator::MongoShellGenerator::instance();
}

core::DocumentQueryCodec* MongoConnection::document_query_codec()
{
    return &document_codec::MongoDocumentCodec::instance();
}

DbResult<query::SemanticPlan> MongoConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    return plan_mongo_semantic_request(request, database_);
}

DbResult<std::string> MongoConnection::build_truncate_sql(const core::ObjectSummary&) const
{
    return std::string("TRUNCATE TABLE table");
}

DbResult<std::string> MongoConnection::build_drop_index_sql(
    const schema::SchemaIndexInfo&, bool) const
{
    return std::string("DROP INDEX index_name");
}

DbResult<std::string> MongoConnection::version_query() const
{
    return std::string("db.version()");
}

std::shared_ptr<core::InstanceCatalog> MongoConnection::instance_catalog()
{
    return instance_catalog::make_instance_catalog(client_);
}

DbResult<void> MongoConnection::drop_schema_object(
    const core::SchemaObjectRef& object, bool, bool if_exists)
{
    auto guard = TRY(lock_client());
    bson_error_t error;
    switch (object.kind) {
    case core::SchemaObjectKind::Database: {
        char** names
            = mongoc_client_get_database_names_with_opts(guard->handle.get(), nullptr, &error);
        if (!names)
            return tarvo_base::fail(format_mongo_query_error(error));
        bool found = false;
        for (char** n = names; *n; ++n)
            found = found || object.name == *n;
        bson_strfreev(names);
        if (!found) {
            if (if_exists)
                return {};
            return tarvo_base::fail(core::DbError::object_not_found(core::FormattedError::create(
                fmt::format("Database '{}' was not found", object.name))));
        }
        DatabasePtr db(mongoc_client_get_database(guard->handle.get(), object.name.c_str()));
        if (!mongoc_database_drop_with_opts(db.get(), nullptr, &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        return {};
    }
    case core::SchemaObjectKind::Collection: {
        std::optional<std::string> database = object.schema ? object.schema : database_;
        if (!database)
            return tarvo_base::fail(
                query_error("MongoDB collection drop requires a target database"));
        DatabasePtr db(mongoc_client_get_database(guard->handle.get(), database->c_str()));
        char** names = mongoc_database_get_collection_names_with_opts(db.get(), nullptr, &error);
        if (!names)
            return tarvo_base::fail(format_mongo_query_error(error));
        bool found = false;
        for (char** n = names; *n; ++n)
            found = found || object.name == *n;
        bson_strfreev(names);
        if (!found) {
            if (if_exists)
                return {};
            return tarvo_base::fail(core::DbError::object_not_found(core::FormattedError::create(
                fmt::format("Collection '{}.{}' was not found", *database, object.name))));
        }
        CollectionPtr collection(mongoc_database_get_collection(db.get(), object.name.c_str()));
        if (!mongoc_collection_drop_with_opts(collection.get(), nullptr, &error))
            return tarvo_base::fail(format_mongo_query_error(error));
        return {};
    }
    case core::SchemaObjectKind::Table:
    case core::SchemaObjectKind::View:
        break;
    }
    return tarvo_base::fail(core::DbError::not_supported(
        fmt::format("MongoDB drop_schema_object only supports collections and databases, got {}",
            object.kind == core::SchemaObjectKind::Table ? "Table" : "View")));
}

} // namespace tarvo_db_mongodb::driver
