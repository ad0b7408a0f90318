/*
 * Sorts console statements into reads and writes, and builds starter queries from an outline of
 * tables and columns. statement_kind drops leading comments with skip_leading, lower-cases the
 * first word with first_word and looks it up in a list for the engine; a word that is not listed
 * counts as a write. relational_queries composes its SQL through latest and order_column, and both
 * pass names through console_name so that they are quoted where the engine needs it.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-db/quoting/quoting.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvo_state::databases {

namespace {

    // The match is exact, so callers pass lower-cased words and the lists must be written in lower
    // case.
    bool one_of(std::string_view w, std::initializer_list<std::string_view> list)
    {
        for (auto x : list)
            if (w == x)
                return true;
        return false;
    }

    // Skips leading white space and comments; nothing remains when a comment is never closed.
    std::string_view skip_leading(std::string_view t)
    {
        while (true) {
            std::size_t i = 0;
            while (i < t.size()) {
                auto [cp, len] = tarvo_base::utf8::decode(t, i);
                if (!tarvo_base::text::is_white_space(cp))
                    break;
                i += len;
            }
            t.remove_prefix(i);
            if (t.starts_with("/*")) {
                auto end = t.find("*/", 2);
                if (end == std::string_view::npos)
                    return {};
                t.remove_prefix(end + 2);
            } else if (t.starts_with("--") || t.starts_with("#") || t.starts_with("//")) {
                auto nl = t.find('\n');
                if (nl == std::string_view::npos)
                    return {};
                t.remove_prefix(nl + 1);
            } else {
                return t;
            }
        }
    }

    // Dots belong to the word, so "db.orders.findOne({})" gives "db.orders.findone". Text that
    // begins with other punctuation, such as a parenthesis, gives an empty word.
    std::string first_word(std::string_view t)
    {
        std::size_t i = 0;
        while (i < t.size()) {
            auto [cp, len] = tarvo_base::utf8::decode(t, i);
            if (!(tarvo_base::text::is_alphanumeric(cp) || cp == U'_' || cp == U'.'))
                break;
            i += len;
        }
        return tarvo_base::text::ascii_lower(t.substr(0, i));
    }

    bool plain_identifier(std::string_view name)
    {
        // The casts matter because the character tests are undefined for negative char values,
        // which bytes above 127 become where char is signed.
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
            return false;
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                return false;
        return true;
    }

    std::string order_column(const std::vector<std::string>& columns, DbEngine e)
    {
        // The first match in column order wins: id, status, created_at gives created_at. The tests
        // look for parts of a name, so "updated" also matches through "date".
        for (const auto& c : columns) {
            std::string l = tarvo_base::text::lower(c);
            if (l.ends_with("_at") || l.find("date") != std::string::npos
                || l.find("time") != std::string::npos)
                return console_name(c, e);
        }
        // Without a date-like column the first column is used. With no known columns, ORDER BY 1
        // sorts by the first column of the result.
        return columns.empty() ? "1" : console_name(columns.front(), e);
    }

    std::pair<std::string, std::string> latest(
        const std::pair<std::string, std::vector<std::string>>& table, DbEngine e)
    {
        // The title shows the table name as it is; only the SQL text uses the quoted form.
        return { "Latest " + table.first,
            "SELECT *\nFROM " + console_name(table.first, e) + "\nORDER BY "
                + order_column(table.second, e) + " DESC\nLIMIT 50;" };
    }

} // namespace

// A plain name is returned bare to keep the console text readable. On PostgreSQL "orders" stays
// bare while "Orders" and "my-table" are quoted; on MySQL "Orders" stays bare too.
std::string console_name(std::string_view name, DbEngine engine)
{
    // PostgreSQL folds unquoted names to lower case: a capital keeps the quotes there.
    const bool folds = engine == DbEngine::Postgres || engine == DbEngine::Redshift;
    if (plain_identifier(name) && !(folds && std::any_of(name.begin(), name.end(), [](char c) {
            return c >= 'A' && c <= 'Z';
        })))
        return std::string(name);
    return tarvo_db::quoting::quote_ident(engine, name);
}

StatementKind statement_kind(DbEngine e, std::string_view statement)
{
    if (e == DbEngine::Cloudwatch)
        return StatementKind::Read;
    std::string w = first_word(skip_leading(statement));
    // Text that is blank, all comments or starts with punctuation leaves no word to judge, so it
    // falls on the write side.
    if (w.empty())
        return StatementKind::Write;
    bool read = false;
    if (e == DbEngine::Mongo) {
        // For Mongo the method after the last dot decides: "db.orders.find" is judged by "find".
        // The view points into w, so w must not change while it is in use.
        auto dot = w.rfind('.');
        std::string_view method
            = dot == std::string::npos ? std::string_view(w) : std::string_view(w).substr(dot + 1);
        read = w == "show"
            || one_of(method,
                { "find", "findone", "count", "countdocuments", "estimateddocumentcount",
                    "distinct", "aggregate", "getcollectionnames", "stats" });
    } else if (e == DbEngine::Redis) {
        read = one_of(w,
            { "get", "ttl", "mget", "hget", "hlen", "scan", "keys", "type", "pttl", "llen", "xlen",
                "info", "ping", "echo", "dump", "hmget", "hkeys", "hvals", "sscan", "hscan",
                "zscan", "scard", "zcard", "zrank", "strlen", "exists", "dbsize", "lrange",
                "lindex", "zrange", "zscore", "xrange", "object", "memory", "geopos", "hgetall",
                "hexists", "pfcount", "geodist", "getrange", "smembers", "bitcount", "sismember",
                "zrevrange", "xrevrange", "randomkey", "zrangebyscore" });
    } else {
        read = one_of(w,
            { "with", "show", "desc", "table", "select", "pragma", "values", "explain",
                "describe" });
    }
    // A command missing from its engine's list is reported as a write, so a new reading command
    // has to be added there, in lower case.
    return read ? StatementKind::Read : StatementKind::Write;
}

QueryGroup group(std::string_view title, std::string_view color,
    const std::vector<std::pair<std::string, std::string>>& queries)
{
    return { std::string(title), std::string(color), queries };
}

std::vector<std::pair<std::string, std::string>> relational_queries(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& outline, DbEngine engine)
{
    std::vector<std::pair<std::string, std::string>> out;
    if (outline.empty())
        return out;
    // Yields at most three queries. Tables orders (id, status, created_at) and users (id) give
    // "Latest orders" by created_at, "Pending orders" and "Latest users" by id.
    out.push_back(latest(outline[0], engine));
    for (const auto& t : outline) {
        // The column must be named exactly "status", since the query below spells it that way. The
        // break keeps only the first such table.
        if (std::find(t.second.begin(), t.second.end(), "status") == t.second.end())
            continue;
        out.push_back({ "Pending " + t.first,
            "SELECT *\nFROM " + console_name(t.first, engine)
                + "\nWHERE status = 'pending'\nLIMIT 50;" });
        break;
    }
    if (outline.size() >= 2)
        out.push_back(latest(outline[1], engine));
    return out;
}

} // namespace tarvo_state::databases
