/*
 * Resolves the per-user data folder from the environment, falling back to the password database,
 * and keeps what is stored there private to its owner. The path lookup touches no files; the other
 * functions create or narrow entries. Modes are only ever masked down, so an owner bit that is
 * missing stays missing.
 */
#include "tarvo-base/data_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_base {

namespace {

    // Copies the value out, because a later change to the environment may invalidate getenv's
    // pointer. A variable set to an empty string comes back as an empty string, not as nullopt.
    std::optional<std::string> env(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    }

} // namespace

std::optional<std::filesystem::path> home_dir()
{
    if (auto home = env("HOME"); home && !home->empty())
        return std::filesystem::path(*home);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? std::size_t(size) : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    // pw_dir points into `buffer`, so the path must be built before returning.
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> data_dir()
{
    if (auto dir = env("TORVANE_DATA_DIR"))
        return std::filesystem::path(*dir);
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    std::filesystem::path data_home;
    // A relative XDG_DATA_HOME is ignored like an unset one.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        data_home = *xdg;
    else
        data_home = *home / ".local/share";
    return data_home / "Torvane";
}

std::error_code create_private_dir(const std::filesystem::path& dir)
{
    if (dir.empty())
        return {};
    std::filesystem::path partial;
    // For /a/b this tries /, /a and /a/b in turn. EEXIST also covers a plain file, which is why
    // the final path is checked with stat below.
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        return { errno, std::generic_category() };
    }
    struct stat info { };
    if (::stat(dir.c_str(), &info) != 0)
        return { errno, std::generic_category() };
    if (!S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::not_a_directory);
    if ((info.st_mode & 077) != 0 && info.st_uid == ::getuid()
        && ::chmod(dir.c_str(), info.st_mode & 0700) != 0)
        return { errno, std::generic_category() };
    return {};
}

void narrow_private_tree(const std::filesystem::path& path)
{
    auto narrow = [](const std::filesystem::path& p) {
        struct stat info { };
        if (::lstat(p.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::getuid())
            return;
        const mode_t allowed = S_ISDIR(info.st_mode) ? 0700 : 0600;
        if ((info.st_mode & 07777 & ~allowed) != 0)
            (void)::chmod(p.c_str(), info.st_mode & allowed);
    };
    narrow(path);
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return;
    // Each folder is narrowed before the increment descends into it. The first iteration error
    // ends the walk silently.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        narrow(it->path());
}

int open_private_file(const std::filesystem::path& path, int flags)
{
    // O_NONBLOCK: a FIFO or a device in the file's place neither holds the open nor is taken.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    // close may overwrite errno, so the error is passed by value and set again afterwards.
    auto refuse = [fd](int error) {
        ::close(fd);
        errno = error;
        return -1;
    };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return refuse(errno);
    if (!S_ISREG(info.st_mode))
        return refuse(S_ISDIR(info.st_mode) ? EISDIR : ENXIO);
    // Works on the descriptor, so it changes the file that was opened even if the path has since
    // been replaced. For example, 0644 becomes 0600 and 0444 becomes 0400.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0600) != 0)
        return refuse(errno);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return refuse(errno);
    return fd;
}

} // namespace tarvo_base
