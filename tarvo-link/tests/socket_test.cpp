/*
 * Tests the socket client against real Unix sockets, each in a fresh temporary directory. A
 * listener is opened first, a thread or a forked child then plays the instance for one connection,
 * and `send_to` runs in the test itself. Together the cases cover the choice of path, a missing or
 * dead instance, the handling of the reply line, the timeout, and the two refusals that must
 * happen before anything is sent.
 */
#include "testing/env_guard.hpp"

#include "tarvo-link/socket.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tarvo_link;

using torvane_testing::EnvGuard;

fs::path temp_dir()
{
    // `mkdtemp` replaces the X characters in place, so it needs a writable string of its own.
    std::string templ = (fs::temp_directory_path() / "tvlink-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
}

// Once this returns, a client can connect even if nobody has called `accept` yet, because the
// kernel queues it. Tests therefore need no wait between starting the server and calling
// `send_to`. The caller owns the descriptor.
int listen_at(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
}

// Accepts one connection, reads the request line and lets `answer` write what it wants.
std::thread serve_once(int listener, std::function<void(int, const std::string&)> answer)
{
    // Captured by value, since this function returns while the thread may still be starting. The
    // thread closes both descriptors, so the caller must not close the listener again.
    return std::thread([listener, answer] {
        int client = ::accept(listener, nullptr, nullptr);
        std::string line;
        char c;
        // Reading byte by byte leaves whatever follows the line feed in the socket for `answer`.
        // The loop also ends when the client closes early, and `line` is then what came before.
        while (::read(client, &c, 1) == 1 && c != '\n')
            line += c;
        answer(client, line);
        ::close(client);
        ::close(listener);
    });
}

TEST(SocketPath, MovesToTheTemporaryDirectoryPast100Bytes)
{
    EnvGuard env;
    env.set("TMPDIR", "/run/t");
    env.set("USER", "ada");
    std::string base = "/" + std::string(100 - 1 - 9, 'a'); // "/aaa…" + "/ipc.sock" is 100 bytes
    EXPECT_EQ(socket::socket_path(base).native(), base + "/ipc.sock");
    // One byte longer, 101 in all, and the path moves.
    EXPECT_EQ(socket::socket_path(base + "b").native(), "/run/t/torvane-ada.sock");
    env.set("USER", nullptr);
    env.set("TMPDIR", nullptr);
    EXPECT_EQ(socket::socket_path(base + "b").native(), "/tmp/torvane-user.sock");
    // An empty directory gives a relative path, which depends on the working directory.
    EXPECT_EQ(socket::socket_path("").native(), "ipc.sock");
}

TEST(SendTo, ReportsNoInstanceAndRemovesAStaleSocket)
{
    auto dir = temp_dir();
    protocol::Request show { protocol::Show {} };
    // No file exists yet, so `connect` fails with ENOENT.
    EXPECT_TRUE(std::holds_alternative<socket::NoInstance>(socket::send_to(dir, show)));

    // Closing a listener does not remove its file. The next `connect` gets ECONNREFUSED, the case
    // in which `send_to` deletes the file.
    int stale = listen_at(dir / "ipc.sock");
    ::close(stale); // the file stays, nothing listens
    ASSERT_TRUE(fs::exists(dir / "ipc.sock"));
    EXPECT_TRUE(std::holds_alternative<socket::NoInstance>(socket::send_to(dir, show)));
    EXPECT_FALSE(fs::exists(dir / "ipc.sock"));
    fs::remove_all(dir);
}

TEST(SendTo, ReadsOneReplyLine)
{
    struct Case {
        const char* sent;
        std::optional<protocol::Reply> reply;
        const char* error;
    };
    // Text after the line feed is ignored, and a carriage return before it is trimmed. Closing
    // without a byte and sending only blanks give the same error. For the unknown reply just the
    // start of the message is given, as the list of known ones follows it.
    const Case cases[] = {
        { "{\"reply\":\"ok\"}\n{garbage", protocol::Reply::ok(), nullptr },
        { "{\"reply\":\"error\",\"message\":\"No.\"}\r\n", protocol::Reply::error("No."), nullptr },
        { "", std::nullopt, "Torvane closed the connection without answering" },
        { "  \n", std::nullopt, "Torvane closed the connection without answering" },
        { "\xff\n", std::nullopt, "stream did not contain valid UTF-8" },
        { "{\"reply\":\"nope\"}\n", std::nullopt, "unknown variant `nope`" },
    };
    for (const auto& c : cases) {
        auto dir = temp_dir();
        std::string received;
        auto server = serve_once(listen_at(dir / "ipc.sock"), [&](int fd, const std::string& line) {
            received = line;
            (void)!::write(fd, c.sent, std::strlen(c.sent));
        });
        auto outcome
            = socket::send_to(dir, protocol::Request { protocol::ConnectTarget { "ada@h:22" } });
        // Joined before `received` is read, as the thread writes it; the captured locals must also
        // outlive the thread.
        server.join();
        EXPECT_EQ(received, R"({"request":"connect","target":"ada@h:22"})");
        if (c.reply) {
            ASSERT_TRUE(std::holds_alternative<protocol::Reply>(outcome)) << c.sent;
            EXPECT_EQ(std::get<protocol::Reply>(outcome), *c.reply);
        } else {
            ASSERT_TRUE(std::holds_alternative<socket::SendError>(outcome)) << c.sent;
            EXPECT_TRUE(std::get<socket::SendError>(outcome).message.starts_with(c.error))
                << std::get<socket::SendError>(outcome).message;
        }
        fs::remove_all(dir);
    }
}

TEST(SendTo, GivesUpOnASilentServerAfterItsTimeout)
{
    auto dir = temp_dir();
    int listener = listen_at(dir / "ipc.sock"); // accepts in the backlog, never answers
    // `connect` and the small write succeed without an `accept`, so it is the read that runs out
    // after 200 ms and reports EAGAIN.
    auto outcome = socket::send_to(
        dir, protocol::Request { protocol::Show {} }, std::chrono::milliseconds(200));
    ASSERT_TRUE(std::holds_alternative<socket::SendError>(outcome));
    EXPECT_EQ(std::get<socket::SendError>(outcome).os_error, EAGAIN);
    ::close(listener);
    fs::remove_all(dir);
}

TEST(SendTo, RefusesABadFolderBeforeSendingAnything)
{
    auto dir = temp_dir();
    // A value `read` does not return, so the check below fails if the callback never ran.
    ssize_t got = -2;
    auto server = serve_once(listen_at(dir / "ipc.sock"), [&](int fd, const std::string&) {
        char c;
        // Returns 0 at end of stream. Had the client sent a line, the server loop would have taken
        // it, and bytes after it would show up here.
        got = ::read(fd, &c, 1);
    });
    auto outcome = socket::send_to(
        dir, protocol::Request { protocol::OpenTab { std::string("\xc3"), {}, {}, {}, {} } });
    server.join();
    ASSERT_TRUE(std::holds_alternative<socket::SendError>(outcome));
    EXPECT_EQ(
        std::get<socket::SendError>(outcome).message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(got, 0);
    fs::remove_all(dir);
}

TEST(SendTo, SendsNothingToASocketOfAnotherUser)
{
    // Only root may switch the child to another user id.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to serve a socket as another user";
    auto dir = temp_dir();
    // `mkdtemp` makes the directory private to its owner, and the child must create its socket
    // there under another user id.
    fs::permissions(dir, fs::perms::all);
    // The child writes a byte here once it listens. Without that wait the parent could connect too
    // early and get `NoInstance`.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setuid(65534) != 0)
            ::_exit(1);
        int listener = listen_at(dir / "ipc.sock");
        (void)!::write(ready[1], "x", 1);
        int client = ::accept(listener, nullptr, nullptr);
        char c;
        ssize_t got = ::read(client, &c, 1);
        (void)!::write(client, "{\"reply\":\"ok\"}\n", 15);
        ::_exit(got == 0 ? 0 : 2); // 0: the client sent nothing
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    auto outcome = socket::send_to(dir, protocol::Request { protocol::Show {} });
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(std::holds_alternative<socket::SendError>(outcome));
    EXPECT_EQ(std::get<socket::SendError>(outcome).message,
        "the socket " + (dir / "ipc.sock").string() + " belongs to another user");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(ready[0]);
    ::close(ready[1]);
    fs::remove_all(dir);
}

} // namespace
