#pragma once

// Runs mongo_peer.py (a wire peer of our own, beside this file) for one test: its port from
// the first line it prints, the commands it received from the lines after. Killed by its pid
// when the test ends.

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mongo_peer {

class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> args)
    {
        args.insert(args.begin(), { "python3", MONGO_PEER_SCRIPT });
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
        const auto first = next_line(std::chrono::seconds(20));
        if (!first.empty())
            port_ = static_cast<std::uint16_t>(std::stoi(first));
    }
    ~PeerProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    std::uint16_t port() const { return port_; }

    /// The commands the peer printed so far (waiting at most `wait` for more).
    std::vector<std::string> commands(
        std::chrono::milliseconds wait = std::chrono::milliseconds(200))
    {
        for (;;) {
            auto line = next_line(wait);
            if (line.empty())
                break;
            if (line.rfind("command ", 0) == 0)
                commands_.push_back(line.substr(8));
        }
        return commands_;
    }

private:
    // The next line, or "" when none came within `wait`.
    std::string next_line(std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto nl = pending_.find('\n');
            if (nl != std::string::npos) {
                auto line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (fd_ < 0 || left.count() <= 0)
                return {};
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buf[4096];
            const auto n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                return {};
            pending_.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string pending_;
    std::vector<std::string> commands_;
};

} // namespace mongo_peer
