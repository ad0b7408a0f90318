#pragma once

// MONITOR on a test server: every command the server runs, as "[db addr] "CMD" "arg"...",
// collected on a thread of its own until the tap is stopped.

#include "db/redis/tests/server/support.hpp"

#include <chrono>
#include <mutex>
#include <thread>

namespace redis_test {

class MonitorTap {
public:
    explicit MonitorTap(std::uint16_t port, bool with_password = true)
        : conn_(raw(port, with_password))
    {
        if (!conn_)
            return;
        must(*conn_, { "MONITOR" });
        reader_ = std::thread([this] {
            for (;;) {
                auto line = conn_->read_reply();
                if (!line)
                    return;
                std::lock_guard lock(lock_);
                lines_.push_back(line->text);
            }
        });
    }
    ~MonitorTap() { stop(); }

    void stop()
    {
        if (conn_)
            conn_->interrupt();
        if (reader_.joinable())
            reader_.join();
    }

    /// The commands of the client at the address that sent `marker` (a quoted command text
    /// such as "\"SELECT\" \"13\""), from its first line on, waiting at most five seconds
    /// until one of them contains `until`.
    std::vector<std::string> commands_of_client_that_sent(
        const std::string& marker, const std::string& until)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            auto found = collect(marker);
            for (const auto& c : found)
                if (c.find(until) != std::string::npos)
                    return found;
            if (std::chrono::steady_clock::now() > deadline)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::vector<std::string> collect(const std::string& marker)
    {
        std::lock_guard lock(lock_);
        std::string address;
        for (const auto& l : lines_)
            if (l.find(marker) != std::string::npos)
                address = client_of(l);
        std::vector<std::string> out;
        if (address.empty())
            return out;
        for (const auto& l : lines_)
            if (client_of(l) == address)
                out.push_back(l.substr(l.find(']') + 2));
        return out;
    }

    static std::string client_of(const std::string& line)
    {
        const auto open = line.find('[');
        const auto close = line.find(']');
        if (open == std::string::npos || close == std::string::npos)
            return {};
        const auto space = line.find(' ', open);
        return line.substr(space + 1, close - space - 1);
    }

    std::unique_ptr<tarvo_db_redis::client::Connection> conn_;
    std::thread reader_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace redis_test
