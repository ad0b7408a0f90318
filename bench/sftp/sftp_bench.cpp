// Transfer figures of the SFTP engine against the test sshd; run.sh sets them beside
// OpenSSH's sftp and scp on the same server.
//   sftp_bench put-file LOCAL REMOTE [IN_FLIGHT]
//   sftp_bench get-file REMOTE LOCAL [IN_FLIGHT]
//   sftp_bench put-tree LOCAL REMOTE_PARENT [IN_FLIGHT]
//   sftp_bench get-tree REMOTE LOCAL_PARENT [IN_FLIGHT]
//   sftp_bench echo-during-put LOCAL REMOTE   terminal echo latency while a file goes up
//   sftp_bench round-trip PATH N              N stat requests one after the other
// Each prints "seconds S", "cpu_seconds C" and the requests sent by type. Needs the
// TEST_SSH_* settings of scripts/test-servers; without them it says so and exits 0.
// BENCH_SFTP_VIA_JUMP=1 reaches the server through the test jump host (jump.sh).

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/folder_transfer.hpp"
#include "tarvo-core/sftp/open.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace ssh = tarvo_core::ssh;
namespace sftp = tarvo_core::sftp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Keeps host keys in memory for one run and does not look at the host or port: lookup hands out
// the whole list saved so far. Since it starts empty, the bench has to be ready for a host key
// prompt, which Bench::connect answers. The mutex covers calls from the runtime's threads.
class TrustAll final : public ssh::host_key::KnownHostStore {
public:
    std::vector<ssh::host_key::KnownKey> lookup(const std::string&, std::uint16_t) override
    {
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

/// Keeps what the bench reads: connects, prompts, terminal bytes with their arrival times.
class Sink final : public ssh::EventSink {
public:
    // Called from the manager's side while the bench waits on another thread. State changes under
    // the same mutex the waiters hold, so a wake-up cannot slip between their test and their
    // sleep. Events of other kinds change nothing but still notify; the waiters test their
    // condition again.
    void emit(ssh::CoreEvent event) override
    {
        std::lock_guard lock(mutex);
        if (auto* out = std::get_if<ssh::event::TerminalOutput>(&event)) {
            // Output is appended and not cut, so an offset taken earlier stays valid;
            // echo_during_put relies on that to look at new bytes alone.
            output.append(out->bytes.begin(), out->bytes.end());
        } else if (std::holds_alternative<ssh::event::Connected>(event)) {
            connected = true;
        } else if (std::holds_alternative<ssh::event::ConnectFailed>(event)) {
            failed = true;
        } else if (std::holds_alternative<ssh::event::HostKeyPrompt>(event)) {
            host_key_asked = true;
        }
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::string output;
    bool connected = false;
    bool failed = false;
    bool host_key_asked = false;
};

// A file that cannot be opened gives an empty string, so a wrong key path shows up later, as a
// failed connection.
std::string read_file(const char* path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// User and system time of the whole process, the runtime's threads included, so work done off the
// calling thread counts. 1 s 250000 us of user and 500000 us of system time give 1.75.
double cpu_seconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// The process's peak resident memory in MiB (VmHWM).
double peak_rss_mib()
{
    // The high-water mark covers the process from its start, connecting included, not the transfer
    // alone. The file gives kB, hence the division.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Starts the coroutine on the runtime and blocks the calling thread until its value arrives. Call
// it from a thread outside the runtime: one that blocks here cannot run the work it waits for.
// Because of the wait, a task may point at the caller's locals.
template <typename T> T run(asio::awaitable<T> task)
{
    std::promise<T> done;
    auto result = done.get_future();
    asio::co_spawn(tarvo_core::runtime::handle().executor(), std::move(task),
        [&done](std::exception_ptr, T value) { done.set_value(std::move(value)); });
    return result.get();
}

// One session to the test server and what it needs. The members are initialised in the order they
// stand, and manager takes store, so store has to stay above it. The id names the session in each
// later call to the manager.
struct Bench {
    std::shared_ptr<TrustAll> store = std::make_shared<TrustAll>();
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<ssh::SshManager> manager
        = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    tarvo_core::model::SessionId id = tarvo_core::model::SessionId::new_v4();

    // Used for the server and the jump host alike, which differ here in their port alone.
    static ssh::ConnectSpec spec_of(std::uint16_t port, const char* key_path)
    {
        ssh::ConnectSpec spec;
        spec.host = "127.0.0.1";
        spec.port = port;
        spec.user = "root";
        ssh::AuthMethod::Key key;
        key.private_key = tarvo_base::SecretString(read_file(key_path));
        key.name = "bench key";
        spec.auth.value = std::move(key);
        return spec;
    }

    /// Connects to `port`, through the jump host on `jump_port` unless that is 0.
    bool connect(std::uint16_t port, std::uint16_t jump_port, const char* key_path)
    {
        ssh::ConnectSpec spec = spec_of(port, key_path);
        if (jump_port != 0)
            spec.jump = std::make_shared<ssh::ConnectSpec>(spec_of(jump_port, key_path));
        // The outcome does not come back from this call; it arrives as events in the sink, which
        // the loop below waits for.
        manager->connect(id, std::move(spec), sink);
        std::unique_lock lock(sink->mutex);
        for (;;) {
            // The 30 seconds apply to each wait, not to the whole connection: an answered prompt
            // starts a new wait. A route through the jump host can ask once for each of the two
            // servers, which is why this is a loop.
            if (!sink->cv.wait_for(lock, 30s,
                    [&] { return sink->connected || sink->failed || sink->host_key_asked; }))
                return false;
            if (sink->host_key_asked) {
                // Cleared before the answer is given, so a second prompt sets it again and is not
                // lost.
                sink->host_key_asked = false;
                // The lock is released around the call because emit takes the same mutex; an event
                // raised while answering would otherwise block against this thread.
                lock.unlock();
                manager->answer_fingerprint(id, true);
                lock.lock();
                continue;
            }
            // Reached with connected or failed set, so false here means that the connection
            // failed.
            return sink->connected;
        }
    }
};

// Prints the engine's counters on one line, leaving out the types that were not sent, as in
// "requests open=1 write=128 close=1".
void print_requests(sftp::Engine& engine)
{
    using proto = sftp::protocol::PacketType;
    const std::pair<const char*, proto> kinds[] = { { "open", proto::Open },
        { "close", proto::Close }, { "read", proto::Read }, { "write", proto::Write },
        { "lstat", proto::Lstat }, { "stat", proto::Stat }, { "setstat", proto::Setstat },
        { "opendir", proto::Opendir }, { "readdir", proto::Readdir }, { "mkdir", proto::Mkdir },
        { "remove", proto::Remove }, { "rename", proto::Rename }, { "extended", proto::Extended } };
    std::printf("requests");
    for (const auto& [name, type] : kinds)
        if (const auto n = engine.sent(type))
            std::printf(" %s=%llu", name, static_cast<unsigned long long>(n));
    std::printf("\n");
}

int transfer(Bench& bench, const std::string& op, const std::string& a, const std::string& b,
    std::size_t in_flight)
{
    auto handle = bench.manager->handle_of(bench.id);
    if (!handle)
        return 1;
    sftp::ClientSettings settings;
    // The one argument limits both directions; a given operation moves file data in just one of
    // them.
    settings.reads_in_flight = in_flight;
    settings.writes_in_flight = in_flight;
    auto opened = run(sftp::open_normal_sftp(*handle, settings));
    if (!opened) {
        std::fprintf(stderr, "sftp: %s\n", opened.error().text().c_str());
        return 1;
    }
    // The transfer's own view of the session, as the session manager gives it.
    auto watch = std::make_shared<sftp::CancelWatch>();
    std::shared_ptr<sftp::SftpSession> session = sftp::SftpSession::watched(*opened, watch);
    // The context takes a bare pointer to the session, so the shared pointer above has to live
    // until run() has returned.
    sftp::TransferContext context { session.get(), bench.sink,
        std::make_shared<sftp::TransferRegistry>(), bench.id, watch };
    // Both clocks start after the connection and the SFTP session are up, so neither is part of
    // the figures.
    const double cpu_before = cpu_seconds();
    const auto started = Clock::now();
    // Stays as it is when op matches none of the names below, so an unknown operation is reported
    // as an error and returns 1.
    tarvo_base::Result<void, ssh::error::Error> result
        = tarvo_base::fail(ssh::error::Error::cancelled());
    if (op == "put-file") {
        result = run(sftp::upload_file(context, a, b, true));
    } else if (op == "get-file") {
        result = run(sftp::download_file(context, a, b));
    } else if (op == "put-tree") {
        // The checks before a folder transfer lie inside the measured time, and a failed check
        // becomes the result without a transfer being started.
        auto name = sftp::check_upload_dir(a);
        result = name ? run(sftp::upload_dir(context, a, b, *name, true))
                      : tarvo_base::fail(name.error());
    } else if (op == "get-tree") {
        auto checked = sftp::check_download_dir(a, b, true);
        // The pair is passed on in swapped order, second before first.
        result = checked ? run(sftp::download_dir(context, a, checked->second, checked->first))
                         : tarvo_base::fail(checked.error());
    }
    // Both figures are taken before the result is looked at, so no printing is counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = cpu_seconds() - cpu_before;
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", op.c_str(), result.error().text().c_str());
        return 1;
    }
    std::printf("seconds %.3f\ncpu_seconds %.3f\nread_size %u write_size %u in_flight %zu\n"
                "peak_rss_mib %.1f\n",
        seconds, cpu, session->read_size(), session->write_size(), in_flight, peak_rss_mib());
    print_requests(session->engine());
    return 0;
}

/// Echo latency of single keystrokes in a shell on the same session while a file uploads.
int echo_during_put(Bench& bench, const std::string& local, const std::string& remote)
{
    auto terminal = bench.manager->open_terminal(bench.id, 80, 24);
    if (!terminal)
        return 1;
    // cat swallows the input and writes nothing to the terminal, so a letter that comes back is
    // the terminal's echo and not program output.
    bench.manager->write_terminal(*terminal, "stty -echoctl; cat > /dev/null\n");
    // Gives the shell time to start and run the line, so that its prompt and the echoed command do
    // not fall into the first samples.
    std::this_thread::sleep_for(500ms);
    std::atomic<bool> finished { false };
    // run() blocks, so the upload gets its own thread while this one types. finished is set after
    // a failed upload too, which is what lets the loop below end in either case.
    std::thread upload([&] {
        auto r = run(bench.manager->sftp_upload_file(bench.id, local, remote, true));
        if (!r)
            std::fprintf(stderr, "upload: %s\n", r.error().text().c_str());
        finished = true;
    });
    std::vector<double> samples;
    const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::size_t n = 0;
    while (!finished) {
        std::size_t seen;
        {
            std::lock_guard lock(bench.sink->mutex);
            // The length before the key is sent. The search starts there, so the same letter in
            // earlier output does not count as the echo.
            seen = bench.sink->output.size();
        }
        // The letters go round the alphabet, so neighbouring keys differ and a late echo of one is
        // not taken for the next.
        const char key = letters[n++ % 26];
        const auto sent = Clock::now();
        bench.manager->write_terminal(*terminal, std::string(1, key));
        std::unique_lock lock(bench.sink->mutex);
        // A key without an echo within 5 seconds adds no sample, and the loop goes on with the
        // next letter.
        if (bench.sink->cv.wait_for(
                lock, 5s, [&] { return bench.sink->output.find(key, seen) != std::string::npos; }))
            samples.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        // Released before the pause, or emit would be held up for those 10 ms.
        lock.unlock();
        std::this_thread::sleep_for(10ms);
    }
    // The thread uses locals of this function by reference and has to be joined before they go;
    // destroying a joinable std::thread would end the process.
    upload.join();
    // Without one echoed key there is nothing to index below.
    if (samples.empty())
        return 1;
    std::sort(samples.begin(), samples.end());
    // Positions in the sorted samples: of 200, the median is index 100 and the 95th percentile
    // index 200 * 95 / 100 = 190. The integer division keeps the index below the size even for one
    // sample.
    std::printf("echo_samples %zu\necho_p50_ms %.2f\necho_p95_ms %.2f\necho_max_ms %.2f\n",
        samples.size(), samples[samples.size() / 2], samples[samples.size() * 95 / 100],
        samples.back());
    return 0;
}

/// The time of one request and its answer, over `count` stats one after the other.
int round_trip(Bench& bench, const std::string& path, int count)
{
    auto session = run(bench.manager->get_sftp_session(bench.id));
    if (!session)
        return 1;
    // The lambda captures nothing and takes what it needs as parameters, because a coroutine's
    // captures live in the lambda object and not in its frame. The pointers stay valid since run()
    // blocks until the last answer.
    auto many = [](sftp::SftpSession* s, const std::string* p,
                    int n) -> asio::awaitable<std::vector<double>> {
        std::vector<double> micros;
        for (int i = 0; i < n; ++i) {
            const auto sent = Clock::now();
            auto attrs = co_await s->stat(*p);
            // The first failed stat ends the series; the times measured before it are still
            // reported.
            if (!attrs)
                break;
            micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        co_return micros;
    };
    auto micros = run(many(session->get(), &path, count));
    // Empty when the first stat failed or the count was 0 or less.
    if (micros.empty())
        return 1;
    std::sort(micros.begin(), micros.end());
    std::printf("round_trip_p50_us %.0f round_trip_p95_us %.0f\n", micros[micros.size() / 2],
        micros[micros.size() * 95 / 100]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* port = std::getenv("TEST_SSH_PORT");
    const char* key = std::getenv("TEST_SSH_KEY");
    if (!port || !key) {
        std::printf(
            "sftp_bench: TEST_SSH_PORT and TEST_SSH_KEY are not set; start scripts/test-servers\n");
        return 0;
    }
    // Each operation takes two operands after its name, round-trip's path and count included.
    if (argc < 4) {
        std::fprintf(stderr,
            "usage: sftp_bench put-file|get-file|put-tree|get-tree|echo-during-put A B "
            "[IN_FLIGHT]\n");
        return 2;
    }
    // BENCH_SFTP_VIA_JUMP=1 reaches the server through the test jump host.
    const char* via_jump = std::getenv("BENCH_SFTP_VIA_JUMP");
    const char* jump_port = std::getenv("TEST_SSH_JUMP_PORT");
    // The variable has to be exactly "1"; any other value means the direct route.
    const bool jump = via_jump && std::string(via_jump) == "1";
    if (jump && !jump_port) {
        std::fprintf(stderr, "sftp_bench: BENCH_SFTP_VIA_JUMP needs TEST_SSH_JUMP_PORT\n");
        return 2;
    }
    Bench bench;
    // A jump port of 0 tells connect to go straight to the server.
    if (!bench.connect(static_cast<std::uint16_t>(std::atoi(port)),
            jump ? static_cast<std::uint16_t>(std::atoi(jump_port)) : 0, key)) {
        std::fprintf(stderr, "sftp_bench: could not connect\n");
        return 1;
    }
    const std::string op = argv[1];
    if (op == "echo-during-put")
        return echo_during_put(bench, argv[2], argv[3]);
    if (op == "round-trip")
        return round_trip(bench, argv[2], std::atoi(argv[3]));
    // Without a fifth argument, 16 requests may be in flight. The two operations handled above
    // return before this and do not use it.
    const std::size_t in_flight = argc > 4 ? static_cast<std::size_t>(std::atoi(argv[4])) : 16;
    return transfer(bench, op, argv[2], argv[3], in_flight);
}
