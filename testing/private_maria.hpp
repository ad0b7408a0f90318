#pragma once

// A MariaDB server of one test program alone, made with mariadb-install-db and run as the mysql
// user (as scripts/test-servers does) on a free port: a test may restart it under an open
// connection without touching the shared test server. It offers TLS with a self-signed
// certificate, listens on 127.0.0.1 only, and has the account app@127.0.0.1 (password
// `PASSWORD`) with all rights on the database appdb; root logs in over the server's socket.

#include "testing/private_pg.hpp"
#include "testing/run_command.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace torvane_testing {

struct PrivateMaria {
    static constexpr const char* PASSWORD = "Private-pass-123";

    std::string dir;
    std::uint16_t port = 0;
    bool up = false;

    PrivateMaria() = default;
    PrivateMaria(const PrivateMaria&) = delete;
    PrivateMaria& operator=(const PrivateMaria&) = delete;
    ~PrivateMaria() { stop(); }

    /// Makes the data directory, starts the server and creates the app account; `up` says
    /// whether it answers.
    void start()
    {
        char name[] = "/tmp/torvane-maria-XXXXXX";
        if (!::mkdtemp(name))
            return;
        dir = name;
        run_command("chmod 755 " + dir + " && chown mysql:mysql " + dir);
        run_command("mariadb-install-db --no-defaults --user=mysql --datadir=" + dir
            + "/data --auth-root-authentication-method=normal --skip-test-db >/dev/null 2>&1");
        run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=127.0.0.1"
                    " -addext subjectAltName=IP:127.0.0.1 -keyout "
            + dir + "/server.key -out " + dir + "/server.crt >/dev/null 2>&1 && chown mysql " + dir
            + "/server.key " + dir + "/server.crt");
        // Another program may take the picked port before the server binds it: the server
        // that answers on it must be this one, else it starts again on another port.
        for (int attempt = 0; attempt < 5 && !up; ++attempt) {
            port = free_port();
            up = launch() && sql("select @@datadir") == dir + "/data/";
            if (!up)
                halt();
        }
        if (up)
            sql("create user 'app'@'127.0.0.1' identified by '" + std::string(PASSWORD)
                + "'; create database appdb; grant all on appdb.* to 'app'@'127.0.0.1';");
    }
    /// Stops the server (as a shutdown would: its sessions end) and starts it again on the
    /// same port and data; whether it answers again.
    bool restart()
    {
        halt();
        up = launch();
        return up;
    }
    /// Stops the server and removes its files.
    void stop()
    {
        if (dir.empty())
            return;
        halt();
        run_command("rm -rf " + dir);
        dir.clear();
        up = false;
    }
    /// What the mariadb client prints for the statements as root, tab-separated, trimmed at
    /// the end; statements that hold ";" (a procedure's body) are ended by another delimiter.
    std::string sql(const std::string& text, const std::string& delimiter = ";") const
    {
        std::string out = run_command("mariadb --no-defaults -S " + dir
            + "/mysqld.sock -uroot -B -N --delimiter=" + quoted(delimiter) + " -e " + quoted(text)
            + " 2>&1")
                              .output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

private:
    // Starts mariadbd in the background and waits until its socket answers.
    bool launch()
    {
        run_command("mariadbd --no-defaults --user=mysql --datadir=" + dir
            + "/data --bind-address=127.0.0.1 --port=" + std::to_string(port) + " --socket=" + dir
            + "/mysqld.sock --pid-file=" + dir + "/mysqld.pid --log-error=" + dir
            + "/mysqld.err --skip-name-resolve --innodb-buffer-pool-size=16M --ssl-cert=" + dir
            + "/server.crt --ssl-key=" + dir + "/server.key >/dev/null 2>&1 &");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (run_command("mariadb-admin --no-defaults -S " + dir
                    + "/mysqld.sock -uroot ping >/dev/null 2>&1")
                    .status
                == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Whether the process runs: it exists and has not ended (an ended one that nobody reaped
    // yet stays listed as a zombie).
    static bool running(long pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return false;
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }
    // Ends the server named by its pid file and waits until it is gone.
    void halt()
    {
        const std::string pid_text = run_command("cat " + dir + "/mysqld.pid 2>/dev/null").output;
        const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
        if (pid <= 0)
            return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && running(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A server that did not stop in time is stopped outright.
        if (running(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        run_command("rm -f " + dir + "/mysqld.pid");
    }
};

} // namespace torvane_testing
