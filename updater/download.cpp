/*
 * Brings an artifact into a folder under the last part of its address. fetch() returns a file
 * already there if its length and digest fit; otherwise it writes a ".part" file through
 * detail::get and renames it at the end, so a transfer that broke off never shows under the final
 * name. The request's callbacks share fd, count and failure with fetch(): on_status opens the
 * file, on_body writes to it, and fetch() closes it afterwards.
 */
#include "updater/download.hpp"

#include "tarvo-base/data_dir.hpp"
#include "updater/detail/digest.hpp"
#include "updater/detail/http.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater::download {

namespace fs = std::filesystem;

namespace {

    constexpr std::size_t CHUNK = 262144;

    DownloadError write_error(int code)
    {
        return { DownloadError::Kind::Write, std::strerror(code) };
    }

    // The manifest may spell the digest in capitals while Sha256::hex() writes lower case. The
    // casts keep negative char values from tolower(), where they are undefined.
    bool iequals(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i]))
                != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    // True when the file at `path` is complete: the expected length and digest.
    bool complete_file_matches(
        const fs::path& path, const manifest::Artifact& artifact, bool& readable)
    {
        // Tells the caller why the answer was false: this stays false when the file could not be
        // opened or read, and turns true once all of it was hashed.
        readable = false;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        detail::Sha256 sha;
        std::string buffer(CHUNK, '\0');
        std::uint64_t total = 0;
        while (true) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(fd);
                return false;
            }
            if (n == 0)
                break;
            sha.update(std::string_view(buffer.data(), std::size_t(n)));
            total += std::uint64_t(n);
        }
        ::close(fd);
        readable = true;
        return total == artifact.size && iequals(sha.hex(), artifact.sha256);
    }

} // namespace

std::string DownloadError::message() const
{
    switch (kind) {
    case Kind::Failed:
        return "The download failed: " + text;
    case Kind::HttpStatus:
        return fmt::format("The update server answered the download with HTTP {}.", status);
    case Kind::Write:
        return "The download couldn't be written: " + text;
    case Kind::Cancelled:
        return "The download was cancelled.";
    }
    return text;
}

std::string file_name_of(std::string_view url)
{
    auto slash = url.rfind('/');
    // "a/b.gz" gives "b.gz", a text without a slash is taken whole, and "a/" falls back to
    // "update".
    std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    return name.empty() ? std::string("update") : std::string(name);
}

bool safe_file_name(std::string_view name)
{
    // The name ends up in C strings, which a NUL would cut short.
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos
        && name.find('/') == std::string_view::npos;
}

tarvo_base::Result<fs::path, DownloadError> fetch(const config::ProductIdentity& identity,
    const manifest::Artifact& artifact, const fs::path& dir, const Progress& progress,
    const std::atomic<bool>& cancel)
{
    std::error_code error = tarvo_base::create_private_dir(dir);
    if (error)
        return tarvo_base::fail(DownloadError { DownloadError::Kind::Write, error.message() });
    auto name = file_name_of(artifact.url);
    if (!safe_file_name(name))
        return tarvo_base::fail(DownloadError {
            DownloadError::Kind::Write, fmt::format("unsafe file name {:?}", name) });
    fs::path final_path = dir / name;
    fs::path part_path = final_path.native() + ".part";

    bool readable = false;
    if (complete_file_matches(final_path, artifact, readable)) {
        progress(artifact.size, artifact.size);
        return final_path;
    }
    // Read whole but wrong, so it goes; a file that could not be read is left alone. A failed
    // removal is ignored because the rename at the end replaces the name anyway.
    if (readable)
        fs::remove(final_path, error);

    std::uint64_t resume = 0;
    struct stat info { };
    if (::stat(part_path.c_str(), &info) == 0) {
        auto length = static_cast<std::uint64_t>(info.st_size);
        if (length <= artifact.size)
            resume = length; // one of exactly the size resumes from its end
        else
            fs::remove(part_path, error);
    }

    detail::HttpGet get;
    get.url = artifact.url;
    get.headers = { "User-Agent: " + config::user_agent(identity) };
    // With 1000 bytes in the ".part" file this asks for "bytes=1000-", which starts at the 1001st
    // byte, as positions count from 0.
    if (resume > 0)
        get.headers.push_back(fmt::format("Range: bytes={}-", resume));

    int fd = -1;
    std::optional<DownloadError> failure;
    std::uint64_t count = 0;
    get.on_status = [&](long status) {
        // Refused before the file is opened, so an error page never reaches the ".part" file and
        // the bytes already there are kept.
        if (status < 200 || status > 299) {
            failure = DownloadError { DownloadError::Kind::HttpStatus, "", status };
            return false;
        }
        // Only a 206 answer continues the old bytes. With 200 the server sends the file from its
        // start, so the ".part" file is emptied and the count begins at 0; appending would put a
        // whole file behind the old part.
        bool append = status == 206 && resume > 0;
        fd = tarvo_base::open_private_file(
            part_path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
        if (fd < 0) {
            failure = write_error(errno);
            return false;
        }
        count = append ? resume : 0;
        progress(count, artifact.size);
        return true;
    };
    get.on_body = [&](std::string_view chunk) {
        // Read once per chunk, so a cancel takes effect when the next chunk arrives.
        if (cancel.load()) {
            failure = DownloadError { DownloadError::Kind::Cancelled, "" };
            return false;
        }
        // write() may take fewer bytes than it was given; the loop goes on with the rest.
        while (!chunk.empty()) {
            ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = write_error(errno);
                return false;
            }
            count += std::uint64_t(n);
            chunk.remove_prefix(std::size_t(n));
        }
        progress(count, artifact.size);
        return count <= artifact.size; // an over-long body stops here; verification refuses it
    };
    auto outcome = detail::get(get);
    // close() can be the first to report a failed write, so its result counts, but an earlier
    // failure is kept as the cause.
    if (fd >= 0 && ::close(fd) != 0 && !failure)
        failure = write_error(errno);
    // Must be looked at before the outcome: get() treats a stop by a callback as success, so a
    // cancel or a write error shows only here.
    if (failure)
        return tarvo_base::fail(*failure);
    if (!outcome)
        return tarvo_base::fail(DownloadError { DownloadError::Kind::Failed, outcome.error() });
    if (::rename(part_path.c_str(), final_path.c_str()) != 0)
        return tarvo_base::fail(write_error(errno));
    return final_path;
}

} // namespace updater::download
