/*
 * Connects a test to the running SSH servers and lets it follow what happens through recorded
 * events. SSH_TEST_SERVERS reads the server settings, key_spec or password_spec turns them into a
 * connect request, and connect_accepting passes that to the manager and reads the sink until the
 * outcome is known. The manager's side calls emit while the test waits on the sink, so a mutex
 * guards the event list and a condition variable wakes the waiters. Events are only ever appended,
 * so an index returned by one wait stays valid and can start the next.
 */
#pragma once

// Shared helpers of the SSH server tests: a known-host store kept in memory (the vault's
// store is tested with the vault), an event sink that records, and a session driver that
// answers host-key prompts.

#include "testing/server_env.hpp"

#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace ssh_test {

namespace ssh = tarvo_core::ssh;
using namespace std::chrono_literals;

// Keeps two lists apart: `entries` is what lookup answers from, `saves` logs each call of save,
// failed ones included. A test may fill `entries` beforehand to make a host known.
class MemoryKnownHosts final : public ssh::host_key::KnownHostStore {
public:
    std::vector<ssh::host_key::KnownKey> lookup(
        const std::string& host, std::uint16_t port) override
    {
        std::lock_guard lock(mutex);
        std::vector<ssh::host_key::KnownKey> out;
        for (const auto& e : entries)
            if (e.host == host && e.port == port)
                out.push_back(e.key);
        return out;
    }
    std::optional<std::string> save(const std::string& host, std::uint16_t port,
        const ssh::host_key::KnownKey& key, bool replace) override
    {
        // The call is logged before the failure switch is looked at, so a test can see what was to
        // be saved even when saving fails. An empty result means success; a text is the error.
        std::lock_guard lock(mutex);
        saves.push_back({ host, port, key, replace });
        if (fail_saves)
            return std::string("disk full");
        // Replacing removes only keys of the same family for the same host and port; keys of other
        // families or ports stay. `key.key_type` must hold a value when an entry matches. Without
        // `replace`, the new key is added beside the old ones.
        if (replace)
            std::erase_if(entries, [&](const Entry& e) {
                return e.host == host && e.port == port
                    && ssh::host_key::same_family(e.key.key_type, *key.key_type);
            });
        entries.push_back({ host, port, key, replace });
        return std::nullopt;
    }
    bool revoked(const std::string& fingerprint) override
    {
        std::lock_guard lock(mutex);
        return std::find(revoked_keys.begin(), revoked_keys.end(), fingerprint)
            != revoked_keys.end();
    }
    // `replace` only records how save was called; lookup doesn't look at it.
    struct Entry {
        std::string host;
        std::uint16_t port;
        ssh::host_key::KnownKey key;
        bool replace;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<Entry> saves;
    std::vector<std::string> revoked_keys;
    // While true, save returns "disk full" and leaves `entries` as they are.
    bool fail_saves = false;
};

/// Records every event; tests wait for one with a bound.
class RecordingSink final : public ssh::EventSink {
public:
    // The hook runs before the lock is taken, so it may call the sink's own reading methods, which
    // would block forever on this non-recursive mutex otherwise. The event isn't in the list yet
    // at that point.
    void emit(ssh::CoreEvent event) override
    {
        // On the sender's thread, before the sender goes on: a test changes a file between two
        // steps of a transfer here.
        if (hook_)
            hook_(event);
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    /// Runs `hook` for each later event; set it before the events it is meant for.
    void set_hook(std::function<void(const ssh::CoreEvent&)> hook) { hook_ = std::move(hook); }

    /// Waits until an event satisfying `match` arrives after index `from`; returns its index.
    std::optional<std::size_t> wait_for(const std::function<bool(const ssh::CoreEvent&)>& match,
        std::chrono::milliseconds limit = 30s, std::size_t from = 0)
    {
        // The predicate is tested before the first sleep and after each wake, so an event that
        // arrived before the call is found at once. `match` runs with the mutex held and must not
        // call back into the sink. On a timeout the result is empty.
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        cv_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < events_.size(); ++i)
                if (match(events_[i])) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }

    template <typename T>
    std::optional<T> wait_kind(std::chrono::milliseconds limit = 30s, std::size_t from = 0)
    {
        auto index = wait_for(
            [](const ssh::CoreEvent& e) { return std::holds_alternative<T>(e); }, limit, from);
        if (!index)
            return std::nullopt;
        // wait_for has released the mutex by now, and more events may have come in between. The
        // index still points to the same event, because nothing is ever removed.
        std::lock_guard lock(mutex_);
        return std::get<T>(events_[*index]);
    }

    /// Waits until `n` events of kind T have arrived.
    template <typename T> bool wait_count(std::size_t n, std::chrono::milliseconds limit = 30s)
    {
        // Counts from the first event of the sink, not from the time of the call: with two already
        // recorded, waiting for 3 needs just one more.
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] {
            return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                       [](const auto& e) { return std::holds_alternative<T>(e); }))
                >= n;
        });
    }

    // Returns a copy, so the caller can walk through it without the lock while new events arrive.
    std::vector<ssh::CoreEvent> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    template <typename T> std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
            [](const auto& e) { return std::holds_alternative<T>(e); }));
    }

    /// Every text an event carries (log lines, messages, prompt texts).
    std::string all_text()
    {
        // Puts one line per matching event into a single text, so a test can search everything at
        // once, for instance to check that a secret appears nowhere. Other kinds of event are left
        // out.
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& e : events_) {
            if (auto* log = std::get_if<ssh::event::ConnectLog>(&e))
                out += log->text + "\n";
            else if (auto* failed = std::get_if<ssh::event::ConnectFailed>(&e))
                out += failed->message + "\n";
            else if (auto* ended = std::get_if<ssh::event::SessionEnded>(&e))
                out += ended->reason + "\n";
            else if (auto* secret = std::get_if<ssh::event::SecretPromptEvent>(&e))
                out += secret->prompt.text + " " + secret->prompt.note + "\n";
        }
        return out;
    }

    // Joins the output of one terminal in order of arrival, so a word split over two events, such
    // as "hel" and "lo", can still be found whole.
    std::string terminal_output(const tarvo_core::model::TerminalId& id)
    {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& e : events_)
            if (auto* o = std::get_if<ssh::event::TerminalOutput>(&e); o && o->terminal == id)
                out.append(o->bytes.begin(), o->bytes.end());
        return out;
    }

private:
    std::function<void(const ssh::CoreEvent&)> hook_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ssh::CoreEvent> events_;
};

// A file that can't be opened gives an empty string, not an error.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the command through the shell and returns its standard output. The exit status is dropped,
// so a failed command shows only as empty or short output.
inline std::string run_command(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    // The count from fread sets the length, so zero bytes in the output are kept and a short last
    // block is not padded.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

/// The target's ed25519 host-key fingerprint as ssh-keygen prints it, without "SHA256:".
inline std::string host_fingerprint(
    const std::string& servers_dir, const std::string& which = "target")
{
    std::string line = run_command("ssh-keygen -l -E sha256 -f " + servers_dir + "/sshd-" + which
        + "/ssh_host_ed25519_key.pub");
    // For a line "256 SHA256:AbC root@h (ED25519)", `start` is 4 and `end` is 14. Skipping the 7
    // characters of "SHA256:" gives substr(11, 3), which is "AbC". Without the marker, as when the
    // key file is missing, the result is empty.
    const auto start = line.find("SHA256:");
    if (start == std::string::npos)
        return {};
    const auto end = line.find(' ', start);
    return line.substr(start + 7, end - start - 7);
}

inline ssh::ConnectSpec key_spec(
    const std::string& key_path, std::uint16_t port, const std::string& user = "root")
{
    ssh::ConnectSpec spec;
    spec.host = "127.0.0.1";
    spec.port = port;
    spec.user = user;
    ssh::AuthMethod::Key key;
    // The spec carries the key's text, not its path, so the file is read here and once only.
    key.private_key = tarvo_base::SecretString(read_file(key_path));
    key.name = "test key";
    spec.auth.value = std::move(key);
    return spec;
}

inline ssh::ConnectSpec password_spec(
    std::uint16_t port, const std::string& user, std::optional<std::string> password)
{
    ssh::ConnectSpec spec;
    spec.host = "127.0.0.1";
    spec.port = port;
    spec.user = user;
    ssh::AuthMethod::Password pw;
    // No password leaves the field unset, which is a different thing from an empty password.
    if (password)
        pw.password = tarvo_base::SecretString(*password);
    spec.auth.value = std::move(pw);
    return spec;
}

/// The server settings every SSH test reads.
struct Servers {
    // The macro below fills these by position, so their order must match its list.
    std::string dir;
    std::uint16_t port = 0;
    std::uint16_t jump_port = 0;
    std::string key;
    std::string password;
    std::string pw_user;
};

// Declares `servers` in the caller's scope, while the helper variables stay in an inner block and
// can't clash with names in the test. The ports arrive as text; std::stoi throws if one isn't a
// number.
#define SSH_TEST_SERVERS(servers)                                                                  \
    ::ssh_test::Servers servers;                                                                   \
    {                                                                                              \
        TORVANE_SERVER_ENV(dir_, "TEST_SERVERS_DIR");                                              \
        TORVANE_SERVER_ENV(port_, "TEST_SSH_PORT");                                                \
        TORVANE_SERVER_ENV(jump_, "TEST_SSH_JUMP_PORT");                                           \
        TORVANE_SERVER_ENV(key_, "TEST_SSH_KEY");                                                  \
        TORVANE_SERVER_ENV(pw_, "TEST_PASSWORD");                                                  \
        TORVANE_SERVER_ENV(user_, "TEST_SSH_PW_USER");                                             \
        servers = { dir_, static_cast<std::uint16_t>(std::stoi(port_)),                            \
            static_cast<std::uint16_t>(std::stoi(jump_)), key_, pw_, user_ };                      \
    }

/// Connects `spec` and accepts any host-key prompt; true once connected.
inline bool connect_accepting(ssh::SshManager& manager, const tarvo_core::model::SessionId& id,
    ssh::ConnectSpec spec, const std::shared_ptr<RecordingSink>& sink)
{
    manager.connect(id, std::move(spec), sink);
    // Looks from the first event on, so the sink should hold no outcome of an earlier connect; an
    // old Connected event would be taken for this one.
    std::size_t from = 0;
    for (;;) {
        auto index = sink->wait_for(
            [](const ssh::CoreEvent& e) {
                return std::holds_alternative<ssh::event::HostKeyPrompt>(e)
                    || std::holds_alternative<ssh::event::Connected>(e)
                    || std::holds_alternative<ssh::event::ConnectFailed>(e);
            },
            30s, from);
        if (!index)
            return false;
        const auto events = sink->events();
        const auto& e = events[*index];
        if (std::holds_alternative<ssh::event::HostKeyPrompt>(e)) {
            manager.answer_fingerprint(id, true);
            // Moves past the prompt just answered. Otherwise the next wait would find the same
            // event again and answer it without end. Each round has its own 30 s.
            from = *index + 1;
            continue;
        }
        // Only Connected or ConnectFailed can get this far, so anything but Connected is a
        // failure.
        return std::holds_alternative<ssh::event::Connected>(e);
    }
}

} // namespace ssh_test
