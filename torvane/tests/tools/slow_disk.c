// A slow or failing disk under one folder, for a program started with LD_PRELOAD of this
// library: every write, sync and rename of a regular file under TORVANE_SLOW_DISK_DIR is held
// while the file "hold" exists in the folder TORVANE_SLOW_DISK_CONTROL, fails with EIO while
// "fail" exists there, and waits as many milliseconds as "delay_ms" holds. Each operation held
// is named in the control folder's "log" ("write <path>"), so that a test knows when one waits
// and lets it go by removing "hold", whatever the machine's speed. Other files, sockets and pipes
// are left alone.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static char held_dir[PATH_MAX];
static size_t held_len;
static char control_dir[PATH_MAX];
static pthread_once_t once = PTHREAD_ONCE_INIT;

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned int);

static void look_up(void)
{
    real_write = dlsym(RTLD_NEXT, "write");
    real_pwrite = dlsym(RTLD_NEXT, "pwrite");
    real_pwrite64 = dlsym(RTLD_NEXT, "pwrite64");
    real_writev = dlsym(RTLD_NEXT, "writev");
    real_fsync = dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = dlsym(RTLD_NEXT, "fdatasync");
    real_rename = dlsym(RTLD_NEXT, "rename");
    real_renameat = dlsym(RTLD_NEXT, "renameat");
    real_renameat2 = dlsym(RTLD_NEXT, "renameat2");
    const char* dir = getenv("TORVANE_SLOW_DISK_DIR");
    const char* control = getenv("TORVANE_SLOW_DISK_CONTROL");
    if (dir && control && realpath(dir, held_dir) && strlen(control) < sizeof control_dir) {
        strcpy(control_dir, control);
        held_len = strlen(held_dir);
    }
}

static void set_up(void) { pthread_once(&once, look_up); }

static int under_held(const char* path)
{
    return held_len != 0 && strncmp(path, held_dir, held_len) == 0
        && (path[held_len] == '/' || path[held_len] == '\0');
}

static int control_exists(const char* name)
{
    char path[PATH_MAX + 32];
    snprintf(path, sizeof path, "%s/%s", control_dir, name);
    return access(path, F_OK) == 0;
}

static long delay_ms(void)
{
    char path[PATH_MAX + 32];
    snprintf(path, sizeof path, "%s/delay_ms", control_dir);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = { 0 };
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? strtol(text, NULL, 10) : 0;
}

static void sleep_ms(long ms)
{
    struct timespec t = { ms / 1000, (ms % 1000) * 1000000L };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) { }
}

static void note(const char* what, const char* path)
{
    char line[PATH_MAX + 64];
    char log[PATH_MAX + 32];
    snprintf(log, sizeof log, "%s/log", control_dir);
    int n = snprintf(line, sizeof line, "%s %s\n", what, path);
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // The log lies outside the held folder, so the real call is the one to make.
    (void)real_write(fd, line, (size_t)n);
    close(fd);
}

// Holds, delays or fails one operation on `path`; -1 with errno EIO when it is to fail.
static int gate(const char* what, const char* path)
{
    if (!under_held(path))
        return 0;
    int saved = errno;
    if (control_exists("hold")) {
        note(what, path);
        while (control_exists("hold"))
            sleep_ms(5);
    }
    long ms = delay_ms();
    if (ms > 0)
        sleep_ms(ms);
    if (control_exists("fail")) {
        errno = EIO;
        return -1;
    }
    errno = saved;
    return 0;
}

static int fd_gate(const char* what, int fd)
{
    set_up();
    if (held_len == 0)
        return 0;
    struct stat st;
    int saved = errno;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = saved;
        return 0;
    }
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    errno = saved;
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return gate(what, path);
}

// The absolute path of `name` as seen from `dirfd`, its folder resolved; empty when unknown.
// `out` holds PATH_MAX * 2 bytes.
static void full_path(int dirfd, const char* name, char* out)
{
    out[0] = '\0';
    char joined[PATH_MAX * 2];
    if (name[0] == '/') {
        snprintf(joined, sizeof joined, "%s", name);
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            ssize_t n = readlink(link, base, sizeof base - 1);
            if (n <= 0)
                return;
            base[n] = '\0';
        }
        snprintf(joined, sizeof joined, "%s/%s", base, name);
    }
    char* slash = strrchr(joined, '/');
    if (!slash)
        return;
    *slash = '\0';
    char folder[PATH_MAX];
    if (!realpath(joined[0] ? joined : "/", folder))
        return;
    snprintf(out, PATH_MAX * 2, "%s/%s", folder, slash + 1);
}

static int rename_gate(int from_dir, const char* from, int to_dir, const char* to)
{
    set_up();
    if (held_len == 0)
        return 0;
    int saved = errno;
    char a[PATH_MAX * 2];
    char b[PATH_MAX * 2];
    full_path(from_dir, from, a);
    full_path(to_dir, to, b);
    errno = saved;
    return gate("rename", under_held(b) ? b : a);
}

ssize_t write(int fd, const void* buf, size_t count)
{
    if (fd_gate("write", fd) != 0)
        return -1;
    return real_write(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    if (fd_gate("write", fd) != 0)
        return -1;
    return real_pwrite(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset)
{
    if (fd_gate("write", fd) != 0)
        return -1;
    return real_pwrite64(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    if (fd_gate("write", fd) != 0)
        return -1;
    return real_writev(fd, iov, count);
}

int fsync(int fd)
{
    if (fd_gate("fsync", fd) != 0)
        return -1;
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    if (fd_gate("fsync", fd) != 0)
        return -1;
    return real_fdatasync(fd);
}

int rename(const char* from, const char* to)
{
    if (rename_gate(AT_FDCWD, from, AT_FDCWD, to) != 0)
        return -1;
    return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    if (rename_gate(from_dir, from, to_dir, to) != 0)
        return -1;
    return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    if (rename_gate(from_dir, from, to_dir, to) != 0)
        return -1;
    return real_renameat2(from_dir, from, to_dir, to, flags);
}
