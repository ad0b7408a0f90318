// The checks of a wire reply before libmongoc reads it: lengths against the bytes received,
// opcodes, section kinds, element types, nesting and the success field.

#include "db/mongodb/driver/reply_check.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tarvo_db_mongodb::driver;

// Writes the low byte first, as BSON and the wire protocol need: 2013, or 0x07dd, becomes dd 07 00
// 00. The cast to unsigned makes the shift work on the plain bits of negative values.
void put32(Bytes& b, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// A document of raw elements.
Bytes doc(const Bytes& elements)
{
    Bytes b;
    // The 5 is the length field itself plus the closing zero, so an empty document says 5.
    put32(b, static_cast<std::int32_t>(elements.size() + 5));
    b.insert(b.end(), elements.begin(), elements.end());
    b.push_back(0);
    return b;
}

// Lays out type, key, zero and value without checking them, so a test can also build elements that
// are wrong.
Bytes el(std::uint8_t type, const char* key, const Bytes& value)
{
    Bytes b;
    b.reserve(1 + std::strlen(key) + 1 + value.size());
    b.push_back(type);
    for (const char* k = key; *k; ++k)
        b.push_back(static_cast<std::uint8_t>(*k));
    b.push_back(0);
    for (auto v : value)
        b.push_back(v);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const auto& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Most cases include this field so that the fault under test is the only one; without it the reply
// would be refused for lacking a success field.
const Bytes ok_double = el(0x01, "ok", { 0, 0, 0, 0, 0, 0, 0xf0, 0x3f });

// Wraps an empty document depth times, so the result is depth + 1 documents deep.
Bytes nested(std::size_t depth)
{
    Bytes inner = doc({});
    for (std::size_t i = 0; i < depth; ++i)
        inner = doc(el(0x03, "a", inner));
    return inner;
}

Bytes op_msg(const Bytes& sections, std::int32_t flags = 0)
{
    Bytes b;
    // The 16 is the header and the 4 the flags. A body holding only ok_double has 18 bytes, so the
    // message says 38.
    put32(b, static_cast<std::int32_t>(16 + 4 + sections.size()));
    put32(b, 0);
    put32(b, 1);
    put32(b, 2013);
    put32(b, flags);
    b.insert(b.end(), sections.begin(), sections.end());
    return b;
}

Bytes body(const Bytes& document)
{
    // The leading 0 is the section kind of a body.
    return cat({ { 0 }, document });
}

struct Case {
    const char* name;
    Bytes message;
    const char* fault; // a part of the fault's text; nullptr: sound
};

std::vector<Case> cases()
{
    // The string claims 1000 bytes and two follow. doc() later gives the enclosing document its
    // true length, so only the string is wrong.
    Bytes string_past_end = el(0x02, "s", {});
    put32(string_past_end, 1000);
    string_past_end.insert(string_past_end.end(), { 'x', 0 });
    // Built by hand because doc() would write the true length.
    Bytes long_doc;
    put32(long_doc, 0x7fffffff);
    long_doc.insert(long_doc.end(), { 0x10, 'a', 0, 0, 0 });
    Bytes sequence = { 1 };
    const Bytes item = doc(ok_double);
    // A sequence's size counts its own 4 bytes, the 10 of "documents" with its zero, and the
    // items, but not the kind byte before it: 4 + 10 + 17 = 31.
    put32(sequence, static_cast<std::int32_t>(4 + 10 + item.size()));
    sequence.insert(sequence.end(), { 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', 's', 0 });
    sequence.insert(sequence.end(), item.begin(), item.end());
    // Starts from a sound message and changes only the opcode, which begins at byte 12, low byte
    // first.
    Bytes compressed = op_msg(body(doc(ok_double)));
    compressed[12] = 0xdc; // 2012
    compressed[13] = 0x07;
    return {
        { "sound body", op_msg(body(doc(ok_double))), nullptr },
        { "body and a document sequence", op_msg(cat({ body(doc(ok_double)), sequence })),
            nullptr },
        { "stored document at the server's depth limit",
            op_msg(body(doc(cat({ ok_double, el(0x03, "d", nested(max_reply_nesting - 1)) })))),
            nullptr },
        { "document length past the bytes received", op_msg(cat({ { 0 }, long_doc })),
            "its length says 2147483647 bytes" },
        { "section of kind 7", op_msg(cat({ { 7 }, doc(ok_double) })), "unknown kind 7" },
        { "nested past the limit",
            op_msg(body(doc(cat({ ok_double, el(0x03, "d", nested(max_reply_nesting)) })))),
            "nested more than 100 levels" },
        { "no ok field", op_msg(body(doc(el(0x10, "n", { 1, 0, 0, 0 })))),
            "without a success field" },
        { "string past its document", op_msg(body(doc(cat({ ok_double, string_past_end })))),
            "runs past" },
        { "unknown element type", op_msg(body(doc(cat({ ok_double, el(0x42, "x", {}) })))),
            "unknown type 0x42" },
        { "no body section", op_msg(sequence), "no body section" },
        { "two body sections", op_msg(cat({ body(doc(ok_double)), body(doc(ok_double)) })),
            "two body sections" },
        { "unknown required flag", op_msg(body(doc(ok_double)), 1 << 4), "unknown required" },
        { "compressed reply", compressed, "compressed" },
    };
}

TEST(MongoReplyCheck, RefusesWhatLibmongocWouldReadPastOrTrust)
{
    for (const auto& c : cases()) {
        const auto fault = check_reply(c.message);
        if (!c.fault) {
            EXPECT_FALSE(fault) << c.name << ": " << *fault;
            // A null fault must not reach the find below, which would read it as text.
            continue;
        }
        ASSERT_TRUE(fault) << c.name;
        EXPECT_NE(fault->find(c.fault), std::string::npos) << c.name << ": " << *fault;
    }
}

TEST(MongoReplyCheck, EveryCutOfASoundReplyIsRefused)
{
    const auto whole = op_msg(body(doc(cat({ ok_double, el(0x03, "d", nested(3)) }))));
    // Stops one short of the full size, as the whole message is sound.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // Without this, a wrong total length could be the reason for each refusal and hide a
        // missing check further in. Cuts below 4 bytes have no full length field to rewrite.
        if (n >= 4) // the length said matches the cut, so only the parts can be wrong
            for (int i = 0; i < 4; ++i)
                cut[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
        EXPECT_TRUE(check_reply(cut)) << "cut at " << n;
    }
}

TEST(MongoReplyCheck, LengthsOutsideWhatAReplyMayHave)
{
    // A returned fault means refused, so TRUE is the bad length here. 16 is a bare header, the
    // least a message can have.
    EXPECT_TRUE(check_reply_length(15));
    EXPECT_TRUE(check_reply_length(-1));
    EXPECT_TRUE(check_reply_length(static_cast<std::int32_t>(max_reply_bytes + 1)));
    EXPECT_FALSE(check_reply_length(16));
    EXPECT_FALSE(check_reply_length(static_cast<std::int32_t>(max_reply_bytes)));
}

// A million levels are refused without recursion (this would overflow the stack otherwise).
TEST(MongoReplyCheck, MillionLevelsAreRefusedWithoutRecursion)
{
    constexpr std::size_t depth = 1'000'000;
    Bytes b;
    for (std::size_t i = 0; i < depth; ++i) {
        // A level adds 8 bytes: length 4, type 1, key 2, closing zero 1. The outermost says
        // 8000005 and the innermost wrapper 13, so the lengths are right and depth is the only
        // fault.
        put32(b, static_cast<std::int32_t>(5 + 8 * (depth - i)));
        b.insert(b.end(), { 0x03, 'a', 0 });
    }
    const auto inner = doc({});
    b.insert(b.end(), inner.begin(), inner.end());
    // One closing zero for each level opened above, written together because nothing follows an
    // inner document.
    b.insert(b.end(), depth, 0);
    const auto fault = check_document(b, max_reply_nesting);
    ASSERT_TRUE(fault);
    EXPECT_NE(fault->find("nested more than 100 levels"), std::string::npos) << *fault;
}

} // namespace
