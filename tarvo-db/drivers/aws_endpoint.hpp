#pragma once

// The address a saved DynamoDB or CloudWatch connection reaches, for the form's preview: its
// endpoint override, else the endpoint the AWS tools are set to (environment, shared config),
// else none (the region's public address). The form asks on every frame, so the answer comes
// from what was last found: the shared files are read again at most every two seconds, on a
// thread of their own, and until the first look is done the answer is none.
// Threading: any thread, never waiting on the files; the answers kept are locked.

#include "tarvo-core/model/database.hpp"

#include <optional>
#include <string>

namespace tarvo_db::drivers {

std::optional<std::string> aws_endpoint_in_use(const tarvo_core::model::Database& saved);

} // namespace tarvo_db::drivers
