/*
 * Catches fatal failures, turns each into a JSON report and posts it from a separate thread.
 * init_with builds the Client, starts its sender, publishes it in `current` and only then installs
 * the hooks, which read that pointer. A hook captures a message and backtrace, waits a bounded
 * time for the sender, then lets the process die as it would have. The `crashing` flag lets one
 * failure per process make a report, and the returned Guard closes the client on a normal exit.
 */
#include "torvane/crash_reporting.hpp"

#include "tarvo-base/http.hpp"
#include "tarvo-base/json.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <execinfo.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#ifndef TORVANE_CRASH_ENDPOINT
#define TORVANE_CRASH_ENDPOINT ""
#endif
#ifndef TORVANE_RELEASE_MARKER
#define TORVANE_RELEASE_MARKER ""
#endif
#ifndef TORVANE_VERSION
#define TORVANE_VERSION "0.0.0"
#endif

namespace torvane::crash_reporting {

namespace {

    // Splits "scheme://key@host/path" into the address to post to and the key.
    std::pair<std::string, std::string> split_endpoint(const std::string& endpoint)
    {
        auto scheme_end = endpoint.find("://");
        if (scheme_end == std::string::npos)
            return { endpoint, "" };
        auto host_start = scheme_end + 3;
        auto at = endpoint.find('@', host_start);
        auto slash = endpoint.find('/', host_start);
        if (at == std::string::npos || (slash != std::string::npos && at > slash))
            return { endpoint, "" };
        return { endpoint.substr(0, host_start) + endpoint.substr(at + 1),
            endpoint.substr(host_start, at - host_start) };
    }

} // namespace

// The process's one crash-report client: a queue of finished reports and the thread that
// posts them.
// Threading: thread-safe; `capture` runs on the failing thread.
/// The sender's requests: five seconds for the whole exchange.
tarvo_base::http::Options http_options()
{
    tarvo_base::http::Options options;
    options.total_timeout = std::chrono::seconds(5);
    return options;
}

// Must be owned by a shared_ptr before start is called, because the sending thread takes a share
// of its own.
class Client : public std::enable_shared_from_this<Client> {
public:
    explicit Client(Settings settings)
        : settings_(std::move(settings))
    {
        std::tie(address_, key_) = split_endpoint(settings_.endpoint);
    }

    void start()
    {
        // The thread's own reference keeps the client alive after close detaches it, even once the
        // other owners are gone.
        sender_ = std::thread([self = shared_from_this()] { self->send_loop(); });
    }

    void capture(const std::string& message, const std::string& backtrace)
    {
        // Filtered before anything is counted, so a dropped event never makes flush wait.
        if (!keep_event(message))
            return;
        std::string body;
        tarvo_base::json::ObjectWriter w(body);
        w.text("release", settings_.release)
            .text("environment", settings_.environment)
            .text("message", message)
            .text("backtrace", backtrace);
        w.close();
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(body));
        // Raised under the same lock as the push, so flush cannot see a report in the queue that
        // is not yet counted.
        ++queued_;
        wake_.notify_all();
    }

    /// Waits until every queued report has been handled or `limit` has passed.
    void flush(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        // Compares totals instead of testing for an empty queue: with 3 queued and 2 handled the
        // queue may be empty while the third is still being posted. Reports captured during the
        // wait extend it, up to the limit.
        done_.wait_for(lock, limit, [&] { return handled_ >= queued_; });
    }

    void close(std::chrono::milliseconds limit)
    {
        flush(limit);
        {
            // Set under the lock so the sender cannot test the flag, miss the wake-up and then
            // sleep for good.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        if (sender_.joinable())
            sender_.detach(); // a report still in flight must not hold the exit
    }

private:
    void send_loop()
    {
        while (true) {
            std::string body;
            {
                // This scope drops the lock before the post, so a failing thread can queue its
                // report while a slow exchange is under way.
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                // Waking to an empty queue means stopping, so reports already queued are still
                // tried before the thread ends.
                if (queue_.empty())
                    return;
                body = std::move(queue_.front());
                queue_.pop_front();
            }
            post(body);
            std::lock_guard lock(mutex_);
            // Counts failed posts as well; otherwise an unreachable server would make each flush
            // run to its limit.
            ++handled_;
            done_.notify_all();
        }
    }

    void post(const std::string& body) const
    {
        tarvo_base::http::Request request;
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/json");
        if (!key_.empty())
            request.headers.emplace_back("X-Torvane-Crash-Key", key_);
        const auto upload = tarvo_base::http::upload_of(body);
        (void)http_.perform_url(address_, request, &upload); // a report not sent is dropped
    }

    // Settings, address and key are fixed in the constructor and read without the lock; the queue,
    // both counters and the stop flag are guarded by mutex_.
    Settings settings_;
    tarvo_base::http::Client http_ { http_options() };
    std::string address_;
    std::string key_;
    std::thread sender_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    std::size_t handled_ = 0;
    bool stopping_ = false;
};

namespace {

    std::shared_ptr<Client> current; // set once at start-up, before other threads exist
    std::atomic<bool> crashing { false };

    std::string backtrace_text()
    {
        // Keeps at most 64 frames, innermost first; a deeper stack loses its outer calls.
        std::array<void*, 64> frames {};
        int count = ::backtrace(frames.data(), int(frames.size()));
        // backtrace_symbols returns one malloc'd block, so a single free releases all the strings.
        // It gives null when memory runs out, and each frame then prints as "?".
        std::unique_ptr<char*, decltype(&std::free)> symbols(
            ::backtrace_symbols(frames.data(), count), std::free);
        std::string out;
        for (int i = 0; i < count; ++i)
            out += fmt::format("{}: {}\n", i, symbols ? symbols.get()[i] : "?");
        return out;
    }

    std::string current_exception_text()
    {
        auto exception = std::current_exception();
        if (!exception)
            return "terminate called without an active exception";
        // Rethrowing is how the exception's type and text are reached from an exception_ptr.
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            return fmt::format("terminate called after throwing an exception: {}", e.what());
        } catch (...) {
            return "terminate called after throwing a non-standard exception";
        }
    }

    // A crash on one thread while another is already reporting only waits for the end.
    bool first_crash()
    {
        // exchange returns the old value: the first caller gets false and so reports, later ones
        // get true. The flag is never reset.
        return !crashing.exchange(true);
    }

    [[noreturn]] void on_terminate()
    {
        std::string message = current_exception_text();
        if (first_crash() && current) {
            current->capture(message, backtrace_text());
            current->flush(std::chrono::seconds(2));
        }
        std::fprintf(stderr, "torvane: %s\n", message.c_str());
        // Gives a thread that was not first up to 3 seconds for the other's report to leave before
        // abort ends the process. For the first thread it returns at once if its report is already
        // handled.
        if (current)
            current->flush(std::chrono::seconds(3));
        std::abort();
    }

    // A different fatal signal raised while a report is being made finds the flag set and goes
    // straight to the default action instead of reporting again.
    extern "C" void on_fatal_signal(int signal)
    {
        // Not async-signal-safe in the strict sense; the process is going down anyway and a
        // report is worth the risk. The default action runs after.
        if (signal != SIGABRT && first_crash() && current) {
            current->capture(
                fmt::format("fatal signal {} ({})", signal, ::strsignal(signal)), backtrace_text());
            current->flush(std::chrono::seconds(2));
        }
        // The default action is restored before raising again, so the process ends by the same
        // signal and its parent sees the true cause.
        std::signal(signal, SIG_DFL);
        ::raise(signal);
    }

    void install_hooks()
    {
        std::set_terminate(on_terminate);
        (void)backtrace_text(); // loads the unwinder now rather than inside a crash
        // SIGABRT is left out: on_terminate ends in abort after making its own report.
        for (int signal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
            std::signal(signal, on_fatal_signal);
    }

} // namespace

Guard::~Guard()
{
    // A moved-from Guard holds null, so only the last one in a chain of moves closes the client.
    if (client_)
        client_->close(std::chrono::seconds(2));
}

bool keep_event(std::string_view message)
{
    return message.find(NOT_REPORTED) == std::string_view::npos;
}

Settings build_settings()
{
    static std::once_flag once;
    static std::string release;
    std::call_once(once, [] { release = std::string("torvane@") + TORVANE_VERSION; });
    // Spaces around the marker are ignored: " 1 " means production, while "true" or "0" means
    // development.
    return Settings { TORVANE_CRASH_ENDPOINT, release,
        tarvo_base::text::trim_ascii(TORVANE_RELEASE_MARKER) == "1" ? "production"
                                                                    : "development" };
}

std::optional<Guard> init()
{
    return init_with(build_settings());
}

std::optional<Guard> init_with(Settings settings)
{
    // Trimmed first, so an endpoint of nothing but whitespace also leaves reporting off.
    settings.endpoint = tarvo_base::text::trim_ascii(settings.endpoint);
    if (settings.endpoint.empty())
        return std::nullopt;
    if (!tarvo_base::http::available()) {
        std::fputs("Crash reporting is off: the HTTP client could not be set up\n", stderr);
        return std::nullopt;
    }
    auto client = std::make_shared<Client>(std::move(settings));
    try {
        // std::thread throws system_error when no thread can be made. Returning here leaves
        // `current` and the process's handlers untouched.
        client->start();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Crash reporting is off: %s\n", e.what());
        return std::nullopt;
    }
    current = client;
    install_hooks();
    return Guard(client);
}

} // namespace torvane::crash_reporting
