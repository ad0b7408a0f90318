#pragma once

// Test support: a private D-Bus session bus with a real gnome-keyring-daemon (secrets component)
// on it, its login keyring unlocked with a throw-away password. The bus has no service
// directories: with the default session configuration, a call to org.freedesktop.secrets made
// before our daemon owns the name activates a second daemon (without our password, home or login
// collection) that keeps the name. start() returns once the login collection is listed (bounded),
// because libsecret remembers a missing collection, and tries a new bus once more otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <thread>

namespace torvane_testing {

class PrivateKeyring {
public:
    /// Starts the bus and the daemon under `dir` and points this process's session bus at it.
    /// Returns false (with `error()` set) when no attempt gave a login collection in time.
    bool start(const std::filesystem::path& dir)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
            if (start_once(dir, attempt))
                return true;
        return false;
    }

    void stop()
    {
        resume();
        // The keyring daemon leaves when its bus goes away.
        if (bus_pid_ > 0)
            ::kill(bus_pid_, SIGTERM);
        bus_pid_ = 0;
    }

    /// Stops the keyring daemon where it stands (SIGSTOP): it keeps its name on the bus and
    /// answers nothing, as a keyring waiting on a prompt of its own does. False when its
    /// process could not be found.
    bool hang()
    {
        const std::string reply = output_of("env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus_)
            + " dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
              " org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets");
        const auto at = reply.find("uint32 ");
        if (at == std::string::npos)
            return false;
        daemon_pid_ = std::atoi(reply.c_str() + at + 7);
        return daemon_pid_ > 0 && ::kill(daemon_pid_, SIGSTOP) == 0;
    }

    /// Lets a hung daemon go on.
    void resume()
    {
        if (daemon_pid_ > 0)
            ::kill(daemon_pid_, SIGCONT);
        daemon_pid_ = 0;
    }

    /// The bus address, for a program started with it.
    const std::string& address() const { return bus_; }

    const std::string& error() const { return error_; }

private:
    static std::string quoted(const std::string& s)
    {
        std::string out = "'";
        for (char c : s)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    static std::string output_of(const std::string& command, int* status = nullptr)
    {
        std::string out;
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (!pipe)
            return out;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        const int rc = ::pclose(pipe);
        if (status)
            *status = rc;
        return out;
    }

    bool start_once(const std::filesystem::path& dir, int attempt)
    {
        const std::string tag = std::to_string(attempt);
        const std::string bus = "unix:path=" + (dir / ("bus" + tag)).string();
        const std::string home = (dir / ("home" + tag)).string();
        std::filesystem::create_directories(home);
        const std::string config = (dir / ("bus" + tag + ".conf")).string();
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <keep_umask/>\n"
               "  <listen>"
            << bus
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        int status = 0;
        const std::string pid_text = output_of(
            "dbus-daemon --fork --print-pid=1 --config-file=" + quoted(config), &status);
        if (status != 0) {
            error_ = "dbus-daemon did not start: " + pid_text;
            return false;
        }
        const int pid = std::atoi(pid_text.c_str());
        const std::string env = "env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus)
            + " HOME=" + quoted(home) + " XDG_DATA_HOME=" + quoted(home + "/data")
            + " XDG_RUNTIME_DIR=" + quoted(home);
        output_of("printf pw | " + env + " gnome-keyring-daemon --unlock --components=secrets");
        const std::string probe = "env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus)
            + " dbus-send --session --print-reply --dest=org.freedesktop.secrets"
              " /org/freedesktop/secrets org.freedesktop.DBus.Properties.Get"
              " string:org.freedesktop.Secret.Service string:Collections";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (output_of(probe).find("collection/login") != std::string::npos) {
                bus_pid_ = pid;
                bus_ = bus;
                ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGTERM);
        error_ = "gnome-keyring-daemon made no login collection within 30 s";
        return false;
    }

    int bus_pid_ = 0;
    int daemon_pid_ = 0;
    std::string bus_;
    std::string error_;
};

} // namespace torvane_testing
