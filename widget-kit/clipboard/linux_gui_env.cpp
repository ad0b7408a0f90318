#include "widget-kit/clipboard/linux_gui_env.hpp"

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
        constexpr std::string_view needle = "microsoft";
        if (text.size() < needle.size())
            return false;
        for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
            bool match = true;
            for (std::size_t k = 0; k < needle.size() && match; ++k) {
                char c = text[i + k];
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                match = c == needle[k];
            }
            if (match)
                return true;
        }
        return false;
    }

} // namespace

LinuxGuiEnvironment LinuxGuiEnvironment::detect_with_osrelease(std::string_view osrelease)
{
    LinuxGuiEnvironment env;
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
    if (in)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return detect_with_osrelease(text);
}

} // namespace widget_kit::linux_gui_env
