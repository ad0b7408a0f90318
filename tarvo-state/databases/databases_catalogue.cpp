/*
 * Holds the engine catalogue and answers questions about an engine from its row: category, access
 * kind, default port and name. Most functions go through engine(), which turns the enum value into
 * a table index, so the table drives form defaults, required fields and the picker alike. An
 * engine's access kind decides which connection fields matter.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"

namespace tarvo_state::databases {

using tarvo_core::model::AwsAuth;
using tarvo_core::model::S3Provider;
using C = Category;
using A = Access;
using E = DbEngine;

// Rows are found by the numeric value of DbEngine, so their order must follow the enum, and
// engine_key's list must keep the same order. A port of 0 marks an engine that has no default
// port, such as SQLite or the AWS services.
const Engine ENGINES[14] = {
    { "PostgreSQL", ":5432", "PG", "#6ea8e6", "postgres", "postgresql", "Database", "PostgreSQL",
        "psql", "", 5432, E::Postgres, C::Relational, A::Host },
    { "MySQL", ":3306", "MY", "#4fa3c7", "root", "mysql", "Database", "MySQL", "mysql", "", 3306,
        E::Mysql, C::Relational, A::Host },
    { "MariaDB", ":3306", "MA", "#5b8ed8", "root", "mariadb", "Database", "MariaDB", "mariadb", "",
        3306, E::Mariadb, C::Relational, A::Host },
    { "SQL Server", ":1433", "MS", "#7f9ff0", "sa", "sqlserver", "Database", "SQL Server", "sqlcmd",
        "", 1433, E::Mssql, C::Relational, A::Host },
    { "SQLite", "file", "SL", "#7fb2f2", "", "", "Database", "SQLite", "sqlite3", "", 0, E::Sqlite,
        C::Relational, A::File },
    { "Amazon Redshift", ":5439", "RS", "#5a8fe0", "awsuser", "redshift", "Database",
        "Amazon Redshift", "psql", "", 5439, E::Redshift, C::Relational, A::Host },
    { "ClickHouse", ":8123", "CH", "#e8cf4a", "default", "clickhouse", "Database", "ClickHouse",
        "clickhouse-client", "", 8123, E::Clickhouse, C::Relational, A::Host },
    { "TursoDB", "libSQL", "TU", "#4fd1b8", "", "", "Database", "libSQL", "turso db shell", "", 0,
        E::Turso, C::Relational, A::Url },
    { "MongoDB", ":27017", "MG", "#5fcf86", "", "mongodb", "Database", "MongoDB", "mongosh", "",
        27017, E::Mongo, C::Document, A::Host },
    { "DynamoDB", "AWS", "DY", "#7fd3a0", "", "", "Database", "DynamoDB", "aws dynamodb",
        "dynamodb", 0, E::Dynamo, C::Document, A::Aws },
    { "Redis", ":6379", "RD", "#ef6b5b", "default", "redis", "DB index, e.g. 0", "Redis",
        "redis-cli", "", 6379, E::Redis, C::KeyValue, A::Host },
    { "InfluxDB", ":8086", "IX", "#a98cf2", "", "http", "Bucket", "InfluxDB", "influx", "", 8086,
        E::Influx, C::TimeSeries, A::Host },
    { "CloudWatch Logs", "AWS", "CW", "#f0b545", "", "", "Database", "CloudWatch Logs", "aws logs",
        "logs", 0, E::Cloudwatch, C::TimeSeries, A::Aws },
    { "Amazon S3", "S3, MinIO, R2", "S3", "#f0b545", "", "", "Database", "S3 API", "aws s3", "", 0,
        E::S3, C::ObjectStorage, A::ObjectStore },
};

const char* category_label(Category c)
{
    switch (c) {
    case C::Relational:
        return "Relational";
    case C::Document:
        return "Document";
    case C::KeyValue:
        return "Key-value";
    case C::TimeSeries:
        return "Time series and logs";
    case C::ObjectStorage:
        return "Object storage";
    }
    return "";
}

const char* category_color(Category c)
{
    switch (c) {
    case C::Relational:
        return "#6ea8e6";
    case C::Document:
        return "#5fcf86";
    case C::KeyValue:
        return "#ef6b5b";
    case C::TimeSeries:
        return "#a98cf2";
    case C::ObjectStorage:
        return "#f0b545";
    }
    return "";
}

const char* engine_key(DbEngine e)
{
    static const char* keys[14] = { "postgres", "mysql", "mariadb", "mssql", "sqlite", "redshift",
        "clickhouse", "turso", "mongo", "dynamo", "redis", "influx", "cloudwatch", "s3" };
    // A value past the end falls back to the last entry, "s3", so the array is never read out of
    // bounds; engine() does the same with its table.
    auto i = static_cast<std::size_t>(e);
    return keys[i < 14 ? i : 13];
}

const Engine& engine(DbEngine e)
{
    auto i = static_cast<std::size_t>(e);
    return ENGINES[i < 14 ? i : 13];
}

// DynamoDB counts as SQL although its category is Document, so the category alone doesn't decide
// this.
bool is_sql(DbEngine e)
{
    return engine(e).category == C::Relational || e == E::Dynamo;
}

// File engines count along with host engines; those reached by URL, AWS or object store do not.
bool can_tunnel(DbEngine e)
{
    return engine(e).access == A::Host || engine(e).access == A::File;
}

bool may_ask_cleartext_password(DbEngine e)
{
    return e == E::Postgres || e == E::Redshift || e == E::Mysql || e == E::Mariadb
        || e == E::Mssql;
}

// A stored port of 0 means none was given, and the engine's default takes its place: 0 for
// PostgreSQL becomes 5432.
std::uint16_t port(std::uint16_t p, DbEngine e)
{
    return p != 0 ? p : engine(e).port;
}

std::uint16_t local_port(std::uint16_t p, DbEngine e)
{
    // Held in 32 bits and capped, so adding 10000 can't wrap around in 16 bits. 5432 becomes
    // 15432, 55535 becomes 65535, and anything higher stays at 65535.
    std::uint32_t base = port(p, e);
    return base >= 55536 ? 65535 : static_cast<std::uint16_t>(base + 10000);
}

std::string default_name(const Database& db)
{
    // Only host engines take the database name; the others, and host engines with none set, fall
    // back to the engine's display name.
    if (engine(db.engine).access == A::Host && !db.database.empty())
        return db.database;
    return engine(db.engine).name;
}

// Starts a new entry with a fresh id and the defaults of its engine. Fields that don't apply to
// the access kind stay empty, so only host engines get "localhost" and only AWS and object-store
// engines get a region.
Database blank(DbEngine e)
{
    const Engine& row = engine(e);
    Database db;
    db.id = DatabaseId::new_v4();
    db.engine = e;
    db.port = row.port;
    db.user = row.default_user;
    db.host = row.access == A::Host ? "localhost" : "";
    db.region = row.access == A::Aws || row.access == A::ObjectStore ? "us-east-1" : "";
    db.profile = "default";
    db.aws_auth = AwsAuth::Profile;
    db.provider = S3Provider::Aws;
    db.ssl = tarvo_core::model::DbSsl::Prefer;
    return db;
}

std::optional<std::string> missing_field(const Database& db)
{
    // Trimming first makes a field holding only spaces count as empty.
    auto empty = [](const std::string& s) { return tarvo_base::text::trim(s).empty(); };
    switch (engine(db.engine).access) {
    case A::Host:
        if (empty(db.host))
            return "Add a host to test against";
        return std::nullopt;
    case A::File:
        if (empty(db.file))
            return "Choose a database file first";
        return std::nullopt;
    case A::Url:
        if (empty(db.url))
            return "Add the database URL first";
        return std::nullopt;
    case A::ObjectStore:
        // The endpoint is required only for providers other than AWS, and it is reported ahead of
        // a missing key because one message is returned at a time.
        if (db.provider != S3Provider::Aws && empty(db.endpoint))
            return "Add the endpoint first";
        // Object stores go on to the access key check they share with the AWS engines.
        [[fallthrough]];
    case A::Aws:
        // S3 needs a key ID whichever aws_auth is set; the other AWS engines need one only when
        // they sign in with keys, so a profile login passes.
        if ((db.aws_auth == AwsAuth::Keys || db.engine == E::S3) && empty(db.access_key_id))
            return "Add an access key ID first";
        return std::nullopt;
    }
    return std::nullopt;
}

bool engine_matches(const Engine& e, std::string_view query)
{
    std::string q = tarvo_base::text::lower(tarvo_base::text::trim(query));
    if (q.empty())
        return true;
    // The parts are joined by spaces and searched as one lowercase text, so "5432" finds
    // PostgreSQL by its hint and "psql" finds both PostgreSQL and Redshift by their command.
    std::string hay = tarvo_base::text::lower(
        std::string(e.name) + " " + e.hint + " " + engine_key(e.engine) + " " + e.cli);
    return hay.find(q) != std::string::npos;
}

std::vector<std::pair<Category, std::vector<const Engine*>>> picker(std::string_view query)
{
    std::vector<std::pair<Category, std::vector<const Engine*>>> out;
    for (auto c : { C::Relational, C::Document, C::KeyValue, C::TimeSeries, C::ObjectStorage }) {
        std::vector<const Engine*> rows;
        // The pointers lead into the static table, so they stay valid after the call, and rows
        // keep the table's order within each category.
        for (const auto& e : ENGINES)
            if (e.category == c && engine_matches(e, query))
                rows.push_back(&e);
        if (!rows.empty())
            out.emplace_back(c, std::move(rows));
    }
    return out;
}

} // namespace tarvo_state::databases
