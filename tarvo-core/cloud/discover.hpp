#pragma once

// The one entry of cloud discovery: every server of the account the credentials name, from
// that provider only, one request at a time, at most 50 list pages per run. Either every
// fetched page is returned or the first error alone.
// Threading: a coroutine on the core runtime; the credentials must outlive it.

#include "tarvo-base/result.hpp"
#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/cloud/error.hpp"
#include "tarvo-core/cloud/request.hpp"

#include <asio/awaitable.hpp>

#include <vector>

namespace tarvo_core::cloud {

using Discovered = tarvo_base::Result<std::vector<DiscoveredServer>, CloudError>;

asio::awaitable<Discovered> discover(const Credentials* credentials, const Settings* settings);

} // namespace tarvo_core::cloud
