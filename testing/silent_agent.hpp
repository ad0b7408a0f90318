#pragma once

// An SSH agent of a test's own that takes connections on its socket and never answers a
// request, as an agent hung on a confirmation or a dead forward does. No real agent can be made
// to do this.

#include <atomic>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvane_testing {

/// An SSH agent socket that takes connections and never answers a request.
class SilentAgent {
public:
    explicit SilentAgent(const std::string& path)
        : path_(path)
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p { listener_, POLLIN, 0 };
                if (::poll(&p, 1, 50) > 0)
                    if (const int fd = ::accept(listener_, nullptr, nullptr); fd >= 0) {
                        std::lock_guard lock(mutex_);
                        held_.push_back(fd);
                    }
            }
        });
    }
    ~SilentAgent()
    {
        stop_ = true;
        thread_.join();
        for (int fd : held_)
            ::close(fd);
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    /// How many connections it took so far.
    std::size_t connections()
    {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

private:
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stop_ { false };
    std::mutex mutex_;
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace torvane_testing
