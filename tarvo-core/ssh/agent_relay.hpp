#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/ssh/transport.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarvo_core::ssh {

/// How long the user's agent may take to answer one request during a login.
inline constexpr std::chrono::seconds agent_answer_limit { 4 };

/// The user's SSH agent behind a relay of our own: libssh talks to its agent with blocking
/// reads, so an agent that accepts and never answers would hold the login, and the thread that
/// ends it when the tab closes, for good. The relay passes requests and answers on, and cuts
/// libssh's side (which then reads an end and gives up on the agent) when a request gets no
/// answer within the limit or the attempt is cancelled.
// Threading: made and dropped by the attempt's thread; relays on a thread of its own.
class AgentRelay {
public:
    /// Connects to the agent at `path`; the reason when it cannot be reached.
    static tarvo_base::Result<std::unique_ptr<AgentRelay>, std::string> open(
        const std::string& path, std::chrono::milliseconds limit, std::function<bool()> cancelled);
    ~AgentRelay();
    AgentRelay(const AgentRelay&) = delete;
    AgentRelay& operator=(const AgentRelay&) = delete;

    /// libssh's end of the relay, once: libssh owns and closes it from then on.
    int release_client_end() { return client_.release(); }
    /// True once a request went unanswered for the whole limit.
    bool timed_out() const { return timed_out_; }

private:
    AgentRelay() = default;
    void relay();

    UniqueFd client_; // given to libssh
    UniqueFd ours_; // the relay's end of the pair
    UniqueFd agent_;
    std::chrono::milliseconds limit_ {};
    std::function<bool()> cancelled_;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> timed_out_ { false };
    std::thread thread_;
};

} // namespace tarvo_core::ssh
