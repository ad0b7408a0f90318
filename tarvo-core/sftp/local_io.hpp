#pragma once

// File reads and writes of this computer for the transfers, each run on the blocking pool
// so that a slow or full disk never holds a core worker. Failures carry the I/O error's
// text.
// Threading: coroutines of the core runtime; a LocalFile is owned by one of them.

#include "tarvo-base/result.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <sys/types.h>

namespace tarvo_core::sftp {

template <typename T> using IoResult = tarvo_base::Result<T, std::string>;

/// The I/O text of a write that took no bytes.
inline constexpr const char* WRITE_ZERO_TEXT = "failed to write whole buffer";

class LocalFile {
public:
    LocalFile() = default;
    explicit LocalFile(int fd)
        : fd_(fd)
    {
    }
    LocalFile(LocalFile&& other) noexcept;
    LocalFile& operator=(LocalFile&& other) noexcept;
    ~LocalFile();

    /// open(2) with O_CLOEXEC added.
    static asio::awaitable<IoResult<LocalFile>> open(
        const std::string& path, int flags, mode_t mode);

    /// Up to `buffer.size()` bytes; 0 at the end.
    asio::awaitable<IoResult<std::size_t>> read(std::span<char> buffer);
    /// All of `data`, or an error (a write that takes no bytes is one).
    asio::awaitable<IoResult<void>> write_all(std::span<const char> data);
    /// Closes, reporting what close(2) reports (delayed write errors).
    asio::awaitable<IoResult<void>> close();

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

/// unlink(2) on the blocking pool; the outcome is dropped.
asio::awaitable<void> remove_quietly(const std::string& path);
/// rename(2) on the blocking pool.
asio::awaitable<IoResult<void>> rename_blocking(const std::string& from, const std::string& to);

} // namespace tarvo_core::sftp
