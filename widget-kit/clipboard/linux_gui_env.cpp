/*
 * Works out the session from environment variables and the kernel's release text, keeping nothing
 * between calls. detect reads that text and detect_with_osrelease decides.
 */
#include "widget-kit/clipboard/linux_gui_env.hpp"

#include "tarvo-base/text.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace widget_kit::linux_gui_env {

namespace {

    bool set_and_not_empty(const char* name)
    {
        const char* v = std::getenv(name);
        return v && *v;
    }

    bool mentions_microsoft(std::string_view text)
    {
        return tarvo_base::text::ascii_lower(text).find("microsoft") != std::string::npos;
    }

} // namespace

LinuxGuiEnvironment LinuxGuiEnvironment::detect_with_osrelease(std::string_view osrelease)
{
    LinuxGuiEnvironment env;
    // One sign of the three is enough. The text match ignores case, so a release ending in
    // "-Microsoft" counts too.
    env.is_wsl = set_and_not_empty("WSL_DISTRO_NAME") || set_and_not_empty("WSL_INTEROP")
        || mentions_microsoft(osrelease);
    env.has_x11_display = set_and_not_empty("DISPLAY");
    env.has_wayland_display = set_and_not_empty("WAYLAND_DISPLAY");
    env.has_xdg_runtime_dir = set_and_not_empty("XDG_RUNTIME_DIR");
    return env;
}

LinuxGuiEnvironment LinuxGuiEnvironment::detect()
{
    std::ifstream in("/proc/sys/kernel/osrelease", std::ios::binary);
    std::string text;
    // If the file cannot be opened the text stays empty, and the two WSL variables alone decide.
    if (in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return detect_with_osrelease(text);
}

} // namespace widget_kit::linux_gui_env
