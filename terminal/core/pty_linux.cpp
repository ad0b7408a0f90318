/*
 * Starts a program on a new pseudo-terminal and looks after both until the Pty is destroyed.
 * spawn() builds the environment and argument arrays, forks, and learns through a close-on-exec
 * pipe whether the program could be started. Afterwards the Pty owns the master descriptor, the
 * child and its pidfd; try_wait() and the destructor share reaped_ so that the child is waited for
 * only once.
 */
#include "tarvo-base/utf8.hpp"
#include "terminal/core/pty.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace terminal::core {

namespace {

    using Env = std::vector<std::pair<std::string, std::string>>;

    // Replaces the value in place or appends, so a name occurs once: setting A=1 and then A=2
    // leaves a single A=2.
    void env_set(Env& env, const std::string& name, const std::string& value)
    {
        for (auto& [n, v] : env)
            if (n == name) {
                v = value;
                return;
            }
        env.emplace_back(name, value);
    }

    void env_remove(Env& env, std::string_view name)
    {
        std::erase_if(env, [&](const auto& p) { return p.first == name; });
    }

    tarvo_base::Result<Env, std::string> child_environment(const Env& overrides)
    {
        Env env;
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos)
                continue;
            env_set(env, std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
        const char* user = std::getenv("USER");
        const char* home = std::getenv("HOME");
        if (!user || !home) {
            // getpwuid() also returns null when the user simply has no entry, and errno then may
            // stay untouched; clearing it first tells that case from a real error.
            errno = 0;
            passwd* pw = getpwuid(getuid());
            if (!pw)
                return tarvo_base::fail(fmt::format("cannot read the password entry: {}",
                    errno ? std::strerror(errno) : "no such user"));
            env_set(env, "USER", user ? user : pw->pw_name);
            env_set(env, "HOME", home ? home : pw->pw_dir);
        } else {
            env_set(env, "USER", user);
            env_set(env, "HOME", home);
        }
        env_set(env, "WINDOWID", "0");
        for (const auto& [name, value] : overrides)
            env_set(env, name, value);
        // These go after the overrides, so an override cannot bring them back.
        env_remove(env, "XDG_ACTIVATION_TOKEN");
        env_remove(env, "DESKTOP_STARTUP_ID");
        return env;
    }

    struct Fd {
        int fd = -1;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    // Runs in the forked child and does not return: either the program replaces it, or the error
    // number goes up the pipe and the process exits.
    [[noreturn]] void exec_child(
        const char* program, char* const* argv, char* const* envp, const char* cwd, int error_fd)
    {
        // Ignored signals and the signal mask survive exec, so without this the program would
        // inherit whatever this process had set.
        for (int sig : { SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGPIPE })
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (cwd[0] != '\0' && chdir(cwd) != 0) {
            // A missing folder is no reason to refuse the shell; it starts where it is.
        }
        // A name without a slash is looked up on the PATH of this process, not the one in envp.
        execvpe(program, argv, envp);
        int err = errno;
        ssize_t ignored = ::write(error_fd, &err, sizeof err);
        (void)ignored;
        // _exit() skips the exit handlers and stream buffers copied from the parent, which must
        // not run or be flushed twice.
        _exit(127);
    }

} // namespace

tarvo_base::Result<Pty, std::string> Pty::spawn(const PtyOptions& options, WindowSize size)
{
    // All strings and pointer arrays are built before the fork, because allocating in the child
    // could hang on a lock that another thread held when it was copied.
    Env env = TRY(child_environment(options.env));
    std::vector<std::string> env_strings;
    env_strings.reserve(env.size());
    for (const auto& [name, value] : env)
        env_strings.push_back(name + "=" + value);
    // The pointers are gathered only when env_strings is complete; adding to it later could move
    // the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = options.program;
    std::vector<std::string> args_copy = options.args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : args_copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string cwd = options.working_directory.string();

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return tarvo_base::fail(fmt::format("pipe: {}", std::strerror(errno)));
    Fd read_end { pipe_fds[0] };
    Fd write_end { pipe_fds[1] };

    winsize ws {};
    ws.ws_row = size.num_lines;
    ws.ws_col = size.num_cols;
    // Pixel size of the whole text area: 80 columns of 9 pixels give 720.
    ws.ws_xpixel = uint16_t(size.num_cols * size.cell_width);
    ws.ws_ypixel = uint16_t(size.num_lines * size.cell_height);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return tarvo_base::fail(fmt::format("forkpty: {}", std::strerror(errno)));
    if (pid == 0)
        exec_child(program.c_str(), argv.data(), envp.data(), cwd.c_str(), write_end.fd);

    ::close(write_end.fd);
    // The descriptor is marked closed so that ~Fd does not close the number again. The parent's
    // copy had to go before the read, which would otherwise never see the end of the pipe.
    write_end.fd = -1;
    int child_errno = 0;
    ssize_t got;
    do
        got = ::read(read_end.fd, &child_errno, sizeof child_errno);
    while (got < 0 && errno == EINTR);
    // A successful exec closes the child's end and the read returns 0; a whole int arrives only
    // when exec failed. That child is exiting, so it is reaped here and no Pty is made.
    if (got == ssize_t(sizeof child_errno)) {
        ::close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        return tarvo_base::fail(fmt::format("cannot start {}: {}",
            tarvo_base::utf8::to_valid(program), std::strerror(child_errno)));
    }

    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    termios attrs {};
    if (tcgetattr(master, &attrs) == 0) {
        // Tells the kernel's line editing that input is UTF-8, so erasing removes a whole
        // character and not one byte.
        attrs.c_iflag |= IUTF8;
        tcsetattr(master, TCSANOW, &attrs);
    }
    // On failure this stays -1, which child_fd() hands on to mean there is nothing to poll.
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0)
        fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return Pty(master, pid, pidfd);
}

// The moved-from object ends with no descriptors, no child and reaped_ set, so its destructor does
// nothing.
Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1))
    , child_(std::exchange(other.child_, -1))
    , pidfd_(std::exchange(other.pidfd_, -1))
    , reaped_(std::exchange(other.reaped_, true))
{
}

void Pty::set_size(WindowSize size)
{
    winsize ws {};
    ws.ws_row = size.num_lines;
    ws.ws_col = size.num_cols;
    ws.ws_xpixel = uint16_t(size.num_cols * size.cell_width);
    ws.ws_ypixel = uint16_t(size.num_lines * size.cell_height);
    ioctl(master_, TIOCSWINSZ, &ws);
}

namespace {

    /// The program's side of the terminal, opened for a look, or -1.
    int open_peer(int master)
    {
#ifdef TIOCGPTPEER
        int fd = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
#endif
        // Fallback for when the ioctl is missing or fails: open the program's side by its path.
        char name[64];
        if (::ptsname_r(master, name, sizeof name) != 0)
            return -1;
        return ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }

} // namespace

std::optional<size_t> Pty::unread_input() const
{
    const int peer = open_peer(master_);
    if (peer < 0)
        return std::nullopt;
    int count = 0;
    // Asked on the master, FIONREAD would count the program's output; the peer counts the input
    // still waiting for it.
    const bool ok = ::ioctl(peer, FIONREAD, &count) == 0 && count >= 0;
    ::close(peer);
    if (!ok)
        return std::nullopt;
    return size_t(count);
}

void Pty::discard_unread_input() const
{
    const int peer = open_peer(master_);
    if (peer < 0)
        return;
    (void)::tcflush(peer, TCIFLUSH);
    ::close(peer);
}

pid_t Pty::foreground_group() const
{
    return ::tcgetpgrp(master_);
}

std::optional<int> Pty::try_wait()
{
    if (reaped_ || child_ < 0)
        return std::nullopt;
    int status = 0;
    pid_t r = waitpid(child_, &status, WNOHANG);
    if (r != child_)
        return std::nullopt;
    // Once reaped, the process id may be given to another process; this flag keeps the destructor
    // from signalling it.
    reaped_ = true;
    return status;
}

Pty::~Pty()
{
    if (master_ >= 0)
        ::close(master_);
    if (child_ > 0 && !reaped_) {
        kill(child_, SIGHUP);
        // A program that ignores the hang-up gets two seconds before it is killed.
        bool ended = false;
        // Polls every 10 ms, so a program that ends quickly does not hold up the caller for the
        // full time.
        for (int i = 0; i < 200 && !ended; ++i) {
            int status = 0;
            ended = waitpid(child_, &status, WNOHANG) == child_;
            if (!ended)
                usleep(10000);
        }
        if (!ended) {
            kill(child_, SIGKILL);
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

} // namespace terminal::core
