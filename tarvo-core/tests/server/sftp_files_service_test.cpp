// The Files view's work on the core runtime, on the real sshd: a host pane's wait for its
// session ends connected, out of time or abandoned; a step of work on a session that is not
// connected dials it again, says so to its notice once and then runs; a step with no session
// to dial is run once more at once.

#include "sftp_fixture.hpp"

#include "tarvo-core/sftp/files_service.hpp"

#include <algorithm>
#include <future>
#include <mutex>

namespace {

using namespace sftp_test;
namespace files = sftp::files;

// Each row gets its own SftpRun, so no session carries over from one case to the next. A failed
// ASSERT leaves the whole test, not just its row.
TEST(FilesService, AWatchedSessionEndsConnectedOutOfTimeOrAbandoned)
{
    SSH_TEST_SERVERS(servers);
    struct Case {
        const char* name;
        bool connect;
        bool abandon;
        files::WaitEnd end;
    };
    const Case cases[] = {
        { "connected", true, false, files::WaitEnd::Connected },
        { "never started", false, false, files::WaitEnd::TimedOut },
        { "abandoned", false, true, files::WaitEnd::Abandoned },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SftpRun run(servers);
        if (c.connect) {
            ASSERT_TRUE(run.connect());
        }
        // Set before the watch starts, so the abandoned row doesn't depend on a race with the 200
        // ms given below.
        auto abandoned = std::make_shared<std::atomic<bool>>(c.abandon);
        // A promise can't be copied; holding it through a shared_ptr lets the callback be copied
        // and keeps it alive if the test returns early. A second set_value would throw, so the
        // callback may report one end only.
        auto got = std::make_shared<std::promise<files::WaitEnd>>();
        files::watch_connected(run.manager, run.id,
            files::ConnectWait { std::chrono::milliseconds(20), std::chrono::milliseconds(200) },
            abandoned, [got](files::WaitEnd end) { got->set_value(end); });
        auto end = got->get_future();
        // Checked before get(), which would block for good if the callback never came.
        ASSERT_EQ(end.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(end.get(), c.end);
    }
}

TEST(FilesService, WorkOnASessionThatIsNotConnectedDialsItAgainAndRuns)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    TempDir dir;
    write_file(dir / "seen.txt", "x");
    // Shared by the notice, the work and the test body. The lock guards the count alone; the names
    // cross over through the promise.
    struct Seen {
        std::mutex lock;
        int notices = 0;
        std::promise<std::vector<std::string>> names;
    };
    auto seen = std::make_shared<Seen>();
    // connect() is never called in this test, so the spec and sink held here are what a dial has
    // to go on.
    std::vector<files::Redial> targets { { run.id, ssh::SftpReconnect { run.spec(), run.sink } } };
    const std::string folder = dir.path();
    files::start_work(
        run.manager, std::move(targets),
        [seen] {
            std::lock_guard<std::mutex> hold(seen->lock);
            ++seen->notices;
        },
        [seen, id = run.id, folder](files::Recovery& r) -> asio::awaitable<void> {
            files::Recovery::Outcome<sftp::Listing> got;
            // The inner lambda may capture by reference because this frame stays suspended until
            // attempt ends. `id` and `folder` live in the outer closure, which must outlive the
            // coroutine.
            co_await r.attempt<sftp::Listing>(
                [&](ssh::SshManager& m) { return m.sftp_list_dir(id, folder); }, &got);
            std::vector<std::string> names;
            if (*got)
                for (const auto& e : (*got)->second)
                    names.push_back(e.name);
            // Reached after a failed listing too: the list is then empty and the test fails on the
            // missing name instead of waiting out the 60 seconds.
            seen->names.set_value(std::move(names));
        });
    auto names = seen->names.get_future();
    ASSERT_EQ(names.wait_for(60s), std::future_status::ready);
    const auto listed = names.get();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "seen.txt"), listed.end());
    EXPECT_TRUE(run.manager->is_connected(run.id));
    std::lock_guard<std::mutex> hold(seen->lock);
    EXPECT_EQ(seen->notices, 1) << "told once, and nothing tells that the recovery ended before "
                                   "the work did";
}

TEST(FilesService, ALostConnectionWithNoSessionToDialIsTriedOnceMore)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "seen.txt", "x");
    const std::string folder = dir.path();
    // The first try asks a session that is not connected; the second the connected one.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto result = std::make_shared<std::promise<std::string>>();
    // No targets and no notice: nothing can be dialled or told, which leaves the plain second try.
    files::start_work(run.manager, {}, nullptr,
        [calls, result, id = run.id, folder](files::Recovery& r) -> asio::awaitable<void> {
            files::Recovery::Outcome<sftp::Listing> got;
            // A fresh id the manager was never given, so the first try fails although run.id is
            // connected.
            const auto absent = SessionId::new_v4();
            co_await r.attempt<sftp::Listing>(
                [&](ssh::SshManager& m) {
                    // The count rises before the comparison: call 1 asks for `absent`, call 2 for
                    // `id`.
                    return m.sftp_list_dir(++*calls == 1 ? absent : id, folder);
                },
                &got);
            std::string names;
            if (*got)
                for (const auto& e : (*got)->second)
                    names += e.name + " ";
            else
                names = "error: " + got->error().text();
            result->set_value(names);
        });
    auto names = result->get_future();
    ASSERT_EQ(names.wait_for(60s), std::future_status::ready);
    EXPECT_NE(names.get().find("seen.txt"), std::string::npos);
    // One call would mean the first failure was taken as final, three that the work was retried
    // more than once.
    EXPECT_EQ(calls->load(), 2);
}

} // namespace
