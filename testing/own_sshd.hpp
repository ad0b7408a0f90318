#pragma once

// An sshd of a test's own on a free port of 127.0.0.1, for the tests that stop, restart or kill
// their server (the shared test sshd serves every test at once). It logs in the test user and
// root with the test client key, and may be given more configuration lines (for example
// keyboard-interactive through PAM). Stopped and removed at the end of the test.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvane_testing {

inline std::string run_output(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

class OwnSshd {
public:
    /// `authorized_key` is the public key file the logins accept; `extra` is appended to the
    /// configuration; without `sftp` the server offers no SFTP subsystem.
    explicit OwnSshd(const std::string& authorized_key, std::string extra = {}, bool sftp = true)
    {
        char tmpl[] = "/tmp/torvane-own-sshd.XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        run_output("chmod 755 " + dir_ + " && ssh-keygen -q -t ed25519 -N '' -f " + dir_
            + "/host_key && cp " + authorized_key + " " + dir_ + "/authorized_keys && chmod 644 "
            + dir_ + "/authorized_keys");
        port_ = free_port();
        std::ofstream(dir_ + "/sshd_config")
            << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_
            << "/host_key\nPidFile " << dir_ << "/sshd.pid\nAuthorizedKeysFile " << dir_
            << "/authorized_keys\nStrictModes no\nPermitRootLogin prohibit-password\n"
               "PrintMotd no\n"
            << (sftp ? "Subsystem sftp internal-sftp\n" : "") << extra;
        fingerprint_
            = run_output("ssh-keygen -l -E sha256 -f " + dir_ + "/host_key.pub | awk '{print $2}'");
        if (fingerprint_.size() >= 50)
            fingerprint_ = fingerprint_.substr(7, 43);
        start();
    }
    ~OwnSshd()
    {
        stop();
        run_output("rm -rf " + dir_);
    }
    OwnSshd(const OwnSshd&) = delete;
    OwnSshd& operator=(const OwnSshd&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& dir() const { return dir_; }
    /// The host key's SHA-256 fingerprint without "SHA256:".
    const std::string& fingerprint() const { return fingerprint_; }

    /// Starts the listener; true once it accepts connections (at most 10 s).
    bool start()
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", (dir_ + "/sshd_config").c_str(),
                "-E", (dir_ + "/sshd.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 400; ++i) {
            if (listening())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    /// Stops the listener and every session it runs.
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill_sessions();
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    /// Kills the per-connection processes of the listener (the sessions drop, it listens on).
    std::size_t kill_sessions()
    {
        std::size_t killed = 0;
        std::istringstream children(run_output("pgrep -P " + std::to_string(pid_)));
        for (std::string line; std::getline(children, line);)
            if (!line.empty() && ::kill(std::stoi(line), SIGKILL) == 0)
                ++killed;
        return killed;
    }
    /// Sends `sig` to every process under the listener: SIGSTOP stalls its sessions in the
    /// middle of whatever they do, SIGCONT lets them go on.
    void signal_sessions(int sig)
    {
        std::vector<std::string> parents { std::to_string(pid_) };
        while (!parents.empty()) {
            const auto parent = parents.back();
            parents.pop_back();
            std::istringstream children(run_output("pgrep -P " + parent));
            for (std::string line; std::getline(children, line);)
                if (!line.empty()) {
                    ::kill(std::stoi(line), sig);
                    parents.push_back(line);
                }
        }
    }
    /// The number of sessions the listener runs now.
    std::size_t sessions() const
    {
        std::istringstream children(run_output("pgrep -P " + std::to_string(pid_)));
        std::size_t n = 0;
        for (std::string line; std::getline(children, line);)
            n += !line.empty();
        return n;
    }
    bool listening() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

private:
    static std::uint16_t free_port()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    std::string dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string fingerprint_;
};

} // namespace torvane_testing
