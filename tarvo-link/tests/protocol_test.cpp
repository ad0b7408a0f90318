/*
 * Pins down the line format of requests and replies: which lines are refused and with what text,
 * which defaults fill absent members, and the exact bytes written. Most cases go through
 * `read_request` and `read_reply` on literal lines; the writer tests compare text or read the
 * written line back and compare values. Requests are objects only, while replies may also come as
 * arrays. Error texts are compared in full, so a change of wording or of a column breaks these
 * tests.
 */
#include "tarvo-link/protocol.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_link::protocol;

struct BadLine {
    const char* line;
    const char* error;
};

// Lines that must be refused, with the reader's exact text.
TEST(RequestReader, RefusesBadLinesWithTheReadersText)
{
    // Errors in the JSON itself or in the `request` tag end with a position; errors in the fields
    // of a known request carry none. Columns count from 1: in `{"request":"show"} x` the object
    // takes 18 characters and the blank one, so the stray `x` is column 20. The empty line gives
    // column 0.
    const BadLine cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "{", "EOF while parsing an object at line 1 column 1" },
        { "[1]",
            "invalid type: sequence, expected internally tagged enum Request at line 1 column 3" },
        { "\"show\"",
            "invalid type: string \"show\", expected internally tagged enum Request at line 1 "
            "column 6" },
        { R"({"cwd":"/"})", "missing field `request` at line 1 column 11" },
        { R"({"request":"show","request":"show"})",
            "duplicate field `request` at line 1 column 34" },
        { R"({"request":1})",
            "invalid type: integer `1`, expected variant identifier at line 1 column 12" },
        { R"({"request":"Show"})",
            "unknown variant `Show`, expected one of `show`, `open`, `connect`, `link_begin`, "
            "`link_status`, `unlink`, "
            "`snapshot`, `open_host`, `set_forward`, `close_tabs`, `open_database`, `db_add`, "
            "`db_test`, `db_edit`, "
            "`new_host` at line 1 column 17" },
        { R"({"request":"show"} x)", "trailing characters at line 1 column 20" },
        { R"({"request":"show"}{"request":"show"})", "trailing characters at line 1 column 19" },
        { R"({"request":"connect"})", "missing field `target`" },
        { R"({"request":"link_begin","client":"m"})", "missing field `code`" },
        { R"({"request":"open_host","token":"t","host":"h","new_window":null})",
            "invalid type: null, expected a boolean" },
        { R"({"request":"set_forward","token":"t","forward":"f"})", "missing field `running`" },
        { R"({"request":"close_tabs","token":"t","tabs":[-1]})",
            "invalid value: integer `-1`, expected u64" },
        { R"({"request":"close_tabs","token":"t","tabs":[1.5]})",
            "invalid type: floating point `1.5`, expected u64" },
        { R"({"request":"unlink","token":"a","token":"a"})", "duplicate field `token`" },
        { R"({"request":"open","cwd":5})", "invalid type: integer `5`, expected path string" },
        { R"({"request":"db_test","token":"t","connection":{"name":"x"}})",
            "missing field `engine`" },
        { R"({"request":"db_test","token":"t","connection":{"engine":"postgres","name":"x","port":70000}})",
            "invalid value: integer `70000`, expected u16" },
        { R"({"request":"db_test","token":"t","connection":"x"})",
            "invalid type: string \"x\", expected struct NewConnection" },
        // The first missing field in table order is named.
        { R"({"request":"open_host"})", "missing field `token`" },
        // Fields are read in the order they arrive: the first bad or repeated member
        // decides, before any missing field is looked for.
        { R"({"request":"open_host","host":5})", "invalid type: integer `5`, expected a string" },
        { R"({"request":"open_host","host":"h","token":1,"host":2})",
            "invalid type: integer `1`, expected a string" },
        { R"({"request":"open_host","new_window":null,"token":"a","token":"a"})",
            "invalid type: null, expected a boolean" },
        { R"({"request":"open_host","token":"a","token":"a","new_window":null})",
            "duplicate field `token`" },
        { R"({"request":"db_test","connection":{"port":-1,"engine":2},"token":7})",
            "invalid value: integer `-1`, expected u16" },
    };
    for (const auto& c : cases) {
        auto result = read_request(c.line);
        // ASSERT, since `error()` may only be read when there is no value.
        ASSERT_FALSE(result.has_value()) << c.line;
        EXPECT_EQ(result.error(), c.error) << c.line;
    }
}

TEST(RequestReader, RefusesNestingPastTheLimit)
{
    // The outer object is one level, so `depth - 1` arrays are put inside it: 127 means one object
    // and 126 arrays. They sit under an unknown key, which shows that the limit holds for skipped
    // values too.
    auto nested = [](int depth) {
        std::string inner(std::size_t(depth - 1), '[');
        inner += std::string(std::size_t(depth - 1), ']');
        return R"({"request":"show","x":)" + inner + "}";
    };
    // 127 levels is the deepest line accepted; 128 is refused.
    EXPECT_TRUE(read_request(nested(127)).has_value());
    auto deep = read_request(nested(128));
    ASSERT_FALSE(deep.has_value());
    EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1 column "))
        << deep.error();
}

TEST(RequestReader, TakesMembersInAnyOrderAndSkipsUnknownKeys)
{
    // The tag may come last, so members read before it must be kept until the kind of request is
    // known.
    auto tag_last = read_request(R"({"target":"ada@db1:2222","request":"connect"})");
    ASSERT_TRUE(tag_last.has_value()) << tag_last.error();
    EXPECT_EQ(tag_last->kind, RequestKind(ConnectTarget { "ada@db1:2222" }));

    // The unknown key `x` appears twice without a duplicate error; only known fields are checked
    // for repeats. The leading blank is accepted as well.
    auto show = read_request(R"( {"x":[1,{"y":null}],"request":"show","x":2})");
    ASSERT_TRUE(show.has_value()) << show.error();
    EXPECT_EQ(show->tag(), "show");

    auto open = read_request(R"({"request":"open"})");
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->kind, RequestKind(OpenTab {}));

    // An absent name reads as an empty string. The reader does not judge the code either: "123"
    // passes here although it lacks the form that `is_pairing_code` asks for.
    auto begin = read_request(R"({"request":"link_begin","client":"m","code":"123"})");
    ASSERT_TRUE(begin.has_value());
    EXPECT_EQ(std::get<LinkBegin>(begin->kind).name, "");

    // For an optional field null equals absence, whereas null for a plain boolean such as
    // `new_window` is an error. The absent port reads as 0 and the absent `open` as false, and the
    // unknown key inside the nested connection is skipped.
    auto conn = read_request(
        R"({"request":"db_add","token":"t","connection":{"engine":"mysql","name":"n","group":null,"zzz":{}}})");
    ASSERT_TRUE(conn.has_value()) << conn.error();
    const auto& add = std::get<DbAdd>(conn->kind);
    EXPECT_FALSE(add.connection.group.has_value());
    EXPECT_EQ(add.connection.port, 0);
    EXPECT_FALSE(add.open);

    // An empty list is a valid value for `tabs`.
    auto tabs = read_request(R"({"request":"close_tabs","token":"t","tabs":[]})");
    ASSERT_TRUE(tabs.has_value());
    EXPECT_TRUE(std::get<CloseTabs>(tabs->kind).tabs.empty());
}

TEST(RequestWriter, WritesEveryFieldInOrderAndReadsBack)
{
    auto open = write_request(Request { OpenTab { "/tmp/a b", {}, {}, {}, {} } });
    ASSERT_TRUE(open.has_value());
    // Absent optionals are written as null and not left out, so the line has the same members
    // whatever is set.
    EXPECT_EQ(*open,
        R"({"request":"open","cwd":"/tmp/a b","title":null,"group":null,"branch":null,"from":null})");

    auto probe = write_request(Request { LinkStatusQuery { "" } });
    EXPECT_EQ(*probe, R"({"request":"link_status","code":""})");

    tarvo_link::db::NewConnection c;
    c.engine = "postgres";
    // The quote and the line feed must be escaped, since a raw line feed would end the message
    // early on the socket.
    c.name = "n\"1\n";
    c.port = 5432;
    c.via_host = "abc";
    // Flags are true here because false is what an absent one reads as, so a flag the writer
    // forgot would go unnoticed. The tab id 18446744073709551615 is the largest 64-bit value; a
    // reader that went through a double would round it up by one and fail the comparison.
    const Request all[] = {
        Request { Show {} },
        Request { OpenTab { "d", "t", "g", "b", "mirelock" } },
        Request { ConnectTarget { "h" } },
        Request { LinkBegin { "c", "n", "1" } },
        Request { Unlink { "t" } },
        Request { SnapshotQuery { "t" } },
        Request { OpenHost { "t", "h", true } },
        Request { SetForward { "t", "f", true } },
        Request { CloseTabs { "t", { 1, 18446744073709551615ull } } },
        Request { OpenDatabase { "t", "d", true } },
        Request { DbAdd { "t", c, true } },
        Request { DbTest { "t", c } },
        Request { DbEdit { "t", "d" } },
        Request { NewHost { "t" } },
    };
    for (const auto& request : all) {
        auto line = write_request(request);
        ASSERT_TRUE(line.has_value());
        // The receiver takes a message up to the first line feed, so the writer must leave none
        // inside.
        EXPECT_EQ(line->find('\n'), std::string::npos);
        auto back = read_request(*line);
        ASSERT_TRUE(back.has_value()) << *line << ": " << back.error();
        EXPECT_EQ(*back, request) << *line;
    }
}

TEST(RequestWriter, RefusesAFolderThatIsNotUtf8)
{
    // The byte 0xff occurs nowhere in UTF-8. JSON text has to be Unicode, so the writer refuses
    // the folder and does not replace the byte, which would name a different folder.
    auto line = write_request(Request { OpenTab { std::string("/tmp/\xff"), {}, {}, {}, {} } });
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error(), "path contains invalid UTF-8 characters");
}

TEST(ReplyReader, ReadsDefaultsAndRefusesBadReplies)
{
    // Also puts the tag last. The absent `kind` reads as `other`.
    auto error = read_reply(R"({"message":"Vault is locked.","reply":"error"})");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ReplyKind(ErrorReply { "Vault is locked.", ErrorKind::other }));

    // A null token and the absent version and vault all read as empty optionals.
    auto pending = read_reply(R"({"reply":"link_status","state":"pending","token":null})");
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->kind, ReplyKind(LinkStatus { LinkState::pending, {}, {}, {} }));

    auto tested = read_reply(R"({"reply":"db_tested","ok":true})");
    ASSERT_TRUE(tested.has_value());
    EXPECT_EQ(tested->kind, ReplyKind(tarvo_link::db::DbTested { true, "", 0, "" }));

    // The array form gives the tag first and then the fields in their fixed order. `read_request`
    // refuses an array.
    auto positional = read_reply(R"(["error","No.","refused"])");
    ASSERT_TRUE(positional.has_value());
    EXPECT_EQ(positional->kind, ReplyKind(ErrorReply { "No.", ErrorKind::refused }));

    // An enum value without data may also be written as an object with one key and null.
    auto unit_object = read_reply(R"({"reply":"error","message":"m","kind":{"locked":null}})");
    ASSERT_TRUE(unit_object.has_value());
    EXPECT_EQ(std::get<ErrorReply>(unit_object->kind).kind, ErrorKind::locked);

    EXPECT_TRUE(read_reply(R"({"reply":"ok","extra":[1]})").has_value());

    // For these replies, field errors carry a position too, and it is that of the closing bracket,
    // not of the bad value: in the `elapsed_ms` line the number ends at column 46 and the error
    // names column 47. Trailing characters are reported at the first stray one, column 15 after a
    // 14-character object. The lengths of the array form leave out the tag, so
    // `["db_added","a","b"]` counts as 2.
    const BadLine bad[] = {
        { R"({"reply":"error"})", "missing field `message` at line 1 column 17" },
        { R"({"reply":"error","message":"m","kind":"Locked"})",
            "unknown variant `Locked`, expected one of `locked`, `unauthorised`, `not_found`, "
            "`refused`, `other` at line "
            "1 column 47" },
        { R"({"reply":"snapshot","version":"1"})", "missing field `vault` at line 1 column 34" },
        { R"({"reply":"ok"}{"reply":"ok"})", "trailing characters at line 1 column 15" },
        { R"({"reply":"db_tested","ok":true,"elapsed_ms":-1})",
            "invalid value: integer `-1`, expected u64 at line 1 column 47" },
        { R"(["error"])",
            "invalid length 0, expected struct variant Reply::Error with 2 elements at line 1 "
            "column 9" },
        { R"(["db_added","a","b"])",
            "invalid length 2, expected 1 elements in sequence at line 1 column 20" },
        { R"({"ok":1})", "missing field `reply` at line 1 column 8" },
    };
    for (const auto& c : bad) {
        auto result = read_reply(c.line);
        ASSERT_FALSE(result.has_value()) << c.line;
        EXPECT_EQ(result.error(), c.error) << c.line;
    }
}

TEST(ReplyWriter, WritesCompactJsonWithNullsAndEscapes)
{
    EXPECT_EQ(*write_reply(Reply::ok()), R"({"reply":"ok"})");
    EXPECT_EQ(*write_reply(Reply::error("a \"b\"\t\x01 é", ErrorKind::not_found)),
        "{\"reply\":\"error\",\"message\":\"a \\\"b\\\"\\t\\u0001 é\",\"kind\":\"not_found\"}");
    EXPECT_EQ(*write_reply(Reply { LinkStatus { LinkState::pending, {}, {}, {} } }),
        R"({"reply":"link_status","state":"pending","token":null,"version":null,"vault":null})");
    // Empty lists are written as `[]`, although the reader also accepts a snapshot without them.
    EXPECT_EQ(*write_reply(Reply { Snapshot { "1", "v", {}, {}, {}, {}, {} } }),
        R"({"reply":"snapshot","version":"1","vault":"v","groups":[],"hosts":[],"forwards":[],"databases":[],"tabs":[]})");

    // One tab with a bad folder fails the whole reply; it is not dropped from the list, so the
    // receiver cannot mistake a shortened list for the full one.
    Snapshot bad { "1", "v", {}, {}, {}, {},
        { Tab { 1, "t", LocalTab { std::string("\xfe"), {} } } } };
    auto result = write_reply(Reply { bad });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "path contains invalid UTF-8 characters");
}

} // namespace
