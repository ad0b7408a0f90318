#pragma once

// The address a saved DynamoDB or CloudWatch connection reaches, for the form's preview: its
// endpoint override, else the endpoint the AWS tools are set to (environment, shared config),
// else none (the region's public address). The shared files are read at most every two
// seconds, since the form asks on every frame.
// Threading: any thread; the answers kept are locked.

#include "tarvo-core/model/database.hpp"

#include <optional>
#include <string>

namespace tarvo_db::drivers {

std::optional<std::string> aws_endpoint_in_use(const tarvo_core::model::Database& saved);

} // namespace tarvo_db::drivers
