#pragma once

// An SSH server of a test's own, in threads of the test, on a free port of 127.0.0.1: the ways
// a server may end a shell that OpenSSH's sshd never takes (an exit-signal whose message has
// any size, a channel closed without an exit status, a disconnect with a long message) need a
// server that can be told to. It is built on libssh's server side and accepts every password.
// The login name chooses how each shell ends:
//   status-N           exit-status N, then EOF and close
//   signal-BYTES       exit-signal "TERM" with a message of BYTES bytes, then EOF and close
//   close              the channel's close alone
//   disconnect-BYTES   a disconnect whose message has BYTES bytes
// A shell prints "ready" and ends at the first byte typed into it. A command channel (the
// client's system probe) gets exit-status 0 and a close. Its log says what it did and when the
// client's connection went away.

#include "testing/libssh_bind.hpp"

#include <libssh/callbacks.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace torvane_testing {

class EndingSshd {
public:
    using Clock = std::chrono::steady_clock;

    EndingSshd()
    {
        if (bind_.port() != 0)
            acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~EndingSshd()
    {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        std::vector<std::thread> sessions;
        {
            std::lock_guard lock(mutex_);
            sessions.swap(sessions_);
        }
        for (auto& t : sessions)
            t.join();
    }
    EndingSshd(const EndingSshd&) = delete;
    EndingSshd& operator=(const EndingSshd&) = delete;

    std::uint16_t port() const { return bind_.port(); }
    /// The host key's SHA-256 fingerprint without "SHA256:".
    const std::string& fingerprint() const { return bind_.fingerprint(); }

    /// The log, one line per event, each line after its time in milliseconds since the start.
    std::string log() const
    {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [at, text] : log_)
            out += std::to_string(ms(at)) + " " + text + "\n";
        return out;
    }
    /// When the log first got a line holding `text` (and starting with `start`).
    std::optional<Clock::time_point> when(
        const std::string& text, const std::string& start = {}) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& [at, line] : log_)
            if (line.starts_with(start) && line.find(text) != std::string::npos)
                return at;
        return std::nullopt;
    }

private:
    struct Channel {
        EndingSshd* server = nullptr;
        ssh_channel channel = nullptr;
        ssh_channel_callbacks_struct callbacks {};
        bool shell = false;
        bool command = false;
        bool greeted = false;
        bool typed = false;
        bool ended = false;
    };
    struct Session {
        EndingSshd* server = nullptr;
        std::string user;
        ssh_server_callbacks_struct callbacks {};
        std::vector<std::unique_ptr<Channel>> channels;
    };

    long long ms(Clock::time_point at) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count();
    }

    void note(std::string text)
    {
        std::lock_guard lock(mutex_);
        log_.emplace_back(Clock::now(), std::move(text));
    }

    void accept_loop()
    {
        while (!stop_) {
            pollfd fd { ssh_bind_get_fd(bind_.get()), POLLIN, 0 };
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            ssh_session session = ssh_new();
            if (ssh_bind_accept(bind_.get(), session) != SSH_OK) {
                ssh_free(session);
                continue;
            }
            std::lock_guard lock(mutex_);
            sessions_.emplace_back([this, session] { serve(session); });
        }
    }

    static ssh_channel open_channel(ssh_session session, void* userdata)
    {
        auto& s = *static_cast<Session*>(userdata);
        auto c = std::make_unique<Channel>();
        c->server = s.server;
        c->channel = ssh_channel_new(session);
        ssh_callbacks_init(&c->callbacks);
        c->callbacks.userdata = c.get();
        c->callbacks.channel_pty_request_function
            = [](ssh_session, ssh_channel, const char*, int, int, int, int, void*) { return 0; };
        c->callbacks.channel_env_request_function
            = [](ssh_session, ssh_channel, const char*, const char*, void*) { return 0; };
        c->callbacks.channel_pty_window_change_function
            = [](ssh_session, ssh_channel, int, int, int, int, void*) { return 0; };
        c->callbacks.channel_shell_request_function = [](ssh_session, ssh_channel, void* u) {
            static_cast<Channel*>(u)->shell = true;
            return 0;
        };
        c->callbacks.channel_exec_request_function
            = [](ssh_session, ssh_channel, const char*, void* u) {
                  static_cast<Channel*>(u)->command = true;
                  return 0;
              };
        c->callbacks.channel_data_function
            = [](ssh_session, ssh_channel, void*, uint32_t len, int, void* u) -> int {
            static_cast<Channel*>(u)->typed = true;
            return static_cast<int>(len);
        };
        ssh_set_channel_callbacks(c->channel, &c->callbacks);
        ssh_channel channel = c->channel;
        s.channels.push_back(std::move(c));
        return channel;
    }

    /// Ends the shell as the login name asks; the log line comes first, so that its time is
    /// when the end began to go out.
    void end_shell(ssh_session session, const std::string& user, Channel& c)
    {
        c.ended = true;
        auto size_after = [&](std::string_view prefix) -> std::size_t {
            return std::stoul(user.substr(prefix.size()));
        };
        if (user.starts_with("status-")) {
            const int status = static_cast<int>(size_after("status-"));
            note("ends the shell: exit-status " + std::to_string(status) + ", then EOF and close ("
                + user + ")");
            ssh_channel_request_send_exit_status(c.channel, status);
            ssh_channel_send_eof(c.channel);
            ssh_channel_close(c.channel);
        } else if (user.starts_with("signal-")) {
            const std::string message(size_after("signal-"), 'x');
            note("ends the shell: exit-signal TERM with a message of "
                + std::to_string(message.size()) + " bytes, then EOF and close (" + user + ")");
            ssh_channel_request_send_exit_signal(c.channel, "TERM", 0, message.c_str(), "");
            ssh_channel_send_eof(c.channel);
            ssh_channel_close(c.channel);
        } else if (user.starts_with("disconnect-")) {
            const std::string message(size_after("disconnect-"), 'x');
            note("ends the shell: a disconnect with a message of " + std::to_string(message.size())
                + " bytes (" + user + ")");
            ssh_session_set_disconnect_message(session, message.c_str());
            ssh_disconnect(session);
        } else {
            note("ends the shell: close alone (" + user + ")");
            ssh_channel_close(c.channel);
        }
    }

    void serve(ssh_session session)
    {
        Session s;
        s.server = this;
        ssh_callbacks_init(&s.callbacks);
        s.callbacks.userdata = &s;
        s.callbacks.auth_password_function
            = [](ssh_session, const char* user, const char*, void* u) {
                  static_cast<Session*>(u)->user = user;
                  return static_cast<int>(SSH_AUTH_SUCCESS);
              };
        s.callbacks.channel_open_request_session_function = &EndingSshd::open_channel;
        ssh_set_server_callbacks(session, &s.callbacks);
        if (ssh_handle_key_exchange(session) != SSH_OK) {
            ssh_free(session);
            return;
        }
        ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
        ssh_event event = ssh_event_new();
        ssh_event_add_session(event, session);
        bool disconnected = false;
        while (!stop_ && !disconnected) {
            if (ssh_event_dopoll(event, 50) == SSH_ERROR || !ssh_is_connected(session)) {
                note("the client's connection ended (" + s.user + ")");
                break;
            }
            for (auto& c : s.channels) {
                if (c->command && !c->ended) {
                    c->ended = true;
                    ssh_channel_request_send_exit_status(c->channel, 0);
                    ssh_channel_send_eof(c->channel);
                    ssh_channel_close(c->channel);
                }
                if (c->shell && !c->greeted) {
                    c->greeted = true;
                    ssh_channel_write(c->channel, "ready\r\n", 7);
                    note("shell ready (" + s.user + ")");
                }
                if (c->shell && c->typed && !c->ended) {
                    end_shell(session, s.user, *c);
                    disconnected = s.user.starts_with("disconnect-");
                }
            }
        }
        ssh_event_remove_session(event, session);
        ssh_event_free(event);
        // The channels go with the session.
        ssh_disconnect(session);
        ssh_free(session);
    }

    const Clock::time_point started_ = Clock::now();
    LoopbackBind bind_;
    std::atomic<bool> stop_ { false };
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::vector<std::pair<Clock::time_point, std::string>> log_;
};

} // namespace torvane_testing
