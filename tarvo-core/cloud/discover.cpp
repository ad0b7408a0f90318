/*
 * Picks the provider's flow from the alternative the credentials hold and hands it one client,
 * which lives in this coroutine's frame for as long as the flow runs.
 */
#include "tarvo-core/cloud/discover.hpp"

#include "tarvo-core/cloud/aws.hpp"
#include "tarvo-core/cloud/azure.hpp"
#include "tarvo-core/cloud/digitalocean.hpp"
#include "tarvo-core/cloud/hetzner.hpp"

namespace tarvo_core::cloud {

asio::awaitable<Discovered> discover(const Credentials* credentials, const Settings* settings)
{
    const Client client = make_client(*settings);
    const auto& value = credentials->value;
    if (const auto* c = std::get_if<DigitalOceanCredentials>(&value))
        co_return co_await digitalocean::discover(&client, settings, c);
    if (const auto* c = std::get_if<HetznerCredentials>(&value))
        co_return co_await hetzner::discover(&client, settings, c);
    if (const auto* c = std::get_if<AwsCredentials>(&value))
        co_return co_await aws::discover(&client, settings, c);
    // The last alternative is taken by elimination: std::get would throw for a fifth kind of
    // credentials, so a new one needs its own branch above.
    co_return co_await azure::discover(&client, settings, &std::get<AzureCredentials>(value));
}

} // namespace tarvo_core::cloud
