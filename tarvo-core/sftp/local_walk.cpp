#include "tarvo-core/sftp/local_walk.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/sftp/local.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace tarvo_core::sftp::local {

namespace {

    using FolderId = std::pair<dev_t, ino_t>;

    /// A folder still to read: where it is, its path below the root, and the folders it lies
    /// in (itself included), by device and inode, which a link must not lead back into.
    struct Folder {
        std::string path;
        std::string prefix;
        std::vector<FolderId> inside;
    };

    std::string child(const std::string& prefix, std::string_view name)
    {
        return prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    }

    void add_size(TreeWalk& walk, std::uint64_t size)
    {
        const auto max = std::numeric_limits<std::uint64_t>::max();
        walk.total = walk.total > max - size ? max : walk.total + size;
    }

    /// What one entry is, a link seen through: its attributes, or none when it is nothing
    /// that can be sent.
    std::optional<struct stat> entry_kind(const std::string& path, unsigned char type)
    {
        struct stat st { };
        if (type == DT_REG || type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN) {
            if (::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
                return st;
        }
        return std::nullopt;
    }

    /// Reads one folder into the walk; false when it could not be read.
    bool read_folder(const Folder& folder, TreeWalk& walk, std::vector<Folder>& stack)
    {
        DIR* dir = ::opendir(folder.path.c_str());
        if (!dir) {
            walk.error
                = fmt::format("read_dir {}: {}", quote_path(folder.path), std::strerror(errno));
            return false;
        }
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name = d->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = (std::filesystem::path(folder.path) / name).string();
            const auto st = entry_kind(path, d->d_type);
            const std::string relative = child(folder.prefix, name);
            auto skip = [&] {
                ++walk.skipped;
                if (walk.skipped_names.size() < SKIPPED_NAMED)
                    walk.skipped_names.push_back(tarvo_base::utf8::to_valid(relative));
            };
            if (!st) {
                skip();
                continue;
            }
            if (S_ISREG(st->st_mode)) {
                add_size(walk, static_cast<std::uint64_t>(st->st_size));
                walk.files.push_back({ path, tarvo_base::utf8::to_valid(relative),
                    static_cast<std::uint64_t>(st->st_size) });
                continue;
            }
            const FolderId id { st->st_dev, st->st_ino };
            if (std::find(folder.inside.begin(), folder.inside.end(), id) != folder.inside.end()) {
                skip(); // a link back into a folder it is inside of would never end
                continue;
            }
            walk.folders.push_back(tarvo_base::utf8::to_valid(relative));
            Folder next { path, relative, folder.inside };
            next.inside.push_back(id);
            stack.push_back(std::move(next));
        }
        ::closedir(dir);
        return true;
    }

} // namespace

TreeWalk walk_tree(const std::string& root, const std::atomic<bool>& cancel)
{
    TreeWalk walk;
    Folder first { root, "", {} };
    if (struct stat st {}; ::stat(root.c_str(), &st) == 0)
        first.inside.push_back({ st.st_dev, st.st_ino });
    std::vector<Folder> stack { std::move(first) };
    while (!stack.empty()) {
        const Folder folder = std::move(stack.back());
        stack.pop_back();
        if (cancel) {
            walk.cancelled = true;
            return walk;
        }
        if (!read_folder(folder, walk, stack))
            return walk;
    }
    return walk;
}

std::optional<std::string> skipped_entries_note(
    std::uint64_t count, const std::vector<std::string>& names)
{
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return "1 item skipped: a broken or looping link, or something that isn't a file or "
               "folder"
            + skipped_names_suffix(count, names);
    return fmt::format(
               "{} items skipped: broken or looping links, or things that aren't files or folders",
               count)
        + skipped_names_suffix(count, names);
}

} // namespace tarvo_core::sftp::local
