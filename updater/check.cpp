/*
 * Fetches the stable channel's manifest and, when asked, the beta one, and turns them into at most
 * one offer. fetch_manifest does one blocking GET, collects the body up to a cap, sorts the status
 * into no channel, error or success, and only then parses. check_for_update runs what it got
 * through select_for and chooses between the results. Errors leave through TRY, so a failed fetch
 * of either channel ends the whole check.
 */
#include "updater/check.hpp"

#include "updater/detail/http.hpp"

#include <fmt/format.h>

namespace updater {

namespace {

    constexpr std::size_t MANIFEST_CAP = 262144;

} // namespace

std::string CheckError::message() const
{
    switch (kind) {
    case Kind::Unreachable:
        return "Couldn't reach the update server: " + text;
    case Kind::HttpStatus:
        return fmt::format("The update server answered with HTTP {}.", status);
    case Kind::BadAnswer:
        return "The update server's answer was not understood: " + text;
    }
    return text;
}

CheckResult<std::optional<manifest::Manifest>> fetch_manifest(
    const config::ProductIdentity& identity, bool beta)
{
    detail::HttpGet get;
    get.url = config::feed_base(identity) + "/channels/" + (beta ? "beta" : "stable") + ".json";
    get.headers = { "Accept: application/json", "User-Agent: " + config::user_agent(identity),
        "Cache-Control: no-cache" };
    std::string body;
    // Another status stops the transfer before the body, yet get() still returns it as an outcome,
    // so the tests below can read it.
    get.on_status = [](long status) { return status >= 200 && status <= 299; };
    get.on_body = [&](std::string_view chunk) {
        // Never grows past the cap: with 262000 bytes held, a chunk of 1000 adds 144 and the
        // transfer stops.
        body.append(chunk.substr(0, MANIFEST_CAP - body.size()));
        return body.size() < MANIFEST_CAP;
    };
    auto outcome = detail::get(get);
    if (!outcome)
        return tarvo_base::fail(CheckError { CheckError::Kind::Unreachable, outcome.error() });
    if (outcome->status == 403 || outcome->status == 404)
        return std::optional<manifest::Manifest>();
    if (outcome->status < 200 || outcome->status > 299)
        return tarvo_base::fail(CheckError { CheckError::Kind::HttpStatus, "", outcome->status });
    auto parsed = manifest::parse(body);
    if (!parsed)
        return tarvo_base::fail(CheckError { CheckError::Kind::BadAnswer, parsed.error() });
    // parse() has already demanded the fields of the known layout, so another schema number gets
    // this message only when its manifest still fits them.
    if (parsed->schema != 1)
        return tarvo_base::fail(CheckError { CheckError::Kind::BadAnswer,
            fmt::format("manifest schema {} is not the 1 this version reads", parsed->schema) });
    return std::optional<manifest::Manifest>(std::move(*parsed));
}

CheckResult<std::optional<manifest::Offer>> check_for_update(
    const config::ProductIdentity& identity, const Version& current, bool beta)
{
    auto stable = TRY(fetch_manifest(identity, false));
    std::optional<manifest::Manifest> beta_manifest;
    if (beta)
        beta_manifest = TRY(fetch_manifest(identity, true));
    std::optional<manifest::Offer> stable_offer, beta_offer;
    if (stable)
        stable_offer = manifest::select_for(*stable, current, TARGET);
    if (beta_manifest)
        beta_offer = manifest::select_for(*beta_manifest, current, TARGET);
    // On equal versions the beta offer wins.
    if (stable_offer && beta_offer)
        return beta_offer->version >= stable_offer->version ? beta_offer : stable_offer;
    return beta_offer ? beta_offer : stable_offer;
}

} // namespace updater
