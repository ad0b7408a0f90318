/*
 * Checks the textual and binary form of the 128-bit identifiers: which spellings are read, how
 * they are printed for rows and JSON, how random ones are made and how they compare. The parsing
 * cases feed one value in several spellings through `Uuid::parse` and compare the printed results,
 * so reader and printers are checked against each other.
 */
#include "tarvo-core/model/ids.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

using namespace tarvo_core::model;

constexpr const char* row_example = "0123456789abcdef0123456789abcdef";

TEST(Uuid, AcceptedFormsGiveTheSameIdentifier)
{
    const char* forms[] = {
        "0123456789abcdef0123456789abcdef",
        "0123456789ABCDEF0123456789ABCDEF",
        "01234567-89ab-cdef-0123-456789abcdef",
        "01234567-89AB-CDEF-0123-456789ABCDEF",
        "{01234567-89ab-cdef-0123-456789abcdef}",
        "urn:uuid:01234567-89ab-cdef-0123-456789abcdef",
        "URN:UUID:01234567-89ab-cdef-0123-456789abcdef",
    };
    for (const char* form : forms) {
        auto parsed = Uuid::parse(form);
        ASSERT_TRUE(parsed) << form;
        EXPECT_EQ(parsed->row_text(), row_example) << form;
        EXPECT_EQ(parsed->json_text(), "01234567-89ab-cdef-0123-456789abcdef") << form;
    }
}

TEST(Uuid, RejectedForms)
{
    const char* forms[] = {
        "",
        "0123456789abcdef0123456789abcde", // 31 digits
        "0123456789abcdef0123456789abcdef0", // 33 digits
        "0123456-789ab-cdef-0123-456789abcdef",
        "01234567-89ab-cdef-0123-456789abcdeg",
        "(01234567-89ab-cdef-0123-456789abcdef)",
        "urn:uid::01234567-89ab-cdef-0123-456789abcdef",
        "{0123456789abcdef0123456789abcdef}",
        "0123456789abcdef0123456789abcd+f",
    };
    for (const char* form : forms)
        EXPECT_FALSE(Uuid::parse(form)) << form;
}

TEST(Uuid, NewV4IsRandomWithVersionBits)
{
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        auto u = Uuid::new_v4();
        // The high half of byte 6 holds the version and the top two bits of byte 8 hold the
        // variant, binary 10; the remaining 122 bits are random.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xc0, 0x80);
        EXPECT_TRUE(seen.insert(u).second);
    }
}

TEST(Uuid, OrdersByteByByteFromTheFirst)
{
    // The first byte alone decides here: 00 is below 01 although the later bytes of `a` are all
    // larger, so a comparison starting at the other end would fail.
    auto a = *Uuid::parse("00ffffffffffffffffffffffffffffff");
    auto b = *Uuid::parse("01000000000000000000000000000000");
    EXPECT_LT(a, b);
    EXPECT_EQ(HostId { a }, HostId { a });
    EXPECT_NE(HostId { a }, HostId { b });
}

TEST(SessionIdText, DebugForms)
{
    SessionId zero {};
    EXPECT_EQ(debug_text(zero), "SessionId(00000000-0000-0000-0000-000000000000)");
    // 47 is 10 characters for "SessionId(", 36 for the hyphenated digits and 1 for the closing
    // parenthesis.
    EXPECT_EQ(debug_text(zero).size(), 47u);
    EXPECT_EQ(debug_text_pretty(zero), "SessionId(\n    00000000-0000-0000-0000-000000000000,\n)");
}

} // namespace
