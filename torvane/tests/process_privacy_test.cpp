#include "torvane/process_privacy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Run as root, both sides take an unprivileged user id: root itself may trace anything.
constexpr uid_t UNPRIVILEGED = 65534;

bool become_plain_user()
{
    if (::geteuid() != 0)
        return true;
    return ::setgid(UNPRIVILEGED) == 0 && ::setuid(UNPRIVILEGED) == 0;
}

// Another process of the same user, as a program the user runs beside Torvane: it can neither
// attach to the program with ptrace nor read its memory or its environment through /proc.
TEST(ProcessPrivacy, OtherProcessesOfTheUserCannotTraceOrReadIt)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t target = ::fork();
    if (target == 0) {
        // A changed user id clears the dumpable flag by itself; set it back, as a program the
        // user started would have it, so that only make_undumpable() clears it.
        if (!become_plain_user() || ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0
            || torvane::process_privacy::make_undumpable())
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the target did not start";
    ::close(ready[0]);

    const pid_t other = ::fork();
    if (other == 0) {
        if (!become_plain_user())
            ::_exit(3);
        int refused = 0;
        if (::ptrace(PTRACE_ATTACH, target, nullptr, nullptr) != 0 && errno == EPERM)
            refused |= 1;
        for (const char* what : { "mem", "environ" }) {
            const std::string path = "/proc/" + std::to_string(target) + "/" + what;
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0 && errno == EACCES)
                refused |= what[0] == 'm' ? 2 : 4;
            if (fd >= 0)
                ::close(fd);
        }
        ::_exit(refused);
    }
    int status = 0;
    ::waitpid(other, &status, 0);
    ::kill(target, SIGKILL);
    ::waitpid(target, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "1: ptrace refused, 2: mem refused, 4: environ refused";
}

} // namespace
