// Sessions on the real sshd: shells on a pty, batched output, input and resizes, exec
// with captured output, disconnects, lost connections and reconnects, a server that stops
// answering.

#include "ssh_fixture.hpp"

#include "tarvo-core/activity/activity.hpp"
#include "tarvo-core/ssh/exec.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <optional>
#include <sstream>

namespace {

using namespace ssh_test;
using tarvo_core::model::SessionId;
using tarvo_core::model::TerminalId;

// One session with its own store, sink and id. The store is declared above the manager because the
// constructor passes it on while the manager is being made.
struct SessionRun {
    std::shared_ptr<MemoryKnownHosts> store = std::make_shared<MemoryKnownHosts>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ssh::SshManager> manager;
    SessionId id = SessionId::new_v4();

    // The default timing is the manager's own; tests that wait for a reconnect pass a shorter
    // interval. The target's host key is trusted here, before any test connects.
    SessionRun(const Servers& servers, ssh::SshManager::Timing timing = {})
        : manager(ssh::SshManager::with_timing(tarvo_core::runtime::handle(), store, timing))
    {
        store->entries.push_back(
            { "127.0.0.1", servers.port, { host_fingerprint(servers.dir), "ssh-ed25519" }, false });
    }

    /// Logs in with the test key and opens an 80x24 shell; empty when either fails.
    std::optional<TerminalId> connect_terminal(const Servers& servers)
    {
        manager->connect(id, key_spec(servers.key, servers.port), sink);
        // The terminal can be opened only once the session is connected; before that open_terminal
        // has no session to work on.
        if (!sink->wait_kind<ssh::event::Connected>())
            return std::nullopt;
        auto terminal = manager->open_terminal(id, 80, 24);
        if (!terminal.has_value())
            return std::nullopt;
        return *terminal;
    }
};

/// Waits until the terminal's whole output so far contains `text`.
bool output_contains(RecordingSink& sink, const TerminalId& terminal, const std::string& text,
    std::chrono::milliseconds limit = 10s)
{
    // Polls the output gathered so far, so a text split over two output events is still found. It
    // also finds text the pty echoes back from typed input, which is why callers wait for
    // something only the shell can produce: the command holds $((6*7)), the awaited text 42.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (sink.terminal_output(terminal).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(SshSession, ShellRunsOnXtermPtyAndFollowsResizes)
{
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto spec = key_spec(servers.key, servers.port);
    // The server refuses this variable, so the shell prints the fallback "unset" and the user gets
    // a warning.
    spec.env = { { "LC_TORVANE_PROBE", "kept" } };
    run.manager->connect(run.id, std::move(spec), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    auto terminal = run.manager->open_terminal(run.id, 91, 27);
    ASSERT_TRUE(terminal.has_value()) << terminal.error().text();
    // The echoed command line contains "T=$TERM" and "E=${", so the values awaited below can come
    // only from the shell's own output.
    run.manager->write_terminal(
        *terminal, "echo T=$TERM; stty size; echo E=${LC_TORVANE_PROBE:-unset}\n");
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "T=xterm-256color"))
        << run.sink->terminal_output(*terminal);
    // stty prints rows before columns, the reverse of the order open_terminal takes them: 91
    // columns and 27 rows read "27 91".
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "27 91"));
    // The test sshd has no AcceptEnv: the refusal is a warning, not a failure.
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "E=unset"));
    EXPECT_NE(run.sink->all_text().find(
                  "The server did not accept the environment variable LC_TORVANE_PROBE (not in "
                  "its AcceptEnv)."),
        std::string::npos);
    // The resize is requested before stty is typed, so the command must already see the new size.
    run.manager->resize_terminal(*terminal, 100, 30);
    run.manager->write_terminal(*terminal, "stty size\n");
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "30 100"));
    // Input queued in order arrives in order.
    for (int i = 0; i < 40; ++i)
        run.manager->write_terminal(*terminal, "echo N$((" + std::to_string(i) + "+1000))\n");
    // The last round, i = 39, prints 39 + 1000 = 1039. Seeing it means the shell has worked
    // through the whole series.
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "N1039"))
        << run.sink->terminal_output(*terminal);
    const std::string out = run.sink->terminal_output(*terminal);
    EXPECT_LT(out.find("N1009"), out.find("N1010"));
    // Writes that do not wait keep their bytes while the queue is full; the same line then
    // queued with a wait still arrives in its place.
    for (int i = 0; i < 200; ++i) {
        const std::string line = "echo M$((" + std::to_string(i) + "+2000))\n";
        std::string bytes = line;
        // False means the queue was full and nothing was taken, so `bytes` must still hold the
        // entire line. The waiting write then sends it before the loop goes on to the next one.
        if (!run.manager->try_write_terminal(*terminal, bytes)) {
            EXPECT_EQ(bytes, line);
            run.manager->write_terminal(*terminal, std::move(bytes));
        }
    }
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "M2199"));
    const std::string more = run.sink->terminal_output(*terminal);
    // The pty ends lines with "\r\n", so the "\r" ties each match to a printed number. A missing
    // number gives npos on the left side in its own round, which is less than nothing, so lost
    // lines fail here as well as swapped ones.
    for (int i = 2000; i < 2199; ++i)
        EXPECT_LT(more.find("M" + std::to_string(i) + "\r"),
            more.find("M" + std::to_string(i + 1) + "\r"))
            << i;
    run.manager->write_terminal(*terminal, "exit\n");
    auto closed = run.sink->wait_kind<ssh::event::TerminalClosed>();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->terminal, *terminal);
    // The end of a shell closes its terminal but leaves the session connected.
    EXPECT_TRUE(run.manager->is_connected(run.id));
    // Writes to an ended terminal are dropped silently.
    run.manager->write_terminal(*terminal, "echo nobody\n");
    std::string dropped = "echo nobody\n";
    // True here means there is nothing to send again. False would tell the caller that the bytes
    // were kept for another try.
    EXPECT_TRUE(run.manager->try_write_terminal(*terminal, dropped));
}

TEST(SshSession, KeysTypedOneAtATimeArriveInOrderWhileOutputFloodsAndTheSizeChanges)
{
    // A key is written by the typing thread while the session waits for the network, and
    // queued while it is busy reading the flood or while a resize waits: either way the
    // line the shell reads must be the keys in the order they were typed.
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto terminal = run.connect_terminal(servers);
    ASSERT_TRUE(terminal);
    // Echo is turned off so the typed keys do not mix with the output. The shell first writes
    // 2,000,000 bytes, then reads one line and prints its length and content, so a lost, doubled
    // or swapped key shows in the result.
    run.manager->write_terminal(*terminal,
        "stty -echo; head -c 2000000 /dev/zero | tr '\\0' z; read -r line; "
        "echo; echo \"GOT=${#line}:$line\"\n");
    // Neighbouring keys always differ among these 62 characters, so swapping two of them changes
    // the line. The 600 keys together stay below the 4096 bytes a Linux terminal accepts for one
    // line.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string typed;
    for (int i = 0; i < 600; ++i) {
        std::string key(1, alphabet[std::size_t(i) % alphabet.size()]);
        typed += key;
        // Resizes twelve times, at i = 25, 75 and so on up to 575. The width changes too: 25 % 7 =
        // 4 gives 84 columns, 75 % 7 = 5 gives 85.
        if (i % 50 == 25)
            run.manager->resize_terminal(*terminal, 80 + std::uint32_t(i % 7), 24);
        // When the queue is full the key is still in `key`, so the waiting write sends that same
        // key before the next one is typed.
        if (!run.manager->try_write_terminal(*terminal, key))
            run.manager->write_terminal(*terminal, std::move(key));
        // The short pauses let some keys meet an idle session, while the keys typed without a
        // pause come close together.
        if (i % 3 == 0)
            std::this_thread::sleep_for(1ms);
    }
    // The newline completes the line that `read` is waiting for; without it the shell would print
    // nothing.
    run.manager->write_terminal(*terminal, "\n");
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "GOT=600:" + typed, 60s))
        << run.sink->terminal_output(*terminal).substr(0, 200);
}

TEST(SshSession, OutputComesInBatchesOfAtMost256KiB)
{
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto terminal = run.connect_terminal(servers);
    ASSERT_TRUE(terminal);
    // Octal 132 is 'Z'. The command itself contains no 'Z', so its echo does not add to the count
    // below.
    run.manager->write_terminal(*terminal,
        "stty -echo; head -c 3000000 /dev/zero | tr '\\0' '\\132'; echo; echo END-OF-$((6*7))\n");
    ASSERT_TRUE(output_contains(*run.sink, *terminal, "END-OF-42", 30s));
    std::size_t total_a = 0;
    std::size_t largest = 0;
    // Goes through the single events, not the joined output, because the size of each batch is
    // what matters here.
    for (const auto& e : run.sink->events())
        if (auto* o = std::get_if<ssh::event::TerminalOutput>(&e); o && o->terminal == *terminal) {
            largest = std::max(largest, o->bytes.size());
            total_a += static_cast<std::size_t>(std::count(o->bytes.begin(), o->bytes.end(), 'Z'));
        }
    // Every byte must arrive however it was split. At 262,144 bytes a batch, 3,000,000 bytes need
    // at least 12 of them.
    EXPECT_EQ(total_a, 3000000u);
    EXPECT_LE(largest, 256u * 1024u);
    EXPECT_EQ(largest, 256u * 1024u) << "a fast stream fills whole batches";
}

TEST(SshSession, AFloodThatEndsWithTheShellReachesTheTerminalWhole)
{
    // The flood is gathered while it goes on; the shell's end must not cut its last batch.
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto terminal = run.connect_terminal(servers);
    ASSERT_TRUE(terminal);
    // The shell exits straight after the flood, so there is no end marker to wait for. The closing
    // of the terminal is the signal instead, and the output must be complete by then.
    run.manager->write_terminal(
        *terminal, "stty -echo; head -c 3000000 /dev/zero | tr '\\0' '\\132'; exit\n");
    auto closed = run.sink->wait_kind<ssh::event::TerminalClosed>(60s);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->shell_ended);
    std::size_t total_z = 0;
    // The events are walked in the order they were recorded; output of this terminal after its
    // close event would reach a terminal that has already ended.
    bool output_after_close = false;
    bool seen_close = false;
    for (const auto& e : run.sink->events()) {
        if (auto* c = std::get_if<ssh::event::TerminalClosed>(&e); c && c->terminal == *terminal)
            seen_close = true;
        if (auto* o = std::get_if<ssh::event::TerminalOutput>(&e); o && o->terminal == *terminal) {
            output_after_close = output_after_close || seen_close;
            total_z += static_cast<std::size_t>(std::count(o->bytes.begin(), o->bytes.end(), 'Z'));
        }
    }
    EXPECT_EQ(total_z, 3000000u);
    EXPECT_FALSE(output_after_close);
}

TEST(SshSession, LargeOutputThroughThePtyArrivesWholeAndInOrder)
{
    // Numbered lines show a lost, doubled or swapped piece; the tail after the last full
    // gathering must still be read (the wait for more must not hide what is already there).
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto terminal = run.connect_terminal(servers);
    ASSERT_TRUE(terminal);
    // The numbers and their newlines make 2,688,895 bytes, many times the largest batch.
    const int lines = 400000;
    // With -opost the pty leaves "\n" as it is instead of sending "\r\n", so the output can be
    // compared byte for byte with the text built below.
    run.manager->write_terminal(*terminal,
        "stty -echo -opost; echo BEGIN-$((6*7)); seq 1 " + std::to_string(lines)
            + "; echo END-$((6*7))\n");
    ASSERT_TRUE(output_contains(*run.sink, *terminal, "END-42", 60s));
    std::string expected = "BEGIN-42\n";
    for (int i = 1; i <= lines; ++i)
        expected += std::to_string(i) + "\n";
    expected += "END-42";
    const std::string out = run.sink->terminal_output(*terminal);
    // Skips the prompt and the echoed command, which holds "BEGIN-$((6*7))" and therefore does not
    // match.
    const auto begin = out.find("BEGIN-42\n");
    ASSERT_NE(begin, std::string::npos);
    const std::string got = out.substr(begin, expected.size());
    // This must hold before the comparison: mismatch gets no end for the second range and would
    // read past it if `got` were longer, and a shorter `got` would pass as equal.
    ASSERT_EQ(got.size(), expected.size());
    const auto first_difference = std::mismatch(got.begin(), got.end(), expected.begin()).first;
    EXPECT_EQ(first_difference, got.end())
        << "differs at byte " << (first_difference - got.begin()) << " of " << got.size();
}

TEST(SshSession, Latin1OutputIsShownAsUtf8)
{
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto spec = key_spec(servers.key, servers.port);
    spec.latin1 = true;
    run.manager->connect(run.id, std::move(spec), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    auto terminal = run.manager->open_terminal(run.id, 80, 24);
    ASSERT_TRUE(terminal.has_value());
    // Octal 351 is the byte E9, the letter é in Latin-1. In UTF-8 the same letter is the two bytes
    // C3 A9.
    run.manager->write_terminal(*terminal, "printf 'X\\351Y\\n'\n");
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "X\xc3\xa9Y"));
}

TEST(SshSession, ExecCapturesOutputStatusAndStdin)
{
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    auto handle = run.manager->handle_of(run.id);
    ASSERT_TRUE(handle.has_value());
    // tr runs until its input ends, so the command can finish only if the input is closed after
    // "hello". The status 3 and the text on stderr must come back as a result and not as an error
    // of the call.
    auto result = ssh::exec::exec_with_stdin_capture(*handle, "tr a-z A-Z; echo oops >&2; exit 3",
        std::string("hello\n"), std::chrono::seconds(10));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->stdout_text, "HELLO\n");
    EXPECT_EQ(result->stderr_text, "oops\n");
    EXPECT_EQ(result->exit_status, 3);

    // 100,000 letters are produced and 65,536 are kept. The invalid byte at the end lies beyond
    // the cut and leaves no trace in the result.
    auto big = run.manager->run_exec_capture(
        run.id, "head -c 100000 /dev/zero | tr '\\0' b; printf '\\377'", std::chrono::seconds(10));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->size(), 65536u) << "output past 64 KiB is dropped";

    auto bad
        = run.manager->run_exec_capture(run.id, "printf 'ok\\377\\n'", std::chrono::seconds(10));
    ASSERT_TRUE(bad.has_value());
    // The byte FF is never valid in UTF-8 and comes back as U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(*bad, "ok\xef\xbf\xbd\n");

    const auto start = std::chrono::steady_clock::now();
    auto slow = run.manager->run_exec_capture(run.id, "sleep 20", std::chrono::seconds(1));
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().text(), "exec timed out after 1s");
    // Far below the 20 s of the command, so the call must have given up on its own limit instead
    // of waiting for sleep to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The session stays usable after a timed-out command.
    auto after = run.manager->run_exec_capture(run.id, "echo still", std::chrono::seconds(10));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, "still\n");
}

TEST(SshSession, DisconnectEndsSessionAndTerminals)
{
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    auto terminal = run.connect_terminal(servers);
    ASSERT_TRUE(terminal);
    // Ending the session must also close its terminal, even though nobody closed that one.
    run.manager->disconnect(run.id);
    auto ended = run.sink->wait_kind<ssh::event::SessionEnded>(5s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->by_user);
    EXPECT_EQ(ended->reason, "User disconnected");
    EXPECT_TRUE(run.sink->wait_kind<ssh::event::TerminalClosed>(1s));
    EXPECT_FALSE(run.manager->is_connected(run.id));
    // A session that has ended gives an error from both calls below, not an old handle or a
    // terminal without a connection.
    auto handle = run.manager->handle_of(run.id);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error().text(), "Session not connected");
    auto term = run.manager->open_terminal(run.id, 80, 24);
    ASSERT_FALSE(term.has_value());
    EXPECT_EQ(term.error().text(), "Session not connected");
}

/// Captures the lines written to the user's activity log while it lives.
class ActivityCapture {
public:
    ActivityCapture()
        : sink_(std::make_shared<Sink>())
    {
        // spdlog throws when a name is registered twice, so a logger already using this name has
        // to go first.
        spdlog::drop(tarvo_core::activity::TARGET);
        auto logger = std::make_shared<spdlog::logger>(tarvo_core::activity::TARGET, sink_);
        logger->set_level(spdlog::level::info);
        spdlog::register_logger(logger);
    }
    // The destructor removes the logger by name, so the end of a copy would cut off the capture
    // that is still in use.
    ActivityCapture(const ActivityCapture&) = delete;
    ActivityCapture& operator=(const ActivityCapture&) = delete;
    ~ActivityCapture() { spdlog::drop(tarvo_core::activity::TARGET); }

    // Polls because the lines are written while the test runs on. Returns false after the limit,
    // and the caller then shows what was captured.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (lines().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string lines() { return sink_->text(); }

private:
    // Keeps the messages in memory. base_sink holds mutex_ while it calls sink_it_, so reading the
    // text from another thread has to take the same mutex.
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text()
        {
            std::lock_guard lock(mutex_);
            // Returns a copy, so the caller can search it after the lock is released.
            return text_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            // Takes the bare message without the time and level a formatter would add, one message
            // to a line.
            text_.append(msg.payload.data(), msg.payload.size());
            text_.push_back('\n');
        }
        void flush_() override { }

    private:
        std::string text_;
    };
    std::shared_ptr<Sink> sink_;
};

TEST(SshSession, ConnectsAndDisconnectsAreWrittenToTheActivityLogWithTheirReason)
{
    SSH_TEST_SERVERS(servers);
    // Declared before the run and so destroyed after it, which keeps the capture in place while
    // the manager shuts down.
    ActivityCapture activity;
    ssh::SshManager::Timing timing;
    timing.reconnect_interval = 300ms;
    SessionRun run(servers, timing);
    const std::string label = "127.0.0.1:" + std::to_string(servers.port);
    const std::string session = tarvo_core::activity::short_id(run.id);
    // Set before connecting, so the description for reconnecting is there when the connection is
    // lost.
    run.manager->enable_auto_reconnect(run.id, key_spec(servers.key, servers.port));
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    EXPECT_TRUE(activity.wait_for("connected " + label + " (session " + session + ")"))
        << activity.lines();

    auto handle = run.manager->handle_of(run.id);
    ASSERT_TRUE(handle.has_value());
    // $PPID is the sshd process that serves this session. Killing it takes the connection away
    // under the running command, so the result of the call says nothing useful and is ignored.
    [[maybe_unused]] auto killed
        = ssh::exec::exec_with_stdin_capture(*handle, "kill -9 $PPID", std::nullopt, 3s);
    EXPECT_TRUE(activity.wait_for("disconnected " + label + " after ")) << activity.lines();
    // The text before the bracket is the length of the session in seconds, which varies, so only
    // its unit is matched.
    EXPECT_NE(activity.lines().find("s (connection lost)"), std::string::npos) << activity.lines();
    // Waits for the automatic reconnect, so that the disconnect below ends a live session and is
    // logged as closed.
    ASSERT_TRUE(run.sink->wait_count<ssh::event::Connected>(2, 20s)) << run.sink->all_text();

    run.manager->disconnect(run.id);
    EXPECT_TRUE(activity.wait_for("s (closed)")) << activity.lines();
}

TEST(SshSession, ConnectingAgainReleasesTheOlderSession)
{
    SSH_TEST_SERVERS(servers);
    SessionRun run(servers);
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    // Keeps hold of the first connection so that its end can be observed after the second has
    // taken its place.
    auto first = run.manager->handle_of(run.id);
    ASSERT_TRUE(first.has_value());
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    ASSERT_TRUE(run.sink->wait_count<ssh::event::Connected>(2, 20s));
    auto second = run.manager->handle_of(run.id);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(first->get(), second->get()) << "a new connection installs a new handle";
    // The older connection may finish closing a little after the new one is reported, so its state
    // is polled for up to 5 s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(*first)->closed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // The older connection is gone while the session id counts as connected, now through the newer
    // one.
    EXPECT_TRUE((*first)->closed());
    EXPECT_TRUE(run.manager->is_connected(run.id));
}

TEST(SshSession, LostSessionIsReportedAndReconnectedUntilLoginIsRefused)
{
    SSH_TEST_SERVERS(servers);
    ssh::SshManager::Timing timing;
    timing.reconnect_interval = 300ms; // 5 s in the product
    SessionRun run(servers, timing);
    // The manager gets its own description of the login here, apart from the one given to connect;
    // this is the one exchanged further down.
    run.manager->enable_auto_reconnect(run.id, key_spec(servers.key, servers.port));
    run.manager->connect(run.id, key_spec(servers.key, servers.port), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    // Kill the server process of this connection: the session is lost, not closed by us.
    auto handle = run.manager->handle_of(run.id);
    ASSERT_TRUE(handle.has_value());
    [[maybe_unused]] auto killed
        = ssh::exec::exec_with_stdin_capture(*handle, "kill -9 $PPID", std::nullopt, 3s);
    auto ended = run.sink->wait_kind<ssh::event::SessionEnded>(20s);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->by_user);
    EXPECT_EQ(ended->reason, "Connection lost");
    // The count includes the first login, so 2 means that the manager reconnected without being
    // asked.
    ASSERT_TRUE(run.sink->wait_count<ssh::event::Connected>(2, 20s)) << run.sink->all_text();
    EXPECT_TRUE(run.manager->is_connected(run.id));

    // From now on the reconnect description carries a key the server refuses.
    char tmpl[] = "/tmp/torvane-ssh-test.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    run_command("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/stranger");
    auto refused = key_spec(dir + "/stranger", servers.port);
    // Puts in the text of a key that no account has authorized, so the next automatic login is
    // refused.
    refused.auth.value
        = ssh::AuthMethod::Key { tarvo_base::SecretString(read_file(dir + "/stranger")), {},
              "stranger", {} };
    refused.user = servers.pw_user;
    // Enabling again for the same id replaces the description. The live session is untouched and
    // uses it only when it has to reconnect.
    run.manager->enable_auto_reconnect(run.id, refused);
    // Fetched anew, because the earlier handle belongs to the connection that was killed.
    handle = run.manager->handle_of(run.id);
    ASSERT_TRUE(handle.has_value());
    [[maybe_unused]] auto killed_again
        = ssh::exec::exec_with_stdin_capture(*handle, "kill -9 $PPID", std::nullopt, 3s);
    ASSERT_TRUE(run.sink->wait_count<ssh::event::SessionEnded>(2, 20s));
    // The refused password login is asked once; cancelling it ends the retries.
    auto prompt = run.sink->wait_kind<ssh::event::SecretPromptEvent>(20s);
    ASSERT_TRUE(prompt) << run.sink->all_text();
    // Cancelling is the user's decision, so it must stop the reconnecting and not just this one
    // attempt.
    run.manager->answer_secret(run.id, std::nullopt);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::ConnectFailed>(20s));
    // 4 x 300 ms = 1.2 s is time enough for further attempts, if there were any, to show up in the
    // counts below.
    std::this_thread::sleep_for(timing.reconnect_interval * 4);
    EXPECT_EQ(run.sink->count<ssh::event::ConnectFailed>(), 1u);
    EXPECT_EQ(run.sink->count<ssh::event::Connected>(), 2u);
    EXPECT_FALSE(run.manager->is_connected(run.id));
    run_command("rm -rf " + dir);
}

TEST(SshSession, AServerWhoseSessionProcessStopsIsLostWithinTheWatch)
{
    SSH_TEST_SERVERS(servers);
    for (const bool jump : { false, true }) {
        SCOPED_TRACE(jump ? "through the jump host" : "direct");
        SessionRun run(servers);
        // The jump host has a key of its own, which must be trusted too or the second round would
        // stop at a host key question.
        run.store->entries.push_back({ "127.0.0.1", servers.jump_port,
            { host_fingerprint(servers.dir, "jump"), "ssh-ed25519" }, false });
        auto spec = key_spec(servers.key, servers.port);
        // A probe after 1 s without a byte, lost 2 s after it (15 s and 30 s in the product).
        spec.watch = 2s;
        // The target stays the same in both rounds; in the second it is reached through a login on
        // the jump host, so the watch has to work across both connections.
        if (jump)
            spec.jump
                = std::make_shared<ssh::ConnectSpec>(key_spec(servers.key, servers.jump_port));
        run.manager->connect(run.id, spec, run.sink);
        ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>()) << run.sink->all_text();
        auto handle = run.manager->handle_of(run.id);
        ASSERT_TRUE(handle.has_value());
        // The sshd process that serves this session is the parent of the commands it runs.
        auto parent = ssh::exec::exec_with_stdin_capture(*handle, "echo $PPID", std::nullopt, 5s);
        ASSERT_TRUE(parent.has_value()) << parent.error().text();
        // stol stops at the newline that follows the number.
        const pid_t sshd = static_cast<pid_t>(std::stol(parent->stdout_text));
        // kill with 0 would signal the test's own process group, and 1 is the init process, so
        // neither may be used as a pid below.
        ASSERT_GT(sshd, 1);
        // Idle well past several probes: a server that answers them keeps the session.
        std::this_thread::sleep_for(5s);
        // Without this check a watch that ended every idle session would pass the rest of the
        // test.
        EXPECT_EQ(run.sink->count<ssh::event::SessionEnded>(), 0u);
        EXPECT_TRUE(run.manager->is_connected(run.id));

        // Its kernel still acknowledges TCP, but no answer comes any more.
        ASSERT_EQ(::kill(sshd, SIGSTOP), 0);
        const auto stopped = std::chrono::steady_clock::now();
        auto ended = run.sink->wait_kind<ssh::event::SessionEnded>(20s);
        // Measured right after the wait, and the process is killed before any assertion, so a
        // failing test leaves no stopped sshd behind.
        const auto waited = std::chrono::steady_clock::now() - stopped;
        ::kill(sshd, SIGKILL); // ends a stopped process too
        ASSERT_TRUE(ended) << "still connected 20 s after the server stopped";
        EXPECT_FALSE(ended->by_user);
        EXPECT_EQ(ended->reason, "Connection lost");
        // With a probe after 1 s and the loss 2 s later the end is due after about 3 s, which
        // leaves 2 s for a busy machine.
        EXPECT_LE(waited, 5s);
        EXPECT_FALSE(run.manager->is_connected(run.id));
    }
}

} // namespace

namespace {

TEST(SshSession, ForwardedAgentAnswersOnTheServer)
{
    SSH_TEST_SERVERS(servers);
    char tmpl[] = "/tmp/torvane-ssh-agent.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string sock = dir + "/agent.sock";
    const std::string pid = run_command(
        "ssh-agent -a " + sock + " -s | sed -n 's/^SSH_AGENT_PID=\\([0-9]*\\);.*/\\1/p'");
    ASSERT_FALSE(pid.empty());
    // Stops the agent and removes its directory on every way out. It is declared before the run
    // and so destroyed after it, which means the agent outlives the manager that talks to it.
    struct AgentStop {
        std::string pid;
        std::string dir;
        ~AgentStop() { run_command("kill " + pid + "; rm -rf " + dir); }
    } stop { pid.substr(0, pid.find('\n')), dir };
    run_command("SSH_AUTH_SOCK=" + sock + " ssh-add -q " + servers.key + " 2>&1");
    const char* old = std::getenv("SSH_AUTH_SOCK");
    // A copy, because setenv below may invalidate what getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("SSH_AUTH_SOCK", sock.c_str(), 1);

    SessionRun run(servers);
    auto spec = key_spec(servers.key, servers.port);
    // The login itself uses the key directly; the agent is there only to be reached from the
    // server.
    spec.agent_forwarding = true;
    run.manager->connect(run.id, std::move(spec), run.sink);
    ASSERT_TRUE(run.sink->wait_kind<ssh::event::Connected>());
    auto terminal = run.manager->open_terminal(run.id, 120, 24);
    ASSERT_TRUE(terminal.has_value());
    EXPECT_NE(run.sink->all_text().find("Agent forwarding enabled."), std::string::npos);
    // ssh-add on the server has no key files to show, it lists what the agent behind the forwarded
    // connection holds. The marker is printed after the list, so once it is seen the list is
    // complete.
    run.manager->write_terminal(*terminal, "ssh-add -l; echo AGENT-$((40+2))\n");
    EXPECT_TRUE(output_contains(*run.sink, *terminal, "AGENT-42"));
    // ssh-add prints the key type in brackets at the end of each line, so this text shows that the
    // local agent answered with the key added above.
    EXPECT_NE(run.sink->terminal_output(*terminal).find("(ED25519)"), std::string::npos)
        << run.sink->terminal_output(*terminal);
    run.manager->disconnect(run.id);
    // Puts the variable back as it was, including the case that it was not set at all, so that
    // later tests do not look for an agent that has been stopped.
    if (old)
        ::setenv("SSH_AUTH_SOCK", saved.c_str(), 1);
    else
        ::unsetenv("SSH_AUTH_SOCK");
}

} // namespace
