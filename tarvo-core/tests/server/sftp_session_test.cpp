// SFTP sessions on the real sshd: one per SSH session and reused, modes and their changes
// during an open, recovery, and root mode through sudo for each kind of sudo user.

#include "sftp_fixture.hpp"

#include "tarvo-core/sftp/elevated.hpp"
#include "tarvo-core/sftp/recovery.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace sftp_test;
using sftp::elevated::SftpElevation;
using tarvo_core::ssh::error::Error;
using tarvo_core::ssh::error::Sudo;
using tarvo_core::ssh::error::SudoFailure;

// Gives a kind only when the error's variant holds a Sudo alternative. Any other error yields
// nullopt, so a lost connection, say, can never compare equal to an expected sudo failure.
std::optional<SudoFailure> sudo_kind(const Error& e)
{
    if (const auto* s = std::get_if<Sudo>(&e.value()))
        return s->failure;
    return std::nullopt;
}

/// A stand-in sftp-server that waits before it starts, so a test can act during an open.
struct SlowServer {
    // Must stay the first member: path and started are built from it, and members are initialized
    // in the order they are declared.
    TempDir dir { "slow" };
    std::string path = dir / "slow-sftp-server";
    /// Made when a server has started, before its sleep.
    std::string started = dir / "started";
    explicit SlowServer(int seconds = 1)
    {
        // The marker is touched before the sleep, so its presence means "started, not yet
        // serving". The exec then replaces the shell with the real server, which takes over the
        // same stdin and stdout and speaks SFTP on them. Mode 0755 makes the script executable.
        write_file(path,
            fmt::format("#!/bin/sh\ntouch '{}'\nsleep {}\nexec /usr/lib/openssh/sftp-server\n",
                started, seconds),
            0755);
    }
    /// Whether a server started within `bound`.
    bool wait_started(std::chrono::milliseconds bound) const
    {
        // Uses the steady clock, so a change of the system time cannot stretch or cut the wait.
        // The file is looked for before the deadline is checked, so a marker that is already there
        // gives true even for a bound of zero.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!std::filesystem::exists(started)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};

// Six threads ask three times each, so 18 pointers are collected. They must all be the same
// non-null one, whichever thread opened first.
TEST(SftpSession, ASecondGetReusesTheSessionAndConcurrentFirstUsesEndWithOne)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    // Captures nothing and takes the manager and the id as parameters, because a coroutine's frame
    // copies its parameters but not the captures of its lambda.
    auto many = [](ssh::SshManager* m, SessionId id) -> asio::awaitable<std::vector<void*>> {
        std::vector<void*> seen;
        for (int i = 0; i < 3; ++i) {
            auto s = co_await m->get_sftp_session(id);
            // A failed get is recorded as null rather than skipped, so that the check on each
            // pointer below reports it.
            seen.push_back(s ? s->get() : nullptr);
        }
        co_return seen;
    };
    std::vector<std::future<std::optional<std::vector<void*>>>> racers;
    // An explicit async launch gives each racer a thread of its own. With the default policy the
    // calls could be deferred until get() and run one after another, without any race.
    for (int i = 0; i < 6; ++i)
        racers.push_back(std::async(
            std::launch::async, [&] { return coro_run::run(many(run.manager.get(), run.id)); }));
    std::set<void*> sessions;
    for (auto& r : racers) {
        auto got = r.get();
        ASSERT_TRUE(got);
        for (void* p : *got) {
            EXPECT_NE(p, nullptr);
            sessions.insert(p);
        }
    }
    // The losers of the race dropped their own session and got the winner's.
    EXPECT_EQ(sessions.size(), 1u);
    // A cached session answers at once, without a round trip.
    const auto before = std::chrono::steady_clock::now();
    auto again = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(again && again->has_value());
    // The set cannot be empty here: each racer that passed its assertion brought three entries.
    EXPECT_EQ(again->value().get(), *sessions.begin());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

// The run is never connected, so its id is unknown to the manager. Both the session and the event
// sink must be reported as absent, with an error that callers can tell from other failures.
TEST(SftpSession, NoSessionGivesNotConnected)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    auto got = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_TRUE(got->error().is_not_connected());
    EXPECT_FALSE(run.manager->sink_of(run.id).has_value());
}

TEST(SftpSession, AModeChangeDuringAnOpenFailsItAndTheNextCallWorks)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    SlowServer slow;
    run.manager->set_sftp_mode(run.id, SftpElevation { slow.path, std::nullopt });
    // The future is declared after the run and the slow server. If an assertion returns early, its
    // destructor runs first and waits for the thread, while the objects the thread uses still
    // exist.
    auto opening = std::async(
        std::launch::async, [&] { return coro_run::run(run.manager->get_sftp_session(run.id)); });
    // The server sleeps for a full second before it can answer, so 300 ms after the call the open
    // is still pending.
    std::this_thread::sleep_for(300ms);
    run.manager->set_sftp_mode(run.id, std::nullopt);
    auto first = opening.get();
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->has_value());
    EXPECT_EQ(first->error().text(), "File access mode changed while opening SFTP; try again");
    // No mode is set again before this call: the failed open must leave nothing behind that blocks
    // a plain session.
    auto second = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->has_value()) << second->error().text();
}

// Counterpart of the test above: the mode is elevated before and after the change, and only the
// server path differs, so the pending open must succeed. The test checks that a session arrives,
// not which path served it.
TEST(SftpSession, ReplacingOneElevationByAnotherDuringAnOpenKeepsIt)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    SlowServer slow;
    run.manager->set_sftp_mode(run.id, SftpElevation { slow.path, std::nullopt });
    auto opening = std::async(
        std::launch::async, [&] { return coro_run::run(run.manager->get_sftp_session(run.id)); });
    std::this_thread::sleep_for(300ms);
    run.manager->set_sftp_mode(
        run.id, SftpElevation { "/usr/lib/openssh/sftp-server", std::nullopt });
    auto first = opening.get();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->has_value()) << first->error().text();
}

// The connection under the pending open is replaced, not its mode. The error has to count as a
// lost connection by is_connection_lost, and the next get has to work on the new connection.
TEST(SftpSession, AReconnectDuringAnOpenEndsItAsALostConnection)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    SlowServer slow;
    run.manager->set_sftp_mode(run.id, SftpElevation { slow.path, std::nullopt });
    auto opening = std::async(
        std::launch::async, [&] { return coro_run::run(run.manager->get_sftp_session(run.id)); });
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(run.connect()); // the same id again: the old connection is released
    auto first = opening.get();
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->has_value());
    EXPECT_TRUE(sftp::is_connection_lost(first->error())) << first->error().text();
    auto second = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->has_value()) << second->error().text();
}

TEST(SftpSession, RecoverClosesTheSessionAndReportsTheConnection)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    auto first = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(first && first->has_value()) << first->error().text();
    // Holding a second reference keeps the old session alive. Its engine can then be asked whether
    // it ended, and a new session cannot get the same address, which would spoil the comparison of
    // pointers below.
    std::shared_ptr<sftp::SftpSession> old = first->value();
    const std::optional<ssh::SftpReconnect> none;
    // The connection is still up here, so recovery succeeds even without reconnect data. What it
    // replaces is the SFTP session on top.
    auto recovered = coro_run::run(run.manager->sftp_recover(run.id, none, 20s));
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(*recovered);
    EXPECT_TRUE(old->engine().ended()); // closed, though this holder keeps it
    auto fresh = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(fresh && fresh->has_value()) << fresh->error().text();
    EXPECT_NE(fresh->value().get(), old.get());

    // Without a connection and without reconnect data it waits, polling, and gives up.
    run.manager->disconnect(run.id);
    // The lower bound on the elapsed time shows that the whole second was used: a recovery that
    // gave up at once would also return false.
    const auto before = std::chrono::steady_clock::now();
    auto lost = coro_run::run(run.manager->sftp_recover(run.id, none, 1s));
    ASSERT_TRUE(lost);
    EXPECT_FALSE(*lost);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 1s);

    // With reconnect data it connects again (the host key is known, so nothing is asked).
    const std::optional<ssh::SftpReconnect> again(ssh::SftpReconnect { run.spec(), run.sink });
    auto back = coro_run::run(run.manager->sftp_recover(run.id, again, 20s));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back);
}

// A connection replaced during the recovery's probe: the recovery ends with the session back
// and its root mode kept, whether it dials again or finds the new connection.
TEST(SftpSession, ARecoveryThatDialsAgainKeepsTheRootMode)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    // Two seconds of sleep leave room for the connect below. The marker is polled every 20 ms, so
    // nearly all of that time remains once it is seen.
    SlowServer slow(2);
    run.manager->set_sftp_mode(run.id, SftpElevation { slow.path, std::nullopt });
    const std::optional<ssh::SftpReconnect> again(ssh::SftpReconnect { run.spec(), run.sink });
    auto recovering = std::async(std::launch::async,
        [&] { return coro_run::run(run.manager->sftp_recover(run.id, again, 20s), 60s); });
    // Once the probe's server has started on the first connection, a connect of the test's
    // own replaces that connection under it.
    ASSERT_TRUE(slow.wait_started(10s));
    ASSERT_TRUE(run.connect());
    auto recovered = recovering.get();
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(*recovered);
    EXPECT_TRUE(run.manager->sftp_elevation_status(run.id).elevated);
    auto session = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(session && session->has_value()) << session->error().text();
}

TEST(SftpSession, DisconnectClosesTheSessionAndDropsItsMode)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    run.manager->set_sftp_mode(
        run.id, SftpElevation { "/usr/lib/openssh/sftp-server", std::nullopt });
    // This reference keeps the session object alive past the disconnect, so its engine can still
    // be queried.
    auto session = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(session && session->has_value());
    EXPECT_TRUE(run.manager->sftp_elevation_status(run.id).elevated);
    run.manager->disconnect(run.id);
    EXPECT_FALSE(run.manager->sftp_elevation_status(run.id).elevated);
    // The mode is gone as soon as disconnect returns, but the engine may end a little later, so
    // its end is polled for up to 10 seconds instead of being checked once.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!session->value()->engine().ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(session->value()->engine().ended());
}

// ---- Root mode ---------------------------------------------------------------------------

struct SudoCase {
    const char* user;
    bool with_password;
    std::optional<SudoFailure> failure; // none: elevated
    // Expected value of the status field with the same name. It is compared only in rows without a
    // failure, so the failing rows leave it at its default.
    bool passwordless = false;
};

// Each row elevates through sftp_set_elevated and compares the outcome. The user tvsudo-no shows
// why the password matters: without one the answer is NeedsPassword, and only with one does sudo
// get as far as saying NotAllowed.
TEST(SftpRootMode, TheProbeJudgesEachSudoUser)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(users, "TEST_SUDO_USERS");
    const SudoCase cases[] = {
        { "tvsudo-nopw", false, std::nullopt, true },
        { "tvsudo-nopw", true, std::nullopt, true }, // a password it did not need is not kept
        { "tvsudo-pw", false, SudoFailure::NeedsPassword },
        { "tvsudo-pw", true, std::nullopt, false },
        { "tvsudo-no", false, SudoFailure::NeedsPassword },
        { "tvsudo-no", true, SudoFailure::NotAllowed },
        { "tvsudo-tty", false, SudoFailure::NeedsTty },
    };
    for (const SudoCase& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.with_password ? " with a password" : ""));
        // A new run for each row, so no mode, session or password carries over from one user to
        // the next.
        SftpRun run(servers, c.user);
        ASSERT_TRUE(run.connect());
        std::optional<tarvo_base::SecretString> password;
        if (c.with_password)
            password.emplace(servers.password);
        auto got
            = coro_run::run(run.manager->sftp_set_elevated(run.id, true, std::move(password)), 90s);
        ASSERT_TRUE(got);
        // A failed elevation must also leave the status as not elevated. The continue skips the
        // checks that read a value, which a failed result does not have.
        if (c.failure) {
            ASSERT_FALSE(got->has_value());
            EXPECT_EQ(sudo_kind(got->error()), c.failure) << got->error().text();
            EXPECT_FALSE(run.manager->sftp_elevation_status(run.id).elevated);
            continue;
        }
        ASSERT_TRUE(got->has_value()) << got->error().text();
        EXPECT_TRUE(got->value().elevated);
        EXPECT_EQ(got->value().passwordless, c.passwordless);
        // The status asked for afterwards must equal the one the call returned, in every field its
        // comparison covers.
        EXPECT_EQ(run.manager->sftp_elevation_status(run.id), got->value());
    }
}

// Runs the same steps for a user who needs no sudo password and for one who does: refused,
// elevated, written, then refused again after leaving root mode.
TEST(SftpRootMode, AnElevatedWriteIntoARootOnlyFolderIsOwnedByRoot)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(users, "TEST_SUDO_USERS");
    TempDir outer("root");
    const std::string locked = outer / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0700);
    TempDir local;
    write_file(local / "note.txt", "as root\n");
    for (bool with_password : { false, true }) {
        SCOPED_TRACE(with_password ? "tvsudo-pw" : "tvsudo-nopw");
        SftpRun run(servers, with_password ? "tvsudo-pw" : "tvsudo-nopw");
        ASSERT_TRUE(run.connect());
        // Each round has its own file name. With a shared one, the checks of owner and content in
        // the second round could be met by the file of the first.
        const std::string target = locked + (with_password ? "/pw.txt" : "/nopw.txt");
        // Not elevated, the user cannot reach the folder.
        auto refused = coro_run::run(
            run.manager->sftp_upload_file(run.id, local / "note.txt", target, false));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->has_value());
        std::optional<tarvo_base::SecretString> password;
        if (with_password)
            password.emplace(servers.password);
        auto elevated
            = coro_run::run(run.manager->sftp_set_elevated(run.id, true, std::move(password)), 90s);
        ASSERT_TRUE(elevated && elevated->has_value()) << elevated->error().text();
        auto put = coro_run::run(
            run.manager->sftp_upload_file(run.id, local / "note.txt", target, false));
        ASSERT_TRUE(put);
        ASSERT_TRUE(put->has_value()) << put->error().text();
        EXPECT_EQ(owner_of(target), 0u);
        EXPECT_EQ(file_text(target), "as root\n");
        // Leaving root mode brings the user's own session back.
        auto left = coro_run::run(run.manager->sftp_set_elevated(run.id, false, std::nullopt));
        ASSERT_TRUE(left && left->has_value());
        EXPECT_FALSE(left->value().elevated);
        // The file exists by now, so a failing stamp can only come from the user's missing rights:
        // the session in use is no longer root's.
        auto again = coro_run::run(run.manager->sftp_file_stamp(run.id, target));
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->has_value());
    }
}

TEST(SftpRootMode, WrongPasswordsAndLineBreaksAreRefusedAndNoPasswordIsEverLogged)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(users, "TEST_SUDO_USERS");
    std::ostringstream log;
    // The sink keeps a reference to the stream, so the stream is declared first. The _mt variant
    // locks, as messages may come from several threads.
    auto logged = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    spdlog::default_logger()->sinks().push_back(logged);
    // At trace level even the most detailed messages reach the stream, so the search for secrets
    // at the end covers them too.
    spdlog::set_level(spdlog::level::trace);
    SftpRun run(servers, "tvsudo-pw");
    ASSERT_TRUE(run.connect());
    const std::string wrong = "Wrong-secret-4711";
    auto bad = coro_run::run(
        run.manager->sftp_set_elevated(
            run.id, true, std::optional<tarvo_base::SecretString>(tarvo_base::SecretString(wrong))),
        90s);
    ASSERT_TRUE(bad);
    ASSERT_FALSE(bad->has_value());
    EXPECT_EQ(sudo_kind(bad->error()), SudoFailure::WrongPassword) << bad->error().text();
    EXPECT_EQ(bad->error().text(), "sudo rejected the password");
    using namespace std::string_literals;
    // The s suffix keeps the whole length: the last text has five characters, with a NUL as the
    // fourth. As a plain C string it would end at "nul" and pass for an ordinary password. All
    // three get the same message, also the one with the NUL.
    for (const std::string& text : { "Test-pass-123\nrm -rf /"s, "a\rb"s, "nul\0x"s }) {
        auto refused = coro_run::run(run.manager->sftp_set_elevated(
            run.id, true, std::optional<tarvo_base::SecretString>(tarvo_base::SecretString(text))));
        ASSERT_TRUE(refused);
        ASSERT_FALSE(refused->has_value());
        EXPECT_EQ(refused->error().text(), "sudo failed: the password contains a line break");
    }
    // The right password still works after the refusals. This call also sends the real password
    // through the whole path, which gives the search below something to find if it were logged.
    auto good = coro_run::run(
        run.manager->sftp_set_elevated(run.id, true,
            std::optional<tarvo_base::SecretString>(tarvo_base::SecretString(servers.password))),
        90s);
    ASSERT_TRUE(good && good->has_value()) << good->error().text();
    // Removes the sink added above, which has to be the last in the list, before the stream it
    // writes to goes out of scope.
    spdlog::default_logger()->sinks().pop_back();
    for (const std::string& secret : { wrong, servers.password }) {
        EXPECT_EQ(log.str().find(secret), std::string::npos);
        EXPECT_EQ(run.sink->all_text().find(secret), std::string::npos);
    }
}

// The semicolon would start a second command in a shell. Setting the mode reports nothing; the
// path is judged when a session is opened, and the fixed text shows that the refusal is about the
// path and not an answer of sudo.
TEST(SftpRootMode, AnUnsafeServerPathIsRefusedBeforeAnythingIsSent)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    run.manager->set_sftp_mode(
        run.id, SftpElevation { "/usr/lib/openssh/sftp-server; id", std::nullopt });
    auto got = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().text(), "sudo failed: unusual sftp-server path");
}

// Sets the mode directly, without the probe of sftp_set_elevated, so sudo's refusal is met only
// when the server starts. It is then reported as Other, where the probe tells NeedsPassword from
// NotAllowed for this same user.
TEST(SftpRootMode, ARefusedSudoAtStartIsASudoFailure)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(users, "TEST_SUDO_USERS");
    SftpRun run(servers, "tvsudo-no");
    ASSERT_TRUE(run.connect());
    run.manager->set_sftp_mode(
        run.id, SftpElevation { "/usr/lib/openssh/sftp-server", std::nullopt });
    auto got = coro_run::run(run.manager->get_sftp_session(run.id));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(sudo_kind(got->error()), SudoFailure::Other) << got->error().text();
    EXPECT_TRUE(got->error().text().starts_with("sudo failed: ")) << got->error().text();
}

} // namespace
