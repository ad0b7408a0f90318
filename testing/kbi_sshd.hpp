#pragma once

// An SSH server of the tests' own that logs in by keyboard-interactive questions, over libssh's
// server side, on a free port of 127.0.0.1. It exists because no server of this machine can ask
// many questions in one round: OpenSSH hands PAM's questions to the client one at a time. Each
// login is asked one round of the questions given; the answers are recorded, the login is
// accepted, and its shell prints "answers: <n>" and stays open until the client leaves. The
// host key is an ed25519 key made for the server. Stopped at the end of the test.

#include "testing/libssh_bind.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace torvane_testing {

class KbiSshd {
public:
    struct Question {
        std::string text;
        bool echo = true;
    };

    KbiSshd(std::string name, std::string instruction, std::vector<Question> questions)
        : name_(std::move(name))
        , instruction_(std::move(instruction))
        , questions_(std::move(questions))
    {
        if (bind_.port() != 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~KbiSshd()
    {
        stop_ = true;
        ::shutdown(ssh_bind_get_fd(bind_.get()), SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            if (active_fd_ >= 0)
                ::shutdown(active_fd_, SHUT_RDWR);
        }
        if (thread_.joinable())
            thread_.join();
    }
    KbiSshd(const KbiSshd&) = delete;
    KbiSshd& operator=(const KbiSshd&) = delete;

    /// 0 when the server could not listen.
    std::uint16_t port() const { return bind_.port(); }
    /// The host key's SHA-256 fingerprint without "SHA256:".
    const std::string& fingerprint() const { return bind_.fingerprint(); }
    /// The answers of every round answered so far, in order.
    std::vector<std::vector<std::string>> rounds() const
    {
        std::lock_guard lock(mutex_);
        return rounds_;
    }

private:
    void serve()
    {
        while (!stop_) {
            ssh_session s = ssh_new();
            if (ssh_bind_accept(bind_.get(), s) != SSH_OK) {
                ssh_free(s);
                if (stop_)
                    return;
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                active_fd_ = ssh_get_fd(s);
            }
            if (ssh_handle_key_exchange(s) == SSH_OK && log_in(s))
                run_shell(s);
            {
                std::lock_guard lock(mutex_);
                active_fd_ = -1;
            }
            ssh_disconnect(s);
            ssh_free(s);
        }
    }

    // Offers keyboard-interactive alone; asks the round, records its answers and accepts.
    bool log_in(ssh_session s)
    {
        while (ssh_message msg = ssh_message_get(s)) {
            const bool kbi = ssh_message_type(msg) == SSH_REQUEST_AUTH
                && ssh_message_subtype(msg) == SSH_AUTH_METHOD_INTERACTIVE;
            if (kbi && !ssh_message_auth_kbdint_is_response(msg)) {
                std::vector<const char*> texts;
                std::vector<char> echo;
                for (const auto& q : questions_) {
                    texts.push_back(q.text.c_str());
                    echo.push_back(q.echo ? 1 : 0);
                }
                ssh_message_auth_interactive_request(msg, name_.c_str(), instruction_.c_str(),
                    unsigned(texts.size()), texts.data(), echo.data());
            } else if (kbi) {
                std::vector<std::string> answers;
                const int n = ssh_userauth_kbdint_getnanswers(s);
                for (int i = 0; i < n; ++i) {
                    const char* a = ssh_userauth_kbdint_getanswer(s, unsigned(i));
                    answers.emplace_back(a ? a : "");
                }
                {
                    std::lock_guard lock(mutex_);
                    rounds_.push_back(std::move(answers));
                }
                ssh_message_auth_reply_success(msg, 0);
                ssh_message_free(msg);
                return true;
            } else {
                ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_INTERACTIVE);
                ssh_message_reply_default(msg);
            }
            ssh_message_free(msg);
        }
        return false;
    }

    // A session channel whose pty, environment and shell requests succeed; the shell prints
    // the number of answers and the channel stays open until the client closes it.
    void run_shell(ssh_session s)
    {
        ssh_channel channel = nullptr;
        bool shell = false;
        while (!shell) {
            ssh_message msg = ssh_message_get(s);
            if (!msg)
                return;
            if (ssh_message_type(msg) == SSH_REQUEST_CHANNEL_OPEN
                && ssh_message_subtype(msg) == SSH_CHANNEL_SESSION && !channel) {
                channel = ssh_message_channel_request_open_reply_accept(msg);
            } else if (ssh_message_type(msg) == SSH_REQUEST_CHANNEL && channel) {
                shell = ssh_message_subtype(msg) == SSH_CHANNEL_REQUEST_SHELL;
                ssh_message_channel_request_reply_success(msg);
            } else {
                ssh_message_reply_default(msg);
            }
            ssh_message_free(msg);
        }
        // Later requests (a window size) succeed; any other gets the default answer.
        ssh_set_message_callback(
            s,
            [](ssh_session, ssh_message msg, void*) -> int {
                if (ssh_message_type(msg) == SSH_REQUEST_CHANNEL) {
                    ssh_message_channel_request_reply_success(msg);
                    return 0;
                }
                return 1;
            },
            nullptr);
        std::size_t answered = 0;
        {
            std::lock_guard lock(mutex_);
            answered = rounds_.empty() ? 0 : rounds_.back().size();
        }
        const std::string line = "answers: " + std::to_string(answered) + "\r\n";
        ssh_channel_write(channel, line.data(), std::uint32_t(line.size()));
        char buffer[4096];
        while (!stop_ && ssh_channel_is_open(channel) && !ssh_channel_is_eof(channel))
            if (ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 200) < 0)
                break;
        ssh_channel_free(channel);
    }

    std::string name_, instruction_;
    std::vector<Question> questions_;
    LoopbackBind bind_;
    std::atomic<bool> stop_ { false };
    mutable std::mutex mutex_;
    int active_fd_ = -1;
    std::vector<std::vector<std::string>> rounds_;
    std::thread thread_;
};

} // namespace torvane_testing
