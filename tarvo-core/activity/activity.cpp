/*
 * Writes one info line to the activity log for each reported event of a session, forward or
 * transfer. connected stores a label and start time under the session's UUID, and disconnected
 * takes that entry out to name the host and the time elapsed. The forward and transfer functions
 * keep nothing and format what they are given. The session table is shared between threads under
 * table_mutex, which is released before anything is logged.
 */
#include "tarvo-core/activity/activity.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tarvo_core::activity {

namespace {

    struct OpenSession {
        std::string label;
        // Taken from the steady clock, so a change of the system time does not alter the duration
        // reported.
        std::chrono::steady_clock::time_point since;
    };

    // A plain mutex: a holder only inserts or erases one entry, so no later caller can find the
    // map half-changed, and std::mutex is not poisoned by an unwinding holder.
    std::mutex table_mutex;
    // Callers hold table_mutex while they use the returned reference. The map is never deleted, so
    // it can still be used while other static objects are destroyed at exit.
    std::unordered_map<model::Uuid, OpenSession>& table()
    {
        static auto* sessions = new std::unordered_map<model::Uuid, OpenSession>();
        return *sessions;
    }

    std::shared_ptr<spdlog::logger> logger()
    {
        // Looked up on each call, so lines go to the registered logger as soon as there is one.
        if (auto registered = spdlog::get(TARGET))
            return registered;
        // Until the logging set-up registers the "activity" logger, write through one that
        // shares the default logger's sinks; it is not registered, so the set-up can still
        // register its own under the name.
        auto fallback = spdlog::default_logger();
        auto unregistered = std::make_shared<spdlog::logger>(
            TARGET, fallback->sinks().begin(), fallback->sinks().end());
        // A new logger starts at spdlog's own default level, so the default logger's level has to
        // be copied for should_log to agree with it.
        unregistered->set_level(fallback->level());
        return unregistered;
    }

    void write(const std::string& line)
    {
        // A single string argument is logged as it is; braces in a host name or reason are not
        // read as format fields.
        logger()->info(line);
    }

    bool enabled()
    {
        return logger()->should_log(spdlog::level::info);
    }

} // namespace

std::string format_elapsed(std::uint64_t seconds)
{
    if (seconds < 60)
        return fmt::format("{}s", seconds);
    if (seconds < 3600)
        return fmt::format("{}m {:02}s", seconds / 60, seconds % 60);
    // 3723 seconds give 1 hour; the remaining 123 give 2 minutes and 3 seconds: "1h 02m 03s".
    return fmt::format("{}h {:02}m {:02}s", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

std::string format_bytes(std::uint64_t bytes)
{
    if (bytes < 1000)
        return fmt::format("{} B", bytes);
    constexpr const char* units[] = { "KB", "MB", "GB", "TB" };
    double amount = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 1,500,000 bytes start as 1500.0 KB and become 1.5 with unit 1, "1.5 MB". Stopping at unit 3
    // keeps the index inside units, so larger amounts stay in TB.
    while (amount >= 1000.0 && unit < 3) {
        amount /= 1000.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", amount, units[unit]);
}

void connected(const model::SessionId& session, std::string_view host, std::uint16_t port)
{
    std::string label = fmt::format("{}:{}", host, port);
    {
        std::lock_guard lock(table_mutex);
        // Stored even when logging is off, so that disconnected can still write its line if the
        // level changes in between. A second connect under the same UUID replaces the label and
        // restarts the time.
        table()[session.uuid] = OpenSession { label, std::chrono::steady_clock::now() };
    }
    if (enabled())
        write(fmt::format("connected {} (session {})", label, short_id(session)));
}

void disconnected(const model::SessionId& session, std::string_view reason)
{
    std::optional<OpenSession> entry;
    {
        std::lock_guard lock(table_mutex);
        auto found = table().find(session.uuid);
        if (found != table().end()) {
            // The entry is moved out and erased under one lock, so of two calls for the same
            // session one gets it and the other writes nothing.
            entry = std::move(found->second);
            table().erase(found);
        }
    }
    // A session that was never recorded, or has already ended, is passed over without a line.
    if (!entry || !enabled())
        return;
    auto elapsed = std::chrono::steady_clock::now() - entry->since;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Whole seconds, rounded down. The check keeps a negative count from turning into a huge
    // unsigned one.
    write(fmt::format("disconnected {} after {} ({})", entry->label,
        format_elapsed(seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0), reason));
}

void forward_started(TunnelKind kind, std::string_view listen, std::string_view target)
{
    if (enabled())
        write(fmt::format("forward {} {} -> {} started", tunnel::kind_flag(kind), listen, target));
}

void forward_stopped(TunnelKind kind, std::string_view listen, std::string_view target,
    std::uint32_t connections, std::uint64_t bytes)
{
    if (enabled())
        write(fmt::format("forward {} {} -> {} stopped after {} connection{} and {}",
            tunnel::kind_flag(kind), listen, target, connections, connections == 1 ? "" : "s",
            format_bytes(bytes)));
}

void transfer_done(std::string_view verb, std::string_view name, std::string_view amount,
    const model::SessionId& session)
{
    if (enabled())
        write(fmt::format("{} {} ({}, session {})", verb, name, amount, short_id(session)));
}

} // namespace tarvo_core::activity
