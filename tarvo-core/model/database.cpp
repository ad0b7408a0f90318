/*
 * Converts saved connections to and from JSON objects and defines the spelling tables for their
 * enumerations. Both directions go through those tables: writing indexes them by enum value, and
 * reading turns the matching index back into the enum. The row code shares the tables, so changing
 * a spelling affects stored rows as well as JSON. Reading stops at the first field that fails and
 * returns its error instead of a partial record.
 */
#include "tarvo-core/model/database.hpp"

#include "tarvo-core/model/database_json.hpp"

namespace tarvo_core::model {

// Position is the link to `DbEngine`: entry 4 is "Sqlite" because `DbEngine::Sqlite` has the value
// 4. Adding or moving an engine means changing the enum, this table, the row texts and
// `db_engine_count` together, or values map to the wrong name.
const char* const db_engine_json_names[14] = { "Postgres", "Mysql", "Mariadb", "Mssql", "Sqlite",
    "Redshift", "Clickhouse", "Turso", "Mongo", "Dynamo", "Redis", "Influx", "Cloudwatch", "S3" };
const char* const db_engine_row_texts[14] = { "postgres", "mysql", "mariadb", "mssql", "sqlite",
    "redshift", "clickhouse", "turso", "mongo", "dynamo", "redis", "influx", "cloudwatch", "s3" };
// These four tables are used for both the JSON form and the `settings` column, while the engine
// has a separate spelling for each.
const char* const db_ssl_names[4] = { "disable", "prefer", "require", "verify" };
const char* const aws_auth_names[2] = { "profile", "keys" };
const char* const s3_provider_names[3] = { "aws", "minio", "r2" };
const char* const conn_color_names[6]
    = { "none", "production", "staging", "development", "testing", "local" };

namespace {

    using namespace json;

    // The field names handed to `Fields::open`; a field added to the record belongs here, in the
    // writer and in the reader.
    constexpr const char* database_fields[] = { "id", "name", "group", "engine", "host", "port",
        "database", "user", "password", "ssl", "via", "file", "url", "token", "region", "aws_auth",
        "profile", "access_key_id", "secret_access_key", "provider", "endpoint", "bucket",
        "log_group", "color", "read_only", "position", "cleartext_password" };

    // Builds a reader for one enumeration: `as_unit_enum` gives an index into `names`, which is
    // cast to the enum, so "require" in `db_ssl_names` is index 2 and becomes `DbSsl::Require`.
    // The reader keeps a reference to the table, which must outlive it; the tables passed here
    // have static storage.
    template <typename E, std::size_t N> auto enum_reader(const char* const (&names)[N])
    {
        return [&names](const Value& v) -> JResult<E> {
            return static_cast<E>(TRY(as_unit_enum(v, names)));
        };
    }

    // The value is used directly as the index, so it must be a declared enumerator with an entry
    // in the table.
    template <std::size_t N, typename E>
    const char* spelling(const char* const (&names)[N], E value)
    {
        return names[static_cast<std::size_t>(value)];
    }

} // namespace

// Puts the secrets in the same object as the other fields, unlike the row form, which splits them
// into two texts.
Out database_to_json(const Database& d)
{
    Out out = Out::object();
    out["id"] = id_out(d.id);
    out["name"] = d.name;
    out["group"] = opt_out(d.group, id_out<GroupTag>);
    out["engine"] = spelling(db_engine_json_names, d.engine);
    out["host"] = d.host;
    out["port"] = d.port;
    out["database"] = d.database;
    out["user"] = d.user;
    out["password"] = d.password;
    out["ssl"] = spelling(db_ssl_names, d.ssl);
    out["via"] = opt_out(d.via, id_out<HostTag>);
    out["file"] = d.file;
    out["url"] = d.url;
    out["token"] = d.token;
    out["region"] = d.region;
    out["aws_auth"] = spelling(aws_auth_names, d.aws_auth);
    out["profile"] = d.profile;
    out["access_key_id"] = d.access_key_id;
    out["secret_access_key"] = d.secret_access_key;
    out["provider"] = spelling(s3_provider_names, d.provider);
    out["endpoint"] = d.endpoint;
    out["bucket"] = d.bucket;
    out["log_group"] = d.log_group;
    out["color"] = spelling(conn_color_names, d.color);
    out["read_only"] = d.read_only;
    out["position"] = d.position;
    out["cleartext_password"] = d.cleartext_password;
    return out;
}

// Every field but three must be present: `group` and `via` may be absent, and `cleartext_password`
// falls back to false.
JResult<Database> database_from_json(const Value& value)
{
    auto fields = TRY(Fields::open(value, "struct Database", database_fields, 26));
    auto text = [&](const char* key) { return required(fields, key, as_string); };
    Database d;
    d.id = TRY(required(fields, "id", as_id<DatabaseId>));
    d.name = TRY(text("name"));
    d.group = TRY(optional(fields, "group", as_id<GroupId>));
    d.engine = TRY(required(fields, "engine", enum_reader<DbEngine>(db_engine_json_names)));
    d.host = TRY(text("host"));
    // The lambda supplies the type name that `as_int` takes besides the value, since a field
    // reader is called with the value alone.
    d.port = TRY(
        required(fields, "port", [](const Value& v) { return as_int<std::uint16_t>(v, "u16"); }));
    d.database = TRY(text("database"));
    d.user = TRY(text("user"));
    d.password = TRY(text("password"));
    d.ssl = TRY(required(fields, "ssl", enum_reader<DbSsl>(db_ssl_names)));
    d.via = TRY(optional(fields, "via", as_id<HostId>));
    d.file = TRY(text("file"));
    d.url = TRY(text("url"));
    d.token = TRY(text("token"));
    d.region = TRY(text("region"));
    d.aws_auth = TRY(required(fields, "aws_auth", enum_reader<AwsAuth>(aws_auth_names)));
    d.profile = TRY(text("profile"));
    d.access_key_id = TRY(text("access_key_id"));
    d.secret_access_key = TRY(text("secret_access_key"));
    d.provider = TRY(required(fields, "provider", enum_reader<S3Provider>(s3_provider_names)));
    d.endpoint = TRY(text("endpoint"));
    d.bucket = TRY(text("bucket"));
    d.log_group = TRY(text("log_group"));
    d.color = TRY(required(fields, "color", enum_reader<ConnColor>(conn_color_names)));
    d.read_only = TRY(required(fields, "read_only", as_bool));
    d.position = TRY(required(
        fields, "position", [](const Value& v) { return as_int<std::int64_t>(v, "i64"); }));
    // Absent from records written before the choice existed.
    d.cleartext_password = TRY(defaulted(fields, "cleartext_password", false, as_bool));
    return d;
}

Out databases_to_json(std::span<const Database> databases)
{
    // Starting from an array rather than a default value makes an empty list come out as [] and
    // not null.
    Out out = Out::array();
    for (const auto& d : databases)
        out.push_back(database_to_json(d));
    return out;
}

JResult<std::vector<Database>> databases_from_json(const Value& value)
{
    return json::list(value, database_from_json);
}

} // namespace tarvo_core::model
