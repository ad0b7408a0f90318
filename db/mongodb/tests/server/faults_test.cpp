// Faults of the server under a running statement: a private CongoDB, killed while a cursor
// is being read, and what the connection answers afterwards.

#include "db/mongodb/tests/server/mongo_test_support.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace mongo_test;

namespace {

std::uint16_t free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool accepts(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A CongoDB of the test's own on a free port; killed by its pid, at the latest when the test
// ends. It counts as started once it says it listens: a port picked free can be taken by
// another process before the server binds it, and then another port is tried.
class PrivateServer {
public:
    explicit PrivateServer(const std::string& script)
    {
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt)
            start(script, free_port());
    }
    ~PrivateServer() { kill(); }
    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(out_);
    }

private:
    void start(const std::string& script, std::uint16_t port)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string port_text = std::to_string(port);
        char* argv[] = { const_cast<char*>("node"), const_cast<char*>(script.c_str()),
            const_cast<char*>(port_text.c_str()), nullptr };
        pid_t child = -1;
        const bool spawned = posix_spawnp(&child, "node", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string said;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (spawned && said.find("congodb listening") == std::string::npos
            && std::chrono::steady_clock::now() < end) {
            pollfd p { out[0], POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const auto n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break; // the server ended: the port was taken
            said.append(buffer, static_cast<std::size_t>(n));
        }
        if (said.find("congodb listening") != std::string::npos) {
            // The pipe stays open while the server runs: its later output must not fail.
            pid_ = child;
            port_ = port;
            out_ = out[0];
            return;
        }
        ::close(out[0]);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    int out_ = -1;
};

} // namespace

TEST(MongoFaults, ServerKilledMidCursor)
{
    TORVANE_SERVER_ENV(script, "TEST_MONGO_START_SCRIPT");
    PrivateServer server(script);
    ASSERT_TRUE(server.running()) << "the private server did not start";
    const auto port = server.port();
    ASSERT_TRUE(accepts(port));

    RawClient raw(port);
    std::vector<driver::BsonPtr> docs;
    for (int i = 0; i < 5000; ++i)
        docs.emplace_back(BCON_NEW("n", BCON_INT32(i)));
    raw.insert_many("faults", "c", docs);
    auto connection = connect(field_config(port, "faults"));
    ASSERT_TRUE(connection);

    std::size_t handed = 0;
    auto r = connection->execute_chunked(statement("db.c.find()", "faults"),
        [&](std::vector<query::Row>&& rows) -> core::DbResult<void> {
            if (handed == 0)
                server.kill(); // the server dies between two batches of the cursor
            handed += rows.size();
            return {};
        });
    ASSERT_FALSE(r);
    // The cursor's next batch was asked for and never came.
    EXPECT_EQ(r.error().kind(), core::DbErrorKind::Unanswered);
    EXPECT_FALSE(r.error().text().empty());
    EXPECT_LT(handed, 5000u);
    EXPECT_EQ(connection->active_query_id(), std::nullopt);

    auto ping = connection->ping();
    ASSERT_FALSE(ping);
    EXPECT_FALSE(ping.error().text().empty());
    auto again = connection->execute(statement("db.c.countDocuments()", "faults"));
    ASSERT_FALSE(again);
}
