#pragma once

// Runs the real torvane binary as a user would, with its own environment, and collects
// its status and output. A program that outlives its bound is killed and fails the test.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvane_test {

struct Ran {
    int status = -1; // exit status, or -signal
    std::string out;
    std::string err;
    bool timed_out = false;
    bool core_dumped = false; // the kernel wrote a core (to a file or a handler) as it ended
};

struct Options {
    std::map<std::string, std::string> env; // the whole environment of the child
    std::optional<uid_t> uid = std::nullopt; // run as this user (needs root)
    std::optional<std::filesystem::path> cwd = std::nullopt; // the folder it starts in
    bool unlimited_core = false; // "ulimit -c unlimited", as far as the hard limit goes
};

class Child {
public:
    Child(const std::vector<std::string>& args, const Options& options)
    {
        int out[2], err[2];
        (void)!::pipe2(out, O_CLOEXEC);
        (void)!::pipe2(err, O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (options.uid && (::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0))
                ::_exit(126);
            if (options.cwd && ::chdir(options.cwd->c_str()) != 0)
                ::_exit(126);
            if (options.unlimited_core) {
                rlimit core {};
                ::getrlimit(RLIMIT_CORE, &core);
                core.rlim_cur = core.rlim_max;
                ::setrlimit(RLIMIT_CORE, &core);
            }
            std::vector<std::string> env_text;
            for (const auto& [k, v] : options.env)
                env_text.push_back(k + "=" + v);
            // The sanitizers' settings of the test run reach the program too.
            for (const char* name :
                { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS" })
                if (const char* value = std::getenv(name); value && !options.env.contains(name))
                    env_text.push_back(std::string(name) + "=" + value);
            std::vector<char*> argv, envp;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            for (auto& e : env_text)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    Child(const Child&) = delete;
    ~Child()
    {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::seconds(5));
        }
        ::close(out_);
        ::close(err_);
    }

    void signal(int sig) { ::kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    /// Collects output until the child ends or `bound` passes (then it is killed).
    Ran wait(std::chrono::milliseconds bound)
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (true) {
            drain(0);
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                drain(0);
                ran_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                ran_.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
                return ran_;
            }
            // Reaped by an earlier wait: nothing more will come, so do not wait for it.
            if (done < 0 && errno == ECHILD) {
                reaped_ = true;
                return ran_;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ran_.timed_out = true;
                ::kill(pid_, SIGKILL);
                deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
            }
            drain(20);
        }
    }

    /// Waits until standard error holds `text`; false after `bound`.
    bool wait_for_err(const std::string& text, std::chrono::milliseconds bound)
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (ran_.err.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            drain(20);
        }
        return true;
    }
    const std::string& err() const { return ran_.err; }
    /// Waits until standard output holds `text`; false after `bound`.
    bool wait_for_out(const std::string& text, std::chrono::milliseconds bound)
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (ran_.out.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            drain(20);
        }
        return true;
    }
    const std::string& out() const { return ran_.out; }

private:
    void drain(int timeout_ms)
    {
        pollfd fds[2] = { { out_, POLLIN, 0 }, { err_, POLLIN, 0 } };
        if (::poll(fds, 2, timeout_ms) <= 0)
            return;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0)
                (i == 0 ? ran_.out : ran_.err).append(buffer, std::size_t(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    Ran ran_;
};

inline Ran run(const std::vector<std::string>& args, const Options& options,
    std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    Child child(args, options);
    return child.wait(bound);
}

inline std::filesystem::path temp_dir(const char* stem)
{
    std::string templ
        = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return std::filesystem::path(::mkdtemp(templ.data()));
}

/// Removes a test's directory. The shells a stopped program started can still be writing their
/// history into it for a moment after it ended, so a removal that meets a new file is tried
/// again; what cannot be removed within two seconds is left behind rather than failing the test.
inline void remove_temp_dir(const std::filesystem::path& dir)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (!ec)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

/// Waits until `path` exists; false after `bound`.
inline bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace torvane_test

namespace torvane_test {
inline std::error_code create_dirs(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return error;
}
} // namespace torvane_test
