/*
 * Lists everything below a folder, depth first, with an explicit stack in place of recursion.
 * `walk_tree` takes one folder at a time from the stack, and `read_folder` adds its regular files
 * and subfolders to the result and pushes the subfolders for later. Entries that are left out go
 * to the walk's report, and so does a subfolder that cannot be opened; the walk then goes on. A
 * cancel or an unreadable root ends it early, with what was gathered so far still in the result.
 */
#include "tarvo-core/sftp/local_walk.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/sftp/local.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace tarvo_core::sftp::local {

namespace {

    using FolderId = std::pair<dev_t, ino_t>;

    /// Entries read between two looks at the cancel flag inside one folder.
    constexpr std::size_t CANCEL_EVERY = 4096;

    /// A folder still to read: where it is, its path below the root, and the folders it lies
    /// in (itself included), by device and inode, which a bind mount could lead back into.
    struct Folder {
        // Kept, like `prefix`, in the raw bytes of the disk, so that names that are not UTF-8 can
        // still be opened; only the text put into the walk is converted.
        std::string path;
        std::string prefix;
        std::vector<FolderId> inside;
    };

    // An empty prefix means the root: "" and "a" give "a", while "a" and "b" give "a/b".
    std::string child(const std::string& prefix, std::string_view name)
    {
        return prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    }

    void add_size(TreeWalk& walk, std::uint64_t size)
    {
        const auto max = std::numeric_limits<std::uint64_t>::max();
        // Stops at the largest value instead of wrapping: with `total` at max - 10, adding 20
        // gives max. The test subtracts because the sum itself could overflow.
        walk.total = walk.total > max - size ? max : walk.total + size;
    }

    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };

    /// Reads one folder into the walk; false when the walk must end (cancelled, or the root
    /// could not be read).
    bool read_folder(const Folder& folder, TreeWalk& walk, std::vector<Folder>& stack,
        const std::atomic<bool>& cancel)
    {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.path.c_str()));
        if (!dir) {
            const std::string why
                = fmt::format("read_dir {}: {}", quote_path(folder.path), std::strerror(errno));
            // Only the root has an empty prefix.
            if (folder.prefix.empty()) {
                walk.error = why;
                return false;
            }
            walk.report.not_copied(tarvo_base::utf8::to_valid(folder.prefix), why);
            return true;
        }
        const int fd = ::dirfd(dir.get());
        std::size_t read = 0;
        while (const dirent* d = ::readdir(dir.get())) {
            // The count includes "." and "..", so the flag is looked at on the 4096th entry, the
            // 8192nd and so on.
            if (++read % CANCEL_EVERY == 0 && cancel) {
                walk.cancelled = true;
                return false;
            }
            const std::string_view name = d->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string relative = child(folder.prefix, name);
            // The entry itself, never what a link points to.
            struct stat st { };
            // Looked up relative to the open folder, so a rename of a parent during the walk does
            // not matter. An entry whose status cannot be read is reported like a link, pipe or
            // device.
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
                || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
                walk.report.link_or_special(tarvo_base::utf8::to_valid(relative));
                continue;
            }
            std::string path = folder.path;
            // A root of "/" must give "/etc", not "//etc".
            if (!path.ends_with('/'))
                path += '/';
            path += name;
            if (S_ISREG(st.st_mode)) {
                const auto size = static_cast<std::uint64_t>(st.st_size);
                add_size(walk, size);
                walk.files.push_back(
                    { std::move(path), tarvo_base::utf8::to_valid(relative), size });
                continue;
            }
            const FolderId id { st.st_dev, st.st_ino };
            // Compared with the folders above only: if the root is mounted again at a/b, b carries
            // the root's id and is not entered. The same folder reached through two separate
            // branches is listed in both.
            if (std::find(folder.inside.begin(), folder.inside.end(), id) != folder.inside.end()) {
                walk.report.link_or_special(tarvo_base::utf8::to_valid(relative));
                continue;
            }
            // Added before the folder itself is read, so a parent comes before everything below it
            // in the list.
            walk.folders.push_back(tarvo_base::utf8::to_valid(relative));
            Folder next { std::move(path), relative, folder.inside };
            // Each pending folder carries its own chain, because siblings on the stack lie on
            // different branches.
            next.inside.push_back(id);
            stack.push_back(std::move(next));
        }
        return true;
    }

} // namespace

TreeWalk walk_tree(const std::string& root, const std::atomic<bool>& cancel)
{
    TreeWalk walk;
    Folder first { root, "", {} };
    // Follows a link, as opendir does, so the id is that of the folder really read. A failure is
    // passed over here, as opening the root follows anyway.
    if (struct stat st {}; ::stat(root.c_str(), &st) == 0)
        first.inside.push_back({ st.st_dev, st.st_ino });
    std::vector<Folder> stack { std::move(first) };
    while (!stack.empty()) {
        // Moved out rather than referenced, since `read_folder` pushes onto the same stack and may
        // reallocate it.
        const Folder folder = std::move(stack.back());
        stack.pop_back();
        if (cancel) {
            walk.cancelled = true;
            return walk;
        }
        if (!read_folder(folder, walk, stack, cancel))
            return walk;
    }
    return walk;
}

} // namespace tarvo_core::sftp::local
