#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// Crash reports: a handler for std::terminate and the fatal signals captures the message
// and a backtrace and hands the report to a sending thread, which posts it to the
// endpoint the build sets. A build without an endpoint sends nothing.
namespace torvane::crash_reporting {

/// Events whose message holds this text are never sent.
inline constexpr std::string_view NOT_REPORTED = "panic in a function that cannot unwind";

struct Settings {
    std::string endpoint; // http(s)://key@host/project; empty: reporting off
    std::string release; // "torvane@<version>"
    std::string environment; // "production" or "development"
};

class Client;

/// Held by `main` until the end; dropping it closes the client, giving queued reports up
/// to 2 seconds.
class Guard {
public:
    explicit Guard(std::shared_ptr<Client> client)
        : client_(std::move(client))
    {
    }
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = default;
    ~Guard();

private:
    std::shared_ptr<Client> client_;
};

/// The build's settings: endpoint and release marker from the build options.
Settings build_settings();

/// Sets reporting up with the build's settings; nothing when the build has no endpoint.
std::optional<Guard> init();

/// The same with explicit settings. May print "Crash reporting is off: " and a reason.
std::optional<Guard> init_with(Settings settings);

/// The before-send filter: false drops the event.
bool keep_event(std::string_view message);

} // namespace torvane::crash_reporting
