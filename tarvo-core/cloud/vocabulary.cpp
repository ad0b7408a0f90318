/*
 * Supplies the fixed words and small decisions the cloud code shares: provider names, guesses from
 * an image description, the state of a credentials form and the wording of errors. The functions
 * keep no state and work on their arguments or their own object alone. Both guesses lower the
 * description and walk a table from the top, so the order of the rows is part of the result.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/discovered_server.hpp"
#include "tarvo-core/cloud/error.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace tarvo_core::cloud {

namespace {

    // White space alone counts as empty. Trimming serves the test only; the stored value keeps its
    // spaces.
    bool filled(std::string_view text)
    {
        return !tarvo_base::text::trim(text).empty();
    }
    bool filled(const tarvo_base::SecretString& text)
    {
        return filled(text.expose());
    }

} // namespace

std::string_view debug_name(Provider provider)
{
    switch (provider) {
    case Provider::Aws:
        return "Aws";
    case Provider::DigitalOcean:
        return "DigitalOcean";
    case Provider::Azure:
        return "Azure";
    case Provider::Hetzner:
        return "Hetzner";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new provider is not handled.
    return "Aws";
}

std::optional<std::string> os_hint(std::string_view description)
{
    // Needles must be in lower case, since they are searched in the lowered description. Several
    // names share one hint: "Rocky Linux 9" matches "rocky" and gives "centos".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> needles { {
        { "ubuntu", "ubuntu" },
        { "debian", "debian" },
        { "centos", "centos" },
        { "rocky", "centos" },
        { "alma", "centos" },
        { "rhel", "centos" },
        { "red hat", "centos" },
        { "fedora", "centos" },
        { "alpine", "alpine" },
    } };
    const auto folded = tarvo_base::text::ascii_lower(description);
    for (const auto& [needle, hint] : needles)
        if (folded.find(needle) != std::string::npos)
            return std::string(hint);
    return std::nullopt;
}

std::string aws_login_user(std::string_view os_text)
{
    // The first row found wins: a text naming both Debian and Bitnami gives "admin", because
    // "debian" stands higher. A text matching no row, such as "Amazon Linux", falls through to
    // "ec2-user".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> needles { {
        { "ubuntu", "ubuntu" },
        { "debian", "admin" },
        { "windows", "Administrator" },
        { "fedora", "fedora" },
        { "centos", "centos" },
        { "bitnami", "bitnami" },
    } };
    const auto folded = tarvo_base::text::ascii_lower(os_text);
    for (const auto& [needle, user] : needles)
        if (folded.find(needle) != std::string::npos)
            return std::string(user);
    return "ec2-user";
}

Provider Credentials::provider() const
{
    // These numbers are the positions of the alternatives in the variant's declaration; reordering
    // that list means changing them too. `complete` selects by type and does not depend on the
    // order.
    switch (value.index()) {
    case 0:
        return Provider::DigitalOcean;
    case 1:
        return Provider::Hetzner;
    case 2:
        return Provider::Aws;
    default:
        return Provider::Azure;
    }
}

bool Credentials::complete() const
{
    if (const auto* c = std::get_if<DigitalOceanCredentials>(&value))
        return filled(c->token);
    if (const auto* c = std::get_if<HetznerCredentials>(&value))
        return filled(c->token);
    // AWS needs its region as well as the two keys.
    if (const auto* c = std::get_if<AwsCredentials>(&value))
        return filled(c->access_key_id) && filled(c->secret_access_key) && filled(c->region);
    const auto& c = std::get<AzureCredentials>(value);
    return filled(c.tenant_id) && filled(c.client_id) && filled(c.client_secret)
        && filled(c.subscription_id);
}

std::string CloudError::text() const
{
    // Rejected ignores the detail and Network is the detail alone, while the other two wrap it:
    // status 500 with "no details" reads "The API answered 500: no details".
    switch (kind) {
    case Kind::Rejected:
        return "The token was rejected";
    case Kind::Api:
        return fmt::format("The API answered {}: {}", status, detail);
    case Kind::Network:
        return detail;
    case Kind::Parse:
        return fmt::format("Could not read the answer: {}", detail);
    }
    return detail;
}

} // namespace tarvo_core::cloud
