// The reply reader: every RESP2 and RESP3 kind, replies cut at every byte, protocol errors,
// and the reader against hiredis's RESP2 reader on the same random replies.

#include "db/redis/client/resp.hpp"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <random>
#include <string>
#include <variant>

namespace tarvo_db_redis::client {
namespace {

    // Feeds the bytes one at a time and returns the replies read.
    std::vector<Value> read_bytewise(std::string_view bytes)
    {
        // Drains the reader after each byte. The outer result tells a protocol error from
        // progress, and an empty inner value means that more bytes are needed, which is the usual
        // answer in the middle of a reply.
        RespReader r;
        std::vector<Value> out;
        for (char c : bytes) {
            r.feed(std::string_view(&c, 1));
            for (;;) {
                auto next = r.next();
                EXPECT_TRUE(next.has_value()) << next.error().text();
                if (!next || !*next)
                    break;
                out.push_back(std::move(**next));
            }
        }
        return out;
    }

    // Reads the first reply only and does not look at bytes behind it. An incomplete or broken
    // reply is recorded as a failure and gives a default value, so the caller can carry on.
    Value read_one(std::string_view bytes)
    {
        RespReader r;
        r.feed(bytes);
        auto next = r.next();
        EXPECT_TRUE(next && *next) << (next ? "incomplete" : next.error().text());
        return next && *next ? std::move(**next) : Value {};
    }

    TEST(RespReader, ReadsEveryKindWholeAndCutAtEveryByte)
    {
        struct Case {
            std::string bytes;
            ValueKind kind;
            std::string text;
        };
        // "+OK" has a kind of its own and leaves the text empty. The bulk string holds a line
        // break in its body, so its end must come from the length and not from a search for the
        // next break. Three different spellings give Nil.
        const Case cases[] = {
            { "+OK\r\n", ValueKind::Okay, "" },
            { "+PONG\r\n", ValueKind::SimpleString, "PONG" },
            { "-WRONGTYPE Operation against a key\r\n", ValueKind::ServerError,
                "WRONGTYPE Operation against a key" },
            { ":-42\r\n", ValueKind::Integer, "" },
            { "$5\r\nhe\r\no\r\n", ValueKind::BulkString, "he\r\no" },
            { "$0\r\n\r\n", ValueKind::BulkString, "" },
            { "$-1\r\n", ValueKind::Nil, "" },
            { "*-1\r\n", ValueKind::Nil, "" },
            { "_\r\n", ValueKind::Nil, "" },
            { ",3.5\r\n", ValueKind::Double, "" },
            { "#t\r\n", ValueKind::Boolean, "" },
            { "=8\r\ntxt:abcd\r\n", ValueKind::VerbatimString, "txt:abcd" },
            { "(123456789012345678901234567890\r\n", ValueKind::BigNumber,
                "123456789012345678901234567890" },
            { "!9\r\nERR oops!\r\n", ValueKind::ServerError, "ERR oops!" },
        };
        for (const auto& c : cases) {
            const auto whole = read_one(c.bytes);
            EXPECT_EQ(whole.kind, c.kind) << c.bytes;
            EXPECT_EQ(whole.text, c.text) << c.bytes;
            const auto pieces = read_bytewise(c.bytes);
            // Exactly one reply, so no prefix was taken for a complete reply and nothing was left
            // over to form a second.
            ASSERT_EQ(pieces.size(), 1u) << c.bytes;
            EXPECT_EQ(pieces[0], whole) << c.bytes;
        }
        EXPECT_EQ(read_one(":-42\r\n").integer, -42);
        EXPECT_EQ(read_one(",3.5\r\n").number, 3.5);
        EXPECT_EQ(read_one(",-inf\r\n").number, -INFINITY);
        // A boolean is kept in the integer field, true as 1. A verbatim string keeps its "txt:"
        // marker in the text, and the accessor below takes it off.
        EXPECT_EQ(read_one("#t\r\n").integer, 1);
        EXPECT_EQ(read_one("=8\r\ntxt:abcd\r\n").verbatim_text(), "abcd");
    }

    TEST(RespReader, NestsAggregatesAndAttributes)
    {
        // The outer array declares three elements: an integer, a map whose value is a set, and an
        // attribute. The attribute and the push it annotates count together as the third, so "*0"
        // starts a second reply.
        const std::string bytes = "*3\r\n:1\r\n%1\r\n+k\r\n~2\r\n$1\r\na\r\n_\r\n"
                                  "|1\r\n+ttl\r\n:3\r\n>2\r\n+message\r\n$2\r\nhi\r\n"
                                  "*0\r\n";
        const auto pieces = read_bytewise(bytes);
        ASSERT_EQ(pieces.size(), 2u);
        const auto& a = pieces[0];
        ASSERT_EQ(a.kind, ValueKind::Array);
        ASSERT_EQ(a.elements.size(), 3u);
        EXPECT_EQ(a.elements[1].kind, ValueKind::Map);
        // A map that declares one pair is stored flat, key then value, hence two elements.
        ASSERT_EQ(a.elements[1].elements.size(), 2u);
        EXPECT_EQ(a.elements[1].elements[1].kind, ValueKind::Set);
        const auto& attr = a.elements[2];
        ASSERT_EQ(attr.kind, ValueKind::Attribute);
        EXPECT_EQ(attr.attribute_inner().kind, ValueKind::Push);
        EXPECT_EQ(attr.attribute_inner().elements[1].text, "hi");
        EXPECT_EQ(pieces[1].kind, ValueKind::Array);
        EXPECT_TRUE(pieces[1].elements.empty());
    }

    TEST(RespReader, FindsServerErrorsAtAnyDepth)
    {
        // The error is a map value inside two arrays, so the search has to go down through each
        // kind of aggregate. The code is the first word of the text and the detail is the rest.
        const auto v = read_one("*2\r\n:1\r\n*1\r\n%1\r\n+k\r\n-ERR deep\r\n");
        ASSERT_NE(v.find_error(), nullptr);
        EXPECT_EQ(v.find_error()->text, "ERR deep");
        EXPECT_EQ(v.find_error()->error_code(), "ERR");
        EXPECT_EQ(v.find_error()->error_detail(), "deep");
        EXPECT_EQ(read_one("*1\r\n:1\r\n").find_error(), nullptr);
    }

    TEST(RespReader, RefusesBrokenReplies)
    {
        // Most cases are wrong in the line itself, such as a length of -2 where only -1 means nil.
        // "$3" with "abcd" is wrong later: after three bytes a line break is due and "d" stands
        // there.
        for (const char* bad : { "?x\r\n", ":12a\r\n", "$-2\r\n", "$3\r\nabcd\r\n", ",x\r\n",
                 "#x\r\n", "(12a\r\n", "%-1\r\n", "\r\n", "*99999999999999\r\n", "=-1\r\n" }) {
            RespReader r;
            r.feed(bad);
            auto next = r.next();
            ASSERT_FALSE(next.has_value()) << bad;
            EXPECT_EQ(next.error().kind, ErrorKind::ParseError) << bad;
            EXPECT_FALSE(r.next().has_value()) << "a broken reader stays broken";
        }
        std::string deep;
        // The loop includes the limit, so there is one array more than allowed. The innermost is
        // left without its element; the answer must be an error and not a request for more bytes.
        for (std::size_t i = 0; i <= RespReader::max_depth; ++i)
            deep += "*1\r\n";
        RespReader r;
        r.feed(deep);
        EXPECT_FALSE(r.next().has_value());
        RespReader endless;
        // 2 MiB of a line with no end. Without a bound on line length the reader would go on
        // buffering and waiting for the break.
        endless.feed(std::string(2 << 20, '+'));
        EXPECT_FALSE(endless.next().has_value());
    }

    TEST(RespReader, GrowsALargeBulkStringOnlyAsItsBytesArrive)
    {
        RespReader r;
        // The declared size is the peer's word only, so it must not decide how much memory is
        // taken at once.
        r.feed("$1073741824\r\n"); // declared 1 GiB; only a little arrives
        r.feed(std::string(1000, 'x'));
        auto next = r.next();
        ASSERT_TRUE(next);
        EXPECT_FALSE(*next);
        // Nothing is left in the input buffer, so the 1000 bytes have moved on into the unfinished
        // string and are not scanned again on the next feed.
        EXPECT_EQ(r.buffered(), 0u);
    }

    // Under an element limit the reply's own array, set or map keeps its first elements and
    // says how many it declared; nested aggregates, a reply of another kind and the reply read
    // next are whole; an error past the limit is kept, so that the reply still fails.
    TEST(RespReader, KeepsTheFirstElementsOfALongReplyUnderAnElementLimit)
    {
        // Writes a header with the count `n` and then `each` n times. For a map the count is of
        // pairs, so `each` has to hold a key and a value.
        auto aggregate = [](char type, int n, const std::string& each) {
            std::string out = type + std::to_string(n) + "\r\n";
            for (int i = 0; i < n; ++i)
                out += each;
            return out;
        };
        const std::string entry = "*2\r\n$3\r\nid0\r\n*2\r\n$1\r\nf\r\n$1\r\nv\r\n";
        struct Case {
            std::string bytes;
            std::optional<std::uint64_t> limit;
            std::size_t kept;
            std::uint64_t declared; // 0: nothing dropped
        };
        // For a map the limit counts pairs while the stored numbers count elements: a limit of 5
        // on 400 pairs keeps 10 of 800. A reply exactly at the limit drops nothing and reports 0.
        // In the last case the dropped element is itself an array of 900, which must still be read
        // through to its end.
        const Case cases[] = {
            { aggregate('*', 1000, ":7\r\n"), 10, 10, 1000 },
            { aggregate('*', 1000, entry), 3, 3, 1000 },
            { aggregate('~', 50, "$1\r\nm\r\n"), 0, 0, 50 },
            { aggregate('%', 400, "$1\r\nk\r\n$1\r\nv\r\n"), 5, 10, 800 },
            { aggregate('*', 10, ":7\r\n"), 10, 10, 0 },
            { aggregate('*', 1000, ":7\r\n"), std::nullopt, 1000, 0 },
            { "*2\r\n:0\r\n" + aggregate('*', 900, ":7\r\n"), 1, 1, 2 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.bytes.substr(0, 12));
            for (const bool bytewise : { false, true }) {
                RespReader r;
                r.set_element_limit(c.limit);
                // The extra integer is a marker: if dropped elements were not consumed to the last
                // byte, it would not come out as the next reply.
                const std::string stream = c.bytes + ":1\r\n";
                std::optional<Value> got;
                for (std::size_t at = 0; at < stream.size() && !got;) {
                    const std::size_t n = bytewise ? 1 : stream.size();
                    r.feed(std::string_view(stream).substr(at, n));
                    at += n;
                    auto next = r.next();
                    ASSERT_TRUE(next) << next.error().text();
                    if (*next)
                        got = std::move(**next);
                    // Once the reply is complete the rest goes in at one stroke, so the marker is
                    // there to be read in the bytewise run too.
                    if (got && at < stream.size())
                        r.feed(std::string_view(stream).substr(at));
                }
                ASSERT_TRUE(got);
                EXPECT_EQ(got->elements.size(), c.kept);
                EXPECT_EQ(got->full_size, c.declared);
                if (c.kept > 1 && got->elements[1].kind == ValueKind::Array) {
                    EXPECT_EQ(got->elements[1].elements[1].elements.size(), 2u) << "nested whole";
                }
                auto after = r.next();
                ASSERT_TRUE(after && *after);
                EXPECT_EQ((*after)->integer, 1) << "the next reply is read whole";
            }
        }
        RespReader r;
        r.set_element_limit(2);
        // With a limit of 2 the reply keeps 1, 2 and the element that holds the error, three in
        // all; 3 and 5 are dropped. Losing the error would make a failed reply look like a good
        // one.
        r.feed("*5\r\n:1\r\n:2\r\n:3\r\n*1\r\n-ERR late\r\n:5\r\n");
        auto failing = r.next();
        ASSERT_TRUE(failing && *failing);
        EXPECT_EQ((*failing)->elements.size(), 3u);
        ASSERT_TRUE((*failing)->find_error());
        EXPECT_EQ((*failing)->find_error()->text, "ERR late");
    }

    // Reads one reply with `next_name_page` fed whole, or a byte at a time when `bytewise`,
    // then checks that exactly its bytes were taken: the "+OK" behind it is read next.
    std::variant<NamePage, Value> read_name_page(const std::string& bytes, bool bytewise)
    {
        // Empty until a page or a value is complete. Each step replaces it with the reader's
        // answer, which ends the loop as soon as it holds something.
        RespReader r;
        std::optional<std::variant<NamePage, Value>> got;
        const std::string stream = bytes + "+OK\r\n";
        std::size_t at = 0;
        while (at < stream.size() && !got) {
            const std::size_t n = bytewise ? 1 : stream.size();
            r.feed(std::string_view(stream).substr(at, n));
            at += n;
            auto next = r.next_name_page();
            EXPECT_TRUE(next.has_value()) << next.error().text();
            if (!next)
                return Value {};
            got = std::move(*next);
        }
        EXPECT_TRUE(got.has_value()) << "no reply in " << bytes.substr(0, 40);
        // Feeds whatever the loop had not reached, which is the "+OK" in a bytewise run and
        // nothing when all was fed at once. An empty buffer afterwards shows that no byte was left
        // behind.
        r.feed(std::string_view(stream).substr(at));
        auto after = r.next();
        EXPECT_TRUE(after && *after && (*after)->kind == ValueKind::Okay) << bytes.substr(0, 40);
        EXPECT_EQ(r.buffered(), 0u);
        return got ? std::move(*got) : std::variant<NamePage, Value>(Value {});
    }

    TEST(RespReader, ReadsNamePagesWholeAndCutAtEveryByte)
    {
        // The literal has seven characters, and the count of 8 takes in its terminating zero,
        // which matches the "$8" used below. Line breaks and zeros within a name must not end it.
        const std::string binary("a\r\nb\0c\xff", 8);
        struct Case {
            std::string bytes;
            std::string cursor;
            std::vector<std::string> names;
        };
        // The cursor stays text and is not turned into a number. An empty name still counts as a
        // name, and a page with none is a page all the same.
        const Case cases[] = {
            { "*2\r\n$3\r\n176\r\n*2\r\n$4\r\nuser\r\n$0\r\n\r\n", "176", { "user", "" } },
            { "*2\r\n$1\r\n0\r\n*0\r\n", "0", {} },
            { "*2\r\n$2\r\n12\r\n*1\r\n$8\r\n" + binary + "\r\n", "12", { binary } },
        };
        for (const auto& c : cases)
            for (bool bytewise : { false, true }) {
                auto got = read_name_page(c.bytes, bytewise);
                const auto* page = std::get_if<NamePage>(&got);
                ASSERT_NE(page, nullptr) << c.bytes;
                EXPECT_EQ(page->cursor, c.cursor);
                EXPECT_EQ(page->names, c.names);
            }
        // A page of many names cut at every byte keeps every name whole and in order.
        std::string many = "*2\r\n$1\r\n7\r\n*300\r\n";
        // The declared length is the digits plus 4 for "key:", so 12 gives "$6". With 300 names
        // the page is incomplete over thousands of feeds, and a name must be neither stored twice
        // nor lost in between.
        for (int i = 0; i < 300; ++i)
            many += "$" + std::to_string(std::to_string(i).size() + 4)
                + "\r\nkey:" + std::to_string(i) + "\r\n";
        auto got = read_name_page(many, true);
        ASSERT_TRUE(std::holds_alternative<NamePage>(got));
        const auto& names = std::get<NamePage>(got).names;
        ASSERT_EQ(names.size(), 300u);
        EXPECT_EQ(names[0], "key:0");
        EXPECT_EQ(names[299], "key:299");
    }

    // A reply of any other shape is read as `next` reads it, with nothing of it lost.
    TEST(RespReader, ReadsOtherRepliesToANamePageAsValues)
    {
        // Each case leaves the page shape at a different point: the first byte, the cursor, the
        // kind of the list, a name inside it or the number of elements. The last two have the
        // right shape but a 65-byte cursor and a 2 MiB name, and these too come back as values.
        const std::string cases[] = {
            "-ERR unknown command\r\n",
            "*-1\r\n",
            "*2\r\n:5\r\n*0\r\n",
            "*2\r\n$1\r\n0\r\n~1\r\n$1\r\na\r\n",
            "*2\r\n$1\r\n0\r\n*2\r\n$1\r\na\r\n+b\r\n",
            "*2\r\n$1\r\n0\r\n*1\r\n-ERR inside\r\n",
            "*2\r\n$1\r\n0\r\n*1\r\n$-1\r\n",
            "*2\r\n$1\r\n0\r\n*1\r\n$+1\r\na\r\n",
            "*3\r\n$1\r\n0\r\n*0\r\n:1\r\n",
            "*2\r\n$65\r\n" + std::string(65, '1') + "\r\n*0\r\n",
            "*2\r\n$1\r\n0\r\n*1\r\n$" + std::to_string(2 << 20) + "\r\n"
                + std::string(2 << 20, 'k') + "\r\n",
        };
        for (const auto& bytes : cases) {
            // What `next` makes of the same bytes is the expected value, so the two ways of
            // reading are held to each other and not to a list written by hand.
            const auto whole = read_one(bytes);
            for (bool bytewise : { false, true }) {
                // The 2 MiB name would need over two million feeds, so it is tested whole only.
                if (bytewise && bytes.size() > 100000)
                    continue;
                auto got = read_name_page(bytes, bytewise);
                const auto* value = std::get_if<Value>(&got);
                ASSERT_NE(value, nullptr) << bytes.substr(0, 40);
                EXPECT_EQ(*value, whole) << bytes.substr(0, 40);
            }
        }
        // A broken page is the protocol error `next` gives, and the reader stays broken.
        RespReader r;
        // The shape is that of a page up to the name, where "d" stands in place of the line break.
        // That is an error for either way of reading, so there is no falling back to a value.
        r.feed("*2\r\n$1\r\n0\r\n*1\r\n$3\r\nabcd\r\n");
        auto broken = r.next_name_page();
        ASSERT_FALSE(broken.has_value());
        EXPECT_EQ(broken.error().kind, ErrorKind::ParseError);
        EXPECT_FALSE(r.next_name_page().has_value());
    }

    // A random RESP2 reply and the value it should read as.
    std::string random_reply(std::mt19937& rng, int depth)
    {
        // Only the bytes are returned; the expected value comes from hiredis reading them as well.
        // From depth 4 on arrays are no longer picked, which ends the recursion. The sequence may
        // differ between standard libraries, since they are free to implement the distribution in
        // their own way.
        std::uniform_int_distribution<int> pick(0, depth > 3 ? 4 : 5);
        switch (pick(rng)) {
        case 0:
            return "+s" + std::to_string(rng() % 100) + "\r\n";
        case 1:
            return "-ERR e" + std::to_string(rng() % 100) + "\r\n";
        case 2:
            // The cast to int lets negative numbers appear too.
            return ":" + std::to_string(static_cast<int>(rng())) + "\r\n";
        case 3: {
            std::string body;
            // Up to 39 bytes of any value, line breaks and zeros included, so that only the length
            // can mark the end.
            for (unsigned i = rng() % 40; i > 0; --i)
                body += static_cast<char>(rng() % 256);
            return "$" + std::to_string(body.size()) + "\r\n" + body + "\r\n";
        }
        case 4:
            return "$-1\r\n";
        default: {
            const unsigned n = rng() % 5;
            std::string out = "*" + std::to_string(n) + "\r\n";
            for (unsigned i = 0; i < n; ++i)
                out += random_reply(rng, depth + 1);
            return out;
        }
        }
    }

    // Compares a hiredis reply with ours.
    void expect_same(const redisReply* h, const Value& v)
    {
        // Walks both trees side by side. A status is compared by kind alone, because `Okay` does
        // not keep its text. Strings are built with their length, as a body may contain zeros.
        switch (h->type) {
        case REDIS_REPLY_STRING:
            EXPECT_EQ(v.kind, ValueKind::BulkString);
            EXPECT_EQ(v.text, std::string(h->str, h->len));
            break;
        case REDIS_REPLY_STATUS:
            EXPECT_TRUE(v.kind == ValueKind::SimpleString || v.kind == ValueKind::Okay);
            break;
        case REDIS_REPLY_ERROR:
            EXPECT_EQ(v.kind, ValueKind::ServerError);
            EXPECT_EQ(v.text, std::string(h->str, h->len));
            break;
        case REDIS_REPLY_INTEGER:
            EXPECT_EQ(v.kind, ValueKind::Integer);
            EXPECT_EQ(v.integer, h->integer);
            break;
        case REDIS_REPLY_NIL:
            EXPECT_EQ(v.kind, ValueKind::Nil);
            break;
        case REDIS_REPLY_ARRAY:
            ASSERT_EQ(v.kind, ValueKind::Array);
            // Must be fatal: the loop below indexes both sides by the hiredis count, and a shorter
            // array of ours would be read past its end.
            ASSERT_EQ(v.elements.size(), h->elements);
            for (std::size_t i = 0; i < h->elements; ++i)
                expect_same(h->element[i], v.elements[i]);
            break;
        default:
            ADD_FAILURE() << "unexpected hiredis type " << h->type;
        }
    }

    TEST(RespReader, AgreesWithHiredisOnRandomReplies)
    {
        std::mt19937 rng(20240611);
        for (int round = 0; round < 2000; ++round) {
            const std::string bytes = random_reply(rng, 0);
            redisReader* h = redisReaderCreate();
            redisReaderFeed(h, bytes.data(), bytes.size());
            void* reply = nullptr;
            ASSERT_EQ(redisReaderGetReply(h, &reply), REDIS_OK);
            ASSERT_NE(reply, nullptr);
            // Ours, fed in two pieces at a random cut.
            RespReader ours;
            // The remainder runs from 0 to the full size, so either piece may be empty. A cut of 0
            // asks the reader for a reply before it has seen any byte, which must read as
            // incomplete and not as an error.
            const auto cut = rng() % (bytes.size() + 1);
            ours.feed(std::string_view(bytes).substr(0, cut));
            auto first = ours.next();
            ASSERT_TRUE(first);
            ours.feed(std::string_view(bytes).substr(cut));
            // Only a cut at the very end makes the first piece a whole reply. That reply has then
            // been taken out of the reader, so it is kept here; a second call would find nothing.
            auto next = *first ? std::move(first) : ours.next();
            ASSERT_TRUE(next && *next);
            expect_same(static_cast<redisReply*>(reply), **next);
            // The reply belongs to the caller once hiredis hands it over, so it is freed apart
            // from the reader and only after the comparison has used its strings.
            freeReplyObject(reply);
            redisReaderFree(h);
        }
    }

} // namespace
} // namespace tarvo_db_redis::client
