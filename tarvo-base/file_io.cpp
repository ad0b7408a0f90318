#include "tarvo-base/file_io.hpp"

#include "tarvo-base/data_dir.hpp"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tarvo_base::file_io {

namespace {

    std::error_code last_error()
    {
        return { errno, std::generic_category() };
    }

    tarvo_base::Result<void, IoError> write_fd(
        const std::filesystem::path& path, const std::string& bytes)
    {
        if (auto error = tarvo_base::write_private_file(path, bytes))
            return tarvo_base::fail(IoError::from(error));
        return {};
    }

} // namespace

std::optional<std::string> read_all(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt; // EISDIR lands here too
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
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
