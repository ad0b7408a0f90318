#include "tarvo-state/mosh.hpp"

#include "tarvo-state/text.hpp"

#include <utf8proc.h>

namespace tarvo_state::mosh {

namespace {

    // Path text with invalid UTF-8 replaced by U+FFFD.
    std::string path_text(const std::filesystem::path& path)
    {
        const std::string& raw = path.native();
        std::string out;
        std::size_t i = 0;
        while (i < raw.size()) {
            utf8proc_int32_t cp = 0;
            auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(raw.data() + i),
                static_cast<utf8proc_ssize_t>(raw.size() - i), &cp);
            if (n <= 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(raw, i, static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        }
        return out;
    }

} // namespace

std::string quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

MoshLaunch mosh_launch(const std::filesystem::path& mosh, std::string_view path_env,
    std::string_view user, std::string_view host, std::uint16_t port,
    const std::optional<std::filesystem::path>& key_file)
{
    std::string ssh = "ssh -p " + std::to_string(port);
    if (key_file)
        ssh += " -i " + quote(path_text(*key_file));
    auto trimmed_user = text::trim(user);
    std::string target = trimmed_user.empty() ? std::string(host)
                                              : std::string(trimmed_user) + "@" + std::string(host);
    std::string command
        = quote(path_text(mosh)) + " " + quote("--ssh=" + ssh) + " " + quote(target);
    std::string script = key_file
        ? "trap " + quote("rm -f " + quote(path_text(*key_file))) + " EXIT HUP INT TERM\n" + command
        : "exec " + command;

    std::string path_value(path_env);
    auto dir = mosh.parent_path();
    if (!dir.empty()) {
        path_value = path_text(dir);
        if (!path_env.empty())
            path_value += ":" + std::string(path_env);
    }
    return { "/bin/sh", { "-c", script }, { { "PATH", path_value } } };
}

} // namespace tarvo_state::mosh
