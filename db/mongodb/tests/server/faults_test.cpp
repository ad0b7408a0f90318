// Faults of the server under a running statement: a private CongoDB, killed while a cursor
// is being read, and what the connection answers afterwards.

#include "db/mongodb/tests/server/mongo_test_support.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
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

// A CongoDB of the test's own; killed by its pid, at the latest when the test ends.
class PrivateServer {
public:
    PrivateServer(const std::string& script, std::uint16_t port)
    {
        const std::string port_text = std::to_string(port);
        char* argv[] = { const_cast<char*>("node"), const_cast<char*>(script.c_str()),
            const_cast<char*>(port_text.c_str()), nullptr };
        if (posix_spawnp(&pid_, "node", nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~PrivateServer() { kill(); }
    bool running() const { return pid_ > 0; }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

} // namespace

TEST(MongoFaults, ServerKilledMidCursor)
{
    TORVANE_SERVER_ENV(script, "TEST_MONGO_START_SCRIPT");
    const auto port = free_port();
    PrivateServer server(script, port);
    ASSERT_TRUE(server.running());
    for (int i = 0; i < 600 && !accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(accepts(port)) << "the private server did not open its port";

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
    EXPECT_EQ(r.error().kind(), core::DbErrorKind::Query);
    EXPECT_FALSE(r.error().text().empty());
    EXPECT_LT(handed, 5000u);
    EXPECT_EQ(connection->active_query_id(), std::nullopt);

    auto ping = connection->ping();
    ASSERT_FALSE(ping);
    EXPECT_FALSE(ping.error().text().empty());
    auto again = connection->execute(statement("db.c.countDocuments()", "faults"));
    ASSERT_FALSE(again);
}
