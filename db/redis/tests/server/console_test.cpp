// Console execution against the real server: replies as grids and texts, binary values, the
// row limit, databases named per request, refused settings, RESP3 after HELLO 3, and the
// read-only gate judged by the server's own COMMAND INFO.

#include "db/redis/tests/server/monitor.hpp"
#include "db/redis/tests/server/support.hpp"

namespace redis_test {
namespace {

    // Builds a request that may do no more than read. The ceiling names the limit, and
    // enforce_ceiling asks for it to be applied.
    query::QueryRequest read_only(std::string text)
    {
        auto r = query::QueryRequest::from_statement(std::move(text));
        r.enforce_ceiling = true;
        r.ceiling = query::ExecutionClassification::Read;
        return r;
    }

    // Returns an empty string on success, so a refusal that did not happen shows up as a mismatch
    // with the expected text.
    std::string error_of(core::Connection& c, const query::QueryRequest& r)
    {
        auto out = c.execute(r);
        return out ? "" : out.error().text();
    }

    TEST(RedisConsole, RepliesBecomeGridsTextsAndBytes)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        run(*c, "HSET " + t + ":h f1 v1 f2 v2");
        const auto hash = run(*c, "HGETALL " + t + ":h");
        EXPECT_EQ(hash.kind, query::ResultKind::Table);
        // In RESP2 a hash arrives as a flat list of names and values, so two fields make four
        // rows: f1, v1, f2, v2. Column 0 numbers the rows and column 1 holds the value.
        ASSERT_EQ(hash.rows.size(), 4u);
        EXPECT_EQ(hash.rows[0][1], core::Value::text("f1"));
        EXPECT_EQ(run(*c, "GET " + t + ":missing").message, "(nil)");
        // The C++ literal puts a backslash before each raw byte. The console drops a backslash
        // before a character it has no escape for, so exactly the two bytes ff and fe are stored.
        run(*c, "SET " + t + ":bin \"\\\xff\\\xfe\"");
        // A short value that is no UTF-8 shows quoted as it is typed; a long one is raw bytes.
        EXPECT_EQ(run(*c, "GET " + t + ":bin").message, "\"\\xff\\xfe\"");
        // Writing one byte at offset 299 extends the value to 300 bytes, and Redis fills the gap
        // with zeros. Here the escape for fd reaches the console as text and is decoded there.
        run(*c, "SETRANGE " + t + ":bin 299 \"\\xfd\"");
        const auto bin = run(*c, "GET " + t + ":bin");
        EXPECT_EQ(bin.kind, query::ResultKind::Binary);
        ASSERT_TRUE(bin.binary);
        EXPECT_EQ(bin.binary->size(), 300u);
        EXPECT_EQ(bin.binary->back(), 0xfd);
        run(*c, "RPUSH " + t + ":l a b c");
        auto limited = query::QueryRequest::from_statement("LRANGE " + t + ":l 0 -1");
        // Three elements against a limit of 2 give two rows, and the metadata has to say that
        // something was left out.
        limited.row_limit = 2;
        const auto list = c->execute(limited);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->rows.size(), 2u);
        EXPECT_EQ(list->metadata->at("rows_truncated"), true);
        EXPECT_EQ(run(*c, "INCR " + t + ":n").message, "(integer) 1");
        // A comment and a lone semicolon leave no command to send. That gives an empty result, not
        // an error.
        EXPECT_EQ(run(*c, "  # a comment\n ;").columns.size(), 0u);
        // The key holds a hash, so the server refuses the list command. Its own text must come
        // through unchanged, under the kind Query.
        const auto wrong = c->execute(query::QueryRequest::from_statement("LPUSH " + t + ":h x"));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().kind(), core::DbErrorKind::Query);
        EXPECT_TRUE(wrong.error().text().starts_with("WRONGTYPE")) << wrong.error().text();
    }

    TEST(RedisConsole, RefusesTimeoutsAndBadDatabaseNamesBeforeSending)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain(0);
        ASSERT_TRUE(c);
        auto timed = query::QueryRequest::from_statement("PING");
        // A timeout cannot be honoured here, so the request is refused outright instead of running
        // without the limit that the caller asked for.
        timed.statement_timeout = 5;
        EXPECT_EQ(error_of(*c, timed),
            "Operation not supported: Redis: requested statement timeout is unsupported; rejected "
            "before execution");
        auto named = query::QueryRequest::from_statement("PING");
        named.database = "xyz";
        EXPECT_EQ(
            error_of(*c, named), "Invalid profile: Invalid database name 'xyz': expected dbN");
        // The open quote is found while the line is split into words, and the message carries no
        // prefix such as "Invalid profile".
        EXPECT_EQ(error_of(*c, query::QueryRequest::from_statement("GET \"x")),
            "Unterminated double-quoted string");
    }

    TEST(RedisConsole, RunsInTheNamedDatabaseAndSwitchesBack)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        MonitorTap tap(port_of(port));
        // The unusual number also serves as a mark by which the tap finds this client among the
        // others.
        auto c = plain(22); // database 22 belongs to this test alone
        ASSERT_TRUE(c);
        const auto t = tag();
        // The request names database 3 on a connection that sits in 22, so a SELECT is expected on
        // each side of the SET.
        auto r = query::QueryRequest::from_statement("SET " + t + " v");
        r.database = "db3";
        ASSERT_TRUE(c->execute(r));
        // The ECHO marks the end of the part to be watched. Carrying the tag, it also passes the
        // filter below.
        run(*c, "ECHO " + t);
        const auto seen = tap.commands_of_client_that_sent("\"SELECT\" \"22\"", "\"ECHO\"");
        // Keeps the SELECTs and the commands that mention the tag. What the connection sends while
        // it is set up drops out, so the rest can be compared exactly.
        std::vector<std::string> tail;
        for (const auto& s : seen)
            if (s.find("SELECT") != std::string::npos || s.find(t) != std::string::npos)
                tail.push_back(s);
        // Back in 22 after the SET, the ECHO needs no SELECT of its own.
        const std::vector<std::string> expected { "\"SELECT\" \"22\"", "\"SELECT\" \"3\"",
            "\"SET\" \"" + t + "\" \"v\"", "\"SELECT\" \"22\"", "\"ECHO\" \"" + t + "\"" };
        EXPECT_EQ(tail, expected);
    }

    // The database a connection believes it is in, after commands that may switch it: known
    // only when the server agrees, so that a skipped SELECT never reads another database.
    TEST(RedisConsole, KnowsItsDatabaseOnlyWhileNothingCouldSwitchIt)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        using C = tarvo_db_redis::client::Command;
        // Each case lists the commands sent and the database that must be known after the last
        // one. SCAN, TYPE and GET leave the knowledge intact. After a refused SELECT it is given
        // up, although the server would still be in 6: not knowing costs one more SELECT, while a
        // wrong belief would read other data.
        const struct {
            std::vector<C> sent;
            std::optional<std::uint32_t> known;
        } cases[] = {
            { { { "SELECT", "6" } }, 6 },
            { { { "select", "6" }, { "SCAN", "0" }, { "TYPE", "k" }, { "GET", "k" } }, 6 },
            { { { "SELECT", "6" }, { "SELECT", "999999" } }, std::nullopt }, // refused
            { { { "SELECT", "6" }, { "MULTI" }, { "SELECT", "1" }, { "EXEC" } }, std::nullopt },
            { { { "SELECT", "6" }, { "RESET" } }, std::nullopt },
            { { { "SELECT", "6" }, { "EVAL", "return 1", "0" } }, std::nullopt },
            { { { "SELECT", "6" }, { "SET", tag(), "v", "PX", "60000" } }, std::nullopt },
        };
        for (const auto& c : cases) {
            // Each case gets a fresh connection, so nothing known from the previous case carries
            // over.
            auto conn = raw(port_of(port));
            ASSERT_TRUE(conn);
            // Even the SELECT that the server refuses must return a reply here. An error reply is
            // a result of request and not a failure of it.
            for (const auto& command : c.sent)
                ASSERT_TRUE(conn->request(command)) << command[0];
            EXPECT_EQ(conn->selected_database(), c.known) << c.sent.back()[0];
            if (!c.known)
                continue; // (RESET has also signed the connection out)
            // Compares the belief with the server's own view. The spaces around the pattern keep
            // db=6 from matching db=60.
            const auto info = must(*conn, { "CLIENT", "INFO" });
            EXPECT_NE(info.text.find(" db=" + std::to_string(*c.known) + " "), std::string::npos)
                << info.text;
            // CLIENT is itself a command after which the database is no longer taken as known, so
            // the belief had to be checked before this request.
            EXPECT_EQ(conn->selected_database(), std::nullopt);
        }
        auto conn = raw(port_of(port));
        ASSERT_TRUE(conn);
        must(*conn, { "SELECT", "6" });
        // The pipeline succeeds and the server is now in 1, but the connection must report nothing
        // known, neither the old 6 nor the new 1.
        ASSERT_TRUE(conn->pipeline({ { "SELECT", "1" } }));
        EXPECT_EQ(conn->selected_database(), std::nullopt) << "a SELECT in a pipeline";
    }

    // A console that switched databases does not mislead the key browser's next scan.
    TEST(RedisConsole, ScansReadTheirDatabaseAfterTheConsoleSwitched)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain(6); // only tagged keys of database 6 are read and written
        ASSERT_TRUE(c);
        const auto t = tag();
        run(*c, "SET " + t + " v");
        // Two of these statements move the connection to another database and two do not, so the
        // scan is tried both after a switch and after a harmless command.
        const char* switches[] = { "SELECT 4", "PING", "SELECT 0", "DBSIZE" };
        for (const char* statement : switches) {
            (void)c->execute(query::QueryRequest::from_statement(statement));
            core::KeyScanRequest scan;
            // The scan names its database each time, and it must get there whatever the console
            // did just before.
            scan.database = 6;
            // The pattern is the bare tag without a wildcard, so exactly one key can match.
            scan.pattern = t;
            // Only the first page is looked at, and SCAN may return an empty page while keys
            // remain. The count is therefore set far above the few keys expected in this database.
            scan.count = 1000;
            const auto page = c->key_value_api()->scan_keys(scan);
            ASSERT_TRUE(page) << statement;
            ASSERT_EQ(page->keys.size(), 1u) << statement;
            EXPECT_EQ(page->keys[0].key, t);
        }
        run(*c, "DEL " + t);
    }

    TEST(RedisConsole, Resp3RepliesAfterHello3)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        // From here on the server answers in RESP3, with maps and doubles as types of their own,
        // and this connection stays in that mode to the end of the test.
        const auto hello = run(*c, "HELLO 3");
        // The reply to HELLO is already a map. It is shown as text with one "name: value" pair per
        // field, not as a grid.
        EXPECT_EQ(hello.kind, query::ResultKind::Text);
        EXPECT_NE(hello.message.value_or("").find("proto: 3"), std::string::npos)
            << hello.message.value_or("");
        run(*c, "HSET " + t + " f v");
        EXPECT_EQ(run(*c, "HGETALL " + t).message, "f: v"); // a map now
        run(*c, "ZADD " + t + ":z 1.5 m");
        // RESP2 would send the score as a plain string. The "(double)" mark shows that the RESP3
        // type was recognised.
        EXPECT_EQ(run(*c, "ZSCORE " + t + ":z m").message, "(double) 1.5");
        EXPECT_EQ(run(*c, "EXISTS " + t).message, "(integer) 1");
        // The key browser keeps working on the same connection.
        auto& kv = *c->key_value_api();
        const auto got = kv.get_key({ t, std::nullopt, std::nullopt, true, false, false });
        ASSERT_TRUE(got) << got.error().text();
        // The browser returns a hash as a JSON object. It must build the same object from a RESP3
        // map as from the flat list of RESP2.
        EXPECT_EQ(std::string(got->value.begin(), got->value.end()), R"({"f":"v"})");
        const auto z = kv.zset_range({ t + ":z", std::nullopt, 0, 10, false });
        ASSERT_TRUE(z) << z.error().text();
        // The score must arrive as the number 1.5, although RESP3 delivers it in another form than
        // RESP2.
        EXPECT_EQ(z->members, (std::vector<core::ZSetMember> { { "m", 1.5 } }));
    }

    // Shows both sides of the gate: reads that pass, then one refusal for each reason it can give
    // here, with the full message.
    TEST(RedisReadOnlyGate, JudgesCommandsByTheServersDescription)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        run(*c, "SET " + t + " v");
        run(*c, "SADD " + t + ":s a b");
        // The name is typed in lower case and still passes, so commands are judged without regard
        // to case.
        EXPECT_EQ(c->execute(read_only("get " + t))->message, "v");
        EXPECT_EQ(c->execute(read_only("PING"))->message, "PONG");
        EXPECT_TRUE(c->execute(read_only("OBJECT ENCODING " + t)));
        // A count of 3 returns at most three distinct members and is allowed. The refused list
        // below has the same command with a negative count, which may repeat members and so has no
        // bound set by the key.
        EXPECT_TRUE(c->execute(read_only("SRANDMEMBER " + t + ":s 3")));
        struct Case {
            std::string text;
            std::string message;
        };
        // Messages show the command in upper case however it was typed. The count ' -3' is quoted
        // to keep its leading space, which must not hide the minus sign. The form with a bar is
        // refused as a command name, although Redis itself writes subcommands that way in its
        // descriptions.
        const Case refused[] = {
            { "SET " + t + " w",
                "Redis: `SET` is refused in a read-only request because the server flags it "
                "`write`; nothing was sent to the server" },
            { "multi",
                "Redis: `MULTI` is refused in a read-only request because it changes the "
                "connection's state, holds the connection, or runs a script that may write; "
                "nothing was sent to the server" },
            { "client",
                "Redis: `CLIENT` is refused in a read-only request because the command needs a "
                "subcommand; nothing was sent to the server" },
            { "client list",
                "Redis: `CLIENT LIST` is refused in a read-only request because the server flags "
                "it `admin`; nothing was sent to the server" },
            { "client|list",
                "Redis: `CLIENT|LIST` is refused in a read-only request because a command name "
                "cannot name a subcommand; nothing was sent to the server" },
            { "SRANDMEMBER " + t + ":s ' -3'",
                "Redis: `SRANDMEMBER` is refused in a read-only request because a negative count "
                "returns that many members whatever the key's size; nothing was sent to the "
                "server" },
            { "NOSUCHCOMMAND x",
                "Redis: `NOSUCHCOMMAND` is refused in a read-only request because the server does "
                "not describe this command; nothing was sent to the server" },
            { "CONFIG NOSUCH",
                "Redis: `CONFIG NOSUCH` is refused in a read-only request because the server does "
                "not describe this subcommand; nothing was sent to the server" },
        };
        for (const auto& r : refused)
            EXPECT_EQ(error_of(*c, read_only(r.text)), r.message) << r.text;
        EXPECT_EQ(run(*c, "GET " + t).message, "v") << "the refused SET was not sent";
    }

    TEST(RedisReadOnlyGate, NeedsCommandInfo)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        // ACL rules apply from left to right: everything is granted first and then COMMAND alone
        // is taken away. GET remains permitted to this user.
        AclUser user("~* +@all -command");
        auto config = host_config(port_of(port));
        config.user = user.name();
        const auto pw = password();
        auto c = connect_or_fail(config, &pw);
        ASSERT_TRUE(c);
        // The server would run this GET, but the gate cannot look it up. Without a description the
        // request is refused, not let through.
        const auto e = error_of(*c, read_only("GET x"));
        // The server's own NOPERM text stands in the middle of the message, so only the parts
        // before and after it are compared.
        EXPECT_TRUE(e.starts_with(
            "Operation not supported: Redis: read-only enforcement needs COMMAND INFO, "
            "which the server refused (NOPERM"))
            << e;
        EXPECT_TRUE(e.ends_with("); the request was rejected before execution")) << e;
    }

    TEST(RedisReadOnlyGate, ClustersAreRefused)
    {
        TORVANE_SERVER_ENV(cluster_ports, "TEST_REDIS_CLUSTER_PORTS");
        // The topology is left unset, so the gate must also hold for a cluster that was only
        // detected on connecting.
        auto c = connect_or_fail(
            host_config(port_of(cluster_ports.substr(0, cluster_ports.find(',')))));
        ASSERT_TRUE(c);
        EXPECT_EQ(error_of(*c, read_only("GET x")),
            "Operation not supported: Redis: read-only enforcement is unsupported on Redis Cluster "
            "connections, because the node that describes a command may not be the node that runs "
            "it; the request was rejected before execution");
    }

    // A string of 3 MiB and one byte whose two-byte character straddles the 1 MiB mark: read
    // with a bound of 1 MiB, the kept part ends before that character.
    std::string huge_text()
    {
        // The first byte of the two-byte character has index 1048575, the last one inside the 1
        // MiB bound, and its second byte falls just outside. The total is 1048575 + 2 + 2097152 =
        // 3145729 bytes.
        return std::string((1u << 20) - 1, 'a') + "\xc3\xa9" + std::string(2u << 20, 'b');
    }

    TEST(RedisConsole, HugeCellKeepsItsFirstPartAndSize)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        // The large values are written over a separate connection, so the one under test only ever
        // reads them.
        auto setup = raw(port_of(port));
        ASSERT_TRUE(setup);
        const auto t = tag();
        const std::string text = huge_text();
        // These bytes are not valid UTF-8, so there is no character to keep whole and the cut
        // falls exactly at 1 MiB.
        std::string binary(3u << 20, '\xff');
        must(*setup, { "SET", t + ":text", text });
        must(*setup, { "SET", t + ":bin", binary });
        must(*setup, { "RPUSH", t + ":list", "small", text });
        // Limits how much of a cell this connection keeps. The bound covers all the cases below,
        // until it is set to 0 near the end.
        const core::CellBytesScope bounded(*c, 1u << 20);
        // One byte shorter than the bound, because half a character must not be kept.
        const std::string part((1u << 20) - 1, 'a');
        // One command with the cell to inspect. A cut GET has its value in column 0, while a list
        // has row numbers there and its values in column 1.
        struct Case {
            std::string command;
            std::size_t row, column;
            core::Value expected;
        };
        // A cut value carries the kept part together with the full size, here 3145729 for the
        // text. The last case shows that a small element next to a cut one stays whole.
        const Case cases[] = {
            { "GET " + t + ":text", 0, 0, core::Value::cut_text(part, text.size()) },
            { "GET " + t + ":bin", 0, 0,
                core::Value::cut_bytes(std::vector<std::uint8_t>(1u << 20, 0xff), binary.size()) },
            { "LRANGE " + t + ":list 0 -1", 1, 1, core::Value::cut_text(part, text.size()) },
            { "LRANGE " + t + ":list 0 -1", 0, 1, core::Value::text("small") },
        };
        for (const auto& k : cases) {
            const auto r = run(*c, k.command);
            // A cut string comes back as a table with a cell, because the cell can carry the full
            // size. The same GET without a bound gives plain text further down.
            ASSERT_EQ(r.kind, query::ResultKind::Table) << k.command;
            ASSERT_GT(r.rows.size(), k.row) << k.command;
            EXPECT_TRUE(r.rows[k.row][k.column] == k.expected) << k.command;
            // The full size is compared on its own, so a lost length shows up whatever the
            // equality above takes into account.
            EXPECT_EQ(r.rows[k.row][k.column].cut_size(), k.expected.cut_size()) << k.command;
        }
        // The rest of each string was read off the socket: the next reply is the next command's.
        EXPECT_EQ(run(*c, "ECHO after").message, "after");
        // Zero lifts the bound, and the same connection then returns the whole string again.
        c->set_cell_bytes(0);
        const auto whole = run(*c, "GET " + t + ":text");
        EXPECT_EQ(whole.kind, query::ResultKind::Text);
        EXPECT_EQ(whole.message, text);
        // Removes several megabytes that would otherwise stay on the shared server.
        must(*setup, { "DEL", t + ":text", t + ":bin", t + ":list" });
    }

} // namespace
} // namespace redis_test
