/*
 * Builds paths and compares them as plain text, without asking a file system, so "..", links and
 * letter case are not resolved.
 */
#include "tarvo-core/sftp/path.hpp"

namespace tarvo_core::sftp {

std::string join_path(std::string_view dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    const bool windows
        = dir.find('\\') != std::string_view::npos && dir.find('/') == std::string_view::npos;
    const char sep = windows ? '\\' : '/';
    std::string out(dir);
    // A folder that already ends in the separator gets no second one: "/" and "etc" give "/etc".
    if (out.back() != sep)
        out += sep;
    out += name;
    return out;
}

namespace {

    std::string_view without_trailing_slashes(std::string_view path)
    {
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        return path;
    }

} // namespace

bool lands_in_itself(std::string_view source, std::string_view dest_dir, std::string_view name)
{
    const std::string_view from = without_trailing_slashes(source);
    std::string target(without_trailing_slashes(dest_dir));
    target += '/';
    target += name;
    // The "/" test keeps siblings apart: "/ab/x" starts with "/a" but is not inside it, while
    // "/a/b/x" is.
    return target == from
        || (target.size() > from.size() && target.starts_with(from) && target[from.size()] == '/');
}

} // namespace tarvo_core::sftp
