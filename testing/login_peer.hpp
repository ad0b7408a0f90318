#pragma once

// Starts testing/login_peer.py, a misbehaving database server of our own that asks a login for
// the password as plain text and logs what it receives; stops it (the process it started) when
// the fixture ends. `LOGIN_PEER` is the script's path.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace torvane_testing {

class LoginPeer {
public:
    LoginPeer(const std::string& script, const std::string& mode, const std::string& cert = {},
        const std::string& key = {})
    {
        std::random_device rd;
        log_ = std::filesystem::temp_directory_path()
            / ("torvane-login-peer-" + std::to_string(rd()) + std::to_string(rd()) + ".log");
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> args { "/usr/bin/python3", script, mode, log_.string() };
            if (!cert.empty()) {
                args.push_back(cert);
                args.push_back(key);
            }
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    }
    ~LoginPeer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove(log_, ec);
        for (const char* suffix : { ".tls", ".cancel", ".closed" })
            std::filesystem::remove(log_.string() + suffix, ec);
    }
    LoginPeer(const LoginPeer&) = delete;
    LoginPeer& operator=(const LoginPeer&) = delete;

    /// 0 when the peer did not start.
    std::uint16_t port() const { return port_; }
    /// Every byte received outside TLS, or (`inside_tls`) inside it.
    std::string received(bool inside_tls = false) const
    {
        std::ifstream in(inside_tls ? log_.string() + ".tls" : log_.string(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /// The peer wrote its note LOG`suffix` (".cancel", ".closed").
    bool noted(const std::string& suffix) const
    {
        return std::filesystem::exists(log_.string() + suffix);
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace torvane_testing
