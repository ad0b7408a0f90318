/*
 * Runs the open, read, write, close and rename calls on local files by wrapping them in lambdas
 * that the coroutines hand to the blocking pool and await. The lambdas capture arguments and
 * members by reference, so paths, buffers and the LocalFile must stay alive and in place until the
 * awaited call ends. A file opened with a read-ahead keeps the first result in `filled_`, which
 * the first `read` hands out before it touches the descriptor again. Ownership of a descriptor is
 * marked by `fd_`: whoever swaps it for -1 takes over closing it.
 */
#include "tarvo-core/sftp/local_io.hpp"

#include "tarvo-core/runtime/blocking.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo_core::sftp {

using tarvo_base::fail;

namespace {

    std::string errno_text(int error)
    {
        return std::strerror(error);
    }

} // namespace

// Leaves -1 in `other`, so its destructor does not close the descriptor that now belongs here.
LocalFile::LocalFile(LocalFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , at_end_(other.at_end_)
    , filled_(std::move(other.filled_))
{
}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        at_end_ = other.at_end_;
        filled_ = std::move(other.filled_);
    }
    return *this;
}

LocalFile::~LocalFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

asio::awaitable<IoResult<LocalFile>> LocalFile::open(
    const std::string& path, int flags, mode_t mode)
{
    auto work = [&]() -> IoResult<int> {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd < 0)
            return fail(errno_text(errno));
        return fd;
    };
    auto fd = co_await runtime::run_blocking(work);
    if (!fd)
        co_return fail(std::move(fd.error()));
    co_return LocalFile(*fd);
}

namespace {

    /// Fills `buffer` from `fd` until it is full or the file ends (then `at_end`).
    IoResult<std::size_t> fill(int fd, std::span<char> buffer, bool& at_end)
    {
        std::size_t filled = 0;
        // A 7-byte file and a 10-byte buffer take two calls: the first gives 7, the second 0,
        // which sets `at_end`. A file of exactly 10 bytes leaves `at_end` false, and a later read
        // finds the end.
        while (filled < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (n < 0) {
                // A signal arrived before any byte was read; the same request is simply made
                // again.
                if (errno == EINTR)
                    continue;
                // Bytes already read in this call are not reported; the caller sees only the
                // error.
                return fail(errno_text(errno));
            }
            if (n == 0) {
                at_end = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        return filled;
    }

} // namespace

IoResult<LocalFile> LocalFile::open_and_fill_now(const std::string& path, std::span<char> buffer)
{
    // Not blocking on the open: a pipe would wait there for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(errno_text(errno));
    // From here the object owns the descriptor, so every early return below closes it.
    LocalFile file(fd);
    // Only a regular file is sent, refused here before anything is made for it remotely: a
    // folder opens for reading too, and a pipe or a device has no end to reach.
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return fail(errno_text(errno));
    if (S_ISDIR(st.st_mode))
        return fail(errno_text(EISDIR));
    if (!S_ISREG(st.st_mode))
        return fail(std::string("not a regular file"));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A read error is stored, not returned: the open still succeeds and the first `read` delivers
    // the error. The stored count describes bytes in `buffer`, which is why that `read` needs the
    // same buffer.
    file.filled_ = fill(fd, buffer, file.at_end_);
    return file;
}

asio::awaitable<IoResult<LocalFile>> LocalFile::open_and_fill(
    const std::string& path, std::span<char> buffer)
{
    auto work = [&] { return open_and_fill_now(path, buffer); };
    co_return co_await runtime::run_blocking(work);
}

std::shared_ptr<LocalPrefetch> LocalPrefetch::start(
    const std::string& path, std::vector<char> buffer)
{
    auto prefetch = std::make_shared<LocalPrefetch>();
    prefetch->buffer_ = std::move(buffer);
    // The job holds its own reference to the prefetch and its own copy of the path, since `start`
    // returns before the job need have run and the caller may drop its pointer meanwhile.
    runtime::post_blocking([prefetch, path] {
        prefetch->opened_.set(LocalFile::open_and_fill_now(path, prefetch->buffer_));
    });
    return prefetch;
}

asio::awaitable<IoResult<LocalFile>> LocalPrefetch::take(std::vector<char>& buffer)
{
    auto opened = co_await opened_.wait();
    // Swapped only after the wait, because until then the pool may still be writing into
    // `buffer_`. The caller's old buffer lands in `buffer_`, where `spare` picks it up.
    buffer.swap(buffer_);
    co_return opened;
}

asio::awaitable<IoResult<std::size_t>> LocalFile::read(std::span<char> buffer)
{
    // Checked before `at_end_`, since a small file sets both: 7 bytes read ahead must be answered
    // as 7 first, and only the next call gives 0. Resetting makes the stored answer count once.
    if (filled_) {
        auto first = std::move(*filled_);
        filled_.reset();
        co_return first;
    }
    if (at_end_)
        co_return std::size_t { 0 };
    const int fd = fd_;
    // Fill the buffer where the file allows it: fewer, larger chunks downstream.
    auto work = [&] { return fill(fd, buffer, at_end_); };
    co_return co_await runtime::run_blocking(work);
}

asio::awaitable<IoResult<void>> LocalFile::write_all(std::span<const char> data)
{
    const int fd = fd_;
    int& error = last_error_;
    auto work = [&]() -> IoResult<bool> {
        std::size_t written = 0;
        // A write may take only part of the data: if 4 of 10 bytes go out, the next call starts at
        // offset 4 with the remaining 6. Empty data succeeds without a call.
        while (written < data.size()) {
            const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // The number is kept beside the text so that a caller can pass it to
                // `out_of_room`.
                error = errno;
                return fail(errno_text(errno));
            }
            if (n == 0)
                return fail(std::string(WRITE_ZERO_TEXT));
            written += static_cast<std::size_t>(n);
        }
        return true;
    };
    auto done = co_await runtime::run_blocking(work);
    if (!done)
        co_return fail(std::move(done.error()));
    co_return IoResult<void> {};
}

asio::awaitable<IoResult<void>> LocalFile::close()
{
    // Given up before the close runs, so the destructor cannot close the same number again. A
    // second `close` finds -1 and succeeds.
    const int fd = std::exchange(fd_, -1);
    if (fd < 0)
        co_return IoResult<void> {};
    int& error = last_error_;
    auto work = [fd, &error]() -> IoResult<bool> {
        // EINTR counts as closed: Linux has released the descriptor by then, and trying again
        // could close one that another thread has just opened.
        if (::close(fd) != 0 && errno != EINTR) {
            error = errno;
            return fail(errno_text(errno));
        }
        return true;
    };
    auto done = co_await runtime::run_blocking(work);
    if (!done)
        co_return fail(std::move(done.error()));
    co_return IoResult<void> {};
}

asio::awaitable<tarvo_base::Result<void, LocalFile::FinishError>> LocalFile::finish(
    std::span<const char> data, const std::string& from, const std::string& to)
{
    using Step = FinishError::Step;
    // The object is empty from here on, whatever the outcome; the lambda closes the descriptor on
    // its failing paths too.
    const int fd = std::exchange(fd_, -1);
    int& error = last_error_;
    auto work = [&]() -> tarvo_base::Result<bool, FinishError> {
        for (std::size_t written = 0; written < data.size();) {
            const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                // Error number and text are both taken before the close, which may change errno.
                FinishError e { Step::Write, n < 0 ? errno_text(errno) : WRITE_ZERO_TEXT };
                ::close(fd);
                return fail(std::move(e));
            }
            written += static_cast<std::size_t>(n);
        }
        // The close comes before the rename so that a delayed write error stops here and `to`
        // keeps its old content. With no open file and no data, this step is passed over and only
        // the rename is done.
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
            error = errno;
            return fail(FinishError { Step::Close, errno_text(errno) });
        }
        // On this or any earlier failure `from` stays on disk; removing it is left to the caller.
        if (::rename(from.c_str(), to.c_str()) != 0)
            return fail(FinishError { Step::Rename, errno_text(errno) });
        return true;
    };
    auto done = co_await runtime::run_blocking(work);
    if (!done)
        co_return fail(std::move(done.error()));
    co_return tarvo_base::Result<void, FinishError> {};
}

asio::awaitable<tarvo_base::Result<LocalFile, LocalFile::CreateError>> LocalFile::create_staging(
    const std::string& folder, const std::string& path)
{
    auto work = [&]() -> tarvo_base::Result<int, CreateError> {
        // An already existing folder is no error here. `at_folder` in the result tells a failure
        // to make the folder from a failure to create the file.
        if (!folder.empty()) {
            std::error_code made;
            std::filesystem::create_directories(folder, made);
            if (made)
                return fail(CreateError { true, made.message() });
        }
        // O_NOFOLLOW: a link planted at the staging name is not written through.
        const int fd
            = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(CreateError { false, errno_text(errno) });
        return fd;
    };
    auto fd = co_await runtime::run_blocking(work);
    if (!fd)
        co_return fail(std::move(fd.error()));
    co_return LocalFile(*fd);
}

asio::awaitable<void> remove_quietly(const std::string& path)
{
    auto work = [&] { return ::unlink(path.c_str()); };
    co_await runtime::run_blocking(work);
}

bool out_of_room(int error)
{
    // Disk full, quota used up, or file too large for the filesystem or the process limit.
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

asio::awaitable<IoResult<void>> rename_blocking(const std::string& from, const std::string& to)
{
    // An existing file at `to` is replaced in one step; a move to another filesystem fails, as
    // nothing is copied here.
    auto work = [&]() -> IoResult<bool> {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return fail(errno_text(errno));
        return true;
    };
    auto done = co_await runtime::run_blocking(work);
    if (!done)
        co_return fail(std::move(done.error()));
    co_return IoResult<void> {};
}

} // namespace tarvo_core::sftp
