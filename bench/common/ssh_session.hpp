#pragma once

// One SSH session of the engine to the test sshd, for the benchmarks that compare our SSH paths
// with OpenSSH's client: every host key trusted (the test server's), the test key, root, and a
// sink that keeps the terminal's output and whether the session connected.

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace bench_ssh {

namespace ssh = tarvo_core::ssh;

class TrustAll final : public ssh::host_key::KnownHostStore {
public:
    std::vector<ssh::host_key::KnownKey> lookup(const std::string&, std::uint16_t) override
    {
        return {};
    }
    std::optional<std::string> save(
        const std::string&, std::uint16_t, const ssh::host_key::KnownKey&, bool) override
    {
        return std::nullopt;
    }
};

class BenchSink final : public ssh::EventSink {
public:
    explicit BenchSink(std::shared_ptr<ssh::SshManager>* manager)
        : manager_(manager)
    {
    }
    void emit(ssh::CoreEvent event) override
    {
        std::lock_guard lock(mutex);
        if (auto* out = std::get_if<ssh::event::TerminalOutput>(&event))
            terminal.append(out->bytes.begin(), out->bytes.end());
        else if (std::holds_alternative<ssh::event::Connected>(event))
            connected = true;
        else if (std::holds_alternative<ssh::event::ConnectFailed>(event))
            failed = true;
        else if (auto* prompt = std::get_if<ssh::event::HostKeyPrompt>(&event))
            std::thread([m = *manager_, id = prompt->prompt.session] {
                m->answer_fingerprint(id, true);
            }).detach();
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::string terminal;
    bool connected = false;
    bool failed = false;

private:
    std::shared_ptr<ssh::SshManager>* manager_;
};

inline std::string read_file(const char* path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// root@127.0.0.1 at TEST_SSH_PORT with the key at TEST_SSH_KEY.
inline ssh::ConnectSpec test_spec()
{
    ssh::ConnectSpec spec;
    spec.host = "127.0.0.1";
    spec.port = static_cast<std::uint16_t>(std::atoi(std::getenv("TEST_SSH_PORT")));
    spec.user = "root";
    ssh::AuthMethod::Key key;
    key.private_key = tarvo_base::SecretString(read_file(std::getenv("TEST_SSH_KEY")));
    key.name = "bench";
    spec.auth.value = std::move(key);
    return spec;
}

/// A manager over the core runtime, its sink, and a session of it.
struct Session {
    std::shared_ptr<ssh::SshManager> manager = ssh::SshManager::with_runtime(
        tarvo_core::runtime::handle(), std::make_shared<TrustAll>());
    std::shared_ptr<BenchSink> sink = std::make_shared<BenchSink>(&manager);
    tarvo_core::model::SessionId id = tarvo_core::model::SessionId::new_v4();

    /// Connects to the test sshd; false when it failed or took over 30 s.
    bool connect()
    {
        {
            std::lock_guard lock(sink->mutex);
            sink->connected = sink->failed = false;
        }
        manager->connect(id, test_spec(), sink);
        std::unique_lock lock(sink->mutex);
        return sink->cv.wait_for(lock, std::chrono::seconds(30), [&] {
            return sink->connected || sink->failed;
        }) && !sink->failed;
    }
    /// Runs one of the manager's operations on the core runtime and waits for its result.
    template <class A> auto wait(A awaitable)
    {
        return asio::co_spawn(
            tarvo_core::runtime::handle().executor(), std::move(awaitable), asio::use_future)
            .get();
    }
};

} // namespace bench_ssh
