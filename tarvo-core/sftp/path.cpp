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
    if (out.back() != sep)
        out += sep;
    out += name;
    return out;
}

} // namespace tarvo_core::sftp
