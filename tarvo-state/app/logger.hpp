#pragma once

// The loggers of the state modules, named after a module path ("tarvo_state::session").
// Threading: any thread.

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace tarvo_state::logger {

/// The logger of that name, sharing the default logger's sinks until the logging set-up
/// registers its own.
std::shared_ptr<spdlog::logger> named(const std::string& target);

} // namespace tarvo_state::logger
