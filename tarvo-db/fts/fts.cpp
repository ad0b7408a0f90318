#include "tarvo-db/fts/fts.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-db/extract/extract.hpp"

#include <fmt/format.h>

namespace tarvo_db::fts {

using extract::quote_ident;
using extract::quote_text;
using tarvo_core::model::DbEngine;

namespace {

    std::string replace_all(std::string s, std::string_view from, std::string_view to)
    {
        for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
            s.replace(pos, from.size(), to);
        return s;
    }

    std::size_t char_count(std::string_view s)
    {
        std::size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    }

    // A PostgreSQL type that LIKE and ILIKE take as it is.
    bool pg_string(std::string_view type_text)
    {
        const std::string t
            = tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(type_text));
        const std::string base = t.substr(0, t.find_first_of(" ("));
        for (const char* s : { "text", "varchar", "character", "char", "bpchar", "name", "citext" })
            if (base == s)
                return true;
        return false;
    }

    bool mysql_like(DbEngine e)
    {
        return e == DbEngine::Mysql || e == DbEngine::Mariadb;
    }

    std::string condition(
        DbEngine e, const SearchColumn& col, const std::string& text, MatchMode mode, bool cs)
    {
        const std::string ident = quote_ident(e, col.name);
        std::string expr = ident;
        const bool postgres = e == DbEngine::Postgres || e == DbEngine::Redshift;
        if (!col.textual || (postgres && !col.type_text.empty() && !pg_string(col.type_text))) {
            if (mysql_like(e))
                expr = fmt::format("CAST({} AS CHAR)", ident);
            else if (e == DbEngine::Mssql)
                expr = fmt::format("CAST({} AS NVARCHAR(MAX))", ident);
            else if (e == DbEngine::Clickhouse)
                expr = fmt::format("toString({})", ident);
            else
                expr = fmt::format("CAST({} AS TEXT)", ident);
        }
        const std::string lit = quote_text(e, text);
        if (mode == MatchMode::Exact) {
            if (!cs)
                return fmt::format("LOWER({}) = LOWER({})", expr, lit);
            if (mysql_like(e))
                return fmt::format("BINARY {} = {}", expr, lit);
            if (e == DbEngine::Mssql)
                return fmt::format("{} COLLATE Latin1_General_CS_AS = {}", expr, lit);
            return fmt::format("{} = {}", expr, lit);
        }
        if (cs && (e == DbEngine::Sqlite || e == DbEngine::Turso)) {
            const auto n = char_count(text);
            if (mode == MatchMode::Contains)
                return fmt::format("instr({}, {}) > 0", expr, lit);
            if (mode == MatchMode::StartsWith)
                return fmt::format("substr({}, 1, {}) = {}", expr, n, lit);
            return fmt::format("substr({}, -{}) = {}", expr, n, lit);
        }
        std::string escaped
            = replace_all(replace_all(replace_all(text, "\\", "\\\\"), "%", "\\%"), "_", "\\_");
        const std::string wrapped = mode == MatchMode::Contains ? "%" + escaped + "%"
            : mode == MatchMode::StartsWith                     ? escaped + "%"
                                                                : "%" + escaped;
        const std::string pat = quote_text(e, wrapped);
        switch (e) {
        case DbEngine::Postgres:
        case DbEngine::Redshift:
            return fmt::format(fmt::runtime(cs ? "{} LIKE {}" : "{} ILIKE {}"), expr, pat);
        case DbEngine::Mysql:
        case DbEngine::Mariadb:
            return fmt::format(fmt::runtime(cs ? "{} LIKE BINARY {}" : "{} LIKE {}"), expr, pat);
        case DbEngine::Mssql:
            return fmt::format(
                fmt::runtime(cs ? "{} COLLATE Latin1_General_CS_AS LIKE {} ESCAPE '\\'"
                                : "{} LIKE {} ESCAPE '\\'"),
                expr, pat);
        case DbEngine::Clickhouse:
            return fmt::format(fmt::runtime(cs ? "{} like {}" : "{} ilike {}"), expr, pat);
        case DbEngine::Sqlite:
        case DbEngine::Turso:
        case DbEngine::Mongo:
        case DbEngine::Dynamo:
        case DbEngine::Redis:
        case DbEngine::Influx:
        case DbEngine::Cloudwatch:
        case DbEngine::S3:
            break;
        }
        return fmt::format("{} LIKE {} ESCAPE '\\'", expr, pat);
    }

} // namespace

std::optional<std::string> fts_predicate(DbEngine engine, const std::vector<SearchColumn>& columns,
    const std::string& text, MatchMode mode, bool case_sensitive)
{
    if (columns.empty() || text.empty())
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? " OR " : "") + condition(engine, columns[i], text, mode, case_sensitive);
    return out;
}

std::string fts_statement(DbEngine engine, const tarvo_db_core::core::ObjectSummary& object,
    const std::string& cond, std::uint32_t limit)
{
    const std::string table = object.schema && !object.schema->empty()
        ? quote_ident(engine, *object.schema) + "." + quote_ident(engine, object.name)
        : quote_ident(engine, object.name);
    const std::uint32_t n = limit == 0 ? 1 : limit;
    if (engine == DbEngine::Mssql)
        return fmt::format("SELECT TOP {} t.* FROM {} t WHERE {}", n, table, cond);
    return fmt::format("SELECT t.* FROM {} t WHERE {} LIMIT {}", table, cond, n);
}

} // namespace tarvo_db::fts
