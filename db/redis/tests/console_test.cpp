// The console's pure pieces: command-line splitting, reply conversion, the language service,
// the command generator with its round trips through the parser, and the read-only policy's
// reading of COMMAND INFO.

#include "db/redis/driver/command_line.hpp"
#include "db/redis/driver/reply.hpp"
#include "db/redis/editor/command_generator.hpp"
#include "db/redis/editor/language_service.hpp"
#include "db/redis/read_only/policy.hpp"

#include <gtest/gtest.h>

namespace tarvo_db_redis {
namespace {

    using client::Value;
    using client::ValueKind;
    using Args = std::vector<std::string>;
    namespace query = tarvo_db_core::query;
    namespace core = tarvo_db_core::core;

    // EXPECT_TRUE does not stop the caller, so a failed parse is recorded with its message and the
    // comparison goes on with an empty list. A case that wants no arguments can therefore not pass
    // by a parse error.
    Args args(std::string_view text)
    {
        auto r = driver::parse_command(text);
        EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
        return r ? *r : Args {};
    }

    TEST(CommandLine, SplitsOneCommandWithQuotesEscapesAndComments)
    {
        struct Case {
            const char* text;
            Args want;
        };
        // Each row pins one rule. Quoted and bare pieces that touch join into one argument, so
        // 'it''s' gives its. A run of semicolons is dropped at the end only, and not past a space:
        // "a ;;" gives a, but "a; ;" keeps "a;". A semicolon in the middle does not start a second
        // command. CRLF inside quotes becomes LF, and a line starting with # vanishes even inside
        // a quoted string, while a # later in a line is an ordinary argument.
        const Case cases[] = {
            { "  # only a comment\n\n ;; ", {} },
            { "SET k \"\"", { "SET", "k", "" } },
            { "SET k ''x", { "SET", "k", "x" } },
            { "SET k 'it''s'", { "SET", "k", "its" } },
            { "SET k \"a b\"", { "SET", "k", "a b" } },
            { "SET k a\\ b", { "SET", "k", "a b" } },
            { "GET a;", { "GET", "a" } },
            { "GET a ;;", { "GET", "a" } },
            { "GET a; ;", { "GET", "a;" } },
            { "GET 'a;'", { "GET", "a;" } },
            { "SET k v; GET k", { "SET", "k", "v;", "GET", "k" } },
            { "ab\"c d\"e", { "abc de" } },
            { "SET k \\n", { "SET", "k", "n" } },
            { "SET k \"a\r\nb\"", { "SET", "k", "a\nb" } },
            { "SET k \"a\n  # gone\nb\"", { "SET", "k", "a\nb" } },
            { "SET k\u3000v", { "SET", "k", "v" } },
            { "a # b", { "a", "#", "b" } },
            // Inside double quotes \xNN is a byte; anything else after the backslash is itself.
            { "GET \"k\\x80\\xFFz\"",
                { "GET",
                    "k\x80\xff"
                    "z" } },
            { "GET k\\x80 'k\\x80'", { "GET", "kx80", "kx80" } },
            { "GET \"\\x4g\\x4\"", { "GET", "x4gx4" } },
            { "GET \"\\\\x41\"", { "GET", "\\x41" } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(args(c.text), c.want) << c.text;
        // The second row ends both inside an escape and inside a quote; the escape is the error
        // reported.
        const std::pair<const char*, const char*> errors[] = {
            { "GET a\\", "Dangling escape character in command" },
            { "GET \"a\\", "Dangling escape character in command" },
            { "GET 'a", "Unterminated single-quoted string" },
            { "GET \"a", "Unterminated double-quoted string" },
        };
        for (const auto& [text, message] : errors) {
            // Calls the parser directly, because args() would record the expected error as a test
            // failure.
            auto r = driver::parse_command(text);
            ASSERT_FALSE(r) << text;
            EXPECT_EQ(r.error().kind(), core::DbErrorKind::Query);
            EXPECT_EQ(r.error().text(), message);
        }
        EXPECT_EQ(driver::redis_first_line_range("PING\r\nx").end_column, 4u);
        EXPECT_EQ(driver::redis_first_line_range("\nPING").end_column, 1u);
        EXPECT_EQ(driver::redis_first_line_range("").end_column, 1u);
        EXPECT_EQ(driver::redis_first_line_range("h\u00e9").end_column, 2u);
    }

    Value bulk(std::string s)
    {
        return Value::bulk(std::move(s));
    }

    // Takes the value by copy before moving it on, so a test may pass a named Value and use it
    // again afterwards. Without a limit nothing is cut by row count.
    query::QueryResult convert(Value v, std::optional<std::uint32_t> limit = std::nullopt)
    {
        return driver::redis_value_to_result(std::move(v), {}, limit);
    }

    TEST(ReplyConversion, ScalarsBecomeTextAndArraysOfScalarsAGrid)
    {
        EXPECT_EQ(convert(Value::nil()).message, "(nil)");
        EXPECT_EQ(convert(Value::of_integer(-3)).message, "(integer) -3");
        EXPECT_EQ(convert(Value::okay()).message, "OK");
        Value d;
        d.kind = ValueKind::Double;
        d.number = 3.0;
        EXPECT_EQ(convert(d).message, "(double) 3");
        // The first word of an error, its code, is left out of the text; an error that is nothing
        // but a code has no text left and shows as unknown.
        EXPECT_EQ(convert(Value::error("WRONGTYPE Operation against a key")).message,
            "(error) Operation against a key");
        EXPECT_EQ(convert(Value::error("ERR")).message, "(error) unknown");
        // Each of these bytes would need four characters as \xff, so the quoted form takes 250 * 4
        // + 2 = 1002, over the 1000 that a text may have, and the reply stays binary.
        const auto binary = convert(bulk(std::string(250, '\xff')));
        EXPECT_EQ(binary.kind, query::ResultKind::Binary);
        EXPECT_EQ(binary.binary->size(), 250u);

        // Three scalars under a limit of 2 give two rows and the truncation mark. Column 0 is the
        // row number, so the values are read from column 1, where the integer keeps its type.
        const auto grid
            = convert(Value::array({ bulk("a"), Value::of_integer(2), Value::nil() }), 2);
        EXPECT_EQ(grid.kind, query::ResultKind::Table);
        ASSERT_EQ(grid.columns.size(), 2u);
        EXPECT_EQ(grid.columns[0].name, "#");
        EXPECT_EQ(grid.columns[1].type_name, "redis");
        ASSERT_EQ(grid.rows.size(), 2u);
        EXPECT_EQ(grid.rows[0][1], core::Value::text("a"));
        EXPECT_EQ(grid.rows[1][1], core::Value::integer(2));
        EXPECT_EQ(grid.metadata->at("rows_truncated"), true);
        // A limit of 0 still cuts something here, so the result is an empty table marked as
        // truncated. An array that is empty by itself gives a message instead, as the last check
        // shows.
        const auto none = convert(Value::array({ bulk("a") }), 0);
        EXPECT_TRUE(none.rows.empty());
        EXPECT_EQ(none.metadata->at("rows_truncated"), true);
        EXPECT_EQ(convert(Value::array({})).message, "(empty array)");
    }

    TEST(ReplyConversion, NestedRepliesAreNumberedLines)
    {
        // One nested array is enough to turn the grid into numbered lines, with inner arrays in
        // brackets. The limit of 1 does not cut this pair of a cursor and its page: both lines
        // stay.
        const auto scan
            = convert(Value::array({ bulk("0"), Value::array({ bulk("a"), bulk("b") }) }), 1);
        EXPECT_EQ(scan.message, "1) 0\n2) [a, b]");
        // A map holds its keys and values alternating in one flat list, so these four elements
        // make two lines.
        Value map;
        map.kind = ValueKind::Map;
        map.elements = { bulk("f"), bulk("v"), bulk("g"), Value::nil() };
        EXPECT_EQ(convert(map).message, "f: v\ng: (nil)");
        // The leading "message" element appears in neither rendering: numbering starts at the
        // array after it, and the display form wraps that array alone in PUSH[...].
        Value push;
        push.kind = ValueKind::Push;
        push.elements
            = { bulk("message"), Value::array({ bulk(std::string("\xff\xfe\xfd\xfc\xfb", 5)) }) };
        EXPECT_EQ(convert(push).message, "1) [\"\\xff\\xfe\\xfd\\xfc\\xfb\"]");
        EXPECT_EQ(driver::redis_value_to_display(push), "PUSH[[\"\\xff\\xfe\\xfd\\xfc\\xfb\"]]");
    }

    // A bulk string that is not UTF-8 shows quoted with its bytes escaped wherever it stands in
    // a reply, as long as the quoted text fits the 1000 characters the grid shows of a text;
    // past that by its size. What is shown reads back as the same bytes.
    TEST(ReplyConversion, BytesThatAreNotUtf8ShowQuotedWhereTheyFit)
    {
        struct Case {
            std::string bytes;
            std::string shown; // empty: too long to quote
        };
        // The long rows stand on both sides of the 1000 character limit, quotes included. 249
        // escaped bytes take 249 * 4 + 2 = 998 and fit, 250 take 1002 and do not; 994 letters and
        // one escaped byte take 994 + 4 + 2 = 1000 and fit, 995 take 1001. The mixed row passes
        // its length of 10 because the NUL would otherwise end the string early. In it the stray
        // \xc3 before z is escaped, while the valid pair \xc3\xa9 stays readable.
        const Case cases[] = {
            { "k\x80", "\"k\\x80\"" },
            { "k\x81", "\"k\\x81\"" },
            { std::string("a\0\xff\xc3z \"\\\xc3\xa9", 10),
                "\"a\\x00\\xff\\xc3z \\\"\\\\\xc3\xa9\"" },
            { std::string(249, '\xff'),
                "\"" +
                    [] {
                        std::string s;
                        for (int i = 0; i < 249; ++i)
                            s += "\\xff";
                        return s;
                    }()
                    + "\"" },
            { std::string(250, '\xff'), "" },
            { std::string(994, 'a') + "\x80", "\"" + std::string(994, 'a') + "\\x80\"" },
            { std::string(995, 'a') + "\x80", "" },
        };
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            const auto label = "case " + std::to_string(i);
            const std::string size = "<" + std::to_string(c.bytes.size()) + " bytes>";
            const auto top = convert(bulk(c.bytes));
            // The same bytes are converted in three places: alone, as the second cell of a grid,
            // and inside an inner array that forces numbered lines.
            const auto grid = convert(Value::array({ bulk("x"), bulk(c.bytes) }));
            const auto nested
                = convert(Value::array({ bulk("0"), Value::array({ bulk(c.bytes) }) }));
            ASSERT_EQ(grid.rows.size(), 2u);
            // Too long to quote: alone and in a grid the raw bytes are kept, while a line of text
            // can only give their size, such as <250 bytes>.
            if (c.shown.empty()) {
                EXPECT_EQ(top.kind, query::ResultKind::Binary) << label;
                EXPECT_EQ(grid.rows[1][1].kind(), core::ValueKind::Bytes) << label;
                EXPECT_EQ(nested.message, "1) 0\n2) [" + size + "]") << label;
                continue;
            }
            EXPECT_EQ(top.kind, query::ResultKind::Text) << label;
            EXPECT_EQ(top.message, c.shown) << label;
            EXPECT_EQ(grid.rows[1][1], core::Value::text(c.shown)) << label;
            EXPECT_EQ(nested.message, "1) 0\n2) [" + c.shown + "]") << label;
            EXPECT_EQ(args("GET " + c.shown), (Args { "GET", c.bytes })) << label;
        }
    }

    // A reply whose reader kept its first elements only (full_size its declared count): the
    // grid's cut carries that count, and a text says how many it leaves out.
    TEST(ReplyConversion, RepliesTheReaderCutSayHowManyElementsTheyHad)
    {
        // The limit equals the number of elements present, so only full_size tells that the reply
        // was cut.
        Value scalars = Value::array({ bulk("a"), bulk("b") });
        scalars.full_size = 2000000;
        const auto grid = convert(scalars, 2);
        ASSERT_EQ(grid.rows.size(), 2u);
        EXPECT_TRUE(grid.rows_truncated());
        EXPECT_EQ(grid.total_rows(), 2000000u);
        // Without a cut there is no total at all, rather than a total equal to the row count.
        EXPECT_FALSE(convert(Value::array({ bulk("a") }), 5).total_rows()) << "nothing was cut";
        // No elements were kept, yet seven were declared, so this must be a truncated table and
        // not the "(empty array)" message.
        Value none = Value::array({});
        none.full_size = 7;
        const auto limited = convert(none, 0);
        EXPECT_EQ(limited.kind, query::ResultKind::Table);
        EXPECT_TRUE(limited.rows_truncated());
        EXPECT_EQ(limited.total_rows(), 7u);

        Value entries
            = Value::array({ Value::array({ bulk("1-0"), Value::array({ bulk("f") }) }) });
        // One entry is shown, so 1,000,000 - 1 = 999,999 are left out.
        entries.full_size = 1000000;
        EXPECT_EQ(convert(entries, 1).message, "1) [1-0, [f]]\n\u2026 999,999 more");
        Value map;
        map.kind = ValueKind::Map;
        map.elements = { bulk("f"), bulk("v") };
        // For a map full_size counts keys and values separately, but the limit and the text count
        // pairs: 2,000,000 / 2 = 1,000,000 pairs, less the one shown.
        map.full_size = 2000000;
        EXPECT_EQ(convert(map, 1).message, "f: v\n\u2026 999,999 more");
    }

    TEST(LanguageService, FlagsSqlBadLinesCountsAndDanger)
    {
        const auto& s = editor::RedisLanguageService::instance();
        const auto sql = s.validate("SELECT * FROM t");
        ASSERT_TRUE(sql);
        EXPECT_TRUE(sql->expected_language);
        // The SQL check ignores case and leading spaces, but it wants a plain space between the
        // words, so the tab in the next line lets that text through as a command.
        EXPECT_TRUE(s.validate("  Delete from x"));
        EXPECT_FALSE(s.validate("delete\tfrom x"));
        // validate() does not count arguments; a bare GET passes here, and only
        // editor_diagnostics() judges counts.
        EXPECT_FALSE(s.validate("GET"));
        const auto bad = s.validate("GET \"a");
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->message, "Invalid Redis command: Unterminated double-quoted string");
        EXPECT_EQ(bad->hint, "Use Redis command syntax, for example: SET mykey myvalue");

        struct Case {
            const char* text;
            const char* message; // null: no diagnostic
        };
        // The count excludes the command name. The minimum is checked before the pairing rule:
        // "hset h f" fails on the minimum of 3, while "hset h f v g" has 4 arguments, a key and
        // three leftovers, and fails on the pairs. SET reaches its upper bound of 7 with "k v ex
        // 10 nx get keepttl", and one more word is reported. An unknown command gets no
        // diagnostic, since there is no count to hold it to.
        const Case cases[] = {
            { "get a b", "GET requires exactly 1 argument, got 2" },
            { "lpop", "LPOP accepts 1\u20132 arguments, got 0" },
            { "mset a", "MSET requires at least 2 arguments, got 1" },
            { "mset a 1 b", "MSET: requires key-value pairs (even number of arguments), got 3" },
            { "hset h f v g",
                "HSET requires a key followed by field-value pairs, got 4 arguments" },
            { "hset h f", "HSET requires at least 3 arguments, got 2" },
            { "hset h f v", nullptr },
            { "set k", "SET accepts 2\u20137 arguments, got 1" },
            { "set k v ex 10 nx get keepttl", nullptr },
            { "set k v ex 10 nx get keepttl x", "SET accepts 2\u20137 arguments, got 8" },
            { "msetnx a", "MSETNX: requires key-value pairs (even number of arguments), got 1" },
            { "hmset h f v", nullptr },
            { "hmset h f v g",
                "HMSET requires a key followed by field-value pairs, got 4 arguments" },
            { "select", "SELECT requires exactly 1 argument, got 0" },
            { "unknowncmd a b c", nullptr },
        };
        for (const auto& c : cases) {
            const auto d = s.editor_diagnostics(c.text);
            if (!c.message) {
                EXPECT_TRUE(d.empty()) << c.text;
                continue;
            }
            ASSERT_EQ(d.size(), 1u) << c.text;
            EXPECT_EQ(d[0].message, c.message);
            EXPECT_EQ(d[0].severity, query::DiagnosticSeverity::Warning);
        }
        // SQL text is an error where a wrong count is only a warning, and the mark spans all 8
        // characters of the line.
        const auto sqld = s.editor_diagnostics("SELECT 1");
        ASSERT_EQ(sqld.size(), 1u);
        EXPECT_EQ(sqld[0].severity, query::DiagnosticSeverity::Error);
        EXPECT_EQ(sqld[0].end_column, 8u);

        using D = query::DangerousOperation;
        // Deleting one key needs no confirmation category; two or more do, and a newline separates
        // keys as well as a space does.
        EXPECT_EQ(s.detect_dangerous("DEL a"), std::nullopt);
        EXPECT_EQ(s.detect_dangerous("DEL a b"), D::DeleteKeys);
        EXPECT_EQ(s.detect_dangerous("del a\nb"), D::DeleteKeys);
        EXPECT_EQ(s.detect_dangerous("KEYS user:*"), D::KeysScan);
        EXPECT_EQ(s.detect_dangerous("FlushDB"), D::FlushDb);
        // Arguments after the command do not hide it, but the name must match as a whole word, so
        // flushall2 is not caught.
        EXPECT_EQ(s.detect_dangerous("FLUSHALL ASYNC"), D::FlushAll);
        EXPECT_EQ(s.detect_dangerous("flushall2"), std::nullopt);
    }

    // A refused mutation is recorded and comes back as an empty string. The Sql fallback in the
    // language check makes that check fail too, instead of reading a missing result.
    std::string generated(query::KeyValueMutation m)
    {
        const auto g = editor::RedisCommandGenerator::instance().generate_mutation(
            query::MutationSpec { std::move(m) });
        EXPECT_TRUE(g);
        EXPECT_EQ(g ? g->language.kind : tarvo_db_core::driver::QueryLanguageKind::Sql,
            tarvo_db_core::driver::QueryLanguageKind::RedisCommands);
        return g ? g->statement : "";
    }

    TEST(CommandGenerator, WritesEveryEdit)
    {
        // Only the value is quoted, because only it holds a space; the expiry comes before the
        // condition.
        EXPECT_EQ(generated({ query::KeySet {
                      "greeting", { 'h', 'i', ' ', 'x' }, 60, core::SetCondition::IfAbsent } }),
            "SET greeting \"hi x\" EX 60 NX");
        EXPECT_EQ(
            generated({ query::KeySet { "k", { 'v' }, std::nullopt, core::SetCondition::Always } }),
            "SET k v");
        EXPECT_EQ(generated({ query::ListPush { "l", { "a" }, false } }), "LPUSH l a");
        EXPECT_EQ(generated({ query::ListPush { "l", { "a" }, true } }), "RPUSH l a");
        EXPECT_EQ(generated({ query::ListSet { "l", -1, "v" } }), "LSET l -1 v");
        // Scores go before their members, the reverse of the pairs given. They are written in
        // their shortest plain form: 3.0 as 3, 0.1 without extra digits and 1e20 without an
        // exponent.
        EXPECT_EQ(
            generated({ query::ZSetAdd { "z", { { "m", 3.0 }, { "n", 0.1 }, { "o", 1e20 } } } }),
            "ZADD z 3 m 0.1 n 100000000000000000000 o");
        // With no id given the server is asked to choose one with *, which stands after the
        // trimming clause.
        EXPECT_EQ(generated({ query::StreamAdd { "events", std::nullopt,
                      query::StreamTrimMode::Approximate, 1000, { { "type", "login" } } } }),
            "XADD events MAXLEN ~ 1000 * type login");
        EXPECT_EQ(generated({ query::StreamAdd {
                      "e", "1-1", query::StreamTrimMode::None, 0, { { "a", "b" } } } }),
            "XADD e 1-1 a b");
        EXPECT_EQ(generated({ query::SetAdd { "s", {} } }), "SADD s");
        EXPECT_EQ(editor::escape_arg("a\"b\\c"), "\"a\\\"b\\\\c\"");
        EXPECT_EQ(editor::escape_arg("it's"), "\"it's\"");
        // An empty argument has to be written as a pair of quotes, or it would disappear when the
        // command is split.
        EXPECT_EQ(editor::escape_arg(""), "\"\"");
        EXPECT_EQ(editor::escape_arg("user:1"), "user:1");
        // A row deletion has no key-value command, so the generator returns an error and not some
        // text.
        EXPECT_FALSE(editor::RedisCommandGenerator::instance().generate_mutation(
            query::MutationSpec { tarvo_db_core::data::RowDelete {} }));
    }

    // Whatever the keys and values hold, the generated command splits back into them.
    TEST(CommandGenerator, RoundTripsThroughTheParser)
    {
        const std::string mib(1 << 20, 'q');
        // These texts aim at what the parser changes or drops: CRLF, lines starting with # inside
        // quotes, trailing semicolons, a backslash at the end, and the empty string. The last one
        // passes its length of 8 so that the NUL and the bytes after it are kept.
        const std::vector<std::string> texts = { "plain", "with space", "quote\"s", "single'q",
            "back\\slash", "trail\\", "line\nfeed", "crlf\r\nend", "\n#not a comment",
            "\n  # nor this", "", "h\u00e9llo \u4e16\u754c", "semi;", ";", "tab\there", "  lead",
            mib, std::string("nul\0byte", 8) };
        // Every text is used both as key and as value. The value is the last argument, which is
        // where an unquoted semicolon would be stripped.
        for (const auto& key : texts)
            for (const auto& value : texts) {
                const auto cmd = generated({ query::HashSet { key, { { "f", value } } } });
                // The failure message takes 20 bytes of each text, because one of them is a
                // mebibyte long.
                EXPECT_EQ(args(cmd), (Args { "HSET", key, "f", value }))
                    << key.substr(0, 20) << " / " << value.substr(0, 20);
            }
        const auto set
            = generated({ query::KeySet { "k\nk", std::vector<std::uint8_t>(mib.begin(), mib.end()),
                std::nullopt, core::SetCondition::Always } });
        EXPECT_EQ(args(set), (Args { "SET", "k\nk", mib }));
    }

    // Builds a COMMAND INFO reply for one command: name, arity and flags. Without subcommands the
    // entry ends after these three fields.
    Value command_info(std::vector<Value> flags, std::optional<std::vector<Value>> subcommands = {})
    {
        std::vector<Value> entry
            = { bulk("get"), Value::of_integer(2), Value::array(std::move(flags)) };
        if (subcommands) {
            // Six empty fields fill positions 3 to 8, so that the subcommands land at position 9,
            // where the policy looks for them.
            for (int i = 0; i < 6; ++i)
                entry.push_back(Value::array({}));
            entry.push_back(Value::array(*subcommands));
        }
        return Value::array({ Value::array(std::move(entry)) });
    }

    TEST(ReadOnlyPolicy, ReadsCommandInfoAndJudgesFlags)
    {
        // Flags may come as simple or bulk strings and are lowercased, so the policy can compare
        // them without regard to case.
        const auto info = read_only::parse_command_info(command_info(
            { Value::simple("ReadOnly"), bulk("fast") }, std::vector<Value> { bulk("x") }));
        ASSERT_TRUE(info && *info);
        EXPECT_EQ((*info)->flags, (Args { "readonly", "fast" }));
        EXPECT_TRUE((*info)->has_subcommands);
        const auto short_entry = read_only::parse_command_info(command_info({ bulk("write") }));
        EXPECT_FALSE((*short_entry)->has_subcommands);
        // A nil entry means the server does not know the command. That is a successful parse
        // holding no info, unlike the malformed replies below, which are errors: a flag that is a
        // number, a reply with no entry, and a flag that is not UTF-8.
        const auto unknown = read_only::parse_command_info(Value::array({ Value::nil() }));
        ASSERT_TRUE(unknown);
        EXPECT_FALSE(*unknown);
        EXPECT_FALSE(read_only::parse_command_info(command_info({ Value::of_integer(1) })));
        EXPECT_FALSE(read_only::parse_command_info(Value::array({})));
        EXPECT_FALSE(read_only::parse_command_info(command_info({ bulk(std::string("\xff", 1)) })));

        // An empty result means the command may run; otherwise it holds the refusal. With true as
        // the last argument a command may lack the readonly flag, as PING does here.
        EXPECT_FALSE(read_only::judge_flags("GET", { "readonly", "fast" }, false));
        EXPECT_FALSE(read_only::judge_flags("PING", { "fast", "stale" }, true));
        // Two flags speak against the command, and the refusal names the first in the server's
        // order.
        EXPECT_EQ(read_only::judge_flags("SET", { "denyoom", "write" }, false)->text(),
            "Redis: `SET` is refused in a read-only request because the server flags it "
            "`denyoom`; nothing was sent to the server");
        EXPECT_EQ(read_only::judge_flags("X", { "fast" }, false)->text(),
            "Redis: `X` is refused in a read-only request because the server does not flag it "
            "`readonly`; nothing was sent to the server");
        // The exemption covers the missing readonly flag only; a flag such as admin still refuses
        // the command.
        EXPECT_TRUE(read_only::judge_flags("PING", { "admin" }, true));
    }

} // namespace
} // namespace tarvo_db_redis
