// A folder whose listing never ends, served by endless_sftp_server.py (a misbehaving SFTP
// server of our own: no real server answers READDIR without end) as the SFTP subsystem of an
// sshd of the test's own: a watched listing counts the names it read, its stop ends it at once
// and closes the folder's handle on the server, and the session goes on serving.

#include "sftp_fixture.hpp"
#include "testing/own_sshd.hpp"

#include <thread>

namespace {

using namespace sftp_test;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string log_of(const std::string& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), {} };
}

/// The names the server sent on its first handle by the last line it logged.
std::size_t names_sent(const std::string& log)
{
    std::size_t sent = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what, handle;
        std::size_t n = 0;
        if (words >> what >> handle >> n && handle == "h0")
            sent = n;
    }
    return sent;
}

TEST(SftpEndlessListing, AStoppedListingEndsAtOnceAndClosesItsFolderOnTheServer)
{
    SSH_TEST_SERVERS(servers);
    TempDir dir;
    const std::string log = dir / "server.log";
    torvane_testing::OwnSshd sshd(servers.key + ".pub",
        fmt::format("Subsystem sftp /usr/bin/python3 {} {}\n", ENDLESS_SFTP_SERVER, log), false);
    ASSERT_TRUE(sshd.listening());
    SftpRun run(servers, ::getenv("USER") ? ::getenv("USER") : "root");
    run.servers.port = sshd.port();
    run.store->entries.push_back(
        { "127.0.0.1", sshd.port(), { sshd.fingerprint(), "ssh-ed25519" }, false });
    ASSERT_TRUE(run.connect());

    auto watch = std::make_shared<sftp::ListingWatch>();
    std::optional<tarvo_base::Result<sftp::Listing, ssh::error::Error>> listed;
    std::thread lister([&] {
        listed = coro_run::run(run.manager->sftp_list_dir(run.id, "/endless", watch), 120s);
    });
    // The count moves while the names come.
    EXPECT_TRUE(eventually([&] { return watch->names() >= 20'000; }, 30s)) << log_of(log);
    const auto stopped_at = std::chrono::steady_clock::now();
    watch->stop();
    lister.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
    ASSERT_TRUE(listed && !*listed);
    EXPECT_TRUE(std::holds_alternative<ssh::error::Error::Cancelled>(listed->error().value()))
        << listed->error().text();

    // The server was told to close the folder, and sends no more names.
    EXPECT_TRUE(eventually([&] { return log_of(log).find("close h0 ") != std::string::npos; }, 5s))
        << log_of(log);
    const auto sent = names_sent(log_of(log));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(names_sent(log_of(log)), sent);
    EXPECT_LT(sent, watch->names() + 10'000);

    // The session still lists, and a stopped watch stops nothing else.
    auto small = coro_run::run(run.manager->sftp_list_dir(run.id, "/small"));
    ASSERT_TRUE(small && small->has_value()) << small->error().text();
    EXPECT_EQ((*small)->second.size(), 3U);
    auto again = coro_run::run(run.manager->sftp_list_dir(run.id, "/small", watch));
    ASSERT_TRUE(again && !again->has_value());
    EXPECT_TRUE(std::holds_alternative<ssh::error::Error::Cancelled>(again->error().value()));
}

} // namespace
