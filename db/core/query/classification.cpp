/*
 * Sorts editor text into a risk class according to its query language. SQL goes to
 * safety::classify_sql, Redis is judged by its first word, and Mongo text by substrings once the
 * language service has given no answer. The tests run in order and the first match decides, so
 * moving one can change the result.
 */
#include "db/core/detail/utf8.hpp"
#include "db/core/query/language_service.hpp"
#include "db/core/query/safety.hpp"

#include <array>

namespace tarvo_db_core::query {

namespace {

    using EC = ExecutionClassification;
    using driver::QueryLanguageKind;

    EC classify_redis(std::string_view text)
    {
        auto t = driver::trim_unicode(text);
        if (t.empty())
            return EC::Metadata;
        std::size_t end = 0;
        // Steps by whole code points, so a multi-byte white space character also ends the command
        // word and no character is cut in half. "GET user:1" gives "get".
        while (end < t.size() && !utf8::white_space_len(t, end))
            end += utf8::decode(t, end).second;
        std::string w = utf8::ascii_lower(t.substr(0, end));
        if (w == "help" || w == "command")
            return EC::Metadata;
        // Entries must be lower case, because the word was lowered before the comparison.
        static const std::array<std::string_view, 18> reads
            = { "get", "ttl", "pttl", "type", "keys", "scan", "info", "llen", "hget", "mget",
                  "hmget", "hkeys", "hvals", "dbsize", "exists", "lrange", "zrange", "smembers" };
        for (auto r : reads)
            if (w == r)
                return EC::Read;
        if (w == "flushdb" || w == "flushall")
            return EC::Destructive;
        if (w == "acl" || w == "config" || w == "script" || w == "module")
            return EC::Admin;
        // A command in none of the lists counts as Write, so a further read command has to be
        // added above to be classed as Read.
        return EC::Write;
    }

    EC classify_mongo(std::string_view text)
    {
        auto trimmed = driver::trim_unicode(text);
        if (trimmed.empty())
            return EC::Metadata;
        std::string t = utf8::ascii_lower(trimmed);
        auto has = [&](std::string_view s) { return t.find(s) != std::string::npos; };
        // Call only after has(s) returned true: with no match, find gives npos and the offset
        // would wrap. The result is a view into t.
        auto after
            = [&](std::string_view s) { return std::string_view(t).substr(t.find(s) + s.size()); };
        if (has(".dropdatabase(") || has(".drop("))
            return EC::Destructive;
        if (has(".deletemany(") && is_empty_filter(after(".deletemany(")))
            return EC::Write;
        if (has(".updatemany(") && is_empty_filter(after(".updatemany(")))
            return EC::Write;
        // Has to come before the Read test, since a pipeline that writes its output also contains
        // ".aggregate(".
        if (aggregate_writes_output(t))
            return EC::Write;
        if (has(".find(") || has(".aggregate("))
            return EC::Read;
        if (has(".countdocuments(") || has(".estimateddocumentcount("))
            return EC::Metadata;
        if (has(".insert") || has(".update") || has(".delete") || has(".replace"))
            return EC::Write;
        if (has("createuser") || has("grantroles") || has("revoke") || has("shutdownserver"))
            return EC::Admin;
        return EC::Write;
    }

} // namespace

ExecutionClassification classify_query_for_language_with_service(
    const driver::QueryLanguage& language, std::string_view text, const LanguageService* service)
{
    // Empty when there is no service or the service has no opinion; each case below picks its own
    // fallback.
    auto answer = [&]() -> std::optional<EC> {
        return service ? service->classify_execution(text) : std::nullopt;
    };
    switch (language.kind) {
    case QueryLanguageKind::Sql:
        return safety::classify_sql(text);
    case QueryLanguageKind::CloudWatchLogsInsightsQl:
    case QueryLanguageKind::OpenSearchPpl:
    case QueryLanguageKind::OpenSearchSql:
        return answer().value_or(EC::Read);
    case QueryLanguageKind::MongoQuery: {
        if (auto a = answer())
            return *a;
        return classify_mongo(text);
    }
    case QueryLanguageKind::RedisCommands:
        return classify_redis(text);
    case QueryLanguageKind::InfluxQuery:
    case QueryLanguageKind::Flux:
    case QueryLanguageKind::Custom:
        // With no answer these languages are treated as writing, unlike the log and search
        // languages above, which fall back to Read.
        return answer().value_or(EC::Write);
    case QueryLanguageKind::Cypher:
    case QueryLanguageKind::Cql:
    case QueryLanguageKind::Lua:
    case QueryLanguageKind::Python:
    case QueryLanguageKind::Bash:
        return EC::Write;
    }
    // Reached only if kind holds a value outside the enumerators listed above.
    return EC::Write;
}

} // namespace tarvo_db_core::query
