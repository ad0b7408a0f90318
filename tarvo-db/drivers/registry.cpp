#include "tarvo-db/drivers/registry.hpp"

#include "db/postgres/driver/postgres_driver.hpp"
#include "db/sqlite/driver/core_driver.hpp"
#include "tarvo-base/text.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

namespace tarvo_db {

CopyFolder::~CopyFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (!ec && !std::filesystem::exists(path_, ec))
        return;
    if (!ec)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    spdlog::warn("[tarvo_db] could not remove {}: {}", path_.string(), ec.message());
}

LocalCopy LocalCopy::make(std::filesystem::path local_path, std::string remote_path,
    std::filesystem::path folder, std::optional<SaveBack> save_back)
{
    LocalCopy c;
    c.local_path = std::move(local_path);
    c.remote_path = std::move(remote_path);
    if (save_back)
        c.save_back = std::make_shared<const SaveBack>(std::move(*save_back));
    c.folder = std::make_shared<CopyFolder>(std::move(folder));
    return c;
}

} // namespace tarvo_db

namespace tarvo_db::drivers {

using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

const tarvo_db_core::core::DbDriver* driver_for(DbEngine engine)
{
    static const tarvo_db_postgres::driver::PostgresDriver postgres;
    static const tarvo_db_sqlite::SqliteCoreDriver sqlite;
    switch (engine) {
    case DbEngine::Postgres:
        return &postgres;
    case DbEngine::Sqlite:
        return &sqlite;
    default:
        return nullptr;
    }
}

namespace {

    tarvo_db_core::connection::DriverKind engine_kind(DbEngine engine)
    {
        using K = tarvo_db_core::connection::DriverKind;
        static const K kinds[] = { K::PostgreSQL, K::MySQL, K::MariaDB, K::SqlServer, K::SQLite,
            K::Redshift, K::ClickHouse, K::Turso, K::MongoDB, K::DynamoDB, K::Redis, K::InfluxDB,
            K::CloudWatch, K::S3 };
        return kinds[static_cast<std::size_t>(engine) % std::size(kinds)];
    }

} // namespace

std::string engine_name(DbEngine engine)
{
    static const char* names[] = { "PostgreSQL", "MySQL", "MariaDB", "SQL Server", "SQLite",
        "Amazon Redshift", "ClickHouse", "TursoDB", "MongoDB", "DynamoDB", "Redis", "InfluxDB",
        "CloudWatch Logs", "Amazon S3" };
    const auto i = static_cast<std::size_t>(engine);
    return i < std::size(names) ? names[i] : names[13];
}

tarvo_db_core::core::ConnectionProfile profile_for(
    const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
{
    tarvo_db_core::core::ConnectionProfile p;
    auto& c = p.config;
    c.kind = engine_kind(saved.engine);
    c.host = endpoint ? endpoint->host : saved.host;
    c.port = endpoint ? endpoint->port : saved.port;
    c.user = saved.user;
    c.database = saved.database;
    c.path = endpoint && endpoint->local ? endpoint->local->local_path.string() : saved.file;
    c.region = saved.region;
    c.endpoint = saved.endpoint;
    c.read_only = saved.read_only;
    switch (saved.ssl) {
    case DbSsl::Disable:
        c.ssl_mode = "disable";
        break;
    case DbSsl::Prefer:
        c.ssl_mode = "prefer";
        break;
    case DbSsl::Require:
        c.ssl_mode = "require";
        break;
    case DbSsl::Verify:
        c.ssl_mode = "verify-full";
        break;
    }
    if (!saved.url.empty()) {
        c.options["use_uri"] = "true";
        c.options["uri"] = saved.url;
    }
    p.settings["name"] = saved.name;
    return p;
}

std::optional<std::string> scalar(
    tarvo_db_core::core::Connection& connection, const std::string& statement)
{
    auto request = tarvo_db_core::query::QueryRequest::from_statement(statement);
    request.row_limit = 1;
    auto result = connection.execute(request);
    if (!result || result->rows.empty() || result->rows.front().empty()
        || result->rows.front().front().is_null())
        return std::nullopt;
    return tarvo_db_core::core::as_display_string_truncated(result->rows.front().front());
}

namespace {

    std::string server_label(DbEngine engine, tarvo_db_core::core::Connection& connection)
    {
        std::optional<std::string> answer;
        std::string label;
        switch (engine) {
        case DbEngine::Postgres:
        case DbEngine::Redshift: {
            answer = scalar(connection, "SELECT version()");
            if (!answer)
                break;
            // The first two words: "PostgreSQL 15.5".
            std::string words, rest(tarvo_base::text::trim_ascii(*answer));
            for (int i = 0; i < 2 && !rest.empty(); ++i) {
                const auto end = rest.find_first_of(" \t\r\n\f\v");
                words += (i ? " " : "") + rest.substr(0, end);
                rest = end == std::string::npos ? ""
                                                : tarvo_base::text::trim_ascii(rest.substr(end));
            }
            label = words;
            break;
        }
        case DbEngine::Sqlite:
            if ((answer = scalar(connection, "SELECT sqlite_version()")))
                label = "SQLite " + std::string(tarvo_base::text::trim_ascii(*answer));
            break;
        default:
            break;
        }
        if (tarvo_base::text::trim_ascii(label).empty()) {
            static const char* fallback[] = { "PostgreSQL", "MySQL", "MariaDB", "SQL Server",
                "SQLite", "Amazon Redshift", "ClickHouse", "libSQL", "MongoDB", "DynamoDB", "Redis",
                "InfluxDB", "CloudWatch Logs", "S3 API" };
            const auto i = static_cast<std::size_t>(engine);
            return i < std::size(fallback) ? fallback[i] : engine_name(engine);
        }
        return std::string(tarvo_base::text::trim_ascii(label));
    }

} // namespace

tarvo_base::Result<Opened, std::string> connect(
    const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
{
    const auto* driver = driver_for(saved.engine);
    if (!driver)
        return tarvo_base::fail(engine_name(saved.engine) + " is not available in this build.");
    auto profile = profile_for(saved, endpoint);
    tarvo_base::SecretString password(saved.password);
    auto conn = driver->connect_with_password(profile, password.empty() ? nullptr : &password);
    if (!conn)
        return tarvo_base::fail(conn.error().text());
    Opened out;
    out.server = server_label(saved.engine, **conn);
    out.connection = std::move(*conn);
    return out;
}

} // namespace tarvo_db::drivers
