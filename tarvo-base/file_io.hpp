#pragma once

// Whole-file reading and writing of small files, such as the state files kept in the data
// directory.
// Threading: plain functions; any thread (they block on the file system).

#include "tarvo-base/io_error.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tarvo_base::file_io {

/// A descriptor opened for reading, closed when dropped.
class ReadableFile {
public:
    ReadableFile() = default;
    ReadableFile(int fd, std::uint64_t size)
        : fd_(fd)
        , size_(size)
    {
    }
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int fd() const { return fd_; }
    /// Hands the descriptor over; the caller closes it.
    int release() { return std::exchange(fd_, -1); }
    /// The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

/// The error of a path that names a FIFO, a socket or a device: "Not a regular file", worded
/// as the system words its errors.
std::error_code not_a_regular_file();

/// Opens `path` for reading without ever waiting: a FIFO nobody writes to, a socket or a
/// device is refused (`not_a_regular_file()`, a folder with EISDIR) before anything reads it,
/// and the open itself does not block (O_NONBLOCK, cleared again for the reads that follow;
/// O_NOCTTY). Every file the user points the program at, or that it reads from the home
/// folder, is opened through here.
Result<ReadableFile, std::error_code> open_regular(const std::filesystem::path& path);

/// For a file a library opens itself (and may create): none when `path` names a regular file
/// or nothing yet; else why it is no file to read, as `open_regular` refuses it.
std::error_code refused_kind(const std::filesystem::path& path);

/// The whole of a regular file opened by `open_regular` (refused as it refuses); EFBIG when it
/// holds more than `limit` bytes.
Result<std::string, std::error_code> read_regular(
    const std::filesystem::path& path, std::uint64_t limit = UINT64_MAX);

/// The whole file, or nothing when it cannot be read for any reason (anything but a regular
/// file included).
std::optional<std::string> read_all(const std::filesystem::path& path);

/// "{path} is larger than 256 MiB, more than Torvane reads of it": what a read refused by its
/// bound says.
std::string too_large_text(const std::filesystem::path& path, std::uint64_t limit);

/// Who may read a written file: only its owner (0600: the data folder's state files), or as
/// the umask lets everyone (files the user exports; a file replaced keeps its mode).
enum class FileMode { Private, Shared };

/// Writes `bytes` as the whole of `path`, so that `path` holds either what it held or all of
/// `bytes`, never a part: they go to a new temporary file beside it (a name of its own, made
/// exclusively, so never a FIFO or a device), are synced, and the file is renamed over `path`.
/// A FIFO, socket or device at `path` is refused (`not_a_regular_file()`) and a folder with
/// EISDIR, before anything is opened; a link is written through (its target is replaced). On
/// any failure the temporary file is removed. Every file the program writes whole goes
/// through here. Blocks on the file system: off the UI thread where the folder may be slow.
tarvo_base::Result<void, IoError> write_file(
    const std::filesystem::path& path, std::string_view bytes, FileMode mode = FileMode::Private);

/// Writes all of `bytes` to `fd`, going on after interruptions: the error of the first failed
/// write (ENOSPC for a write that makes no progress).
std::error_code write_all(int fd, std::string_view bytes);

/// `path` with its last extension replaced by `extension` (given without the dot).
std::filesystem::path with_extension(
    const std::filesystem::path& path, const std::string& extension);

} // namespace tarvo_base::file_io
