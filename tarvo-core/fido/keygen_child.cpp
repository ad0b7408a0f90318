/*
 * Runs one child process, captures its output and reports whether it exited with status 0.
 * run_keygen_child makes two pipes, builds the argument and environment arrays, spawns the child,
 * closes its own write ends, lets drain read until both pipes end, and then collects the exit
 * status. The order matters: waiting before draining could leave the child blocked on a full pipe,
 * and a write end still open here would keep drain from seeing the end.
 */
#include "tarvo-core/fido/keygen_child.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tarvo_core::fido {

namespace {

    using tarvo_base::fail;

    // Sole owner of a descriptor, with -1 for none. The declared move operations rule out copying,
    // so two objects do not close the same descriptor.
    class Fd {
    public:
        Fd() = default;
        explicit Fd(int fd)
            : fd_(fd)
        {
        }
        Fd(Fd&& o) noexcept
            : fd_(std::exchange(o.fd_, -1))
        {
        }
        Fd& operator=(Fd&& o) noexcept
        {
            reset();
            fd_ = std::exchange(o.fd_, -1);
            return *this;
        }
        ~Fd() { reset(); }
        int get() const { return fd_; }
        void reset()
        {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
        }

    private:
        int fd_ = -1;
    };

    struct Pipe {
        Fd read, write;
    };

    tarvo_base::Result<Pipe, int> make_pipe()
    {
        int fds[2];
        // O_CLOEXEC keeps the original descriptors out of the program the child executes; it keeps
        // only the copies dup2 makes at 1 and 2, which do not inherit the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return fail(int { errno });
        return Pipe { Fd(fds[0]), Fd(fds[1]) };
    }

    std::string_view name_of(std::string_view entry)
    {
        // "PATH=/bin" gives "PATH"; without '=' find returns npos and the whole entry is the name.
        return entry.substr(0, entry.find('='));
    }

    // Reads both outputs to their end; standard output is read only so the child never blocks
    // on a full pipe.
    std::string drain(Fd out, Fd err)
    {
        std::string error_text;
        pollfd fds[2] = { { out.get(), POLLIN, 0 }, { err.get(), POLLIN, 0 } };
        int open = 2;
        char buffer[4096];
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: a closed write end may report only POLLHUP,
                // and the read below then returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                // The cap is tested before appending, so the text can pass 1 MiB by up to 4095
                // bytes; later output is still read, then dropped.
                if (n > 0) {
                    // A chatty child cannot make the error text grow without bound.
                    if (i == 1 && error_text.size() < (1U << 20))
                        error_text.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // poll skips negative descriptors. The real one stays with its Fd, which closes it
                // on return.
                fds[i].fd = -1;
                --open;
            }
        }
        return error_text;
    }

} // namespace

tarvo_base::Result<KeygenOutcome, int> run_keygen_child(const KeygenChild& child)
{
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());

    std::vector<std::string> argv_text;
    argv_text.reserve(child.arguments.size() + 1);
    argv_text.push_back(child.program.string());
    argv_text.insert(argv_text.end(), child.arguments.begin(), child.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once argv_text is complete, as further growth could move the
    // strings.
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The process's environment, less what the added entries replace, then the added entries.
    std::vector<char*> envp;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto& add : child.environment)
            replaced = replaced || name_of(add.expose()) == name_of(*e);
        if (!replaced)
            envp.push_back(*e);
    }
    for (const auto& add : child.environment)
        envp.push_back(const_cast<char*>(add.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, so rc is what gets
    // reported.
    const int rc = ::posix_spawn(
        &pid, argv_text.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail(int { rc });
    out.write.reset();
    err.write.reset();

    KeygenOutcome outcome;
    outcome.standard_error = drain(std::move(out.read), std::move(err.read));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(int { errno });
    }
    outcome.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

} // namespace tarvo_core::fido
