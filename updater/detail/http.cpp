/*
 * Carries out one GET by putting the caller's header lines and callbacks into the shared client's
 * terms. The two lambdas note the status, and whether a callback stopped the transfer, in the
 * outcome returned at the end.
 */
#include "updater/detail/http.hpp"

#include "tarvo-base/http.hpp"

namespace updater::detail {

tarvo_base::Result<HttpOutcome, std::string> get(const HttpGet& request)
{
    tarvo_base::http::Options options;
    options.total_timeout = request.timeout;
    const tarvo_base::http::Client client(std::move(options));
    tarvo_base::http::Request head;
    for (const auto& header : request.headers) {
        const auto colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        // Only the first colon splits: "Range: bytes=5-" gives "Range" and "bytes=5-".
        const auto value = header.find_first_not_of(' ', colon + 1);
        head.headers.emplace_back(header.substr(0, colon),
            value == std::string::npos ? std::string() : header.substr(value));
    }
    HttpOutcome outcome;
    tarvo_base::http::Receiver receiver;
    receiver.head = [&](long status, const tarvo_base::http::Fields&) {
        outcome.status = status;
        if (request.on_status && !request.on_status(status))
            outcome.stopped = true;
        return !outcome.stopped;
    };
    receiver.body = [&](std::string_view chunk) {
        if (request.on_body && !request.on_body(chunk))
            outcome.stopped = true;
        return !outcome.stopped;
    };
    auto done = client.receive(request.url, head, nullptr, receiver);
    // A stop that the caller's own callback asked for counts as success with `stopped` set; other
    // failures return the error text.
    if (!done && !(done.error().stopped_by_caller && outcome.stopped))
        return tarvo_base::fail(std::move(done.error().text));
    return outcome;
}

} // namespace updater::detail
