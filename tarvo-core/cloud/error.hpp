#pragma once

// The error of every cloud operation and the text the user reads for it.
// Threading: plain values.

#include <cstdint>
#include <string>

namespace tarvo_core::cloud {

struct CloudError {
    enum class Kind : std::uint8_t {
        Rejected, // 401 or 403, or a refused sign-in grant
        Api, // any other failing status, with a summary of the body
        Network, // nothing or not all came back
        Parse, // an answer that could not be read
    };
    Kind kind = Kind::Network;
    std::uint16_t status = 0; // Api only
    std::string detail; // Api: the summary; Network: the message; Parse: the reader's words

    static CloudError rejected() { return { Kind::Rejected, 0, {} }; }
    static CloudError api(std::uint16_t status, std::string summary)
    {
        return { Kind::Api, status, std::move(summary) };
    }
    static CloudError network(std::string message)
    {
        return { Kind::Network, 0, std::move(message) };
    }
    static CloudError parse(std::string detail) { return { Kind::Parse, 0, std::move(detail) }; }

    /// What the page shows.
    std::string text() const;

    bool operator==(const CloudError&) const = default;
};

} // namespace tarvo_core::cloud
