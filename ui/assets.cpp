/*
 * Finds assets by path, in a map of byte strings or among files under a root directory that are
 * opened afresh on each load. Listing matches plain text, so "ico" also finds "icons/a.svg".
 */
#include "ui/assets.hpp"

#include <fstream>
#include <iterator>

namespace ui {

std::optional<std::string> MemoryAssets::load(std::string_view path) const
{
    auto it = files_.find(path);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> MemoryAssets::list(std::string_view prefix) const
{
    std::vector<std::string> out;
    for (auto& [p, b] : files_)
        if (p.starts_with(prefix))
            out.push_back(p);
    return out;
}

std::optional<std::string> DirectoryAssets::load(std::string_view path) const
{
    std::filesystem::path rel(path);
    // Joining an absolute path to root_ would discard root_.
    if (rel.is_absolute())
        return std::nullopt;
    // Whole parts are compared: "a/../b" is refused, while "a..b" passes.
    for (auto& part : rel)
        if (part == "..")
            return std::nullopt;
    std::ifstream in(root_ / rel, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> DirectoryAssets::list(std::string_view prefix) const
{
    std::vector<std::string> out;
    std::error_code ec;
    // An error on opening root_ or on advancing ends the walk, keeping the paths found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        // Relative and with forward slashes, a form load() takes back.
        std::string rel = std::filesystem::relative(it->path(), root_).generic_string();
        if (rel.starts_with(prefix))
            out.push_back(rel);
    }
    return out;
}

} // namespace ui
