#pragma once

// Which desktop session the process runs in, read afresh from the environment on every call.
// Threading: any thread.

#include <string_view>

namespace widget_kit::linux_gui_env {

struct LinuxGuiEnvironment {
    bool is_wsl = false;
    bool has_x11_display = false;
    bool has_wayland_display = false;
    bool has_xdg_runtime_dir = false;

    static LinuxGuiEnvironment detect();
    /// The same decision with the kernel release text given (detect reads /proc for it).
    static LinuxGuiEnvironment detect_with_osrelease(std::string_view osrelease);
    /// WSL sessions that offer both displays copy through the X11 bridge.
    bool uses_x11_bridge() const { return is_wsl && has_x11_display && has_wayland_display; }
};

} // namespace widget_kit::linux_gui_env
