/*
 * Checks Redis command text for an editor, without contacting a server. `validate` and
 * `editor_diagnostics` share the same first steps: blank text passes, SQL-looking text is refused,
 * then the command parser has its say. Only `editor_diagnostics` goes on to compare the argument
 * count with a table and with the pair rules, and it places its finding in the text.
 * `detect_dangerous` works apart from both and looks at plain words, so it can also classify text
 * that does not parse.
 */
#include "db/redis/editor/language_service.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/driver/command_line.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace tarvo_db_redis::editor {

namespace text = tarvo_db_core::text;
using query::DangerousOperation;
using query::Diagnostic;
using query::DiagnosticSeverity;
using query::EditorDiagnostic;

namespace {

    constexpr const char* sql_message
        = "SQL syntax not supported for Redis. Use Redis command syntax (e.g. GET key).";

    // Decides which bounds of an Arity row count: Exactly and AtLeast read just `low`, while
    // Between reads both, inclusively. The `high` of an AtLeast row is 0 and does not mean a
    // limit.
    enum class Rule : std::uint8_t { Exactly, AtLeast, Between };
    struct Arity {
        const char* name;
        Rule rule;
        std::size_t low;
        std::size_t high;
    };

    // N counts the arguments after the command name.
    constexpr std::array<Arity, 53> arity_table { {
        { "GET", Rule::Exactly, 1, 1 },
        { "TTL", Rule::Exactly, 1, 1 },
        { "PTTL", Rule::Exactly, 1, 1 },
        { "TYPE", Rule::Exactly, 1, 1 },
        { "INCR", Rule::Exactly, 1, 1 },
        { "DECR", Rule::Exactly, 1, 1 },
        { "DUMP", Rule::Exactly, 1, 1 },
        { "KEYS", Rule::Exactly, 1, 1 },
        { "HLEN", Rule::Exactly, 1, 1 },
        { "LLEN", Rule::Exactly, 1, 1 },
        { "SCARD", Rule::Exactly, 1, 1 },
        { "ZCARD", Rule::Exactly, 1, 1 },
        { "STRLEN", Rule::Exactly, 1, 1 },
        { "SELECT", Rule::Exactly, 1, 1 },
        { "PERSIST", Rule::Exactly, 1, 1 },
        { "HGETALL", Rule::Exactly, 1, 1 },
        { "SMEMBERS", Rule::Exactly, 1, 1 },
        { "HGET", Rule::Exactly, 2, 2 },
        { "SETNX", Rule::Exactly, 2, 2 },
        { "ZRANK", Rule::Exactly, 2, 2 },
        { "GETSET", Rule::Exactly, 2, 2 },
        { "APPEND", Rule::Exactly, 2, 2 },
        { "RENAME", Rule::Exactly, 2, 2 },
        { "INCRBY", Rule::Exactly, 2, 2 },
        { "DECRBY", Rule::Exactly, 2, 2 },
        { "LINDEX", Rule::Exactly, 2, 2 },
        { "ZSCORE", Rule::Exactly, 2, 2 },
        { "SISMEMBER", Rule::Exactly, 2, 2 },
        { "LSET", Rule::Exactly, 3, 3 },
        { "LRANGE", Rule::Exactly, 3, 3 },
        { "GETRANGE", Rule::Exactly, 3, 3 },
        { "SETRANGE", Rule::Exactly, 3, 3 },
        { "DEL", Rule::AtLeast, 1, 0 },
        { "MGET", Rule::AtLeast, 1, 0 },
        { "SCAN", Rule::AtLeast, 1, 0 },
        { "EXISTS", Rule::AtLeast, 1, 0 },
        { "OBJECT", Rule::AtLeast, 1, 0 },
        { "MSET", Rule::AtLeast, 2, 0 },
        { "HDEL", Rule::AtLeast, 2, 0 },
        { "SADD", Rule::AtLeast, 2, 0 },
        { "SREM", Rule::AtLeast, 2, 0 },
        { "ZREM", Rule::AtLeast, 2, 0 },
        { "LPUSH", Rule::AtLeast, 2, 0 },
        { "RPUSH", Rule::AtLeast, 2, 0 },
        { "HSET", Rule::AtLeast, 3, 0 },
        { "ZADD", Rule::AtLeast, 3, 0 },
        { "PING", Rule::Between, 0, 1 },
        { "INFO", Rule::Between, 0, 1 },
        { "LPOP", Rule::Between, 1, 2 },
        { "RPOP", Rule::Between, 1, 2 },
        { "EXPIRE", Rule::Between, 2, 3 },
        { "SET", Rule::Between, 2, 7 },
        { "ZRANGE", Rule::Between, 3, 7 },
    } };

    // Compares exactly, so the name must already be in upper case. A null result means the command
    // is not in the table, which callers treat as nothing to report, not as an error.
    const Arity* find_arity(std::string_view name)
    {
        for (const auto& a : arity_table)
            if (name == a.name)
                return &a;
        return nullptr;
    }

    // Gives a message when `n` breaks the row's rule and nullopt when it fits. The noun follows
    // the required number, not the number found: GET with two arguments reads "GET requires
    // exactly 1 argument, got 2".
    std::optional<std::string> count_message(const Arity& a, const std::string& name, std::size_t n)
    {
        auto plural = [](std::size_t k) { return k == 1 ? "argument" : "arguments"; };
        switch (a.rule) {
        case Rule::Exactly:
            if (n != a.low)
                return fmt::format(
                    "{} requires exactly {} {}, got {}", name, a.low, plural(a.low), n);
            break;
        case Rule::AtLeast:
            if (n < a.low)
                return fmt::format(
                    "{} requires at least {} {}, got {}", name, a.low, plural(a.low), n);
            break;
        case Rule::Between:
            if (n < a.low || n > a.high)
                return fmt::format(
                    "{} accepts {}\u2013{} arguments, got {}", name, a.low, a.high, n);
            break;
        }
        return std::nullopt;
    }

    // Catches counts that the table allows but that leave a name without its value. MSET takes
    // only pairs, so an odd count is wrong. HSET has a key before its pairs, so an even count is
    // wrong: "HSET h f v g" has 4 arguments and g lacks a value. HSET counts below 3 are left to
    // the table.
    std::optional<std::string> pair_message(const std::string& name, std::size_t n)
    {
        if ((name == "MSET" || name == "MSETNX") && n % 2 == 1)
            return fmt::format(
                "{}: requires key-value pairs (even number of arguments), got {}", name, n);
        if ((name == "HSET" || name == "HMSET") && n >= 3 && n % 2 == 0)
            return fmt::format(
                "{} requires a key followed by field-value pairs, got {} arguments", name, n);
        return std::nullopt;
    }

    // The position comes from the text's first-line range, not from the offending argument, so the
    // kinds of finding are all marked at the same place.
    EditorDiagnostic diagnostic(
        std::string message, DiagnosticSeverity severity, std::string_view t)
    {
        const auto range = driver::redis_first_line_range(t);
        EditorDiagnostic d;
        d.message = std::move(message);
        d.start_line = range.start_line;
        d.start_column = range.start_column;
        d.end_line = range.end_line;
        d.end_column = range.end_column;
        d.severity = severity;
        return d;
    }

    std::string parse_failure(const tarvo_db_core::core::DbError& e)
    {
        return "Invalid Redis command: " + e.text();
    }

} // namespace

bool looks_like_sql(std::string_view t)
{
    t = text::trim_white_space(t);
    // The comparison needs seven bytes: a six-letter verb and the space after it. Shorter text
    // cannot match.
    if (t.size() < 7)
        return false;
    const std::string head = text::ascii_lower(t.substr(0, 7));
    return head == "select " || head == "insert " || head == "update " || head == "delete ";
}

// Reports the first problem found, or nullopt. Argument counts are not checked here, so a command
// that parses but has too few arguments still passes.
std::optional<Diagnostic> RedisLanguageService::validate(std::string_view t) const
{
    if (text::trim_white_space(t).empty())
        return std::nullopt;
    // Tested before parsing, so that SQL gets the message naming the expected language instead of
    // a parse error or a silent pass.
    if (looks_like_sql(t)) {
        Diagnostic d;
        d.message = sql_message;
        d.expected_language = tarvo_db_core::driver::QueryLanguage {
            tarvo_db_core::driver::QueryLanguageKind::RedisCommands, {}
        };
        return d;
    }
    auto args = driver::parse_command(t);
    if (!args) {
        Diagnostic d;
        d.message = parse_failure(args.error());
        d.hint = "Use Redis command syntax, for example: SET mykey myvalue";
        return d;
    }
    return std::nullopt;
}

std::optional<DangerousOperation> RedisLanguageService::detect_dangerous(std::string_view t) const
{
    // The words below are views into this string, so it has to outlive them. Lowering the text
    // here lets the later comparisons use plain lower-case names.
    const std::string lowered = text::unicode_lower(text::trim_white_space(t));
    std::vector<std::string_view> words;
    // npos means that the scan is between words; otherwise this is the byte offset where the
    // current word began.
    std::size_t start = std::string::npos;
    // The loop takes one extra step at the end of the text and treats it as a space, so a last
    // word with no white space after it is still stored. This step also avoids decoding past the
    // end.
    for (std::size_t i = 0; i <= lowered.size();) {
        const bool end = i == lowered.size();
        const auto [cp, len]
            = end ? std::pair<char32_t, std::size_t> { U' ', 1 } : text::decode_utf8(lowered, i);
        if (text::is_white_space(cp)) {
            if (start != std::string::npos)
                words.push_back(std::string_view(lowered).substr(start, i - start));
            start = std::string::npos;
        } else if (start == std::string::npos) {
            start = i;
        }
        i += len;
    }
    if (words.empty())
        return std::nullopt;
    if (words[0] == "flushall")
        return DangerousOperation::FlushAll;
    if (words[0] == "flushdb")
        return DangerousOperation::FlushDb;
    if (words[0] == "keys")
        return DangerousOperation::KeysScan;
    // Three words mean the command and at least two more: "DEL a b" is reported, "DEL a" is not.
    if (words[0] == "del" && words.size() >= 3)
        return DangerousOperation::DeleteKeys;
    return std::nullopt;
}

// Returns at most one diagnostic, the first that applies. SQL and parse failures are errors
// because the text cannot be read as a command; wrong counts are only warnings.
std::vector<EditorDiagnostic> RedisLanguageService::editor_diagnostics(std::string_view t) const
{
    if (text::trim_white_space(t).empty())
        return {};
    if (looks_like_sql(t))
        return { diagnostic(sql_message, DiagnosticSeverity::Error, t) };
    auto args = driver::parse_command(t);
    if (!args)
        return { diagnostic(parse_failure(args.error()), DiagnosticSeverity::Error, t) };
    // The steps below need at least one word: front() on an empty list is undefined, and size() -
    // 1 would wrap round to a huge count.
    if (args->empty())
        return {};
    const std::string name = text::unicode_upper(args->front());
    const std::size_t n = args->size() - 1;
    // These two commands have no row in the table, so they get the pair check alone. Without this
    // branch the missing row would end the checks before it.
    if (name == "MSETNX" || name == "HMSET") {
        if (auto m = pair_message(name, n))
            return { diagnostic(*m, DiagnosticSeverity::Warning, t) };
        return {};
    }
    const auto* arity = find_arity(name);
    if (!arity)
        return {};
    // The count comes before the pairs, so "MSET a" is told that it needs at least 2 arguments.
    // "MSET a 1 b" meets that minimum and gets the message about pairs instead.
    if (auto m = count_message(*arity, name, n))
        return { diagnostic(*m, DiagnosticSeverity::Warning, t) };
    if (auto m = pair_message(name, n))
        return { diagnostic(*m, DiagnosticSeverity::Warning, t) };
    return {};
}

const RedisLanguageService& RedisLanguageService::instance()
{
    static const RedisLanguageService service;
    return service;
}

} // namespace tarvo_db_redis::editor
