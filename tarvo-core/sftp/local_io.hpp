#pragma once

// File reads and writes of this computer for the transfers, each run on the blocking pool
// so that a slow or full disk never holds a core worker. Failures carry the I/O error's
// text.
// Threading: coroutines of the core runtime; a LocalFile is owned by one of them.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/pending.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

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

    /// Opens for reading and fills `buffer` in the same trip to the pool; the first `read`,
    /// which must be given the same buffer, then answers without another trip (a read
    /// error waits for it too).
    static asio::awaitable<IoResult<LocalFile>> open_and_fill(
        const std::string& path, std::span<char> buffer);
    /// The same on the calling thread.
    static IoResult<LocalFile> open_and_fill_now(const std::string& path, std::span<char> buffer);

    /// Up to `buffer.size()` bytes; 0 at the end.
    asio::awaitable<IoResult<std::size_t>> read(std::span<char> buffer);
    /// All of `data`, or an error (a write that takes no bytes is one).
    asio::awaitable<IoResult<void>> write_all(std::span<const char> data);
    /// Closes, reporting what close(2) reports (delayed write errors).
    asio::awaitable<IoResult<void>> close();
    /// Writes `data` (when there is any), closes, then renames `from` to `to`, in one trip
    /// to the blocking pool. The error says which step failed.
    struct FinishError {
        enum class Step { Write, Close, Rename } step = Step::Close;
        std::string text;
    };
    asio::awaitable<tarvo_base::Result<void, FinishError>> finish(
        std::span<const char> data, const std::string& from, const std::string& to);

    /// Makes `folder` (with its parents) unless it is empty, then creates `path` for writing
    /// (truncated, not through a link), in one trip to the pool.
    struct CreateError {
        bool at_folder = false;
        std::string text;
    };
    static asio::awaitable<tarvo_base::Result<LocalFile, CreateError>> create_staging(
        const std::string& folder, const std::string& path);

    int fd() const { return fd_; }
    /// The errno of the last write or close that failed here (0 for none, or for a write
    /// that took no bytes).
    int last_error() const { return last_error_; }

private:
    int fd_ = -1;
    int last_error_ = 0;
    bool at_end_ = false; // a read already found the end: the next one needs no call
    std::optional<IoResult<std::size_t>> filled_; // the answer of the first read, if ready
};

/// A local file opened and its first bytes read on the blocking pool into a buffer of its
/// own, while the caller does something else (sends the previous file's close).
// Threading: started and taken by one coroutine; the pool fills it.
class LocalPrefetch {
public:
    /// Reads into `buffer` (as many bytes as it holds), which a caller of many small files
    /// hands on from one prefetch to the next instead of zeroing a new one for each file.
    static std::shared_ptr<LocalPrefetch> start(const std::string& path, std::vector<char> buffer);
    /// Waits for the open; the bytes read ahead change places with `buffer`, for whose
    /// first `read` the file then answers at once.
    asio::awaitable<IoResult<LocalFile>> take(std::vector<char>& buffer);
    /// The caller's buffer given back by `take`, for the next `start`.
    std::vector<char> spare() { return std::move(buffer_); }

private:
    std::vector<char> buffer_;
    Pending<IoResult<LocalFile>> opened_;
};

/// True for an errno that says the disk (or the user's quota, or the largest file it takes)
/// has no room for more.
bool out_of_room(int error);

/// unlink(2) on the blocking pool; the outcome is dropped.
asio::awaitable<void> remove_quietly(const std::string& path);
/// rename(2) on the blocking pool.
asio::awaitable<IoResult<void>> rename_blocking(const std::string& from, const std::string& to);

} // namespace tarvo_core::sftp
