/*
 * Finds or creates a named spdlog logger that writes to the default logger's sinks, at the level
 * the default logger has when the new one is made.
 */
#include "tarvo-state/app/logger.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_state::logger {

std::shared_ptr<spdlog::logger> named(const std::string& target)
{
    if (auto existing = spdlog::get(target))
        return existing;
    auto fallback = spdlog::default_logger();
    auto created = std::make_shared<spdlog::logger>(
        target, fallback->sinks().begin(), fallback->sinks().end());
    created->set_level(fallback->level());
    try {
        // Throws when the name is already registered.
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
        return spdlog::get(target); // registered by another thread meanwhile
    }
    return created;
}

} // namespace tarvo_state::logger
