#include "tarvo-base/file_io.hpp"

#include "tarvo-base/data_dir.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo_base::file_io {

namespace {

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

    tarvo_base::Result<void, IoError> write_fd(
        const std::filesystem::path& path, const std::string& bytes)
    {
        if (auto error = tarvo_base::write_private_file(path, bytes))
            return tarvo_base::fail(IoError::from(error));
        return {};
    }

} // namespace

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
    ReadableFile file(fd, 0);
    // The path may have been replaced between the two looks: the open file decides.
    if (::fstat(fd, &st) != 0)
        return fail(last_error());
    if (auto refused = kind_error(st.st_mode))
        return fail(refused);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(last_error());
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

tarvo_base::Result<void, IoError> write_replacing(
    const std::filesystem::path& path, const std::filesystem::path& temp, const std::string& bytes)
{
    TRY(write_fd(temp, bytes));
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        return tarvo_base::fail(IoError::from(last_error()));
    return {};
}

tarvo_base::Result<void, IoError> write_in_place(
    const std::filesystem::path& path, const std::string& bytes)
{
    return write_fd(path, bytes);
}

std::filesystem::path with_extension(
    const std::filesystem::path& path, const std::string& extension)
{
    auto out = path;
    out.replace_extension(extension);
    return out;
}

} // namespace tarvo_base::file_io
