#pragma once

// Waiting for a started program to take requests: it answers a link-status query, the question
// a background launch asks first, once its UI thread serves the launch channel.
// Threading: blocks the calling test thread.

#include "tarvo-link/socket.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>

namespace torvane_test {

/// True once the program on `data_dir` has answered; false after `bound`.
inline bool wait_for_answer(const std::filesystem::path& data_dir, std::chrono::milliseconds bound)
{
    namespace protocol = tarvo_link::protocol;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + bound;
    for (auto left = bound; left > milliseconds(0);
         left = duration_cast<milliseconds>(deadline - steady_clock::now())) {
        const auto outcome = tarvo_link::socket::send_to(
            data_dir, protocol::Request { protocol::LinkStatusQuery { "" } }, left);
        if (std::holds_alternative<protocol::Reply>(outcome))
            return true;
        std::this_thread::sleep_for(std::min(left, milliseconds(50)));
    }
    return false;
}

} // namespace torvane_test
