#pragma once

// The remote operating system read from the output of the OS probe that the shell start runs
// ("cat /etc/os-release || uname -s; cat /proc/device-tree/model").
// Threading: plain function; any thread.

#include <optional>
#include <string_view>

namespace tarvo_core::ssh {

/// The command whose output `detect_os_hint` reads.
inline constexpr std::string_view os_probe_command
    = "cat /etc/os-release 2>/dev/null || uname -s; cat /proc/device-tree/model 2>/dev/null";

/// One of the hints the host tiles know ("ubuntu", "debian", "centos", "alpine", "pi"), read
/// from the os-release keys ID and ID_LIKE and the device-tree model line; none when the
/// output names none of them.
std::optional<std::string_view> detect_os_hint(std::string_view probe_output);

} // namespace tarvo_core::ssh
