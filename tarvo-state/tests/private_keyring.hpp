#pragma once

// A private D-Bus session bus with a real gnome-keyring-daemon (secrets component) on it, its
// login keyring unlocked with a throw-away password, for tests of the remembered vault password.
//
// The bus has no service activation. On a bus that has it, a client asking for the Secret
// Service before the unlocked daemon has claimed its name makes the bus start a second, locked
// daemon that takes the name and never has the login collection; under a parallel test run that
// happens often. Without activation an early question is simply refused, and the keyring is
// ready once the Secret Service lists the login collection, which the start waits for (bounded).

#include "tarvo-state/tests/run_command.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tarvo_state::testing {

struct PrivateKeyring {
    std::string bus_address; // "unix:path=…"; empty when the keyring did not start
    int bus_pid = 0;
    std::string error; // why it did not start

    bool ready() const { return !bus_address.empty(); }
    /// Stops the bus; the keyring daemon leaves with it.
    void stop()
    {
        if (bus_pid > 0)
            ::kill(bus_pid, SIGTERM);
        bus_pid = 0;
        bus_address.clear();
    }
};

/// Starts the bus and the daemon with their files under `dir` and waits at most `limit` for the
/// login collection.
inline PrivateKeyring start_private_keyring(
    const std::filesystem::path& dir, std::chrono::seconds limit = std::chrono::seconds(60))
{
    PrivateKeyring keyring;
    std::filesystem::create_directories(dir / "home");
    const std::string bus = "unix:path=" + (dir / "bus").string();
    std::ofstream(dir / "bus.conf") << "<busconfig>\n"
                                       "  <type>session</type>\n"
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
    auto daemon = run_command(
        "dbus-daemon --fork --print-pid=1 --config-file=" + quoted((dir / "bus.conf").string()));
    if (daemon.status != 0) {
        keyring.error = "dbus-daemon did not start";
        return keyring;
    }
    keyring.bus_pid = std::atoi(daemon.output.c_str());
    const std::string home = (dir / "home").string();
    const std::string env = "env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus) + " HOME=" + quoted(home)
        + " XDG_DATA_HOME=" + quoted(home + "/data") + " XDG_RUNTIME_DIR=" + quoted(home);
    auto unlock
        = run_command("printf pw | " + env + " gnome-keyring-daemon --unlock --components=secrets");
    if (unlock.status != 0) {
        keyring.stop();
        keyring.error = "gnome-keyring-daemon did not start";
        return keyring;
    }
    const std::string probe = "env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus)
        + " dbus-send --session --print-reply --dest=org.freedesktop.secrets"
          " /org/freedesktop/secrets org.freedesktop.DBus.Properties.Get"
          " string:org.freedesktop.Secret.Service string:Collections 2>/dev/null";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (run_command(probe).output.find("/collection/login") == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            keyring.stop();
            keyring.error = "the keyring's login collection did not appear within "
                + std::to_string(limit.count()) + " s";
            return keyring;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    keyring.bus_address = bus;
    return keyring;
}

} // namespace tarvo_state::testing
