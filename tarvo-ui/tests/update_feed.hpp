#pragma once

// A local release feed for the update controller's tests: the stable channel offers `version`
// for this machine; its file is the gzip of NEW_PROGRAM, signed with a test minisign key as
// `signed_as` says, so a test can spoil the signature, the bytes or the channel's answer.

#include "testing/http_server.hpp"

#include "tarvo-ui/updates/controller.hpp"
#include "updater/tests/signing.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

namespace tarvo_ui::updates::testing {

namespace http = torvane_testing::http;

/// A program that records that it ran: it writes "started" into the file named by
/// $TORVANE_UPDATE_MARK, when set.
inline const std::string NEW_PROGRAM
    = "#!/bin/sh\n[ -n \"$TORVANE_UPDATE_MARK\" ] && echo started > \"$TORVANE_UPDATE_MARK\"\n";

// A release feed: the stable channel offers `version` for this machine, its file is the
// gzip of NEW_PROGRAM, signed by `signer` unless a test spoils it.
struct Feed {
    updater_test::Signer signer;
    std::string version = "2.1.0";
    std::string artifact = updater_test::gzip(NEW_PROGRAM);
    std::string signed_as = "torvane 2.1.0 linux-x86_64";
    std::atomic<int> channel_status { 200 };
    std::atomic<int> channel_requests { 0 };
    http::Server server { [this](const http::Request& r) {
        if (r.path == "/torvane/channels/stable.json") {
            ++channel_requests;
            if (channel_status != 200)
                return http::Response { channel_status, "" };
            return http::Response { 200, manifest() };
        }
        if (r.path == "/dl/torvane.gz")
            return http::Response { 200, artifact };
        return http::Response { 404, "" };
    } };

    std::string manifest() const
    {
        nlohmann::json target = {
            { "url", server.url("/dl/torvane.gz") },
            { "sha256", updater_test::sha256_hex(artifact) },
            { "size", artifact.size() },
            { "signature", signer.sign(artifact, signed_as) },
        };
        nlohmann::json m = { { "schema", 1 }, { "channel", "stable" }, { "version", version },
            { "targets", { { "linux-x86_64", target } } } };
        return m.dump();
    }
    updater::config::ProductIdentity identity() const
    {
        auto id = updater_identity();
        id.feed_url = server.url("/torvane");
        id.public_key = signer.public_key();
        return id;
    }
};

} // namespace tarvo_ui::updates::testing
