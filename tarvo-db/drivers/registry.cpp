#include "tarvo-db/drivers/registry.hpp"

#include "db/influxdb/driver/influxdb_driver.hpp"
#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-core/model/ids.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <thread>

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
using K = tarvo_db_core::connection::DriverKind;

K kind_of(DbEngine engine)
{
    switch (engine) {
    case DbEngine::Postgres:
        return K::PostgreSQL;
    case DbEngine::Mysql:
        return K::MySQL;
    case DbEngine::Mariadb:
        return K::MariaDB;
    case DbEngine::Mssql:
        return K::SqlServer;
    case DbEngine::Sqlite:
        return K::SQLite;
    case DbEngine::Redshift:
        return K::Redshift;
    case DbEngine::Clickhouse:
        return K::ClickHouse;
    case DbEngine::Turso:
        return K::Turso;
    case DbEngine::Mongo:
        return K::MongoDB;
    case DbEngine::Dynamo:
        return K::DynamoDB;
    case DbEngine::Redis:
        return K::Redis;
    case DbEngine::Influx:
        return K::InfluxDB;
    case DbEngine::Cloudwatch:
        return K::CloudWatch;
    case DbEngine::S3:
        return K::S3;
    }
    return K::PostgreSQL;
}

const tarvo_db_core::driver::EngineDescriptor* engine_for(DbEngine engine)
{
    return tarvo_db_core::driver::find_engine(kind_of(engine));
}

const tarvo_db_core::core::DbDriver* driver_for(DbEngine engine)
{
    const auto* descriptor = engine_for(engine);
    return descriptor ? &descriptor->driver() : nullptr;
}

std::string engine_name(DbEngine engine)
{
    if (const auto* descriptor = engine_for(engine))
        return std::string(descriptor->name);
    return std::string(tarvo_db_core::driver::driver_kind_name(kind_of(engine)));
}

std::string region(const tarvo_core::model::Database& saved)
{
    std::string r(tarvo_base::text::trim_ascii(saved.region));
    if (!r.empty())
        return r;
    // R2 names no regions of its own: "auto" is its one region.
    if (saved.engine == DbEngine::S3 && saved.provider == tarvo_core::model::S3Provider::R2)
        return "auto";
    return "us-east-1";
}

std::string database_name(const tarvo_core::model::Database& saved)
{
    std::string name(tarvo_base::text::trim_ascii(saved.database));
    // A server's own database, which every installation has: a new login seldom has one of
    // its own name, which is what the server would otherwise try.
    if (name.empty() && saved.engine == DbEngine::Postgres)
        return "postgres";
    if (name.empty() && saved.engine == DbEngine::Redshift)
        return "dev";
    return name;
}

const std::string& secret_of(const tarvo_core::model::Database& saved)
{
    // S3 keeps its secret access key apart from the password of the other engines.
    if (saved.engine == DbEngine::S3)
        return saved.secret_access_key;
    // Turso's secret is its auth token, which the databases page saves as the token.
    if (saved.engine == DbEngine::Turso)
        return saved.token;
    // DynamoDB and CloudWatch Logs sign with the saved keys' secret; signing with a
    // profile, their secret is the saved password (normally none).
    if ((saved.engine == DbEngine::Dynamo || saved.engine == DbEngine::Cloudwatch)
        && saved.aws_auth == tarvo_core::model::AwsAuth::Keys)
        return saved.secret_access_key;
    return saved.password;
}

tarvo_db_core::core::ConnectionProfile profile_for(
    const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
{
    tarvo_db_core::core::ConnectionProfile p;
    auto& c = p.config;
    c.kind = kind_of(saved.engine);
    // Saved texts are used without the blanks a form may have left around them.
    c.host = endpoint ? endpoint->host : std::string(tarvo_base::text::trim_ascii(saved.host));
    c.port = endpoint ? endpoint->port : saved.port;
    // A saved port of 0 means the engine's default.
    if (!endpoint && saved.port == 0)
        if (const auto* engine = engine_for(saved.engine); engine && engine->default_port)
            c.port = engine->default_port;
    c.user = tarvo_base::text::trim_ascii(saved.user);
    c.database = database_name(saved);
    c.path = endpoint && endpoint->local ? endpoint->local->local_path.string() : saved.file;
    c.region = saved.engine == DbEngine::S3 || saved.engine == DbEngine::Dynamo
            || saved.engine == DbEngine::Cloudwatch
        ? region(saved)
        : saved.region;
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
    // Amazon Redshift connects from its host fields alone: its form saves no URI.
    if (!saved.url.empty() && saved.engine != DbEngine::Redshift) {
        c.options["use_uri"] = "true";
        c.options["uri"] = saved.url;
    }
    p.settings["name"] = profile_name(saved);
    return p;
}

std::string profile_name(const tarvo_core::model::Database& saved)
{
    if (!saved.name.empty())
        return saved.name;
    // A server's entry is known by its database; any other by its engine.
    const auto* engine = engine_for(saved.engine);
    if (engine && engine->default_port != 0 && !saved.database.empty())
        return saved.database;
    return engine_name(saved.engine);
}

std::optional<tarvo_db_core::query::QueryRequest> version_request(
    const tarvo_db_core::driver::EngineDescriptor& engine)
{
    if (engine.version_statement.empty() || !engine.server_label)
        return std::nullopt;
    auto request
        = tarvo_db_core::query::QueryRequest::from_statement(std::string(engine.version_statement));
    // Redis answers INFO with one text, read whole; the others with one row.
    if (engine.kind != tarvo_db_core::connection::DriverKind::Redis)
        request.row_limit = 1;
    return request;
}

namespace {

    std::optional<std::string> first_answer(tarvo_db_core::core::Connection& connection,
        const tarvo_db_core::query::QueryRequest& request)
    {
        auto result = connection.execute(request);
        if (!result)
            return std::nullopt;
        // An engine that answers with a text (Redis's INFO) has no rows.
        if (result->rows.empty() && result->message && !result->message->empty())
            return result->message;
        if (result->rows.empty() || result->rows.front().empty()
            || result->rows.front().front().is_null())
            return std::nullopt;
        return tarvo_db_core::core::as_display_string_truncated(result->rows.front().front());
    }

} // namespace

std::optional<std::string> scalar(
    tarvo_db_core::core::Connection& connection, const std::string& statement)
{
    auto request = tarvo_db_core::query::QueryRequest::from_statement(statement);
    request.row_limit = 1;
    return first_answer(connection, request);
}

namespace {

    using tarvo_core::model::AwsAuth;
    using tarvo_core::model::S3Provider;

    std::string trimmed(const std::string& text)
    {
        return std::string(tarvo_base::text::trim_ascii(text));
    }

    // The form values of a saved entry, as the engine's connection form would hold them (a
    // key only for a value that is not blank).
    tarvo_db_core::core::FormValues form_values(
        const tarvo_db_core::driver::EngineDescriptor& engine,
        const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
    {
        tarvo_db_core::core::FormValues values;
        auto put = [&values](const char* key, std::string value) {
            if (!value.empty())
                values[key] = std::move(value);
        };
        const std::string host = endpoint ? endpoint->host : trimmed(saved.host);
        const std::uint16_t port
            = endpoint ? endpoint->port : (saved.port ? saved.port : engine.default_port);
        const std::string user = trimmed(saved.user);
        // The engines reached by URL: over TLS when the entry requires it.
        const auto url = [&] {
            const bool tls = saved.ssl == DbSsl::Require || saved.ssl == DbSsl::Verify;
            // An IPv6 address stands in brackets before the port.
            const bool bare_v6 = host.find(':') != std::string::npos && !host.starts_with("[");
            return fmt::format(
                "{}://{}:{}", tls ? "https" : "http", bare_v6 ? "[" + host + "]" : host, port);
        };
        switch (saved.engine) {
        case DbEngine::Influx:
            put("url", url());
            put("bucket", trimmed(saved.database));
            put("org", user);
            break;
        case DbEngine::Clickhouse: {
            put("url", url());
            put("user", user);
            const std::string database = trimmed(saved.database);
            put("database", database.empty() ? std::string("default") : database);
            break;
        }
        case DbEngine::Postgres:
        case DbEngine::Redshift:
            put("host", host);
            put("port", std::to_string(port));
            put("user", user);
            put("database", database_name(saved));
            // An entry imported with a connection string keeps it as its URI; Amazon Redshift
            // connects from its host fields alone.
            if (saved.engine == DbEngine::Postgres && !trimmed(saved.url).empty()) {
                put("use_uri", "true");
                put("uri", trimmed(saved.url));
            }
            break;
        case DbEngine::Sqlite:
            put("path",
                endpoint && endpoint->local ? endpoint->local->local_path.string() : saved.file);
            break;
        case DbEngine::Turso:
            put("url", trimmed(saved.url));
            break;
        case DbEngine::Dynamo:
        case DbEngine::Cloudwatch:
            put("region", region(saved));
            if (saved.aws_auth == AwsAuth::Keys)
                put("access_key_id", trimmed(saved.access_key_id));
            else
                put("profile", trimmed(saved.profile));
            // A local or private service (dynalite, a VPC address) is named by its endpoint.
            put("endpoint", trimmed(saved.endpoint));
            break;
        case DbEngine::S3:
            put("region", region(saved));
            if (!trimmed(saved.access_key_id).empty())
                put("access_key_id", trimmed(saved.access_key_id));
            else
                put("profile", trimmed(saved.profile));
            if (saved.provider != S3Provider::Aws)
                put("endpoint", trimmed(saved.endpoint));
            // MinIO is reached path-style: its host names seldom carry a bucket, and an address
            // like 127.0.0.1 never can.
            if (saved.provider == S3Provider::Minio)
                put("path_style", "true");
            break;
        default:
            put("host", host);
            put("port", std::to_string(port));
            // Redis's built-in user is the one a connection without a user name logs in as;
            // naming it would need a server that knows users (ACLs) for nothing.
            if (saved.engine != DbEngine::Redis || user != "default")
                put("user", user);
            put("database", trimmed(saved.database));
            // A MongoDB entry may keep a connection string in its URL field, which the form
            // carries as its URI.
            if (saved.engine == DbEngine::Mongo && !trimmed(saved.url).empty()) {
                put("use_uri", "true");
                put("uri", trimmed(saved.url));
            }
            break;
        }
        return values;
    }

    // The settings of a saved entry: the shared ones, or the driver's own built from the
    // entry's form values; then the saved TLS choice in the driver's names.
    tarvo_base::Result<tarvo_db_core::core::ConnectionProfile, std::string> engine_settings(
        const tarvo_db_core::driver::EngineDescriptor& engine,
        const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
    {
        tarvo_db_core::core::ConnectionProfile p;
        if (engine.settings_from_form) {
            auto built = engine.driver().build_config(form_values(engine, saved, endpoint));
            if (!built)
                return tarvo_base::fail(built.error().text());
            p = std::move(*built);
            p.config.read_only = saved.read_only;
            // The record keeps no server version: the server names it when connecting.
            if (saved.engine == DbEngine::Influx)
                p.config.options[tarvo_db_influxdb::driver::option_version_from_server] = "true";
        } else {
            p = profile_for(saved, endpoint);
        }
        // Each connect is a profile of its own.
        p.settings["name"] = profile_name(saved);
        p.settings["profile_id"] = tarvo_core::model::Uuid::new_v4().json_text();
        // The saved choice wins over whatever the driver built.
        const auto choice = static_cast<std::size_t>(saved.ssl);
        if (const auto& tls = engine.tls_modes[choice]; !tls.empty())
            p.config.ssl_mode = std::string(tls);
        if (!engine.tls_flag.empty())
            p.config.options[std::string(engine.tls_flag)]
                = std::string(engine.tls_flag_values[choice]);
        if (saved.cleartext_password)
            p.config.options[tarvo_db_core::connection::option_cleartext_password] = "true";
        return p;
    }

    std::string server_label(
        const tarvo_db_core::driver::EngineDescriptor& engine, tarvo_db_core::core::Connection& c)
    {
        std::string label;
        if (const auto request = version_request(engine))
            if (auto answer = first_answer(c, *request))
                label = tarvo_base::text::trim_ascii(engine.server_label(*answer));
        if (!label.empty())
            return label;
        return std::string(engine.product.empty() ? engine.name : engine.product);
    }

} // namespace

tarvo_base::Result<tarvo_db_core::core::ConnectionProfile, std::string> settings_for(
    const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
{
    const auto* engine = engine_for(saved.engine);
    if (!engine)
        return tarvo_base::fail(engine_name(saved.engine) + " is not available in this build.");
    return engine_settings(*engine, saved, endpoint);
}

std::function<void()> cancel_aside(std::shared_ptr<tarvo_db_core::core::QueryCancelHandle> handle)
{
    // A driver's cancel may itself talk to the server (a cancel request on a connection of its
    // own); the thread that trips an abort (the UI thread) must not wait for it.
    if (!handle)
        return [] {};
    return [handle = std::move(handle)] {
        std::thread([handle] { (void)handle->cancel(); }).detach();
    };
}

tarvo_base::Result<Opened, std::string> connect(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint, tarvo_db_core::connection::ConnectAbortPtr abort)
{
    auto profile = TRY(settings_for(saved, endpoint)); // refuses an engine without a driver
    const auto* engine = engine_for(saved.engine);
    // The driver opens a database file itself: a FIFO, a socket or a device there would hold
    // the open or its first read for ever. In-memory names and URIs are the driver's.
    if (engine->driver().metadata().file_based) {
        const std::string& path = profile.config.path;
        if (!path.empty() && path != ":memory:" && !path.starts_with("file:"))
            if (auto refused = tarvo_base::file_io::refused_kind(path))
                return tarvo_base::fail(fmt::format("cannot read {}: {}", path, refused.message()));
    }
    profile.abort = abort;
    tarvo_base::SecretString password(secret_of(saved));
    auto conn
        = engine->driver().connect_with_password(profile, password.empty() ? nullptr : &password);
    if (abort && abort->tripped())
        return tarvo_base::fail(std::string(CANCELLED));
    if (!conn)
        return tarvo_base::fail(conn.error().text());
    Opened out;
    {
        // The version question is the connection's first statement: it is cancelled when the
        // caller abandons the connect meanwhile.
        const auto stop
            = tarvo_db_core::connection::on_abort(abort, cancel_aside((*conn)->cancel_handle()));
        out.server = server_label(*engine, **conn);
    }
    if (abort && abort->tripped())
        return tarvo_base::fail(std::string(CANCELLED));
    out.connection = std::move(*conn);
    return out;
}

} // namespace tarvo_db::drivers
