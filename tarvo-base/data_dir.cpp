#include "tarvo-base/data_dir.hpp"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace tarvo_base {

namespace {

    std::optional<std::string> env(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    }

    std::optional<std::string> home_dir()
    {
        if (auto home = env("HOME"); home && !home->empty())
            return home;
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(size > 0 ? std::size_t(size) : 16384, '\0');
        passwd entry {};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
            || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }

} // namespace

std::optional<std::filesystem::path> data_dir()
{
    if (auto dir = env("TORVANE_DATA_DIR"))
        return std::filesystem::path(*dir);
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    std::filesystem::path data_home;
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        data_home = *xdg;
    else
        data_home = std::filesystem::path(*home) / ".local/share";
    return data_home / "Torvane";
}

} // namespace tarvo_base
