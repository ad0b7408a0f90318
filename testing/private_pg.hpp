#pragma once

// A PostgreSQL server of one test program alone, started with initdb and pg_ctl as the postgres
// user (as scripts/test-servers does) on a free port: a test may restart or stop it under an
// open connection without touching the shared test server. Trust authentication for the
// postgres user, no TLS, listening on 127.0.0.1 only.

#include "testing/run_command.hpp"

#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace torvane_testing {

/// A port nobody listens on now.
inline std::uint16_t free_port()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    std::uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

struct PrivatePg {
    static constexpr const char* BIN = "/usr/lib/postgresql/15/bin";

    std::string dir;
    std::uint16_t port = 0;
    bool up = false;

    PrivatePg() = default;
    PrivatePg(const PrivatePg&) = delete;
    PrivatePg& operator=(const PrivatePg&) = delete;
    ~PrivatePg() { stop(); }

    /// Runs pg_ctl on the data directory with these arguments; its output.
    std::string ctl(const std::string& args) const
    {
        return run_command("runuser -u postgres -- " + std::string(BIN) + "/pg_ctl -D " + dir
            + "/data -l " + dir + "/pg.log -w -t 30 " + args + " 2>&1")
            .output;
    }
    /// Makes the data directory and starts the server; `up` says whether it answers.
    void start()
    {
        char name[] = "/tmp/torvane-pg-XXXXXX";
        if (!::mkdtemp(name))
            return;
        dir = name;
        run_command("chmod 755 " + dir + " && chown postgres:postgres " + dir);
        run_command("runuser -u postgres -- " + std::string(BIN) + "/initdb -D " + dir
            + "/data -U postgres -A trust >/dev/null 2>&1");
        // The port was free when picked, but another program may take it before the server
        // binds it (tests start their own servers side by side): the server that answers must
        // be this one, else it starts again on another port. The last port line counts.
        for (int attempt = 0; attempt < 5 && !up; ++attempt) {
            port = free_port();
            run_command("printf \"listen_addresses='127.0.0.1'\\nport=" + std::to_string(port)
                + "\\nunix_socket_directories='" + dir + "'\\nfsync=off\\n\" >> " + dir
                + "/data/postgresql.conf");
            ctl("start");
            up = sql("select current_setting('data_directory')") == dir + "/data";
            if (!up)
                ctl("-m immediate stop");
        }
    }
    /// Stops the server at once and removes its files.
    void stop()
    {
        if (dir.empty())
            return;
        ctl("-m immediate stop");
        run_command("rm -rf " + dir);
        dir.clear();
        up = false;
    }
    /// What psql prints for the statements as the postgres user, trimmed at the end.
    std::string sql(const std::string& text) const
    {
        std::string out = run_command("psql "
            + quoted("host=127.0.0.1 port=" + std::to_string(port)
                + " user=postgres dbname=postgres sslmode=disable")
            + " -qAtX -c " + quoted(text) + " 2>&1")
                              .output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }
};

} // namespace torvane_testing
