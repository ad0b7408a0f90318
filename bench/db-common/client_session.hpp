#pragma once

// One session of a database's own command-line client (psql, mariadb, clickhouse-client),
// started and logged in once and then fed each statement, so that a benchmark's peer counts
// neither a start nor a connect nor a login, as the program's open connection does not.
// Each request ends with a statement that prints a marker line the request itself does not
// hold (the marker is joined by the server), so that its end is seen without the client ending.
// The client's output is read through a pipe and dropped. A client that reads the whole of a
// piped input before it runs any of it (clickhouse-client) is given a pseudo-terminal as its
// input, which makes it run each line as it comes; its output still goes to the pipe.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench_client {

/// How a client is fed and how it is asked for the marker.
struct Dialect {
    /// What is written after a request so that the marker line is printed.
    std::string marker_request;
    /// Whether the client is given a pseudo-terminal as its input.
    bool terminal_input = false;
};

inline constexpr const char* MARKER = "__bench_client_done__";

/// psql: `\echo` prints the marker (psql never echoes its input with -q).
inline Dialect psql_dialect()
{
    return { std::string("\\echo ") + MARKER + "\n", false };
}

/// mariadb in batch mode (-N -B) with --unbuffered, so each answer is written when it ends.
inline Dialect mariadb_dialect()
{
    return { "SELECT CONCAT('__bench_client', '_done__');\n", false };
}

/// clickhouse-client in its interactive mode, which echoes each statement it runs: the marker
/// is joined by the server so that the echo does not hold it.
inline Dialect clickhouse_dialect()
{
    return { "SELECT concat('__bench_client', '_done__');\n", true };
}

class Session {
public:
    Session(const std::string& command, Dialect dialect)
        : dialect_(std::move(dialect))
    {
        int in[2] = { -1, -1 }, out[2];
        if (::pipe(out) != 0)
            return;
        if (dialect_.terminal_input) {
            if (::openpty(&in[1], &in[0], nullptr, nullptr, nullptr) != 0)
                return;
            termios mode {};
            ::tcgetattr(in[0], &mode);
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(in[0], TCSANOW, &mode);
        } else if (::pipe(in) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            if (dialect_.terminal_input)
                ::setsid();
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO); // progress lines and the like
            for (int fd : { in[0], in[1], out[0], out[1], null })
                ::close(fd);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        // The login is done before the first figure: a request answered proves it.
        ready_ = run("", false) >= 0;
    }
    ~Session()
    {
        if (to_ >= 0)
            ::close(to_); // the end of its input ends the client
        if (child_ > 0) {
            if (dialect_.terminal_input)
                ::kill(child_, SIGTERM); // a terminal's client may wait on the closed side
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
        if (from_ >= 0)
            ::close(from_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ready() const { return ready_; }

    /// Milliseconds from sending `statements` (each ending as the client expects, e.g. with
    /// ";\n") to the first line of output (`first_line`) or to the end of all of it; -1 when the
    /// client stopped answering. The rest of the output is read and dropped either way.
    double run(const std::string& statements, bool first_line)
    {
        std::string request = statements;
        if (!request.empty() && request.back() != '\n')
            request += '\n';
        request += dialect_.marker_request;
        const auto t0 = std::chrono::steady_clock::now();
        auto ms = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        };
        if (::write(to_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return -1;
        double at = -1;
        std::string tail;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const auto n = ::read(from_, buffer.data(), buffer.size());
            if (n <= 0)
                return -1;
            char* end = buffer.data() + n;
            if (first_line && at < 0 && std::find(buffer.data(), end, '\n') != end)
                at = ms();
            // The marker may arrive split over two reads.
            tail.append(buffer.data(), static_cast<std::size_t>(n));
            if (tail.find(MARKER) != std::string::npos)
                break;
            if (tail.size() > 64)
                tail.erase(0, tail.size() - 64);
        }
        return first_line ? at : ms();
    }

private:
    Dialect dialect_;
    pid_t child_ = -1;
    int to_ = -1;
    int from_ = -1;
    bool ready_ = false;
};

/// The lowest and highest of ours[i] / theirs[i] over the rounds.
inline std::pair<double, double> ratio_spread(
    const std::vector<double>& ours, const std::vector<double>& theirs)
{
    double low = 1e300, high = 0;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (theirs[i] > 0) {
            low = std::min(low, ours[i] / theirs[i]);
            high = std::max(high, ours[i] / theirs[i]);
        }
    return { low, high };
}

/// The median of `v` (0 when empty).
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Prints "goal: <what> Torvane / peer <= <goal>: <ratio> met|MISSED".
inline void print_goal(const char* what, double ratio, double goal)
{
    std::printf("goal: %s, Torvane / peer <= %.2f: %.2f, %s\n", what, goal, ratio,
        ratio <= goal ? "met" : "MISSED");
}

/// The one-minute load average now.
inline double load_now()
{
    double load[3] = { 0, 0, 0 };
    return ::getloadavg(load, 3) < 0 ? -1 : load[0];
}

} // namespace bench_client
