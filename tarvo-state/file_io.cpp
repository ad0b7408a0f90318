#include "tarvo-state/file_io.hpp"

#include "tarvo-base/data_dir.hpp"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace tarvo_state::file_io {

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

std::string pretty(const tarvo_core::model::json::Out& value)
{
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

tarvo_core::model::json::Out float_out(float value)
{
    // The float's shortest decimal text read as a double prints back as that same text.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::strtod(std::string(buffer, end).c_str(), nullptr);
}

std::filesystem::path with_extension(
    const std::filesystem::path& path, const std::string& extension)
{
    auto out = path;
    out.replace_extension(extension);
    return out;
}

std::shared_ptr<spdlog::logger> logger(const std::string& target)
{
    if (auto existing = spdlog::get(target))
        return existing;
    auto fallback = spdlog::default_logger();
    auto created = std::make_shared<spdlog::logger>(
        target, fallback->sinks().begin(), fallback->sinks().end());
    created->set_level(fallback->level());
    try {
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
        return spdlog::get(target); // registered by another thread meanwhile
    }
    return created;
}

} // namespace tarvo_state::file_io
