#include "torvane/ipc.hpp"
#include "torvane/startup.hpp"
#include "torvane/tests/run_program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace protocol = tarvo_link::protocol;
using namespace std::chrono_literals;
using tarvo_ui::LaunchRequest;

// A served socket whose handler is the real launch hand-off, with the UI side played
// by the test through the launch channel. Time-outs are scaled down (8 s -> 80 ms).
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = torvane_test::temp_dir("tvipc");
        path_ = dir_ / "ipc.sock";
        auto [sender, receiver] = tarvo_base::channel<LaunchRequest>();
        receiver_.emplace(std::move(receiver));
        auto listener = torvane::ipc::bind_listener(path_);
        ASSERT_TRUE(listener.has_value()) << listener.error();
        auto handler
            = std::make_shared<const torvane::ipc::Handler>(torvane::launch_handoff(sender, 0.01));
        ASSERT_TRUE(torvane::ipc::unix::serve(std::move(*listener), handler).has_value());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Sends raw bytes, optionally shuts the writing side, and reads everything back.
    std::string exchange(const std::string& bytes, bool shut = false)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        timeval tv { 10, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        if (shut)
            ::shutdown(fd, SHUT_WR);
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            reply.append(buffer, std::size_t(n));
        ::close(fd);
        return reply;
    }

    fs::path dir_;
    fs::path path_;
    std::optional<tarvo_ui::LaunchReceiver> receiver_;
};

TEST_F(ServerTest, BadInputGetsAnErrorReplyAndTheServerGoesOn)
{
    struct Case {
        std::string sent;
        bool shut;
        std::string reply;
    };
    const Case cases[] = {
        { "", true,
            R"({"reply":"error","message":"bad request: EOF while parsing a value at line 1 column 0","kind":"other"})" },
        { "{\"request\":\n", false,
            R"({"reply":"error","message":"bad request: EOF while parsing a value at line 1 column 11","kind":"other"})" },
        { "not json\n", false,
            R"({"reply":"error","message":"bad request: expected ident at line 1 column 2","kind":"other"})" },
        { "\xff\xfe\n", false,
            R"({"reply":"error","message":"stream did not contain valid UTF-8","kind":"other"})" },
        { "{\"request\":\"reboot\"}\n", false, "" },
        { "{\"request\":\"show\"} {}\n", false,
            R"({"reply":"error","message":"bad request: trailing characters at line 1 column 20","kind":"other"})" },
        { std::string(torvane::ipc::MAX_LINE + 1, ' '), false,
            R"({"reply":"error","message":"bad request: the request line is longer than 1048576 bytes","kind":"other"})" },
    };
    for (const auto& c : cases) {
        auto reply = exchange(c.sent, c.shut);
        if (c.reply.empty())
            EXPECT_TRUE(reply.starts_with(
                R"({"reply":"error","message":"bad request: unknown variant `reboot`)"))
                << reply;
        else
            EXPECT_EQ(reply, c.reply + "\n") << c.sent.substr(0, 40);
    }
    EXPECT_FALSE(receiver_->try_recv().has_value()); // nothing bad reached the UI
    EXPECT_EQ(exchange("{\"request\":\"show\"}\n"), "{\"reply\":\"ok\"}\n");
}

TEST_F(ServerTest, AnswersOnlyTheFirstRequestOfAConnection)
{
    EXPECT_EQ(exchange("{\"request\":\"connect\",\"target\":\"a\"}  \r\n{\"request\":\"show\"}\n"),
        "{\"reply\":\"ok\"}\n");
    EXPECT_EQ(
        exchange("{\"request\":\"show\"}", true), "{\"reply\":\"ok\"}\n"); // ended by end of stream
    auto first = receiver_->try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<LaunchRequest::Connect>(first->value).target, "a");
    EXPECT_TRUE(std::holds_alternative<LaunchRequest::Show>(receiver_->try_recv()->value));
    EXPECT_FALSE(receiver_->try_recv().has_value());
}

TEST_F(ServerTest, LinkRequestsWaitForTheUiUntilTheirDeadline)
{
    // Unanswered: the server gives up by itself.
    EXPECT_EQ(exchange(R"({"request":"snapshot","token":"t"})"
                       "\n"),
        R"({"reply":"error","message":"Torvane did not answer in time","kind":"other"})"
        "\n");
    ASSERT_TRUE(receiver_->try_recv().has_value());

    // Answered by the UI in time: the reply is written unchanged. A database test gets
    // the longer wait (600 ms here), so an answer after 200 ms still arrives.
    std::thread ui([this] {
        auto request = receiver_->recv_until(std::chrono::steady_clock::now() + 10s);
        ASSERT_TRUE(request.has_value());
        std::this_thread::sleep_for(200ms);
        (void)std::get<LaunchRequest::Link>(request->value)
            .reply.try_send(
                protocol::Reply { tarvo_link::db::DbTested { false, "refused", 0, "" } });
    });
    EXPECT_EQ(
        exchange(R"({"request":"db_test","token":"t","connection":{"engine":"redis","name":"r"}})"
                 "\n"),
        R"({"reply":"db_tested","ok":false,"message":"refused","elapsed_ms":0,"server_version":""})"
        "\n");
    ui.join();
}

// The UI's answer may come when nobody waits for it any more: after the socket side gave up
// (the send fails and is dropped), or after the client closed its end (the write fails without
// a SIGPIPE, which would end this process). Either way the server goes on serving.
TEST_F(ServerTest, AnswersNobodyWaitsForAreDropped)
{
    EXPECT_EQ(exchange(R"({"request":"snapshot","token":"t"})"
                       "\n"),
        R"({"reply":"error","message":"Torvane did not answer in time","kind":"other"})"
        "\n");
    auto late = receiver_->try_recv();
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(std::get<LaunchRequest::Link>(late->value)
                     .reply.try_send(protocol::Reply::ok())
                     .has_value());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string line
        = R"({"request":"db_test","token":"t","connection":{"engine":"redis","name":"r"}})"
          "\n";
    ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    auto request = receiver_->recv_until(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(request.has_value());
    ::close(fd);
    // Within the 600 ms the socket side waits: the answer reaches it, its write finds no reader.
    EXPECT_TRUE(
        std::get<LaunchRequest::Link>(request->value)
            .reply
            .try_send(protocol::Reply { tarvo_link::db::DbTested { false, "refused", 0, "" } })
            .has_value());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(exchange("{\"request\":\"show\"}\n"), "{\"reply\":\"ok\"}\n");
}

TEST_F(ServerTest, RequestsAfterTheUiStoppedGetTheClosedChannelError)
{
    receiver_.reset();
    EXPECT_EQ(exchange("{\"request\":\"show\"}\n"),
        R"({"reply":"error","message":"sending into a closed channel","kind":"other"})"
        "\n");
}

std::size_t thread_count()
{
    return std::size_t(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

int connect_to(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    timeval tv { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

std::string read_all(int fd)
{
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        reply.append(buffer, std::size_t(n));
    return reply;
}

// Clients that connect and send nothing, or half a line, hold no thread while they wait, and
// the server answers the others meanwhile.
TEST_F(ServerTest, IdleClientsHoldNoThread)
{
    const std::size_t before = thread_count();
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(connect_to(path_));
        if (i % 2) {
            ASSERT_EQ(::send(idle.back(), "{\"request\":", 11, MSG_NOSIGNAL), 11);
        }
    }
    EXPECT_EQ(exchange("{\"request\":\"show\"}\n"), "{\"reply\":\"ok\"}\n");
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(thread_count(), before + torvane::ipc::ServeOptions {}.request_threads);
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(exchange("{\"request\":\"show\"}\n"), "{\"reply\":\"ok\"}\n");
}

// A client that stops before the end of its line is answered with the read's time-out error,
// as long as it ends no earlier than its silence; the request threads end once idle.
TEST(ServerTimes, SilentClientsGetTheTimeOutAndIdleThreadsEnd)
{
    auto dir = torvane_test::temp_dir("tvipc");
    const auto path = dir / "ipc.sock";
    auto [sender, receiver] = tarvo_base::channel<LaunchRequest>();
    auto listener = torvane::ipc::bind_listener(path);
    ASSERT_TRUE(listener.has_value()) << listener.error();
    torvane::ipc::ServeOptions quick;
    quick.read_timeout = 300ms;
    quick.idle_thread_timeout = 200ms;
    ASSERT_TRUE(torvane::ipc::unix::serve(std::move(*listener),
        std::make_shared<const torvane::ipc::Handler>(torvane::launch_handoff(sender, 0.01)), quick)
                    .has_value());
    std::this_thread::sleep_for(50ms);
    const std::size_t before = thread_count();

    std::vector<int> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(connect_to(path));
    int trickle = connect_to(path);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::send(trickle, " ", 1, MSG_NOSIGNAL), 1);
    }
    for (int fd : silent) {
        EXPECT_EQ(read_all(fd),
            R"({"reply":"error","message":"Resource temporarily unavailable","kind":"other"})"
            "\n");
        ::close(fd);
    }
    EXPECT_EQ(read_all(trickle),
        R"({"reply":"error","message":"Resource temporarily unavailable","kind":"other"})"
        "\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms) << "silence, not age, ends it";
    ::close(trickle);
    EXPECT_FALSE(receiver.try_recv().has_value());

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(thread_count(), before) << "the request threads ended once idle";
    fs::remove_all(dir);
}

TEST(BindListener, AppliesTheStaleSocketRule)
{
    auto dir = torvane_test::temp_dir("tvbind");
    auto path = dir / "ipc.sock";
    {
        auto first = torvane::ipc::bind_listener(path);
        ASSERT_TRUE(first.has_value());
        auto busy = torvane::ipc::bind_listener(path);
        ASSERT_FALSE(busy.has_value());
        EXPECT_EQ(busy.error(), "Address already in use");
    } // closed: the file stays behind, stale
    ASSERT_TRUE(fs::exists(path));
    auto again = torvane::ipc::bind_listener(path);
    EXPECT_TRUE(again.has_value()) << again.error();
    fs::remove_all(dir);
}

// A launch that connects while another instance is starting finds either no socket or one
// that answers, never one that refuses (which it would take for stale and remove).
TEST(BindListener, ThePathNeverNamesASocketThatRefuses)
{
    auto dir = torvane_test::temp_dir("tvbind");
    auto path = dir / "ipc.sock";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    std::atomic<bool> done { false };
    std::atomic<int> refused { 0 };
    std::thread prober([&] {
        while (!done) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
                && errno == ECONNREFUSED)
                ++refused;
            ::close(fd);
        }
    });
    // Every listener stays open while the prober runs: only a socket that is not listening
    // yet can refuse.
    std::vector<torvane::ipc::Listener> listeners;
    for (int i = 0; i < 300 && refused == 0; ++i) {
        ::unlink(path.c_str());
        auto listener = torvane::ipc::bind_listener(path);
        EXPECT_TRUE(listener.has_value()) << listener.error();
        if (listener)
            listeners.push_back(std::move(*listener));
    }
    done = true;
    prober.join();
    EXPECT_EQ(refused, 0);
    ::unlink(path.c_str());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0)
        << "no name of the starting process is left behind";
    fs::remove_all(dir);
}

} // namespace
