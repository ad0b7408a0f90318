/*
 * Reads whole files within a byte limit and replaces them by rename, refusing paths that name no
 * regular file. A read looks at the path, opens it, looks again at the open file, then copies it
 * out until the end. A write goes to a temporary file in the target's folder through `write_all`,
 * is synced, and only then takes the target's name. System errors travel as `std::error_code`
 * values built from `errno`.
 */
#include "tarvo-base/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo_base::file_io {

namespace {

    // Must run before another call that may set `errno`: the cleanup paths below save its result,
    // or pass it as an argument, ahead of `close` and `remove`.
    std::error_code last_error()
    {
        return { errno, std::generic_category() };
    }

    class NotRegularCategory final : public std::error_category {
    public:
        const char* name() const noexcept override { return "file kind"; }
        std::string message(int) const override { return "Not a regular file"; }
    };

    /// None for a regular file; EISDIR for a folder; `not_a_regular_file()` for the rest.
    std::error_code kind_error(mode_t mode)
    {
        if (S_ISREG(mode))
            return {};
        if (S_ISDIR(mode))
            return std::make_error_code(std::errc::is_a_directory);
        return not_a_regular_file();
    }

    /// A new file beside `target` with a name no other file has ("name.k3Xa9QzT.tmp"), made
    /// exclusively with `mode` (less the umask), and its descriptor.
    Result<std::pair<int, std::filesystem::path>, std::error_code> create_temp_beside(
        const std::filesystem::path& target, mode_t mode)
    {
        static constexpr std::string_view LETTERS
            = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        thread_local std::mt19937_64 random { std::random_device {}() ^ std::uint64_t(::getpid()) };
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The name extends the target's full path, so the file lies in the same folder and the
            // later rename stays on one file system.
            std::string name = target.string() + ".";
            for (int i = 0; i < 8; ++i)
                name += LETTERS[random() % LETTERS.size()];
            name += ".tmp";
            // O_EXCL makes the call fail if the name exists, even as a dangling link, so an
            // existing file is never opened or truncated here.
            const int fd
                = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0)
                return std::pair { fd, std::filesystem::path(name) };
            if (errno != EEXIST)
                return fail(last_error());
        }
        return fail(std::make_error_code(std::errc::file_exists));
    }

} // namespace

// The source is left with -1, so that just one of the two objects closes the descriptor.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(other.size_)
{
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::error_code not_a_regular_file()
{
    // An `error_code` keeps a pointer to its category and categories compare by address, hence one
    // static object. The value 1 matters in being nonzero, which makes the code test as an error.
    static const NotRegularCategory category {};
    return { 1, category };
}

Result<ReadableFile, std::error_code> open_regular(const std::filesystem::path& path)
{
    // The type is looked at before the open too: opening some devices acts on them (a serial
    // port raises its lines), and none of them is read here anyway.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return fail(last_error());
    if (auto refused = kind_error(st.st_mode))
        return fail(refused);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(last_error());
    // Owns the descriptor from here on, so every early return below closes it.
    ReadableFile file(fd, 0);
    // The path may have been replaced between the two looks: the open file decides.
    if (::fstat(fd, &st) != 0)
        return fail(last_error());
    if (auto refused = kind_error(st.st_mode))
        return fail(refused);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(last_error());
    // `release` leaves `file` empty, so its destructor does not close the descriptor now handed to
    // the caller.
    return ReadableFile(file.release(), static_cast<std::uint64_t>(st.st_size));
}

std::error_code refused_kind(const std::filesystem::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return kind_error(st.st_mode);
}

Result<std::string, std::error_code> read_regular(
    const std::filesystem::path& path, std::uint64_t limit)
{
    auto file = TRY(open_regular(path));
    if (file.size() > limit)
        return fail(std::make_error_code(std::errc::file_too_large));
    std::string out;
    out.reserve(static_cast<std::size_t>(file.size()));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_error());
        }
        // The end is where `read` returns 0, not where `size` says: a file that reports size 0 but
        // yields bytes is still read whole.
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(n) > limit)
            return fail(std::make_error_code(std::errc::file_too_large));
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::string> read_all(const std::filesystem::path& path)
{
    auto text = read_regular(path);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

std::string too_large_text(const std::filesystem::path& path, std::uint64_t limit)
{
    constexpr std::uint64_t KIB = 1024;
    // The largest unit that divides the limit evenly: 268435456 gives "256 MiB", 65536 gives "64
    // KiB", and 1536, which leaves 512 over 1 KiB, gives "1536 bytes".
    const std::string size = limit % (KIB * KIB) == 0 ? std::to_string(limit / (KIB * KIB)) + " MiB"
        : limit % KIB == 0                            ? std::to_string(limit / KIB) + " KiB"
                                                      : std::to_string(limit) + " bytes";
    return path.string() + " is larger than " + size + ", more than Torvane reads of it";
}

std::error_code write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round
        // starts at offset 4 with 6 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        if (n == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

tarvo_base::Result<void, IoError> write_file(
    const std::filesystem::path& path, std::string_view bytes, FileMode mode)
{
    // A link is written through: the file it names is the one replaced.
    std::filesystem::path target = path;
    struct stat link { };
    // `lstat` sees the link itself, where `stat` would follow it. Without this step the rename
    // would replace the link and leave its target as it was.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        target = std::filesystem::weakly_canonical(path, ec);
        if (ec)
            return tarvo_base::fail(IoError::from(ec));
    }
    // The target is looked at, never opened: a FIFO nobody reads would hold the open.
    struct stat st { };
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return tarvo_base::fail(IoError::from(last_error()));
    if (exists)
        if (auto refused = kind_error(st.st_mode))
            return tarvo_base::fail(IoError::from(refused));

    // A private file comes out 0600 even where it replaces one with wider permissions; 0666 is
    // narrowed by the umask.
    auto made = create_temp_beside(target, mode == FileMode::Private ? 0600 : 0666);
    if (!made)
        return tarvo_base::fail(IoError::from(made.error()));
    const int fd = made->first;
    const std::filesystem::path temp = made->second;
    // For failures while `fd` is open. Once `close` has been called, the later branches remove the
    // file themselves, since closing the number again could hit a descriptor another thread just
    // got.
    auto failed = [&](std::error_code error) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return tarvo_base::fail(IoError::from(error));
    };
    // A shared file that replaces another keeps that one's mode.
    if (mode == FileMode::Shared && exists && ::fchmod(fd, st.st_mode & 07777) != 0)
        return failed(last_error());
    if (auto error = write_all(fd, bytes))
        return failed(error);
    // Synced before the rename: otherwise a crash could leave the target's name on a file whose
    // bytes never reached the disk.
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return failed(last_error());
    if (::close(fd) != 0) {
        const auto error = last_error();
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return tarvo_base::fail(IoError::from(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const auto error = last_error();
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return tarvo_base::fail(IoError::from(error));
    }
    // The rename itself made durable; a failure here cannot lose the file before it.
    const auto dir = target.parent_path();
    if (const int dir_fd
        = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir_fd >= 0) {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

std::filesystem::path with_extension(
    const std::filesystem::path& path, const std::string& extension)
{
    // Only the last extension changes: "a.tar.gz" with "zst" gives "a.tar.zst", and a name without
    // one gains it.
    auto out = path;
    out.replace_extension(extension);
    return out;
}

} // namespace tarvo_base::file_io
