#pragma once

// A pair of connected pseudo-terminals made by socat, standing in for a serial cable: what is
// written to A comes out of B. Stopping socat unplugs both ends.

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace torvane_testing {

using namespace std::chrono_literals;

/// A pair of connected pseudo-terminals made by socat: what is written to A comes out of B.
class SocatPair {
public:
    SocatPair()
    {
        dir_ = std::filesystem::temp_directory_path()
            / ("serial-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        a = (dir_ / "A").string();
        b = (dir_ / "B").string();
        start();
    }
    /// Starts socat (again, after stop); true once both ends exist (at most 5 s).
    bool start()
    {
        std::string left = "pty,raw,echo=0,link=" + a;
        std::string right = "pty,raw,echo=0,link=" + b;
        const char* argv[] = { "socat", left.c_str(), right.c_str(), nullptr };
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        auto until = std::chrono::steady_clock::now() + 5s;
        while (!(std::filesystem::exists(a) && std::filesystem::exists(b))
            && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return ready();
    }
    ~SocatPair()
    {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ready() const
    {
        return pid_ > 0 && std::filesystem::exists(a) && std::filesystem::exists(b);
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // socat removes its links as it ends; wait for that, so that a restart makes new ones.
        auto until = std::chrono::steady_clock::now() + 5s;
        while ((std::filesystem::exists(a) || std::filesystem::exists(b))
            && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
    }

    std::string a;
    std::string b;

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

} // namespace torvane_testing
