#include "tarvo-state/link/link_databases.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace tarvo_state::link_databases {

namespace dbs = tarvo_state::databases;
using model::ConnColor;
using model::DbEngine;
using model::DbSsl;

namespace {

    std::optional<DbSsl> tls_from(std::string_view text)
    {
        const auto word = tarvo_base::text::ascii_lower(tarvo_base::text::trim(text));
        if (word.empty() || word == "prefer")
            return DbSsl::Prefer;
        if (word == "disable")
            return DbSsl::Disable;
        if (word == "require")
            return DbSsl::Require;
        if (word == "verify" || word == "verify-ca" || word == "verify-full")
            return DbSsl::Verify;
        return std::nullopt;
    }

    std::optional<ConnColor> color_from(std::string_view text)
    {
        static const std::array<std::pair<const char*, ConnColor>, 15> words { {
            { "", ConnColor::None },
            { "none", ConnColor::None },
            { "red", ConnColor::Production },
            { "production", ConnColor::Production },
            { "amber", ConnColor::Staging },
            { "yellow", ConnColor::Staging },
            { "orange", ConnColor::Staging },
            { "staging", ConnColor::Staging },
            { "green", ConnColor::Development },
            { "development", ConnColor::Development },
            { "blue", ConnColor::Testing },
            { "testing", ConnColor::Testing },
            { "purple", ConnColor::Local },
            { "violet", ConnColor::Local },
            { "local", ConnColor::Local },
        } };
        const auto word = tarvo_base::text::ascii_lower(tarvo_base::text::trim(text));
        for (const auto& [spelling, color] : words)
            if (word == spelling)
                return color;
        return std::nullopt;
    }

} // namespace

std::string in_quotes(std::string_view text)
{
    return "\u201c" + std::string(text) + "\u201d";
}

std::optional<DbEngine> engine_from_link(std::string_view text)
{
    static const std::array<std::pair<const char*, DbEngine>, 8> accepted { {
        { "postgres", DbEngine::Postgres },
        { "mysql", DbEngine::Mysql },
        { "mariadb", DbEngine::Mariadb },
        { "mssql", DbEngine::Mssql },
        { "sqlite", DbEngine::Sqlite },
        { "clickhouse", DbEngine::Clickhouse },
        { "mongo", DbEngine::Mongo },
        { "redis", DbEngine::Redis },
    } };
    const auto key = tarvo_base::text::trim(text);
    for (const auto& [spelling, engine] : accepted)
        if (key == spelling)
            return engine;
    return std::nullopt;
}

tarvo_base::Result<model::Database, std::string> connection_to_database(
    const tarvo_link::db::NewConnection& c, DbEngine engine)
{
    using tarvo_base::text::trim;
    auto ssl = tls_from(c.tls);
    if (!ssl)
        return tarvo_base::fail(in_quotes(c.tls) + " is not a TLS mode");
    auto color = color_from(c.color);
    if (!color)
        return tarvo_base::fail(in_quotes(c.color) + " is not a connection colour");
    auto db = dbs::blank(engine);
    if (auto host = trim(c.host); !host.empty())
        db.host = std::string(host);
    if (c.port != 0)
        db.port = c.port;
    if (auto user = trim(c.user); !user.empty())
        db.user = std::string(user);
    db.password = c.password;
    db.database = std::string(trim(c.database));
    db.file = std::string(trim(c.file));
    db.ssl = *ssl;
    db.color = *color;
    db.read_only = c.read_only;
    db.name = std::string(trim(c.name));
    if (db.name.empty())
        db.name = dbs::default_name(db);
    return db;
}

tarvo_link::db::DbTested tested(const std::optional<std::string>& error, std::uint64_t elapsed_ms,
    const std::string& server_version, const std::optional<std::string>& through)
{
    if (error)
        return { false, *error, 0, "" };
    std::string message = "Connected in " + std::to_string(elapsed_ms) + " ms";
    if (through)
        message += " through " + *through;
    if (auto version = tarvo_base::text::trim(server_version); !version.empty())
        message += " \u00b7 " + std::string(version);
    return { true, std::move(message), elapsed_ms, server_version };
}

} // namespace tarvo_state::link_databases
