// Replays random and mutated packets through the SFTP decoder and the client engine: every
// input ends in a value or an error, nothing crashes, and nothing decoded is larger than the
// bytes it came from. Seeds are fixed so a failure repeats; run it under `make asan` too.

#include "tarvo-core/sftp/engine.hpp"
#include "tarvo-core/sftp/protocol.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace proto = tarvo_core::sftp::protocol;
using proto::PacketType;

/// Well-formed payloads of every reply kind, the seeds the mutations start from.
std::vector<std::string> corpus()
{
    proto::Attributes full;
    full.size = 12345;
    full.uid = 1;
    full.gid = 2;
    full.permissions = 0100644;
    full.atime = 3;
    full.mtime = 4;
    std::vector<std::string> packets = {
        proto::Writer(PacketType::Status)
            .u32(1)
            .u32(2)
            .string("No such file")
            .string("en")
            .finish(),
        proto::Writer(PacketType::Status).u32(1).u32(0).finish(),
        proto::Writer(PacketType::Handle).u32(2).string("handle-1").finish(),
        proto::Writer(PacketType::Data).u32(3).string(std::string(300, 'd')).finish(),
        proto::Writer(PacketType::Attrs).u32(4).attrs(full).finish(),
        proto::Writer(PacketType::ExtendedReply).u32(5).u64(1).u64(2).u64(3).u64(4).finish(),
        proto::Writer(PacketType::Version)
            .u32(3)
            .string("posix-rename@openssh.com")
            .string("1")
            .finish(),
    };
    proto::Writer names(PacketType::Name);
    names.u32(6).u32(3);
    for (const char* n : { "a", "b/c", ".." })
        names.string(n).string(std::string("-rw-r--r-- ") + n).attrs(full);
    packets.push_back(names.finish());
    return packets;
}

std::string mutate(std::string packet, std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> byte(0, 255);
    if (packet.empty())
        return packet;
    std::uniform_int_distribution<std::size_t> at(0, packet.size() - 1);
    switch (kind(random)) {
    case 0: // flip bits
        for (int i = 0; i < 3; ++i)
            packet[at(random)] ^= static_cast<char>(1 << (byte(random) % 8));
        break;
    case 1: // cut short
        packet.resize(at(random));
        break;
    case 2: // a field becomes a huge count or length
        if (packet.size() >= 8) {
            const std::size_t p = std::min(at(random), packet.size() - 4);
            for (int i = 0; i < 4; ++i)
                packet[p + static_cast<std::size_t>(i)] = static_cast<char>(0xff);
        }
        break;
    case 3: // inserted garbage
        packet.insert(at(random),
            std::string(
                static_cast<std::size_t>(byte(random) % 16 + 1), static_cast<char>(byte(random))));
        break;
    case 4: // random bytes in place
        for (int i = 0; i < 8; ++i)
            packet[at(random)] = static_cast<char>(byte(random));
        break;
    default: // another packet's tail
        packet += packet.substr(at(random));
        break;
    }
    return packet;
}

void check_decoded(const std::string& payload)
{
    auto reply = proto::decode_reply(payload);
    if (reply) {
        if (auto* names = std::get_if<proto::Names>(&reply->body)) {
            EXPECT_LE(names->entries.size() * 12, payload.size());
        }
        if (auto* data = std::get_if<proto::Data>(&reply->body)) {
            EXPECT_LE(data->length, payload.size());
        }
    }
    auto version = proto::decode_version(payload);
    if (version) {
        EXPECT_LE(version->extensions.size() * 8, payload.size());
    }
    (void)proto::decode_limits(payload);
}

TEST(SftpDecoderFuzz, MutatedRepliesDecodeOrFailCleanly)
{
    std::mt19937 random(20240611);
    const auto seeds = corpus();
    for (int round = 0; round < 20000; ++round) {
        std::string packet = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int mutations = 1 + round % 4;
        for (int m = 0; m < mutations; ++m)
            packet = mutate(std::move(packet), random);
        check_decoded(packet.size() > 4 ? packet.substr(4) : packet);
    }
}

TEST(SftpDecoderFuzz, RandomBytesDecodeOrFailCleanly)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 96);
    for (int round = 0; round < 50000; ++round) {
        std::string payload(length(random), '\0');
        for (char& c : payload)
            c = static_cast<char>(byte(random));
        // Half of them start with a reply type, so the decoders get past the first byte.
        if (!payload.empty() && round % 2 == 0)
            payload[0] = static_cast<char>(101 + round % 5);
        check_decoded(payload);
    }
}

// The whole receive path: a stream of mutated packets either completes requests or ends
// the engine with every request failed; the engine's buffer stays within one packet.
TEST(SftpDecoderFuzz, EngineSurvivesMutatedStreams)
{
    std::mt19937 random(99);
    const auto seeds = corpus();
    for (int round = 0; round < 2000; ++round) {
        tarvo_core::sftp::ClientSettings settings;
        settings.max_io_size = 4096;
        tarvo_core::sftp::Engine engine(settings);
        auto version = engine.send_init();
        std::vector<std::shared_ptr<tarvo_core::sftp::PendingReply>> waiting;
        for (int i = 0; i < 8; ++i)
            waiting.push_back(engine.send([](std::uint32_t id) {
                return proto::encode_path_request(PacketType::Stat, id, "/x");
            }));
        std::string stream = seeds[6]; // the VERSION comes first
        for (int i = 0; i < 8; ++i)
            stream += mutate(seeds[static_cast<std::size_t>(random()) % seeds.size()], random);
        std::uniform_int_distribution<std::size_t> piece(1, 64);
        for (std::size_t at = 0; at < stream.size() && !engine.ended();) {
            const std::size_t take = std::min(piece(random), stream.size() - at);
            engine.receive(std::string_view(stream).substr(at, take));
            at += take;
        }
        engine.end("done");
        for (auto& w : waiting)
            EXPECT_TRUE(w->ready());
        EXPECT_TRUE(version->ready());
    }
}

} // namespace
