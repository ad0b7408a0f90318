#include "tarvo-db/quoting/quoting.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/core/sql/engine_dialects.hpp"

namespace tarvo_db::quoting {

namespace {

    enum class Quotes : std::uint8_t { Double, Backticks, Brackets };

    struct Spelling {
        Quotes quotes = Quotes::Double;
        bool backslash_escapes = false;
    };

    Spelling spelling_of(DbEngine engine)
    {
        switch (engine) {
        case DbEngine::Mysql:
        case DbEngine::Mariadb:
        case DbEngine::Clickhouse:
            return { Quotes::Backticks, true };
        case DbEngine::Mssql:
            return { Quotes::Brackets, false };
        case DbEngine::Redshift:
            return { Quotes::Double, true };
        case DbEngine::Postgres:
        case DbEngine::Sqlite:
        case DbEngine::Turso:
        case DbEngine::Mongo:
        case DbEngine::Dynamo:
        case DbEngine::Redis:
        case DbEngine::Influx:
        case DbEngine::S3:
            return {};
        // Logs Insights QL and OpenSearch SQL quote names (a log group's, a field's) in
        // backticks.
        case DbEngine::Cloudwatch:
            return { Quotes::Backticks, false };
        }
        return {};
    }

} // namespace

std::string quote_ident(DbEngine engine, std::string_view identifier)
{
    switch (spelling_of(engine).quotes) {
    case Quotes::Double:
        return tarvo_db_core::sql::quote_double_quoted_identifier(identifier);
    case Quotes::Backticks:
        return tarvo_db_core::sql::quote_backtick_identifier(identifier);
    case Quotes::Brackets:
        return tarvo_db_core::sql::quote_bracket_identifier(identifier);
    }
    return tarvo_db_core::sql::quote_double_quoted_identifier(identifier);
}

std::string quote_text(DbEngine engine, std::string_view text)
{
    // The dialects' literals read the same whatever the session says of backslashes
    // (PostgreSQL's standard_conforming_strings, MariaDB's NO_BACKSLASH_ESCAPES) and of its
    // character set (SET NAMES).
    if (engine == DbEngine::Postgres)
        return tarvo_db_core::sql::PostgresDialect::instance().value_to_literal(
            tarvo_db_core::core::Value::text(std::string(text)));
    if (engine == DbEngine::Mysql || engine == DbEngine::Mariadb)
        return tarvo_db_core::sql::MysqlDialect::instance().value_to_literal(
            tarvo_db_core::core::Value::text(std::string(text)));
    const bool backslashes = spelling_of(engine).backslash_escapes;
    // SQL Server reads a literal without N in the database's code page, losing every character
    // outside it.
    std::string out = engine == DbEngine::Mssql ? "N'" : "'";
    for (char c : text) {
        // A NUL byte goes as its escape where the engine has one: a client may end the
        // statement's text at the raw byte. clickhouse-client also splits a statement at a
        // line break inside a literal of its INSERT's values.
        const char* escape = !backslashes    ? nullptr
            : c == '\0'                      ? "\\0"
            : engine != DbEngine::Clickhouse ? nullptr
            : c == '\n'                      ? "\\n"
            : c == '\r'                      ? "\\r"
            : c == '\t'                      ? "\\t"
                                             : nullptr;
        if (escape) {
            out += escape;
            continue;
        }
        if (backslashes && c == '\\')
            out += '\\';
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

} // namespace tarvo_db::quoting
