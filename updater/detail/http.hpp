#pragma once

#include "tarvo-base/result.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One blocking HTTP GET over the shared request loop (tarvo-base/http.hpp).
namespace updater::detail {

struct HttpGet {
    std::string url;
    std::vector<std::string> headers; // "Name: value", sent in this order
    std::chrono::seconds timeout { 20 }; // the whole exchange, body included
    /// Called once with the status before any body bytes (also for an empty body);
    /// false stops the transfer.
    std::function<bool(long status)> on_status;
    /// Called per chunk of the body; false stops the transfer.
    std::function<bool(std::string_view chunk)> on_body;
};

struct HttpOutcome {
    long status = 0;
    bool stopped = false; // a callback ended the transfer
};

/// The transport's error text on failure.
tarvo_base::Result<HttpOutcome, std::string> get(const HttpGet& request);

} // namespace updater::detail
