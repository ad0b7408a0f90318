// SFTP version 3 on the wire: requests as the server reads them, replies as the client
// decodes them, and the bounds that keep a hostile server from making the client allocate.

#include "tarvo-core/sftp/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace proto = tarvo_core::sftp::protocol;
using proto::PacketType;

// Takes int so that values above 127 can be written without a cast. Building the string byte by
// byte also keeps the zeros, at which a plain literal would end.
std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

// The leading length counts what follows it, not its own four bytes. For the path request that is
// 11: one byte of type, four of id, four of string length and two for "/a".
TEST(SftpProtocol, RequestsAreFramedBigEndianWithTheirIds)
{
    EXPECT_EQ(proto::encode_init(), bytes({ 0, 0, 0, 5, 1, 0, 0, 0, 3 }));
    EXPECT_EQ(proto::encode_path_request(PacketType::Stat, 0x01020304, "/a"),
        bytes({ 0, 0, 0, 11, 17, 1, 2, 3, 4, 0, 0, 0, 2, '/', 'a' }));
    // The offset has a bit in its upper half, so the expected bytes show that it is sent as 64
    // bits, high half first. 32768 is 0x8000 and fills the last four bytes.
    EXPECT_EQ(proto::encode_read(7, "h", 0x0000000100000002ULL, 32768),
        bytes({ 0, 0, 0, 22, 5, 0, 0, 0, 7, 0, 0, 0, 1, 'h', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x80,
            0 }));
    // Only permissions: flag 4 and the mode as given, not masked.
    proto::Attributes mode;
    // Octal 04755 is 0x09ed. The set-user-ID bit above the usual nine must survive, which the two
    // last bytes show.
    mode.permissions = 04755;
    EXPECT_EQ(proto::encode_setstat(9, "x", mode),
        bytes({ 0, 0, 0, 18, 9, 0, 0, 0, 9, 0, 0, 0, 1, 'x', 0, 0, 0, 4, 0, 0, 0x09, 0xed }));
    // 0x1a is 2 for writing, 8 for creating and 16 for truncating. The four zeros after it are the
    // flags of empty attributes: nothing is set, so no field follows.
    EXPECT_EQ(proto::encode_open(1, "f",
                  proto::open_flag::WRITE | proto::open_flag::CREAT | proto::open_flag::TRUNC, {}),
        bytes({ 0, 0, 0, 18, 3, 0, 0, 0, 1, 0, 0, 0, 1, 'f', 0, 0, 0, 0x1a, 0, 0, 0, 0 }));
}

TEST(SftpProtocol, PosixRenameAndLimitsAreExtendedRequests)
{
    const std::string rename = proto::encode_posix_rename(3, "a", "b");
    // Skips the length field, because the reader starts at the type byte. It reads through a view,
    // so the encoded string has to be a named variable that outlives it.
    proto::Reader r(std::string_view(rename).substr(4));
    EXPECT_EQ(*r.u8(), 200);
    EXPECT_EQ(*r.u32(), 3u);
    EXPECT_EQ(*r.string(), "posix-rename@openssh.com");
    EXPECT_EQ(*r.string(), "a");
    EXPECT_EQ(*r.string(), "b");
    // Nothing may remain after the second path, otherwise the request would carry bytes that its
    // fields don't account for.
    EXPECT_EQ(r.left(), 0u);
    const std::string limits = proto::encode_limits(4);
    proto::Reader l(std::string_view(limits).substr(4));
    EXPECT_EQ(*l.u8(), 200);
    EXPECT_EQ(*l.u32(), 4u);
    EXPECT_EQ(*l.string(), "limits@openssh.com");
}

TEST(SftpProtocol, AttributesRoundTripWithEveryFieldOrNone)
{
    proto::Attributes all;
    // Larger than 32 bits can hold, so a size cut short on either side would not compare equal.
    all.size = 1ULL << 40;
    all.uid = 1000;
    all.gid = 1001;
    all.permissions = 0100644;
    all.atime = 1;
    all.mtime = 2;
    // The empty value is the other extreme: a flags word of zero and nothing after it. Fields that
    // were not sent must come back as unset, not as zero, for the comparison to hold.
    for (const auto& a : { all, proto::Attributes {} }) {
        std::string packet = proto::Writer(PacketType::Attrs).u32(5).attrs(a).finish();
        auto reply = proto::decode_reply(packet.substr(4));
        ASSERT_TRUE(reply.has_value()) << reply.error().what;
        EXPECT_EQ(reply->id, 5u);
        EXPECT_EQ(std::get<proto::Attrs>(reply->body).attrs, a);
    }
}

// The pairs come last, after a count. They have to be read past even though they aren't kept,
// because in a list of names the next entry starts right behind them.
TEST(SftpProtocol, ExtendedAttributesAreSkipped)
{
    std::string packet = proto::Writer(PacketType::Attrs)
                             .u32(1)
                             .u32(proto::attr_flag::PERMISSIONS | proto::attr_flag::EXTENDED)
                             .u32(0755)
                             .u32(2)
                             .string("a")
                             .string("1")
                             .string("b")
                             .string("2")
                             .finish();
    auto reply = proto::decode_reply(packet.substr(4));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(std::get<proto::Attrs>(reply->body).attrs.permissions, 0755u);
}

TEST(SftpProtocol, StatusMayLeaveOutMessageAndLanguage)
{
    // The packet ends directly after the code, 2. Missing texts are read as empty instead of
    // making the reply invalid, so the caller still learns the code and can take its wording from
    // status_text.
    auto bare = proto::decode_reply(bytes({ 101, 0, 0, 0, 9, 0, 0, 0, 2 }));
    ASSERT_TRUE(bare.has_value());
    const auto& s = std::get<proto::Status>(bare->body);
    EXPECT_EQ(s.code, 2u);
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(proto::status_text(2), "No such file");
    EXPECT_EQ(proto::status_text(8), "Operation unsupported");
    EXPECT_EQ(proto::status_text(42), "Unknown status 42");
}

// The payload passed in is a temporary that is gone after the decoding line. The view read
// afterwards is valid only because the reply holds the bytes itself, so it must not outlive the
// reply.
TEST(SftpProtocol, DataKeepsThePacketAndPointsAtItsBytes)
{
    std::string packet = proto::Writer(PacketType::Data).u32(3).string("hello").finish();
    auto reply = proto::decode_reply(packet.substr(4));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(std::get<proto::Data>(reply->body).view(), "hello");
}

// Unlike other replies, this one has no request id: the version follows the type at once. Name and
// value pairs then run to the end of the packet with no count before them.
TEST(SftpProtocol, VersionListsExtensions)
{
    std::string packet = proto::Writer(PacketType::Version)
                             .u32(3)
                             .string("posix-rename@openssh.com")
                             .string("1")
                             .string("limits@openssh.com")
                             .string("1")
                             .finish();
    auto v = proto::decode_version(packet.substr(4));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->version, 3u);
    EXPECT_TRUE(v->has_extension("posix-rename@openssh.com", "1"));
    EXPECT_FALSE(v->has_extension("fsync@openssh.com", "1"));
    // The four bytes after the type would read as version 3, so it is the type, a status, that has
    // to cause the refusal.
    EXPECT_FALSE(proto::decode_version(bytes({ 101, 0, 0, 0, 3 })).has_value());
}

// Lengths and counts from the server are checked against what is left before anything is
// allocated for them.
TEST(SftpProtocol, LiesAboutLengthsAndCountsAreErrors)
{
    struct Case {
        const char* what;
        std::string payload;
    };
    // The payloads begin at the type byte. Most cases claim more than they hold: the extended
    // pairs announce 0x7fffffff entries with no bytes left, though each pair needs at least eight
    // for its two lengths. Type 17 is known but belongs to requests, so it can't be a reply. The
    // last one is complete and is refused for the handle's size alone.
    const Case cases[] = {
        { "empty", "" },
        { "no id", bytes({ 101, 0, 0 }) },
        { "unknown type", bytes({ 99, 0, 0, 0, 1 }) },
        { "a request type", bytes({ 17, 0, 0, 0, 1, 0, 0, 0, 0 }) },
        { "string longer than the packet", bytes({ 102, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff }) },
        { "data longer than the packet", bytes({ 103, 0, 0, 0, 1, 0, 0, 0, 9, 'a' }) },
        { "four billion names", bytes({ 104, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0 }) },
        { "name cut short", bytes({ 104, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 }) },
        { "attrs cut short", bytes({ 105, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0 }) },
        { "extended pairs that cannot fit",
            bytes({ 105, 0, 0, 0, 1, 0x80, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff }) },
        { "a handle of 300 bytes",
            proto::Writer(PacketType::Handle)
                .u32(1)
                .string(std::string(300, 'h'))
                .finish()
                .substr(4) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(proto::decode_reply(c.payload).has_value()) << c.what;
}

TEST(SftpProtocol, FramerSplitsAStreamFedByteByByte)
{
    const std::string a = proto::Writer(PacketType::Status).u32(1).u32(0).finish();
    const std::string b = proto::Writer(PacketType::Data).u32(2).string("xyz").finish();
    proto::Framer framer(1024);
    std::vector<std::string> payloads;
    // One byte at a time puts a break at every possible place, also inside the length field.
    for (char c : a + b) {
        framer.feed(std::string_view(&c, 1));
        for (;;) {
            // The result has two layers: an error means that the stream can't be continued, an
            // empty value means that more bytes are needed. The inner loop takes packets until
            // that empty value, as one feed may complete more than one.
            auto next = framer.next();
            ASSERT_TRUE(next.has_value());
            if (!*next)
                break;
            payloads.push_back(**next);
        }
    }
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], a.substr(4));
    EXPECT_EQ(payloads[1], b.substr(4));
    // A finished packet has to leave the buffer, or a long transfer would keep growing it.
    EXPECT_EQ(framer.buffered(), 0u);
}

TEST(SftpProtocol, FramerRefusesOversizedAndEmptyPackets)
{
    proto::Framer big(1000);
    // Just the length has arrived, and it is already refused. Waiting for the body would mean
    // buffering what the limit is there to keep out.
    big.feed(bytes({ 0, 0, 0x03, 0xe9 })); // 1001
    EXPECT_FALSE(big.next().has_value());
    proto::Framer huge(1000);
    huge.feed(bytes({ 0xff, 0xff, 0xff, 0xff }));
    EXPECT_FALSE(huge.next().has_value());
    proto::Framer empty(1000);
    // A length of zero leaves no room even for the type byte, so it is an error and not an empty
    // packet.
    empty.feed(bytes({ 0, 0, 0, 0 }));
    EXPECT_FALSE(empty.next().has_value());
    proto::Framer at_limit(1000);
    // 0x03e8 is 1000, exactly the limit, which is still allowed.
    at_limit.feed(bytes({ 0, 0, 0x03, 0xe8 }));
    auto waiting = at_limit.next();
    ASSERT_TRUE(waiting.has_value());
    EXPECT_FALSE(waiting->has_value()); // needs more bytes, not an error
}

// The decoder expects the bare numbers, so the first five bytes, length and type, are cut off.
// That leaves four 64-bit values, 32 bytes, of which the second is the read length. Cut to 20
// bytes, the data ends inside the third value and is refused as a whole.
TEST(SftpProtocol, LimitsDecode)
{
    std::string data = proto::Writer(PacketType::ExtendedReply)
                           .u64(262144)
                           .u64(261120)
                           .u64(261120)
                           .u64(0)
                           .finish()
                           .substr(5);
    auto limits = proto::decode_limits(data);
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->max_read_length, 261120u);
    EXPECT_FALSE(proto::decode_limits(data.substr(0, 20)).has_value());
}

} // namespace
