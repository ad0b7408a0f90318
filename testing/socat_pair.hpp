#pragma once

// A pair of connected pseudo-terminals made by socat, standing in for a serial cable: what is
// written to A comes out of B. Stopping socat unplugs both ends. The device's end of it, raw.

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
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

/// The far end of the cable, raw: what the device reads and sends.
class SerialEnd {
public:
    explicit SerialEnd(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios t {};
        raw_ = fd_ >= 0 && ::tcgetattr(fd_, &t) == 0;
        if (raw_) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~SerialEnd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SerialEnd(const SerialEnd&) = delete;
    SerialEnd& operator=(const SerialEnd&) = delete;
    /// Whether the end is open and raw.
    bool open() const { return fd_ >= 0 && raw_; }
    void send(std::string_view text) { (void)::write(fd_, text.data(), text.size()); }
    /// What arrives within the bound, until `want` bytes came; `meanwhile` runs before each
    /// wait (a test's own event loop, where the writer runs in it).
    std::string receive(std::size_t want, std::chrono::milliseconds bound = 5s,
        const std::function<void()>& meanwhile = {})
    {
        std::string out;
        auto end = std::chrono::steady_clock::now() + bound;
        while (out.size() < want && std::chrono::steady_clock::now() < end) {
            if (meanwhile)
                meanwhile();
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 50) > 0) {
                char buf[256];
                auto n = ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, std::size_t(n));
            }
        }
        return out;
    }

private:
    int fd_ = -1;
    bool raw_ = false;
};

} // namespace torvane_testing
