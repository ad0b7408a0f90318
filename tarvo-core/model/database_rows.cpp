/*
 * Stores each connection as one row of `databases`, with the id, name, links, engine, read-only
 * flag and position in their own columns and the remaining fields in two JSON texts, `settings`
 * and `secrets`. Writing builds both texts and binds them with the columns; reading parses them
 * and merges everything into one record. The two halves differ in strictness: a column that cannot
 * be read fails the row, while an unreadable JSON text is replaced by defaults. Group and host
 * links are uuids in the record and integer ids in the table, translated by subselects.
 */
#include "tarvo-core/model/database_rows.hpp"

#include "tarvo-core/model/json_io.hpp"
#include "tarvo-core/model/row_ops.hpp"

namespace tarvo_core::model {

namespace {

    using namespace json;

    // A field kept in this text must also appear in `DatabaseSettings`, `read_settings`,
    // `database_json` and the copying in `database_from_row`; one left out of the last is stored
    // but lost on reading.
    constexpr const char* settings_fields[] = { "host", "port", "database", "user", "ssl", "file",
        "url", "region", "aws_auth", "profile", "access_key_id", "provider", "endpoint", "bucket",
        "log_group", "color", "cleartext_password" };
    // The access key's id is kept in the settings, and only its secret half is here.
    constexpr const char* secrets_fields[] = { "password", "token", "secret_access_key" };

    template <typename E, std::size_t N> auto enum_reader(const char* const (&names)[N])
    {
        return [&names](const Value& v) -> JResult<E> {
            return static_cast<E>(TRY(as_unit_enum(v, names)));
        };
    }

    template <std::size_t N, typename E>
    const char* spelling(const char* const (&names)[N], E value)
    {
        return names[static_cast<std::size_t>(value)];
    }

    // Tolerates missing fields but not bad ones. The text {} gives a full set of defaults, while a
    // field that is present and fails to read ends the function with an error, and the caller then
    // drops the fields that were already read.
    JResult<DatabaseSettings> read_settings(std::string_view text)
    {
        auto value = TRY(parse(text));
        auto fields = TRY(Fields::open(value, "struct DatabaseSettings", settings_fields, 0));
        // A default-constructed record supplies the fallbacks, so the defaults are defined once,
        // in the struct: a missing port gives 0 and a missing ssl gives `Prefer`.
        const DatabaseSettings d;
        auto str = [&](const char* key, const std::string& fallback) {
            return defaulted(fields, key, fallback, as_string);
        };
        DatabaseSettings s;
        s.host = TRY(str("host", d.host));
        s.port = TRY(defaulted(fields, "port", d.port,
            [](const Value& v) { return as_int<std::uint16_t>(v, "u16"); }));
        s.database = TRY(str("database", d.database));
        s.user = TRY(str("user", d.user));
        s.ssl = TRY(defaulted(fields, "ssl", d.ssl, enum_reader<DbSsl>(db_ssl_names)));
        s.file = TRY(str("file", d.file));
        s.url = TRY(str("url", d.url));
        s.region = TRY(str("region", d.region));
        s.aws_auth
            = TRY(defaulted(fields, "aws_auth", d.aws_auth, enum_reader<AwsAuth>(aws_auth_names)));
        s.profile = TRY(str("profile", d.profile));
        s.access_key_id = TRY(str("access_key_id", d.access_key_id));
        s.provider = TRY(
            defaulted(fields, "provider", d.provider, enum_reader<S3Provider>(s3_provider_names)));
        s.endpoint = TRY(str("endpoint", d.endpoint));
        s.bucket = TRY(str("bucket", d.bucket));
        s.log_group = TRY(str("log_group", d.log_group));
        s.color
            = TRY(defaulted(fields, "color", d.color, enum_reader<ConnColor>(conn_color_names)));
        s.cleartext_password
            = TRY(defaulted(fields, "cleartext_password", d.cleartext_password, as_bool));
        return s;
    }

    JResult<DatabaseSecrets> read_secrets(std::string_view text)
    {
        auto value = TRY(parse(text));
        auto fields = TRY(Fields::open(value, "struct DatabaseSecrets", secrets_fields, 0));
        DatabaseSecrets s;
        s.password = TRY(defaulted(fields, "password", std::string(), as_string));
        s.token = TRY(defaulted(fields, "token", std::string(), as_string));
        s.secret_access_key = TRY(defaulted(fields, "secret_access_key", std::string(), as_string));
        return s;
    }

    // Gives the values for ?1 to ?8, in the numbering shared by the insert and update statements.
    // The position is left out because an insert computes it; `update_database` appends it as ?9.
    std::array<SqlValue, 8> database_values(const Database& d)
    {
        auto [settings, secrets] = database_json(d);
        // A missing group or host is bound as an empty `SqlValue`, for which the uuid subselect
        // finds no row, so the link column becomes NULL.
        return { to_db(d.id), d.name, d.group ? SqlValue { to_db(*d.group) } : SqlValue {},
            d.via ? SqlValue { to_db(*d.via) } : SqlValue {},
            std::string(spelling(db_engine_row_texts, d.engine)), std::move(settings),
            std::move(secrets), std::int64_t { d.read_only ? 1 : 0 } };
    }

} // namespace

// Writes every field of both texts whatever the engine, so unused ones are stored as empty
// strings. Fields that have their own column, such as the name and engine, are not repeated here.
std::pair<std::string, std::string> database_json(const Database& d)
{
    Out settings = Out::object();
    settings["host"] = d.host;
    settings["port"] = d.port;
    settings["database"] = d.database;
    settings["user"] = d.user;
    settings["ssl"] = spelling(db_ssl_names, d.ssl);
    settings["file"] = d.file;
    settings["url"] = d.url;
    settings["region"] = d.region;
    settings["aws_auth"] = spelling(aws_auth_names, d.aws_auth);
    settings["profile"] = d.profile;
    settings["access_key_id"] = d.access_key_id;
    settings["provider"] = spelling(s3_provider_names, d.provider);
    settings["endpoint"] = d.endpoint;
    settings["bucket"] = d.bucket;
    settings["log_group"] = d.log_group;
    settings["color"] = spelling(conn_color_names, d.color);
    settings["cleartext_password"] = d.cleartext_password;
    Out secrets = Out::object();
    secrets["password"] = d.password;
    secrets["token"] = d.token;
    secrets["secret_access_key"] = d.secret_access_key;
    return { dump(settings), dump(secrets) };
}

// Drops the error on purpose of the return type: the caller gets either all the parsed settings or
// all the defaults, never a mixture from a failed parse.
DatabaseSettings parse_database_settings(std::string_view text)
{
    auto settings = read_settings(text);
    return settings ? *settings : DatabaseSettings {};
}

DatabaseSecrets parse_database_secrets(std::string_view text)
{
    auto secrets = read_secrets(text);
    return secrets ? *secrets : DatabaseSecrets {};
}

Result<Database> database_from_row(const Statement& row)
{
    // The engine is settled first because `DbEngine` has no value for an unknown one, so a row
    // with such a text has to fail. The match is exact: "sqlite" is found at index 4, but the JSON
    // spelling "Sqlite" is not found.
    auto engine_text = TRY(text_col(row, 3));
    std::optional<DbEngine> engine;
    for (std::size_t i = 0; i < db_engine_count; ++i) {
        if (engine_text == db_engine_row_texts[i])
            engine = static_cast<DbEngine>(i);
    }
    if (!engine)
        return tarvo_base::fail(conversion_error(3, "unknown database engine " + engine_text));
    // `TRY` covers only fetching the column. Once the text is there, its content cannot fail the
    // row, so a connection with unreadable settings is still listed, with an empty host and port
    // 0.
    auto settings = parse_database_settings(TRY(text_col(row, 5)));
    auto secrets = parse_database_secrets(TRY(text_col(row, 6)));
    Database d;
    d.id = TRY(id_col<DatabaseId>(row, 0));
    d.name = TRY(text_col(row, 1));
    d.group = TRY(opt_id_col<GroupId>(row, 2));
    d.via = TRY(opt_id_col<HostId>(row, 4));
    d.engine = *engine;
    d.host = std::move(settings.host);
    d.port = settings.port;
    d.database = std::move(settings.database);
    d.user = std::move(settings.user);
    d.password = std::move(secrets.password);
    d.ssl = settings.ssl;
    d.file = std::move(settings.file);
    d.url = std::move(settings.url);
    d.token = std::move(secrets.token);
    d.region = std::move(settings.region);
    d.aws_auth = settings.aws_auth;
    d.profile = std::move(settings.profile);
    d.access_key_id = std::move(settings.access_key_id);
    d.secret_access_key = std::move(secrets.secret_access_key);
    d.provider = settings.provider;
    d.endpoint = std::move(settings.endpoint);
    d.bucket = std::move(settings.bucket);
    d.log_group = std::move(settings.log_group);
    d.color = settings.color;
    d.cleartext_password = settings.cleartext_password;
    // Written as 1 or 0, but any nonzero number reads as true.
    d.read_only = TRY(int_col(row, 7)) != 0;
    d.position = TRY(int_col(row, 8));
    return d;
}

Result<std::vector<Database>> databases(vault::Vault& vault)
{
    // The select order fixes the indices used in `database_from_row`: 2 is the group's uuid, 4 the
    // host's, 5 and 6 the JSON texts, 7 the flag and 8 the position. Rows with equal positions are
    // ordered by row id, which keeps the order stable.
    return list_rows<Database>(vault,
        "SELECT t.uuid, t.name, (SELECT uuid FROM folders WHERE id = t.folder_id), t.engine,"
        " (SELECT uuid FROM servers WHERE id = t.via_server_id), t.settings, t.secrets,"
        " t.read_only, t.position FROM databases t ORDER BY t.position, t.id",
        database_from_row);
}

Result<void> insert_database(vault::Vault& vault, const Database& database)
{
    auto values = database_values(database);
    // The new position is one more than the highest: with positions 0 and 3 it is 4, so gaps are
    // not filled. In an empty table MAX gives NULL, COALESCE turns it into -1, and the first row
    // gets 0.
    return write_row(vault,
        "INSERT INTO databases (uuid, name, folder_id, via_server_id, engine,"
        " settings, secrets, read_only, position) VALUES (?1, ?2,"
        " (SELECT id FROM folders WHERE uuid = ?3),"
        " (SELECT id FROM servers WHERE uuid = ?4), ?5, ?6, ?7, ?8,"
        " COALESCE((SELECT MAX(position) FROM databases), -1) + 1)",
        values);
}

Result<void> update_database(vault::Vault& vault, const Database& database)
{
    // The array has a fixed size of eight, so it is copied into a vector to take the position as
    // ninth value. That value comes from the record: one that was just inserted and not read back
    // still holds its old position, and saving it here would store that.
    auto base = database_values(database);
    std::vector<SqlValue> values(base.begin(), base.end());
    values.emplace_back(database.position);
    return write_row(vault,
        "UPDATE databases SET name=?2, folder_id=(SELECT id FROM folders WHERE uuid"
        " = ?3), via_server_id=(SELECT id FROM servers WHERE uuid = ?4), engine=?5,"
        " settings=?6, secrets=?7, read_only=?8, position=?9 WHERE uuid=?1",
        values, "database", to_db(database.id));
}

// The JSON texts are columns of the same row, so one statement removes everything. It does not
// renumber the remaining connections; a gap in the positions leaves their order unchanged.
Result<void> delete_database(vault::Vault& vault, const DatabaseId& id)
{
    SqlValue values[] = { to_db(id) };
    return write_row(vault, "DELETE FROM databases WHERE uuid=?1", values, "database", to_db(id));
}

} // namespace tarvo_core::model
