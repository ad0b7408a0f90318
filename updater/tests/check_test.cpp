/*
 * Runs the update check against a local HTTP server and looks at the version it offers, the
 * requests it sends and the message it fails with. Each case fills a table of answers by path
 * before the call, and a path without an entry answers 404, as a channel with nothing published
 * would. The manifests are built with just enough fields to parse, because a check reads channel
 * files and downloads nothing.
 */
#include "testing/http_server.hpp"

#include "updater/check.hpp"

#include <gtest/gtest.h>

namespace {

using namespace updater;

// `target` becomes the only key under "targets", so a name other than this machine's gives a valid
// manifest with nothing to offer.
std::string manifest_for(const std::string& version, const std::string& target = "linux-x86_64")
{
    return R"({"schema":1,"channel":"c","version":")" + version + R"(","targets":{")" + target
        + R"(":{"url":"https://x/t.gz","sha256":"ab","size":1,"signature":"s"}}})";
}

// A feed whose channels answer from a table: path -> response.
struct Feed {
    std::map<std::string, torvane_testing::http::Response> answers;
    // The handler looks in `answers` on each request, so entries added after the server has
    // started still count. It holds `this`, and `answers` is declared first so that it exists
    // before the server starts and outlives it.
    torvane_testing::http::Server server { [this](const torvane_testing::http::Request& r) {
        auto found = answers.find(r.path);
        return found == answers.end() ? torvane_testing::http::Response { 404, "" } : found->second;
    } };
    // `suffix` lands at the end of the feed address. With "//" the check must still ask for
    // "/torvane/channels/stable.json", because the table matches paths exactly.
    config::ProductIdentity identity(const std::string& suffix = "") const
    {
        auto id = config::build_identity();
        id.feed_url = server.url("/torvane" + suffix);
        return id;
    }
};

TEST(UpdateCheck, ChoosesBetweenStableAndBeta)
{
    struct Case {
        const char* stable;
        const char* beta;
        bool with_beta;
        const char* chosen;
    };
    // A null channel is left out of the table and answers 404. The release 1.3.0 beats its own
    // candidate 1.3.0-rc.1, but the candidate 1.4.0-rc.1 beats 1.3.0. A stable 1.2.0 equals the
    // running version, so nothing is offered.
    const Case cases[] = {
        { nullptr, "1.4.0", true, "1.4.0" },
        { "1.3.0", "1.3.0", true, "1.3.0" },
        { "1.3.0", "1.3.0-rc.1", true, "1.3.0" },
        { "1.3.0", "1.4.0-rc.1", true, "1.4.0-rc.1" },
        { "1.3.0", "1.4.0", false, "1.3.0" },
        { "1.2.0", nullptr, true, nullptr },
        { "1.3.0", nullptr, true, "1.3.0" },
    };
    for (const auto& c : cases) {
        Feed feed;
        if (c.stable)
            feed.answers["/torvane/channels/stable.json"] = { 200, manifest_for(c.stable) };
        if (c.beta)
            feed.answers["/torvane/channels/beta.json"] = { 200, manifest_for(c.beta) };
        auto offer = check_for_update(feed.identity("//"), *Version::parse("1.2.0"), c.with_beta);
        ASSERT_TRUE(offer.has_value()) << offer.error().message();
        // Having no update is a success that holds an empty offer, not an error.
        if (!c.chosen) {
            EXPECT_FALSE(offer->has_value());
        } else {
            ASSERT_TRUE(offer->has_value());
            EXPECT_EQ((*offer)->version.to_string(), c.chosen) << (c.beta ? c.beta : "-");
        }
        // With beta on, both channels are asked even when one answers 404; with beta off, the beta
        // file is never requested.
        EXPECT_EQ(feed.server.requests().size(), c.with_beta ? 2u : 1u);
    }
}

TEST(UpdateCheck, SendsTheFeedHeadersInOrder)
{
    Feed feed;
    feed.answers["/torvane/channels/stable.json"] = { 200, manifest_for("1.0.0", "linux-aarch64") };
    auto offer = check_for_update(feed.identity(), *Version::parse("0.1.0"), false);
    ASSERT_TRUE(offer.has_value());
    EXPECT_FALSE(offer->has_value()); // only another processor's file
    auto request = feed.server.requests().at(0);
    EXPECT_EQ(request.headers["accept"], "application/json");
    EXPECT_EQ(request.headers["user-agent"],
        "Torvane/" + std::string(config::program_version()) + " (linux; x86_64)");
    EXPECT_EQ(request.headers["cache-control"], "no-cache");
    std::vector<std::string> ours;
    // `header_order` keeps the names as they were sent, while the `headers` map is read with
    // lower-case keys. Other headers are skipped, since the HTTP client may add its own.
    for (const auto& name : request.header_order)
        if (name == "Accept" || name == "User-Agent" || name == "Cache-Control")
            ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string> { "Accept", "User-Agent", "Cache-Control" }));
}

TEST(UpdateCheck, ReportsEachKindOfFailure)
{
    struct Case {
        torvane_testing::http::Response stable;
        std::optional<torvane_testing::http::Response> beta;
        const char* message;
    };
    // This is complete JSON of more than 300000 bytes, so the expected end-of-input error shows
    // that the check parses only a first part of an answer this long.
    std::string big = R"({"schema":1,"pad":")" + std::string(300000, 'x') + R"("})";
    torvane_testing::http::Response cut { 200, manifest_for("1.4.0") };
    cut.cut_after_body = true;
    // The body is a whole manifest, but 100 more bytes are promised than sent, so the transfer
    // fails before parsing matters.
    cut.declared_length = cut.body.size() + 100;
    // In the last case stable offers 1.3.0 to a 1.2.0 program, yet the broken beta transfer fails
    // the whole check. Only a missing beta channel, as in the table of the first test, is passed
    // over.
    const Case cases[] = {
        { { 500, "oops" }, std::nullopt, "The update server answered with HTTP 500." },
        { { 200, big }, std::nullopt,
            "The update server's answer was not understood: EOF while parsing a string" },
        { { 200, R"({"schema":2,"channel":"s","version":"1.0.0","targets":{}})" }, std::nullopt,
            "The update server's answer was not understood: manifest schema 2 is not the 1 this "
            "version reads" },
        { { 200, R"({"schema":1,"channel":"s","version":"1.0.0"})" }, std::nullopt,
            "The update server's answer was not understood: missing field `targets`" },
        { { 200, "not json" }, std::nullopt,
            "The update server's answer was not understood: expected ident" },
        { { 200, manifest_for("1.3.0") }, cut, "Couldn't reach the update server: " },
    };
    for (const auto& c : cases) {
        Feed feed;
        feed.answers["/torvane/channels/stable.json"] = c.stable;
        if (c.beta)
            feed.answers["/torvane/channels/beta.json"] = *c.beta;
        auto offer
            = check_for_update(feed.identity(), *Version::parse("1.2.0"), c.beta.has_value());
        ASSERT_FALSE(offer.has_value()) << c.message;
        // Only the start is compared, because a parse position or transport detail may follow.
        EXPECT_TRUE(offer.error().message().starts_with(c.message)) << offer.error().message();
    }
}

} // namespace
