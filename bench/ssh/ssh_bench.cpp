// Connection and shell-throughput figures of the SSH engine against the test sshd.
//   ssh_bench connect N       median ms of connect + key login + `true`, over N runs
//   ssh_bench throughput MIB  seconds to stream MIB MiB of /dev/zero through a pty shell, from
//                             the command typed at its prompt to the shell's end
//   ssh_bench exec-stream MIB the same through an exec channel without a pty, from its opening
// With no arguments both run with their defaults (20 runs, 256 MiB). Needs the
// TEST_SSH_* settings of scripts/test-servers; without them it says so and exits 0.

#include "tarvo-core/ssh/manager.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

namespace {

namespace ssh = tarvo_core::ssh;
using Clock = std::chrono::steady_clock;

// An in-memory store that starts empty and is shared by the connects of one benchmark, so a key
// saved during the first connect is found by the later ones. Host and port are ignored, which
// works because spec() names one server.
class TrustAll final : public ssh::host_key::KnownHostStore {
public:
    std::vector<ssh::host_key::KnownKey> lookup(const std::string&, std::uint16_t) override
    {
        // Lookup hands out a copy made under the lock, so a concurrent save() cannot disturb the
        // caller's vector.
        std::lock_guard lock(mutex);
        return keys;
    }
    std::optional<std::string> save(
        const std::string&, std::uint16_t, const ssh::host_key::KnownKey& key, bool) override
    {
        std::lock_guard lock(mutex);
        keys.push_back(key);
        return std::nullopt;
    }
    std::mutex mutex;
    std::vector<ssh::host_key::KnownKey> keys;
};

/// Counts terminal bytes and discards them; signals connects, failures and closes.
class CountingSink final : public ssh::EventSink {
public:
    void emit(ssh::CoreEvent event) override
    {
        // Output takes the short path: an atomic add with no lock and no notify, so the waiters
        // are not woken for each chunk of the stream being measured.
        if (auto* out = std::get_if<ssh::event::TerminalOutput>(&event)) {
            bytes += out->bytes.size();
            return;
        }
        // The remaining flags are written under the mutex that the waiters hold while testing
        // them; otherwise a change between a waiter's test and its sleep would be missed.
        std::lock_guard lock(mutex);
        if (std::holds_alternative<ssh::event::Connected>(event))
            ++connected;
        else if (auto* failure = std::get_if<ssh::event::ConnectFailed>(&event)) {
            std::fprintf(stderr, "ssh_bench: %s\n", failure->message.c_str());
            failed = true;
        } else if (std::holds_alternative<ssh::event::TerminalClosed>(event))
            closed = true;
        else if (auto* prompt = std::get_if<ssh::event::HostKeyPrompt>(&event))
            pending_host_key = prompt->prompt.session;
        cv.notify_all();
    }
    std::atomic<std::uint64_t> bytes { 0 };
    std::mutex mutex;
    std::condition_variable cv;
    int connected = 0;
    bool failed = false;
    bool closed = false;
    // Set by a host-key prompt and taken by wait_connected(), which answers it outside the lock.
    std::optional<tarvo_core::model::SessionId> pending_host_key;
};

// A file that cannot be opened gives an empty string and no error here.
std::string read_file(const char* path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Both environment variables must be set, because their values go unchecked into atoi and the file
// path; main() tests them before any benchmark runs.
ssh::ConnectSpec spec()
{
    ssh::ConnectSpec s;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(std::atoi(std::getenv("TEST_SSH_PORT")));
    s.user = "root";
    ssh::AuthMethod::Key key;
    key.private_key = tarvo_base::SecretString(read_file(std::getenv("TEST_SSH_KEY")));
    key.name = "bench";
    s.auth.value = std::move(key);
    return s;
}

// Blocks until the sink has counted the given number of connects, accepting host-key prompts on
// the way. Returns false on a reported failure or after 30 s without a wake-up; each event starts
// a new 30 s wait, so this does not bound the total.
bool wait_connected(ssh::SshManager& manager, CountingSink& sink, int count)
{
    std::unique_lock lock(sink.mutex);
    for (;;) {
        if (sink.pending_host_key) {
            // The exchange empties the slot, so one prompt is answered once. The lock is dropped
            // for the call because emit() takes the same non-recursive mutex, and an event
            // arriving meanwhile must be able to get through.
            auto id = *std::exchange(sink.pending_host_key, std::nullopt);
            lock.unlock();
            manager.answer_fingerprint(id, true);
            lock.lock();
            continue;
        }
        if (sink.connected >= count)
            return true;
        if (sink.failed
            || sink.cv.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout)
            return false;
    }
}

// Needs runs of at least 1, which main() ensures, since the median is read from a non-empty
// vector.
int bench_connect(int runs)
{
    auto store = std::make_shared<TrustAll>();
    auto manager = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    std::vector<double> ms;
    // One more pass than samples: 20 runs make 21 connects and 20 times.
    for (int i = 0; i <= runs; ++i) {
        // A new sink per pass starts its connect count at 0, so waiting for 1 means this pass's
        // connect.
        auto sink = std::make_shared<CountingSink>();
        const auto id = tarvo_core::model::SessionId::new_v4();
        const auto start = Clock::now();
        manager->connect(id, spec(), sink);
        if (!wait_connected(*manager, *sink, 1)) {
            std::fprintf(stderr, "ssh_bench: connect failed\n");
            return 1;
        }
        auto out = manager->run_exec_capture(id, "true", std::chrono::seconds(10));
        // The clock is read before disconnect(), which keeps the teardown out of the figure.
        const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        manager->disconnect(id);
        if (!out) {
            std::fprintf(stderr, "ssh_bench: exec failed: %s\n", out.error().text().c_str());
            return 1;
        }
        if (i > 0) // the first run answers the host-key question
            ms.push_back(took);
    }
    std::sort(ms.begin(), ms.end());
    // With an even count this takes the upper of the two middle values: for 20 samples index 10,
    // the 11th smallest.
    std::printf("connect_true_median_ms %.2f\n", ms[ms.size() / 2]);
    return 0;
}

int bench_throughput(int mib)
{
    auto store = std::make_shared<TrustAll>();
    auto manager = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    auto sink = std::make_shared<CountingSink>();
    const auto id = tarvo_core::model::SessionId::new_v4();
    manager->connect(id, spec(), sink);
    if (!wait_connected(*manager, *sink, 1))
        return 1;
    auto terminal = manager->open_terminal(id, 80, 24);
    if (!terminal) {
        std::fprintf(stderr, "ssh_bench: %s\n", terminal.error().text().c_str());
        return 1;
    }
    // Let the prompt arrive, then time only the stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Bytes of the prompt and login text that have arrived so far are subtracted from the total
    // later.
    const std::uint64_t before = sink->bytes;
    const auto start = Clock::now();
    // The exec replaces the shell with head, so the terminal closes when head ends, and that close
    // marks the end of the stream. The cast to 64 bits comes before the shift because 2048 MiB
    // would already overflow an int; 256 MiB gives 268435456 bytes.
    manager->write_terminal(*terminal,
        "stty -echo -opost; exec head -c " + std::to_string(std::uint64_t(mib) << 20)
            + " /dev/zero\n");
    {
        std::unique_lock lock(sink->mutex);
        // The predicate is tested before sleeping, so a stream that closed before this point is
        // not waited for.
        if (!sink->cv.wait_for(lock, std::chrono::seconds(300), [&] { return sink->closed; })) {
            std::fprintf(stderr, "ssh_bench: stream did not end\n");
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double got = static_cast<double>(sink->bytes - before);
    std::printf("pty_stream_seconds %.3f\npty_stream_mib %.1f\npty_stream_mib_per_s %.1f\n",
        seconds, got / 1048576.0, got / 1048576.0 / seconds);
    manager->disconnect(id);
    // At least, not exactly, the requested size: the terminal can also carry the echo of the typed
    // command.
    return got >= double(std::uint64_t(mib) << 20) ? 0 : 1;
}

/// Reads one exec channel to its end, counting and discarding the bytes.
class DiscardJob final : public ssh::ChannelJob {
public:
    // The job owns the channel; the promise is shared with the code that opened it.
    DiscardJob(ssh::ChannelPtr channel, std::shared_ptr<std::promise<std::uint64_t>> done)
        : channel_(std::move(channel))
        , done_(std::move(done))
    {
    }
    bool step(ssh::Connection&, ssh::Clock::time_point, int& timeout_ms) override
    {
        // Static keeps 256 KiB off the stack; the contents are never looked at.
        static char buf[256 * 1024];
        // At most 64 reads of 256 KiB, or 16 MiB, per step, so a fast stream still returns control
        // to the caller regularly.
        for (int i = 0; i < 64; ++i) {
            const int n = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, 0);
            if (n <= 0)
                break;
            bytes_ += static_cast<std::uint64_t>(n);
        }
        // Bytes libssh has already buffered would not make the socket readable again, so with data
        // left over the wait is cut to 0.
        if (ssh_channel_poll(channel_.get(), 0) > 0)
            timeout_ms = 0;
        // End of file can be flagged while unread bytes are still buffered; the poll holds back
        // the finish until they are drained.
        if ((ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()))
            && ssh_channel_poll(channel_.get(), 0) <= 0) {
            done_->set_value(bytes_);
            // An empty channel_ marks the promise as fulfilled. A later abort() then skips
            // set_value, which would throw if called a second time.
            channel_.reset();
            return false;
        }
        return true;
    }
    void abort() override
    {
        // Delivers the partial count, so the thread blocked on the future is released.
        if (channel_)
            done_->set_value(bytes_);
        channel_.reset();
    }

private:
    ssh::ChannelPtr channel_;
    std::shared_ptr<std::promise<std::uint64_t>> done_;
    std::uint64_t bytes_ = 0;
};

int bench_exec_stream(int mib)
{
    auto store = std::make_shared<TrustAll>();
    auto manager = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    auto sink = std::make_shared<CountingSink>();
    const auto id = tarvo_core::model::SessionId::new_v4();
    manager->connect(id, spec(), sink);
    if (!wait_connected(*manager, *sink, 1))
        return 1;
    auto handle = manager->handle_of(id);
    if (!handle)
        return 1;
    auto done = std::make_shared<std::promise<std::uint64_t>>();
    auto result = done->get_future();
    const std::string command
        = "head -c " + std::to_string(std::uint64_t(mib) << 20) + " /dev/zero";
    // The time includes opening the channel and requesting the command. The closure copies the
    // promise pointer and the command, so it does not depend on this function's locals.
    const auto start = Clock::now();
    (*handle)->post([done, command](ssh::SessionContext& context) {
        ssh::ChannelPtr channel(ssh_channel_new(context.connection.session()));
        // One 10 s deadline covers both the open and the exec request.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int rc = ssh::until_done(
            context.connection, [&] { return ssh_channel_open_session(channel.get()); }, deadline);
        if (rc == SSH_OK)
            rc = ssh::until_done(
                context.connection,
                [&] { return ssh_channel_request_exec(channel.get(), command.c_str()); }, deadline);
        if (rc != SSH_OK) {
            // Without a value here, result.get() would go on waiting, as no job was queued to
            // supply one.
            done->set_value(0);
            return;
        }
        context.jobs.push_back(std::make_unique<DiscardJob>(std::move(channel), done));
    });
    const std::uint64_t got = result.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("exec_stream_seconds %.3f\nexec_stream_mib_per_s %.1f\n", seconds,
        double(got) / 1048576.0 / seconds);
    manager->disconnect(id);
    // Exact equality works here because without a pty there is no prompt or echo in the stream.
    return got == (std::uint64_t(mib) << 20) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("TEST_SSH_PORT") || !std::getenv("TEST_SSH_KEY")) {
        std::printf("ssh_bench: TEST_SSH_PORT/TEST_SSH_KEY not set, start scripts/test-servers\n");
        return 0;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    // A stream of 0 MiB times the command's start and end alone.
    const int n = argc > 2 ? std::atoi(argv[2]) : -1;
    // A missing, zero or non-numeric count falls back to 20 here, while the stream modes accept 0
    // and use their default only for negative values.
    if (mode == "connect")
        return bench_connect(n > 0 ? n : 20);
    if (mode == "throughput")
        return bench_throughput(n >= 0 ? n : 256);
    if (mode == "exec-stream")
        return bench_exec_stream(n >= 0 ? n : 256);
    // Reached with no mode or an unrecognised one; the throughput run is skipped if the connects
    // failed.
    const int rc = bench_connect(20);
    return rc != 0 ? rc : bench_throughput(256);
}
