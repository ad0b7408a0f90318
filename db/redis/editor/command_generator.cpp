/*
 * Turns one key-value edit into a single Redis command with its arguments in the order the server
 * expects. A visitor picks the branch for the edit's type and builds the command word by word in a
 * Line. Command names, options and numbers go in raw, while keys, fields, members and values pass
 * through escape_arg. That split keeps spaces or quotes in user data from changing how many
 * arguments the console sees.
 */
#include "db/redis/editor/command_generator.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/driver/routines.hpp"

namespace tarvo_db_redis::editor {

namespace text = tarvo_db_core::text;

namespace {

    // Empty text needs quotes because it would otherwise vanish between two spaces and shift the
    // later arguments. The scan goes by code point, so white space outside ASCII is found as well.
    bool needs_quotes(std::string_view t)
    {
        if (t.empty())
            return true;
        for (std::size_t i = 0; i < t.size();) {
            const auto [cp, len] = text::decode_utf8(t, i);
            // A semicolon would be cut off at the end of the command line.
            if (text::is_white_space(cp) || cp == U'"' || cp == U'\'' || cp == U'\\' || cp == U';')
                return true;
            i += len;
        }
        return false;
    }

    // Builds a space-separated command. Use `word` just for text that this code makes itself, and
    // `arg` for whatever comes from the user: `word` does no quoting, so user data passed to it
    // could split into several arguments.
    struct Line {
        std::string out;
        void word(std::string_view w)
        {
            // Empty output marks the first word, which gets no leading space. An empty argument
            // arrives here as two quote characters, so it still counts as a word.
            if (!out.empty())
                out += ' ';
            out += w;
        }
        void arg(std::string_view a) { word(escape_arg(a)); }
        template <typename Range> void args(const Range& items)
        {
            for (const auto& i : items)
                arg(i);
        }
        // Writes the two halves of each pair as separate arguments, such as field then value.
        template <typename Pairs> void pairs(const Pairs& items)
        {
            for (const auto& [a, b] : items) {
                arg(a);
                arg(b);
            }
        }
    };

    // The branches are chosen at compile time from the edit's type and there is no final else. An
    // edit type added to the variant without a branch here would still compile and yield an empty
    // command.
    std::string command_of(const query::KeyValueMutation& m)
    {
        Line l;
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, query::KeySet>) {
                    l.word("SET");
                    l.arg(e.key);
                    l.arg(text::utf8_lossy(std::string_view(
                        reinterpret_cast<const char*>(e.value.data()), e.value.size())));
                    // The expiry and the condition are independent options, so one edit can give
                    // "SET k v EX 60 NX". With neither, the command ends after the value.
                    if (e.ttl_seconds) {
                        l.word("EX");
                        l.word(std::to_string(*e.ttl_seconds));
                    }
                    if (e.condition == tarvo_db_core::core::SetCondition::IfAbsent)
                        l.word("NX");
                    else if (e.condition == tarvo_db_core::core::SetCondition::IfPresent)
                        l.word("XX");
                } else if constexpr (std::is_same_v<E, query::KeyDelete>) {
                    l.word("DEL");
                    l.arg(e.key);
                } else if constexpr (std::is_same_v<E, query::HashSet>) {
                    l.word("HSET");
                    l.arg(e.key);
                    l.pairs(e.fields);
                } else if constexpr (std::is_same_v<E, query::HashDelete>) {
                    l.word("HDEL");
                    l.arg(e.key);
                    l.args(e.fields);
                } else if constexpr (std::is_same_v<E, query::ListPush>) {
                    l.word(e.to_tail ? "RPUSH" : "LPUSH");
                    l.arg(e.key);
                    l.args(e.values);
                } else if constexpr (std::is_same_v<E, query::ListSet>) {
                    l.word("LSET");
                    l.arg(e.key);
                    l.word(std::to_string(e.index));
                    l.arg(e.value);
                } else if constexpr (std::is_same_v<E, query::ListRemove>) {
                    l.word("LREM");
                    l.arg(e.key);
                    l.word(std::to_string(e.count));
                    l.arg(e.value);
                } else if constexpr (std::is_same_v<E, query::SetAdd>) {
                    l.word("SADD");
                    l.arg(e.key);
                    l.args(e.members);
                } else if constexpr (std::is_same_v<E, query::SetRemove>) {
                    l.word("SREM");
                    l.arg(e.key);
                    l.args(e.members);
                } else if constexpr (std::is_same_v<E, query::ZSetAdd>) {
                    l.word("ZADD");
                    l.arg(e.key);
                    // ZADD takes the score before its member, the reverse of the pair's order, so
                    // `pairs` cannot be used here.
                    for (const auto& [member, score] : e.members) {
                        l.word(tarvo_db_core::core::format_float_positional(score));
                        l.arg(member);
                    }
                } else if constexpr (std::is_same_v<E, query::ZSetRemove>) {
                    l.word("ZREM");
                    l.arg(e.key);
                    l.args(e.members);
                } else if constexpr (std::is_same_v<E, query::StreamAdd>) {
                    l.word("XADD");
                    l.arg(e.key);
                    // The trim option has to stand between the key and the entry id, as in "XADD s
                    // MAXLEN ~ 1000 * f v". It holds its own spaces and must go through `word`,
                    // since quoting would make it one argument. Other trim modes write nothing.
                    if (e.trim == query::StreamTrimMode::Exact)
                        l.word("MAXLEN " + std::to_string(e.max_len));
                    else if (e.trim == query::StreamTrimMode::Approximate)
                        l.word("MAXLEN ~ " + std::to_string(e.max_len));
                    // Without a given id, "*" asks the server to generate one.
                    if (e.id)
                        l.arg(*e.id);
                    else
                        l.word("*");
                    l.pairs(e.fields);
                } else if constexpr (std::is_same_v<E, query::StreamDelete>) {
                    l.word("XDEL");
                    l.arg(e.key);
                    l.args(e.ids);
                }
            },
            m.edit);
        return l.out;
    }

} // namespace

// Inside the double quotes, single quotes, semicolons and spaces stand as they are. For example,
// say "hi" becomes "say \"hi\"", while plain text such as user:1 is returned as it is.
std::string escape_arg(std::string_view t)
{
    if (!needs_quotes(t))
        return std::string(t);
    std::string out = "\"";
    // The console parser drops lines that begin with "#" and a carriage return before a line
    // feed; escaping both line-ending characters and a "#" that opens a line keeps them.
    bool line_start = false;
    for (std::size_t i = 0; i < t.size();) {
        const auto [cp, len] = text::decode_utf8(t, i);
        const auto ch = t.substr(i, len);
        i += len;
        if (cp == U'\\' || cp == U'"' || cp == U'\r' || cp == U'\n' || (cp == U'#' && line_start))
            out += '\\';
        out += ch;
        // White space after a line feed leaves `line_start` set, so an indented "#" still gets its
        // backslash. The first other character clears it, and a later "#" on that line stays bare.
        // It starts out false because the opening quote precedes the text.
        if (cp == U'\n')
            line_start = true;
        else if (!text::is_white_space(cp))
            line_start = false;
    }
    out += '"';
    return out;
}

// Edits other than key-value ones give nullopt, which tells the caller that this generator has no
// text for them.
std::optional<query::GeneratedQuery> RedisCommandGenerator::generate_mutation(
    const query::MutationSpec& spec) const
{
    const auto* m = std::get_if<query::KeyValueMutation>(&spec.change);
    if (!m)
        return std::nullopt;
    return query::GeneratedQuery { command_of(*m),
        tarvo_db_core::driver::QueryLanguage {
            tarvo_db_core::driver::QueryLanguageKind::RedisCommands, {} } };
}

const RedisCommandGenerator& RedisCommandGenerator::instance()
{
    // Created on first use, and the language makes that initialisation thread-safe. The object has
    // no state, so one can be shared.
    static const RedisCommandGenerator generator;
    return generator;
}

} // namespace tarvo_db_redis::editor
