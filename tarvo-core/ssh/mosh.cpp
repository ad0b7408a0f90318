#include "tarvo-core/ssh/mosh.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

namespace tarvo_core::ssh::mosh {

namespace {

    // Path text with invalid UTF-8 replaced by U+FFFD.
    std::string path_text(const std::filesystem::path& path)
    {
        return tarvo_base::utf8::to_valid(path.native());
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
    auto trimmed_user = tarvo_base::text::trim(user);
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

} // namespace tarvo_core::ssh::mosh
