#pragma once

#include "tarvo-ui/launch.hpp"
#include "torvane/ipc.hpp"

#include <filesystem>
#include <system_error>

// The process entry: decides whether this process only hands its request to a running
// instance, or becomes the instance, binds the socket and runs the UI.
namespace torvane {

/// Runs start-up, the UI and the clean-up; returns the process status.
int main(int argc, char** argv);

/// Creates `path` and any missing parents, each new folder with mode 0700.
std::error_code create_private_dirs(const std::filesystem::path& path);

/// The handler the socket server calls: queues the request for the UI and, for a link
/// request, waits for its answer (8 s, 60 s for "db_test"; `scale` shortens both in tests).
ipc::Handler launch_handoff(tarvo_ui::LaunchSender sender, double scale = 1.0);

} // namespace torvane
