/*
 * Turns console text into highlight spans, one token at a time, by rules that differ per database
 * engine. profile_for picks a fixed Profile of word lists and switches; SpanScanner::step reads it
 * to decide what starts at the current byte and hands over to a helper such as number, word or
 * regex. Those helpers finish through token, which records the span, moves the position and
 * remembers the token's last character for the regex test. Besides the position, only line_start_
 * and prev_ influence later steps, so a scan can be taken up again at a cut from its saved state.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-db/syntax/detail/syntax_scan.hpp"
#include "tarvo-db/syntax/syntax.hpp"

#include <string>
#include <unordered_set>

namespace tarvo_db::syntax {

namespace {

    using tarvo_core::model::DbEngine;
    using Words = std::unordered_set<std::string_view>;

    // What a quote character means to an engine: Name and String choose the span kind of the
    // quoted text, while Plain means that the character opens nothing and is passed over as a
    // single byte.
    enum class Quote : std::uint8_t { Plain, Name, String };

} // namespace

namespace detail {
    // The profiles are filled by position, and the five switches at the end are all bool, so two
    // values in the wrong order would still compile. A new member needs a value at the same place
    // in every profile.
    struct Profile {
        const Words* keywords;
        const Words* extra;
        const Words* functions;
        std::vector<std::string_view> line_comments;
        std::string_view variable_prefixes;
        Quote double_quote;
        Quote backtick;
        bool block_comments;
        bool brackets;
        bool regex_and_members;
        bool command_at_line_start;
        bool backslash; // a backslash inside quotes escapes the next byte
    };
} // namespace detail

namespace {

    using detail::Profile;

    // Entries of all these lists must be in lower case, because word() lowers the text before it
    // looks a word up; an entry with a capital would never match. The sets hold views of string
    // literals, which live as long as the program.
    const Words sql_keywords = { "add", "all", "alter", "analyze", "and", "any", "as", "asc",
        "begin", "between", "by", "case", "cascade", "check", "collate", "column", "commit",
        "constraint", "create", "cross", "current_date", "current_time", "current_timestamp",
        "database", "default", "delete", "desc", "describe", "distinct", "drop", "else", "end",
        "escape", "except", "exists", "explain", "false", "fetch", "filter", "first", "following",
        "for", "foreign", "from", "full", "grant", "group", "having", "if", "ilike", "in", "index",
        "inner", "insert", "intersect", "into", "is", "join", "key", "last", "lateral", "left",
        "like", "limit", "natural", "next", "not", "null", "nulls", "of", "offset", "on", "only",
        "or", "order", "outer", "over", "partition", "preceding", "primary", "range", "recursive",
        "references", "rename", "replace", "returning", "revoke", "right", "rollback", "row",
        "rows", "savepoint", "schema", "select", "set", "show", "some", "start", "table", "temp",
        "temporary", "then", "to", "transaction", "true", "truncate", "unbounded", "union",
        "unique", "update", "using", "values", "view", "when", "where", "window", "with",
        "within" };
    const Words sql_functions = { "abs", "array_agg", "avg", "cast", "ceil", "ceiling",
        "char_length", "coalesce", "concat", "concat_ws", "convert", "count", "date", "date_part",
        "date_trunc", "datediff", "extract", "floor", "format", "greatest", "group_concat",
        "ifnull", "iif", "json_agg", "json_extract", "json_object", "jsonb_agg", "least", "left",
        "length", "lower", "lpad", "ltrim", "max", "min", "mod", "now", "nullif", "nvl", "position",
        "power", "random", "regexp_replace", "repeat", "replace", "right", "round", "row_number",
        "rpad", "rtrim", "sqrt", "string_agg", "strftime", "substr", "substring", "sum", "to_char",
        "to_date", "to_timestamp", "trim", "trunc", "upper", "year", "month", "day", "hour",
        "minute" };
    const Words pg_extra = { "analyse", "array", "conflict", "do", "each", "function", "generated",
        "identity", "inherits", "isnull", "language", "materialized", "notnull", "nothing",
        "plpgsql", "procedure", "returns", "serial", "bigserial", "tablesample", "trigger",
        "vacuum", "verbose" };
    const Words mysql_extra = { "auto_increment", "binary", "change", "charset", "databases",
        "duplicate", "engine", "flush", "ignore", "interval", "lock", "low_priority", "modify",
        "optimize", "regexp", "rlike", "separator", "straight_join", "tables", "unlock", "unsigned",
        "zerofill", "xor", "div" };
    const Words mssql_extra = { "apply", "declare", "exec", "execute", "go", "identity", "merge",
        "nolock", "output", "percent", "pivot", "print", "proc", "procedure", "top", "unpivot",
        "while", "nvarchar", "varchar", "int", "bigint", "bit", "datetime", "datetime2" };
    const Words sqlite_extra = { "abort", "attach", "autoincrement", "conflict", "detach", "fail",
        "glob", "indexed", "instead", "isnull", "match", "notnull", "pragma", "regexp", "reindex",
        "trigger", "vacuum", "without", "rowid", "strict", "returning" };
    const Words clickhouse_extra = { "array", "arrayjoin", "asof", "attach", "cluster", "codec",
        "detach", "dictionary", "engine", "final", "format", "global", "kill", "materialized",
        "optimize", "prewhere", "sample", "settings", "ttl", "totals", "mergetree",
        "replacingmergetree", "tuple", "map" };
    const Words mongo_keywords = { "async", "await", "break", "case", "catch", "class", "const",
        "continue", "db", "default", "delete", "do", "else", "export", "extends", "false",
        "finally", "for", "function", "if", "import", "in", "instanceof", "let", "new", "null",
        "of", "return", "show", "super", "switch", "this", "throw", "true", "try", "typeof",
        "undefined", "use", "var", "void", "while", "with", "yield" };
    // Camel-case method names are stored lowered too: insertOne is found as "insertone". They get
    // a span only when an opening parenthesis follows.
    const Words mongo_methods = { "aggregate", "bulkwrite", "count", "countdocuments",
        "createindex", "deletemany", "deleteone", "distinct", "drop", "estimateddocumentcount",
        "explain", "find", "findone", "findoneanddelete", "findoneandreplace", "findoneandupdate",
        "getcollection", "getcollectionnames", "getindexes", "insert", "insertmany", "insertone",
        "limit", "map", "match", "pretty", "project", "replaceone", "skip", "sort", "stats",
        "toarray", "updatemany", "updateone", "watch", "foreach", "isodate", "objectid",
        "numberlong", "numberint", "numberdecimal", "date", "regexp" };
    // The first word of a line is marked as a keyword without this list, so the list decides for
    // the words after it: in "SET k v EX 10", SET is marked by its place and EX by its entry.
    const Words redis_words = { "append", "auth", "bgsave", "bitcount", "blpop", "brpop", "client",
        "cluster", "config", "copy", "dbsize", "decr", "decrby", "del", "discard", "dump", "echo",
        "eval", "evalsha", "exec", "exists", "expire", "expireat", "flushall", "flushdb", "geoadd",
        "geodist", "geopos", "georadius", "get", "getdel", "getex", "getrange", "getset", "hdel",
        "hexists", "hget", "hgetall", "hincrby", "hincrbyfloat", "hkeys", "hlen", "hmget", "hmset",
        "hscan", "hset", "hsetnx", "hstrlen", "hvals", "incr", "incrby", "incrbyfloat", "info",
        "keys", "lastsave", "lindex", "linsert", "llen", "lmove", "lpop", "lpos", "lpush", "lpushx",
        "lrange", "lrem", "lset", "ltrim", "memory", "mget", "monitor", "move", "mset", "msetnx",
        "multi", "object", "persist", "pexpire", "pexpireat", "pfadd", "pfcount", "pfmerge", "ping",
        "psetex", "pttl", "publish", "quit", "randomkey", "rename", "renamenx", "restore", "role",
        "rpop", "rpoplpush", "rpush", "rpushx", "sadd", "save", "scan", "scard", "script", "sdiff",
        "sdiffstore", "select", "set", "setbit", "setex", "setnx", "setrange", "shutdown", "sinter",
        "sinterstore", "sismember", "slaveof", "slowlog", "smembers", "smismember", "smove", "sort",
        "spop", "srandmember", "srem", "sscan", "strlen", "subscribe", "sunion", "sunionstore",
        "time", "touch", "ttl", "type", "unlink", "unsubscribe", "unwatch", "wait", "watch", "xack",
        "xadd", "xdel", "xgroup", "xinfo", "xlen", "xpending", "xrange", "xread", "xreadgroup",
        "xrevrange", "xtrim", "zadd", "zcard", "zcount", "zdiff", "zincrby", "zinter", "zpopmax",
        "zpopmin", "zrange", "zrangebyscore", "zrank", "zrem", "zremrangebyrank",
        "zremrangebyscore", "zrevrange", "zrevrangebyscore", "zrevrank", "zscan", "zscore",
        "zunion", "zunionstore", "match", "count", "ex", "px", "exat", "pxat", "nx", "xx", "gt",
        "lt", "keepttl", "limit", "withscores", "byscore", "bylex", "rev", "before", "after",
        "left", "right", "store", "streams", "block", "group", "maxlen", "minid", "aggregate",
        "weights", "ch", "incr", "encoding", "freq", "idletime", "refcount", "usage", "stats",
        "doctor", "help", "reset", "getname", "setname", "list", "kill", "pause", "unpause",
        "nodes", "slots", "replicate" };
    const Words logs_keywords = { "and", "as", "asc", "by", "dedup", "desc", "diff", "display",
        "fields", "filter", "in", "like", "limit", "not", "or", "parse", "pattern", "sort", "stats",
        "unmask", "unnest", "true", "false", "null" };
    const Words logs_functions = { "abs", "avg", "bin", "ceil", "coalesce", "concat", "count",
        "count_distinct", "dateceil", "datefloor", "earliest", "exp", "floor", "frommillis",
        "greatest", "isblank", "isempty", "ispresent", "isvalidip", "isvalidipv4", "isvalidipv6",
        "latest", "least", "log", "ltrim", "max", "min", "pct", "replace", "rtrim", "sortsfirst",
        "sortslast", "sqrt", "stddev", "strcontains", "strlen", "substr", "sum", "tolower",
        "tomillis", "toupper", "trim", "ipv4insubnet", "ipv6insubnet" };
    // Fills the place of a list that an engine does not have, so that word() can look into all
    // three without testing for null.
    const Words none = {};

    const Profile& profile_for(DbEngine e)
    {
        // The profiles are built on first use and last until the program ends, so a scanner may
        // keep the pointer it gets.
        static const Profile pg { &sql_keywords, &pg_extra, &sql_functions, { "--" },
            "$:", Quote::Name, Quote::Plain, true, false, false, false, false };
        // Here a double quote opens a string and a backtick opens a name, the other way round from
        // what the double quote means in `pg`.
        static const Profile my { &sql_keywords, &mysql_extra, &sql_functions, { "--", "#" },
            "@:", Quote::String, Quote::Name, true, false, false, false, true };
        static const Profile ms { &sql_keywords, &mssql_extra, &sql_functions, { "--" }, "@",
            Quote::Name, Quote::Plain, true, true, false, false, false };
        static const Profile lite { &sql_keywords, &sqlite_extra, &sql_functions, { "--" }, "$:@?",
            Quote::Name, Quote::Name, true, true, false, false, false };
        static const Profile ch { &sql_keywords, &clickhouse_extra, &sql_functions, { "--", "#" },
            "$", Quote::Name, Quote::Name, true, false, false, false, true };
        static const Profile mongo { &mongo_keywords, &none, &mongo_methods, { "//" }, "$",
            Quote::String, Quote::String, true, false, true, false, true };
        // With no comment prefixes and no variable prefixes, characters such as # and $ have no
        // special meaning here.
        static const Profile redis { &redis_words, &none, &none, {}, "", Quote::String,
            Quote::Plain, false, false, false, true, true };
        static const Profile logs { &logs_keywords, &none, &logs_functions, { "#" }, "@",
            Quote::String, Quote::Name, false, false, true, false, true };
        // The same rules as `pg`, only without the extra keywords.
        static const Profile plain { &sql_keywords, &none, &sql_functions, { "--" },
            "$:", Quote::Name, Quote::Plain, true, false, false, false, false };
        switch (e) {
        case DbEngine::Postgres:
        case DbEngine::Redshift:
            return pg;
        case DbEngine::Mysql:
        case DbEngine::Mariadb:
            return my;
        case DbEngine::Mssql:
            return ms;
        case DbEngine::Sqlite:
        case DbEngine::Turso:
            return lite;
        case DbEngine::Clickhouse:
            return ch;
        case DbEngine::Mongo:
            return mongo;
        case DbEngine::Redis:
            return redis;
        case DbEngine::Cloudwatch:
            return logs;
        case DbEngine::Dynamo:
        case DbEngine::Influx:
        case DbEngine::S3:
            return plain;
        }
        return plain;
    }

    bool ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    // ASCII only. word() accepts bytes from 0x80 up by a test of its own, while numbers and
    // variables stop at them.
    bool word_byte(char c)
    {
        return ascii_letter(c) || digit(c) || c == '_';
    }
    // Some of these characters also begin comments, regular expressions, variables or numbers, so
    // step() must try all of those before it takes an operator.
    bool operator_char(char c)
    {
        return std::string_view("!%&*+-/:<=>^|~").find(c) != std::string_view::npos;
    }

} // namespace

namespace detail {

    // `text` has to be the whole text even when `from` is not 0, because some tests look at the
    // byte before the token, and span offsets count from the start of `text`. Neither the text nor
    // `out` is copied, so both must outlive the scanner. When resuming, `state` must be the one
    // saved at `from`.
    SpanScanner::SpanScanner(DbEngine engine, std::string_view text, std::size_t from,
        ScanState state, std::vector<SyntaxSpan>& out)
        : t_(text)
        , p_(&profile_for(engine))
        , out_(&out)
        , i_(from)
        , line_start_(state.line_start)
        , prev_(state.prev)
    {
    }

    void SpanScanner::token(std::size_t start, std::size_t end, std::optional<SpanKind> kind)
    {
        // Needs start < end <= the text size, since the last byte of the token is read below.
        // Without a kind the scanner still moves on and remembers the token, but no span is
        // stored.
        if (kind)
            out_->push_back({ start, end, *kind });
        line_start_ = false;
        prev_ = t_[end - 1];
        i_ = end;
    }

    std::size_t SpanScanner::quoted_end(std::size_t start, char q, bool escapes) const
    {
        // `start` is the offset of the opening quote. A doubled quote stands for the quote itself,
        // so 'it''s' is one text. For 'C:\' at offset 0 the result is 5 without escapes; with them
        // the backslash hides the last quote and the text runs on.
        std::size_t j = start + 1;
        while (j < t_.size()) {
            if (escapes && t_[j] == '\\') {
                j += 2;
                continue;
            }
            if (t_[j] == q) {
                if (at(j + 1) == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        // An unfinished text reaches to the end. Returning the size instead of j matters when a
        // backslash is the last byte, as j is then one past the size.
        return t_.size();
    }

    bool SpanScanner::comment()
    {
        if (p_->block_comments && t_.substr(i_, 2) == "/*") {
            auto close = t_.find("*/", i_ + 2);
            std::size_t end = close == std::string_view::npos ? t_.size() : close + 2;
            out_->push_back({ i_, end, SpanKind::Comment });
            i_ = end;
            return true;
        }
        for (auto prefix : p_->line_comments) {
            if (t_.substr(i_, prefix.size()) != prefix)
                continue;
            // The line feed is left out of the span, so that the next step sees it, starts a new
            // line and offers a cut.
            auto nl = t_.find('\n', i_);
            std::size_t end = nl == std::string_view::npos ? t_.size() : nl;
            out_->push_back({ i_, end, SpanKind::Comment });
            i_ = end;
            return true;
        }
        return false;
    }

    void SpanScanner::number()
    {
        // Also entered at a full stop, as in ".5": the first digit loop then takes nothing and the
        // fraction part does the work.
        std::size_t j = i_;
        if (t_[j] == '0' && (at(j + 1) == 'x' || at(j + 1) == 'X')) {
            j += 2;
            while (j < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[j])))
                ++j;
        } else {
            while (j < t_.size() && digit(t_[j]))
                ++j;
            if (at(j) == '.') {
                ++j;
                while (j < t_.size() && digit(t_[j]))
                    ++j;
            }
            if (at(j) == 'e' || at(j) == 'E') {
                // The exponent counts only if a digit follows its optional sign. "1.5e-3" is taken
                // whole, all 6 bytes, while in "1e+" j stays at the e.
                std::size_t k = j + 1;
                if (at(k) == '+' || at(k) == '-')
                    ++k;
                if (digit(at(k))) {
                    while (k < t_.size() && digit(t_[k]))
                        ++k;
                    j = k;
                }
            }
        }
        // Digits that run into letters, as in "12abc", are no number. The whole run is consumed
        // without a span, since stopping at the letters would let word() classify "abc" by itself.
        if (j < t_.size() && word_byte(t_[j])) {
            while (j < t_.size() && word_byte(t_[j]))
                ++j;
            token(i_, j, std::nullopt);
            return;
        }
        token(i_, j, SpanKind::Number);
    }

    bool SpanScanner::regex_start() const
    {
        // at() gives a zero byte past the end, which none of the comparisons catch, so the size is
        // tested separately. A following blank or "=" points to a division, as in "a / b" and "a
        // /= b".
        char n = at(i_ + 1);
        if (i_ + 1 >= t_.size() || n == '\n' || n == ' ' || n == '*' || n == '/' || n == '=')
            return false;
        // A slash opens a regular expression only where a value may start: at the beginning of the
        // text or after one of these characters. After a name, a digit or a closing parenthesis it
        // is left to the operators.
        return prev_ == 0 || std::string_view("!&(,:;=?[{|}").find(prev_) != std::string_view::npos;
    }

    void SpanScanner::regex()
    {
        std::size_t j = i_ + 1;
        // A slash inside square brackets does not close the expression, so "/[/]/g" is one token
        // of 6 bytes, with the letter after the closing slash included.
        bool in_class = false;
        while (j < t_.size()) {
            char c = t_[j];
            if (c == '\n')
                break;
            if (c == '\\') {
                j += 2;
                continue;
            }
            if (c == '[')
                in_class = true;
            else if (c == ']')
                in_class = false;
            else if (c == '/' && !in_class) {
                ++j;
                while (j < t_.size() && ascii_letter(t_[j]))
                    ++j;
                break;
            }
            ++j;
        }
        // An escape as the last byte moves j one past the end, so it is limited before token()
        // reads the last byte.
        token(i_, std::min(j, t_.size()), SpanKind::String);
    }

    void SpanScanner::word()
    {
        // Bytes from 0x80 up belong to the word, which keeps every byte of a UTF-8 letter in the
        // same token.
        std::size_t j = i_;
        while (j < t_.size() && (word_byte(t_[j]) || static_cast<unsigned char>(t_[j]) >= 0x80))
            ++j;
        // E'...' is a string in which backslashes escape, also where plain strings do not.
        if (!p_->backslash && j == i_ + 1 && (t_[i_] == 'e' || t_[i_] == 'E') && at(j) == '\'') {
            token(i_, quoted_end(j, '\'', true), SpanKind::String);
            return;
        }
        std::string w = tarvo_base::text::ascii_lower(t_.substr(i_, j - i_));
        // After a full stop a word is a member name, so in "db.x.delete" the last word is no
        // keyword; it may still be a function.
        bool member = p_->regex_and_members && i_ > 0 && t_[i_ - 1] == '.';
        std::optional<SpanKind> kind;
        // Blanks leave line_start_ set, so an indented command counts as well. The first token
        // clears it until the next line feed.
        if (p_->command_at_line_start && line_start_) {
            kind = SpanKind::Keyword;
        } else {
            if (!member && (p_->keywords->contains(w) || p_->extra->contains(w)))
                kind = SpanKind::Keyword;
            // Keywords are tried first, so a word in both kinds of list is a keyword even before a
            // parenthesis.
            if (!kind && p_->functions->contains(w)) {
                std::size_t k = j;
                // Line feeds are not skipped on purpose of the cuts: a scan may stop after one,
                // and the span of a word before it must not depend on the text behind it. So
                // "count (" is a function, but not when the parenthesis is on the next line.
                while (k < t_.size() && (t_[k] == ' ' || t_[k] == '\t'))
                    ++k;
                if (at(k) == '(')
                    kind = SpanKind::Function;
            }
        }
        token(i_, j, kind);
    }

    void SpanScanner::step()
    {
        // Must not be called once done() is true, as the current byte is read unchecked. Every
        // branch moves on by at least one byte, which is what ends the loop in spans(). The order
        // of the branches is part of the rules: comments come before regular expressions and
        // operators because they begin with the same characters.
        cut_ = false;
        const auto& p = *p_;
        char c = t_[i_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            ++i_;
        } else if (c == '\n') {
            ++i_;
            line_start_ = true;
            cut_ = true;
        } else if (comment()) {
        } else if (c == '"' && p.double_quote != Quote::Plain) {
            token(i_, quoted_end(i_, '"', p.backslash),
                p.double_quote == Quote::Name ? SpanKind::QuotedName : SpanKind::String);
        } else if (c == '\'') {
            token(i_, quoted_end(i_, '\'', p.backslash), SpanKind::String);
        } else if (c == '`' && p.backtick != Quote::Plain) {
            token(i_, quoted_end(i_, '`', p.backslash),
                p.backtick == Quote::Name ? SpanKind::QuotedName : SpanKind::String);
        } else if (c == '[' && p.brackets && (ascii_letter(at(i_ + 1)) || at(i_ + 1) == '_')) {
            // Reached only when a letter or underscore follows the bracket, so an index such as
            // [1] is not taken for a name. Without a closing bracket the name runs to the end of
            // the text.
            auto close = t_.find(']', i_ + 1);
            token(
                i_, close == std::string_view::npos ? t_.size() : close + 1, SpanKind::QuotedName);
        } else if (c == '.' && digit(at(i_ + 1)) && !(i_ > 0 && word_byte(t_[i_ - 1]))) {
            // The byte before the full stop must not belong to a word: " .5" is a number, but in
            // "t.5" the full stop stands alone.
            number();
        } else if (c == '/' && p.regex_and_members && regex_start()) {
            regex();
        } else if (digit(c)) {
            number();
        } else if (p.variable_prefixes.find(c) != std::string_view::npos
            && (word_byte(at(i_ + 1)) || (c == '@' && at(i_ + 1) == '@'))) {
            // A prefix counts only with a word byte right after it, or as "@@". In "x::int" the
            // first colon is followed by another colon, so the operator branch takes both and
            // "int" becomes a word.
            std::size_t j = i_ + 1;
            if (c == '@' && at(j) == '@')
                ++j;
            while (j < t_.size() && word_byte(t_[j]))
                ++j;
            token(i_, j, SpanKind::Variable);
        } else if (ascii_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            word();
        } else if (operator_char(c)) {
            std::size_t j = i_;
            while (j < t_.size() && operator_char(t_[j]))
                ++j;
            token(i_, j, SpanKind::Operator);
        } else {
            // Any other byte is a token of its own without a class. It still sets prev_, which is
            // how regex_start() learns of an opening bracket or a comma.
            token(i_, i_ + 1, std::nullopt);
            cut_ = c == ',' || c == ';' || c == '(' || c == ')';
        }
    }

} // namespace detail

std::vector<SyntaxSpan> spans(DbEngine engine, std::string_view text)
{
    std::vector<SyntaxSpan> out;
    // The default state means start of a line and no previous token. "SELECT 1" gives a keyword at
    // [0, 6) and a number at [7, 8) for an SQL engine.
    detail::SpanScanner s(engine, text, 0, {}, out);
    while (!s.done())
        s.step();
    return out;
}

} // namespace tarvo_db::syntax
