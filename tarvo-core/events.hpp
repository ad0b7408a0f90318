#pragma once

namespace tarvo_core::events {

/// Severity of a connect or tunnel log line, in the order the UI colours them.
enum class LogLevel { Info, Success, Warning, Error };

} // namespace tarvo_core::events
