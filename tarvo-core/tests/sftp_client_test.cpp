// The SFTP client over the protocol fake: the start and the agreed sizes, requests of many
// tasks multiplexed on one stream, pipelined reads and writes within their bounds, and the
// faults a real server cannot be made to produce (silence, garbage, oversized packets, a
// stream that ends, late answers).

#include "sftp_fake.hpp"

#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/sftp/remote_file.hpp"

namespace {

using namespace sftp_fake;
using proto::PacketType;
using sftp::SftpError;

// The client's read and write sizes come out of three inputs checked here: the limits the server
// states, the plain size used when it states none, and the client's own ceiling.
TEST(SftpClient, StartAgreesSizesFromTheServersLimits)
{
    FakeSession with;
    // The fields are the packet, read, write and open-handle limits, in that order. The packet
    // limit of 131072 is above the other two, so reads settle at 65536 and writes at 100000.
    with.server.limits = { 131072, 65536, 100000, 0 };
    ASSERT_TRUE(with.start());
    EXPECT_EQ(with.session->read_size(), 65536u);
    EXPECT_EQ(with.session->write_size(), 100000u);
    EXPECT_TRUE(with.session->has_posix_rename());

    // No limits offered: the plain size; and the packet limit lowers a large read limit.
    FakeSession plain;
    // An empty list takes away posix-rename and the limits extension together. The fake would
    // still answer a limits request with its larger defaults, so 32768 shows that the client goes
    // by what the VERSION packet offers.
    plain.server.extensions = {};
    ASSERT_TRUE(plain.start());
    EXPECT_EQ(plain.session->read_size(), 32768u);
    EXPECT_FALSE(plain.session->has_posix_rename());

    FakeSession generous;
    // Zero stands for no stated limit. The 1 GiB read limit and the unstated write limit both end
    // at 262144.
    generous.server.limits = { 0, 1 << 30, 0, 0 };
    ASSERT_TRUE(generous.start());
    EXPECT_EQ(generous.session->read_size(), 262144u);
    EXPECT_EQ(generous.session->write_size(), 262144u);
}

TEST(SftpClient, AStartThatIsNotAVersionEndsTheSession)
{
    FakeSession fake;
    // The packet is well formed, but it is a STATUS where a VERSION has to come.
    fake.server.raw_version = status_packet(0, 4, "nope");
    auto started = run(fake.session->start());
    // run wraps the coroutine's result in an optional: this check says that there is a result at
    // all, the next one whether the call itself succeeded.
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->has_value());
    EXPECT_EQ(started->error().kind(), SftpError::Kind::Closed);
    // The failed start leaves the session ended, so a later request must return an error and not
    // hang.
    auto after = run(fake.session->stat("/"));
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->has_value());
}

TEST(SftpClient, ConcurrentRequestsOfManyTasksEachGetTheirOwnAnswer)
{
    FakeSession fake;
    // File number i holds i bytes, so the size in an answer tells which request it belongs to. An
    // answer handed to the wrong waiter shows up as a wrong size.
    for (int i = 0; i < 200; ++i)
        fake.server.add_file("/home/fake/f" + std::to_string(i), std::string(i, 'x'));
    ASSERT_TRUE(fake.start());
    // The session is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures live in the lambda object and are gone if that is destroyed first.
    auto task = [](sftp::SftpSession* s) -> asio::awaitable<bool> {
        std::vector<std::shared_ptr<sftp::PendingReply>> pending;
        // All 200 requests are sent before the first is awaited, so four tasks can have up to 800
        // open on the one stream.
        for (int i = 0; i < 200; ++i)
            pending.push_back(s->send_stat("/home/fake/f" + std::to_string(i), 10s));
        for (int i = 0; i < 200; ++i) {
            auto attrs = sftp::attributes_of(co_await pending[i]->wait());
            if (!attrs || attrs->size != static_cast<std::uint64_t>(i))
                co_return false;
        }
        co_return true;
    };
    // A future from std::async waits for its thread when destroyed. Because runs is declared after
    // fake, an early return from a failed check still lets the threads finish before the session
    // goes away.
    std::vector<std::future<std::optional<bool>>> runs;
    for (int t = 0; t < 4; ++t)
        runs.push_back(
            std::async(std::launch::async, [&] { return run(task(fake.session.get())); }));
    for (auto& r : runs) {
        auto ok = r.get();
        ASSERT_TRUE(ok);
        EXPECT_TRUE(*ok);
    }
}

TEST(SftpClient, StatusRepliesBecomeErrorsWithTheirWords)
{
    FakeSession fake;
    fake.server.hook = [](const Request& r) {
        if (r.path == "/denied")
            return Action::raw(status_packet(r.id, 3, "Permission denied"));
        if (r.path == "/said")
            return Action::raw(status_packet(r.id, 4, "  disk quota exceeded \n"));
        if (r.path == "/odd")
            return Action::raw(status_packet(r.id, 77, ""));
        return Action::normal();
    };
    ASSERT_TRUE(fake.start());
    struct Case {
        const char* path;
        const char* text;
    };
    // The error text joins the status code's wording with the server's message: a message that
    // equals the wording is not repeated, another one is trimmed and appended, and an unknown code
    // is given by number. "/missing" has no branch in the hook and takes the fake's normal answer.
    for (const Case c :
        { Case { "/denied", "Permission denied" }, Case { "/said", "Failure: disk quota exceeded" },
            Case { "/odd", "Unknown status 77" }, Case { "/missing", "No such file" } }) {
        auto got = run(fake.session->stat(c.path));
        ASSERT_TRUE(got);
        ASSERT_FALSE(got->has_value()) << c.path;
        EXPECT_EQ(got->error().text(), c.text);
        EXPECT_TRUE(got->error().is_status());
    }
}

TEST(SftpClient, AServerThatNeverAnswersTimesOutAndCountsAsLost)
{
    sftp::ClientSettings settings;
    // The limit holds for requests that bring none of their own, as stat does below. The driver
    // checks for expired requests at least about every 20 ms, so the timeout is noticed soon after
    // 300 ms.
    settings.request_limit = 300ms;
    FakeSession fake(settings);
    fake.server.hook
        = [](const Request& r) { return r.path == "/slow" ? Action::silent() : Action::normal(); };
    ASSERT_TRUE(fake.start());
    // Taken before the request is sent, so the measured time cannot come out shorter than the
    // limit when the timeout is kept.
    const auto started = std::chrono::steady_clock::now();
    auto got = run(fake.session->stat("/slow"));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().text(), "timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // The loss is recognised from the text alone, so the wording "timeout" is part of what the two
    // sides agree on.
    EXPECT_TRUE(sftp::is_connection_lost(tarvo_core::ssh::error::Error::message("timeout")));
    // Other requests still work meanwhile.
    auto other = run(fake.session->stat("/home"));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->has_value());
}

TEST(SftpClient, AnAnswerToNoRequestIsDropped)
{
    FakeSession fake;
    ASSERT_TRUE(fake.start());
    // No request carries this id. Within one driver round, injected bytes go ahead of the server's
    // answers, so the engine must get past the stray packet to reach the real one.
    fake.driver.inject(status_packet(999999, 0, "stray"));
    auto got = run(fake.session->stat("/home"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->has_value());
}

TEST(SftpClient, GarbageOrOversizedPacketsEndTheSessionForEveryWaiter)
{
    // The lengths are given explicitly because the packets hold zero bytes, at which a string
    // built from the bare literal would stop.
    const std::string cases[] = {
        std::string("\x00\x00\x00\x05\x63\x00\x00\x00\x01", 9), // unknown packet type 99
        std::string("\x7f\xff\xff\xff", 4), // a 2 GiB packet
        std::string("\x00\x00\x00\x00", 4), // an empty packet
        std::string("\x00\x00\x00\x09\x66\x00\x00\x00\x01\xff\xff\xff\xff", 13), // handle lies
    };
    for (const std::string& garbage : cases) {
        FakeSession fake;
        fake.server.hook = [&](const Request& r) {
            if (r.path == "/bad")
                return Action::raw(garbage);
            return r.path == "/waits" ? Action::silent() : Action::normal();
        };
        ASSERT_TRUE(fake.start());
        // This request is open when the garbage arrives. Its 60 s limit is far off, so it can fail
        // here only through the end of the session, not through its own timeout.
        auto waiting = fake.session->send_stat("/waits", 60s);
        auto got = run(fake.session->stat("/bad"));
        ASSERT_TRUE(got);
        ASSERT_FALSE(got->has_value());
        EXPECT_EQ(got->error().kind(), SftpError::Kind::Closed);
        EXPECT_NE(got->error().text().find("malformed"), std::string::npos) << got->error().text();
        EXPECT_TRUE(
            sftp::is_connection_lost(tarvo_core::ssh::error::Error::message(got->error().text())));
        auto other = run(waiting->wait());
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->has_value());
        // The end is lasting: a path the fake would answer normally fails too.
        auto later = run(fake.session->stat("/home"));
        ASSERT_TRUE(later);
        EXPECT_FALSE(later->has_value());
    }
}

TEST(SftpClient, AStreamThatEndsFailsWhatWaitsAsAClosedChannel)
{
    FakeSession fake;
    fake.server.hook
        = [](const Request& r) { return r.path == "/x" ? Action::silent() : Action::normal(); };
    ASSERT_TRUE(fake.start());
    auto waiting = fake.session->send_stat("/x", 60s);
    // The driver looks at the cut before it takes outbound bytes, so the request may never reach
    // the server. It has to fail in either case.
    fake.driver.cut();
    auto got = run(waiting->wait());
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().text(), "SFTP channel closed");
    EXPECT_TRUE(
        sftp::is_connection_lost(tarvo_core::ssh::error::Error::message(got->error().text())));
}

TEST(SftpClient, ReadsArePipelinedSixteenDeepAndShortReadsAreFilledIn)
{
    FakeSession fake;
    // The odd 17 bytes make the last read a partial one.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, and 65536 is not a multiple of 251 (remainder 25), so
    // blocks put together in the wrong order do not compare equal.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) % 251);
    fake.server.add_file("/home/fake/big", content);
    fake.server.limits = { 262144, 65536, 65536, 0 };
    // Every fifth read comes back short, as servers may answer.
    std::atomic<int> reads { 0 };
    fake.server.hook = [&](const Request& r) {
        // The type is tested first, so the counter advances on reads alone and other requests do
        // not shift which read is cut.
        if (r.type != PacketType::Read || ++reads % 5 != 0)
            return Action::normal();
        // Called with the server's lock held: nodes are read directly.
        const std::string half = fake.server.file_bytes(r.path, r.offset, r.length / 2 + 1);
        // For a read of 65536 this asks for 32769 bytes; the added 1 keeps a read of length 1 from
        // becoming empty. An empty result means the offset is at or past the end, and the normal
        // answer then reports the end of the file.
        if (half.empty())
            return Action::normal();
        return Action::raw(proto::Writer(PacketType::Data).u32(r.id).string(half).finish());
    };
    ASSERT_TRUE(fake.start());
    auto copy = [](sftp::SftpSession* s) -> asio::awaitable<std::string> {
        auto file = co_await sftp::RemoteFile::open(*s, "/home/fake/big", proto::open_flag::READ);
        std::string out;
        if (!file)
            co_return out;
        // One buffer spans four reads of 65536, so a short reply in the middle must be filled in
        // before the bytes after it are handed out.
        std::vector<char> buffer(262144);
        for (;;) {
            auto got = co_await (*file)->read(buffer);
            if (!got || *got == 0)
                break;
            out.append(buffer.data(), *got);
        }
        co_await (*file)->close_quietly();
        co_return out;
    };
    auto got = run(copy(fake.session.get()));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), content.size());
    EXPECT_TRUE(*got == content);
}

TEST(SftpClient, AnExpectedSizeCutsReadsButAGrownOrShrunkFileIsReadToItsEnd)
{
    struct Case {
        std::size_t actual;
        std::uint64_t expected;
        std::size_t max_reads; // for the small files: one read of the bytes, one for the end
    };
    // The first two cases have a right expectation and a tight bound. The last two are wrong in
    // either direction and must still return the whole content: 300000 bytes against 4096
    // expected, and 4096 against 1 MiB. Their bound of 64 merely keeps the reads from running
    // away.
    for (const Case c : { Case { 4096, 4096, 2 }, Case { 0, 0, 1 }, Case { 300000, 4096, 64 },
             Case { 4096, 1 << 20, 64 } }) {
        FakeSession fake;
        fake.server.limits = { 262144, 65536, 65536, 0 };
        std::string content(c.actual, 'q');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i % 253);
        fake.server.add_file("/home/fake/f", content);
        ASSERT_TRUE(fake.start());
        auto copy
            = [](sftp::SftpSession* s, std::uint64_t expected) -> asio::awaitable<std::string> {
            auto file = co_await sftp::RemoteFile::open(*s, "/home/fake/f", proto::open_flag::READ);
            std::string out;
            if (!file)
                co_return out;
            (*file)->expect_size(expected);
            // 100000 is no multiple of 65536, so the bytes of one reply can be spread over two
            // read calls.
            std::vector<char> buffer(100000);
            for (;;) {
                auto got = co_await (*file)->read(buffer);
                if (!got || *got == 0)
                    break;
                out.append(buffer.data(), *got);
            }
            (*file)->close_detached();
            co_return out;
        };
        auto got = run(copy(fake.session.get(), c.expected));
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got == content) << c.actual << " bytes, " << c.expected << " expected";
        EXPECT_LE(fake.server.count(PacketType::Read), c.max_reads) << c.actual;
    }
}

TEST(SftpClient, NoMoreThanSixteenReadsAreEverInFlight)
{
    FakeSession fake;
    // At no more than 262144 bytes a read, the file needs 32 reads or more, so a stop at 16 comes
    // from the client's bound and not from the file's size.
    fake.server.add_file("/home/fake/big", std::string(8 * 1024 * 1024, 'b'));
    fake.server.hook = [](const Request& r) {
        return r.type == PacketType::Read ? Action::silent() : Action::normal();
    };
    ASSERT_TRUE(fake.start());
    auto reader = [](sftp::SftpSession* s) -> asio::awaitable<bool> {
        auto file = co_await sftp::RemoteFile::open(*s, "/home/fake/big", proto::open_flag::READ);
        if (!file)
            co_return false;
        std::vector<char> buffer(262144);
        auto got = co_await (*file)->read(buffer);
        co_return got.has_value();
    };
    // The read cannot finish while the fake is silent, so it runs on another thread and leaves
    // this one free to watch the count.
    auto done
        = std::async(std::launch::async, [&] { return run(reader(fake.session.get()), 30s); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fake.server.count(PacketType::Read) < 16 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // The loop above stops as soon as 16 have come; the pause gives a seventeenth time to show
    // itself.
    std::this_thread::sleep_for(100ms);
    // This must not return early: done waits for its thread when destroyed, and it is the cut
    // below that frees the blocked read.
    EXPECT_EQ(fake.server.count(PacketType::Read), 16u);
    fake.driver.cut();
    auto result = done.get();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST(SftpClient, WritesArePipelinedAndALateRefusalSurfacesAtClose)
{
    FakeSession fake;
    fake.server.limits = { 262144, 32768, 32768, 0 };
    std::atomic<int> writes { 0 };
    fake.server.hook = [&](const Request& r) {
        // The refused write is the last one: 30 * 32768 bytes at 32768 a write make exactly 30
        // requests. No later write is left to report the refusal, so close has to collect it.
        if (r.type == PacketType::Write && ++writes == 30)
            return Action::raw(status_packet(r.id, 4, "No space left on device"));
        return Action::normal();
    };
    ASSERT_TRUE(fake.start());
    auto writer = [](sftp::SftpSession* s) -> asio::awaitable<std::string> {
        auto file = co_await sftp::RemoteFile::open(*s, "/home/fake/out",
            proto::open_flag::WRITE | proto::open_flag::CREAT | proto::open_flag::TRUNC);
        if (!file)
            co_return "open failed";
        std::string data(30 * 32768, 'w');
        auto sent = co_await (*file)->write(data);
        if (!sent)
            co_return "write: " + sent.error().text();
        auto closed = co_await (*file)->close();
        co_return closed ? std::string("ok") : "close: " + closed.error().text();
    };
    auto got = run(writer(fake.session.get()));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "close: Failure: No space left on device");
}

TEST(SftpClient, ClosingWaitsForTheDriverAndCanBeAwaitedTwice)
{
    FakeSession fake;
    ASSERT_TRUE(fake.start());
    // The driver thread sees the close request and ends the engine. The second call finds it ended
    // and must still complete.
    EXPECT_TRUE(run_void(fake.session->close()));
    EXPECT_TRUE(run_void(fake.session->close()));
    EXPECT_TRUE(fake.engine->ended());
}

} // namespace
