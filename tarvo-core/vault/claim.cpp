/*
 * Gives one process at a time the right to write a vault file, and detects when that file was
 * replaced behind its back. `VaultClaim::take` first looks in a process-wide registry and only
 * then locks the file beside the vault, so later takers in this process share the first claim.
 * Reads and writes are reported through `note`; before a save, `changed_outside` compares that
 * stamp with the disk, and `divert` moves later saves to a claimed conflict copy. `registry_mutex`
 * guards the registry and the taking and releasing of locks, while each claim's own mutex guards
 * its target and stamp.
 */
#include "tarvo-core/vault/claim.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarvo_core::vault {

using tarvo_base::fail;

namespace {

    constexpr std::size_t HEAD_LEN = 33;
    constexpr std::size_t TAIL_LEN = 16;

    /// Reads exactly `out.size()` bytes at `offset` unless the file ends first; false on an error.
    bool read_at(int fd, std::span<std::uint8_t> out, off_t offset, std::size_t& got)
    {
        // `pread` may return fewer bytes than asked, so the loop goes on from `got`. End of file
        // is no error: the caller sees it as `got` smaller than the span.
        got = 0;
        while (got < out.size()) {
            ssize_t n
                = ::pread(fd, out.data() + got, out.size() - got, offset + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// The process id written in a lock file; 0 when there is none.
    pid_t read_holder(int fd)
    {
        std::array<std::uint8_t, 32> text {};
        std::size_t got = 0;
        if (!read_at(fd, text, 0, got))
            return 0;
        const char* begin = reinterpret_cast<const char*>(text.data());
        pid_t pid = 0;
        // Parsing stops at the newline, so "4711\n" gives 4711. An empty file, text without
        // leading digits or a number too large for `pid_t` gives 0.
        auto [end, error] = std::from_chars(begin, begin + got, pid);
        return error == std::errc() && end != begin && pid > 0 ? pid : 0;
    }

    void write_holder(int fd)
    {
        const std::string text = fmt::format("{}\n", ::getpid());
        if (::ftruncate(fd, 0) != 0)
            return;
        // The id only serves the message of a refused program; a failed write loses no lock.
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
        (void)written;
    }

    // Works on the text of the path, so the vault need not exist: `/p/x/../N.torvane` and
    // `/p/N.torvane` share one key.
    std::filesystem::path registry_key(const std::filesystem::path& path)
    {
        std::error_code ignored;
        return std::filesystem::absolute(path, ignored).lexically_normal();
    }

    // The claims this process holds, by vault file. An entry whose claim is expired is one whose
    // destructor has not yet released the lock; it erases the entry once it has.
    std::mutex registry_mutex;
    std::map<std::filesystem::path, std::weak_ptr<VaultClaim>>& registry()
    {
        // Allocated once and never freed, so a claim destroyed while the program exits still finds
        // the map.
        static auto* claims = new std::map<std::filesystem::path, std::weak_ptr<VaultClaim>>();
        return *claims;
    }

} // namespace

// Must give the same stamp as `read_stamp` for the same bytes, or an unchanged file would count as
// changed. The ends may overlap: a file of 20 bytes has all 20 as head and the last 16 as tail.
FileStamp stamp_of(std::span<const std::uint8_t> file)
{
    FileStamp stamp;
    stamp.size = file.size();
    const std::size_t head = std::min(HEAD_LEN, file.size());
    const std::size_t tail = std::min(TAIL_LEN, file.size());
    stamp.head.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head));
    stamp.tail.assign(file.end() - static_cast<std::ptrdiff_t>(tail), file.end());
    return stamp;
}

Result<std::optional<FileStamp>> read_stamp(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as "nothing there"; a denied one, for example, is an error,
        // which `changed_outside` treats as a change.
        if (errno == ENOENT)
            return std::optional<FileStamp> {};
        return fail(VaultError::io_errno("cannot read", path, errno));
    }
    FileStamp stamp;
    struct stat info { };
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        stamp.size = static_cast<std::uint64_t>(info.st_size);
        const std::size_t head = std::min<std::uint64_t>(HEAD_LEN, stamp.size);
        const std::size_t tail = std::min<std::uint64_t>(TAIL_LEN, stamp.size);
        stamp.head.resize(head);
        stamp.tail.resize(tail);
        std::size_t got_head = 0, got_tail = 0;
        ok = read_at(fd, stamp.head, 0, got_head)
            && read_at(fd, stamp.tail, static_cast<off_t>(stamp.size - tail), got_tail);
        // A file that changed size between the stat and the reads is not one this program wrote.
        stamp.head.resize(got_head);
        stamp.tail.resize(got_tail);
    }
    // Saved first, since `close` may overwrite `errno`.
    const int error = errno;
    ::close(fd);
    if (!ok)
        return fail(VaultError::io_errno("cannot read", path, error));
    return std::optional<FileStamp> { std::move(stamp) };
}

std::filesystem::path lock_path_for(const std::filesystem::path& vault_path)
{
    std::filesystem::path lock = vault_path;
    lock += ".lock";
    return lock;
}

// The number is added only from 2 on, and the extension stays last, so the copy still looks like a
// vault file.
std::filesystem::path conflict_path_for(
    const std::filesystem::path& vault_path, std::string_view date, int number)
{
    std::string name = vault_path.stem().string() + "-conflict-" + std::string(date);
    if (number > 1)
        name += fmt::format("-{}", number);
    name += vault_path.extension().string();
    return vault_path.parent_path() / name;
}

std::string local_date_today()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local) == nullptr)
        return "0000-00-00";
    // `tm_year` counts from 1900 and `tm_mon` from 0: 124 and 4 become 2024 and 05.
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string held_elsewhere_message(pid_t holder)
{
    if (holder <= 0)
        return "This vault is open in another Torvane window. Use that window, or quit it and "
               "unlock here again.";
    return fmt::format("This vault is open in another Torvane window (process {0}). Use that "
                       "window, or quit it and unlock here again; if it does not respond, end "
                       "process {0}.",
        holder);
}

VaultClaim::VaultClaim(std::filesystem::path vault_path, std::filesystem::path key, int fd)
    : vault_path_(std::move(vault_path))
    , key_(std::move(key))
    , fd_(fd)
    , target_(vault_path_)
{
}

VaultClaim::~VaultClaim()
{
    // The copy's claim may be destroyed here, and its destructor takes `registry_mutex` too. Done
    // after the lock below, that would lock a non-recursive mutex twice.
    copy_claim_.reset();
    std::lock_guard lock(registry_mutex);
    // Closing the descriptor releases the lock; the file stays, as removing it would race
    // with a program that has just opened it to lock it.
    if (fd_ >= 0) {
        // The id of a program that is gone would only mislead.
        const int emptied = ::ftruncate(fd_, 0);
        (void)emptied;
        ::close(fd_);
    }
    auto it = registry().find(key_);
    if (it != registry().end() && it->second.expired())
        registry().erase(it);
}

Result<std::shared_ptr<VaultClaim>> VaultClaim::take(const std::filesystem::path& vault_path)
{
    const std::filesystem::path key = registry_key(vault_path);
    // A claim expires just before its destructor gets `registry_mutex`, so an entry can be found
    // that no longer yields a claim. Each round drops the mutex to let that destructor close the
    // file and erase the entry.
    for (;;) {
        std::unique_lock lock(registry_mutex);
        auto it = registry().find(key);
        if (it != registry().end()) {
            if (auto held = it->second.lock())
                return held;
            // Its last holder is releasing it right now: wait for the lock to be free.
            lock.unlock();
            std::this_thread::yield();
            continue;
        }
        const std::filesystem::path lock_path = lock_path_for(vault_path);
        // `flock` belongs to the open file, so a child process inheriting the descriptor would
        // keep the lock alive; `O_CLOEXEC` prevents that. With `O_NOFOLLOW` a symbolic link in the
        // lock's place fails to open, which leaves `fd` negative and gives a claim without the
        // lock.
        int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            // Only this error means that another holder exists. Other failures of `flock` end with
            // `fd` at -1 and a claim that is not locked.
            if (error == EWOULDBLOCK) {
                const pid_t holder = read_holder(fd);
                ::close(fd);
                return fail(VaultError::msg(held_elsewhere_message(holder)));
            }
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            write_holder(fd);
        std::shared_ptr<VaultClaim> claim(new VaultClaim(vault_path, key, fd));
        // Registered before the mutex is released, so two threads cannot make two claims for one
        // key.
        registry()[key] = claim;
        return claim;
    }
}

// Needed after the program's own saves as well: without it, the next `changed_outside` would take
// the new file for a foreign one.
void VaultClaim::note(const std::filesystem::path& at, std::span<const std::uint8_t> file)
{
    std::lock_guard lock(m_);
    target_ = at;
    known_ = stamp_of(file);
}

std::filesystem::path VaultClaim::target() const
{
    std::lock_guard lock(m_);
    return target_;
}

bool VaultClaim::changed_outside() const
{
    std::filesystem::path at;
    FileStamp known;
    {
        // Copied under the lock so that the file is read without it, and slow storage does not
        // block `note` or `target`.
        std::lock_guard lock(m_);
        if (!known_)
            return false;
        at = target_;
        known = *known_;
    }
    auto now = read_stamp(at);
    if (!now)
        return true;
    return now->has_value() && **now != known;
}

std::filesystem::path VaultClaim::divert(std::string_view date)
{
    std::shared_ptr<VaultClaim> copy_claim;
    std::filesystem::path copy;
    for (int number = 1;; ++number) {
        // Built from the vault's path rather than the current target, so a second diversion yields
        // "-2" and not a conflict copy of a conflict copy.
        copy = conflict_path_for(vault_path_, date, number);
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(copy, error)))
            continue;
        // A copy that another program holds already (it was opened as a profile) is not free.
        auto taken = take(copy);
        if (!taken)
            continue;
        copy_claim = std::move(*taken);
        break;
    }
    std::shared_ptr<VaultClaim> released;
    {
        std::lock_guard lock(m_);
        target_ = copy;
        // The old stamp describes another file; until `note` records the copy, `changed_outside`
        // answers false.
        known_.reset();
        unreported_ = true;
        // The earlier copy's claim is destroyed on return, after `m_` is released, so its
        // destructor does not take `registry_mutex` under `m_`.
        released = std::exchange(copy_claim_, std::move(copy_claim));
    }
    return copy;
}

std::optional<std::filesystem::path> VaultClaim::take_unreported()
{
    std::lock_guard lock(m_);
    if (!unreported_)
        return std::nullopt;
    unreported_ = false;
    return target_;
}

} // namespace tarvo_core::vault
