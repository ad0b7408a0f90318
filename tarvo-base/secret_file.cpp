#include "tarvo-base/secret_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tarvo_base {

namespace {

    std::string errno_text(int error)
    {
        return std::generic_category().message(error);
    }

    /// The folders tried in turn: the user's runtime folder, shared memory, the temporary one.
    std::array<std::filesystem::path, 3> candidate_dirs()
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* temp = std::getenv("TMPDIR");
        return { runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::path(),
            "/dev/shm", temp && *temp ? std::filesystem::path(temp) : "/tmp" };
    }

    /// Makes a new file of mode 0600 from the template `path` (which becomes its name) holding
    /// `text`; false with errno set, and nothing left, when it cannot be made there.
    bool write_new(std::string& path, std::string_view text)
    {
        const int fd = ::mkstemp(path.data()); // O_EXCL, mode 0600
        if (fd < 0)
            return false;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                ::close(fd);
                ::unlink(path.c_str());
                errno = error;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            errno = error;
            return false;
        }
        return true;
    }

    /// Waits for the first reader to close the file (or for its removal), at most `bound`,
    /// then removes it.
    void remove_after_read(int watch, std::string path, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        alignas(inotify_event) char events[4096];
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p { watch, POLLIN, 0 };
            const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 60'000)));
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            // Each event watched means the file has been read or is gone already.
            const ssize_t n = ::read(watch, events, sizeof events);
            if (n > 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        ::unlink(path.c_str());
        ::close(watch);
    }

} // namespace

Result<std::filesystem::path, std::string> hand_over_secret(
    std::string_view text, std::chrono::milliseconds bound)
{
    std::string path;
    int last_error = ENOENT;
    for (const auto& dir : candidate_dirs()) {
        if (dir.empty())
            continue;
        path = (dir / "torvane-secret-XXXXXX").string();
        if (write_new(path, text))
            break;
        last_error = errno;
        path.clear();
    }
    if (path.empty())
        return fail("no private file could be made: " + errno_text(last_error));
    // Watched before anyone learns the path, so that no read goes unseen.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0
        || ::inotify_add_watch(watch, path.c_str(), IN_CLOSE_NOWRITE | IN_DELETE_SELF) < 0) {
        const int error = errno;
        if (watch >= 0)
            ::close(watch);
        ::unlink(path.c_str());
        return fail("the file could not be watched: " + errno_text(error));
    }
    try {
        std::thread(remove_after_read, watch, path, bound).detach();
    } catch (const std::system_error& e) {
        ::close(watch);
        ::unlink(path.c_str());
        return fail(std::string("no thread to remove the file: ") + e.what());
    }
    return std::filesystem::path(path);
}

} // namespace tarvo_base
