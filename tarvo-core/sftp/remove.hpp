#pragma once

// Removing a remote folder with everything below it. A folder is first removed as if it
// were empty; only a generic failure makes it listed. Files and links below it go 16
// requests at a time while folders are found; the folders themselves go afterwards, one
// depth at a time from the deepest, so a folder is attempted only after all its children.
// A failure below a folder spares every folder above it. Refusals of the server are counted
// and the walk goes on, up to 20; a failure of the connection or channel ends it.
// Threading: coroutines of the core runtime; `Progress` belongs to the task awaiting drain.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/session.hpp"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::sftp::remove {

inline constexpr std::size_t JOBS_IN_FLIGHT = 16;
inline constexpr std::uint64_t FAILURE_LIMIT = 20;

enum class EntryType : std::uint8_t { Folder, File, Link, Other };

/// The entry type of a listed child from its permissions' type bits.
EntryType entry_type(const std::optional<std::uint32_t>& permissions);

namespace job {
    /// A path that may be a folder: removed as an empty folder, else found out.
    struct Probe {
        std::optional<std::size_t> parent;
        std::string path;
        std::uint32_t depth = 0;
    };
    /// A file (is_link false) or a symbolic link to remove.
    struct Unlink {
        std::string path;
        std::size_t parent = 0;
        bool is_link = false;
    };
    /// A listed folder to remove after its children.
    struct Rmdir {
        std::optional<std::size_t> parent;
        std::string path;
    };
} // namespace job
using Job = std::variant<job::Probe, job::Unlink, job::Rmdir>;

namespace outcome {
    struct Removed { };
    struct Listed {
        std::optional<std::size_t> parent;
        std::string path;
        std::vector<std::pair<std::string, EntryType>> children;
        std::uint32_t depth = 0;
    };
    struct Failed {
        std::optional<std::size_t> parent;
        std::string message;
    };
    struct Fatal {
        std::string message;
    };
} // namespace outcome
using Outcome = std::variant<outcome::Removed, outcome::Listed, outcome::Failed, outcome::Fatal>;

struct FolderRecord {
    std::optional<std::size_t> parent;
    std::string path;
    std::uint32_t depth = 0;
    /// Something below it could not be removed.
    bool failed = false;
};

using ProgressCallback = std::function<void(std::uint64_t removed)>;

struct Progress {
    std::vector<FolderRecord> dirs;
    std::optional<std::string> first_failure;
    std::optional<std::string> fatal;
    std::uint64_t removed = 0;
    std::uint64_t failures = 0;

    /// Runs the jobs of `stack` (last in, first out), at most 16 at a time, until none is
    /// left running; applies their outcomes in completion order.
    asio::awaitable<void> drain(const std::shared_ptr<SftpSession>& session,
        std::vector<Job>& stack, const std::atomic<bool>& cancel,
        const ProgressCallback& on_removed);

private:
    bool may_start(const std::atomic<bool>& cancel) const;
    void apply(Outcome outcome, std::vector<Job>& stack, const ProgressCallback& on_removed);
    void fail(std::optional<std::size_t> parent, std::string message);
};

/// When a removal sends its running events: none in the first 400 ms, then one per 200 ms.
// Threading: owned by the removal's task.
class Pacer {
public:
    explicit Pacer(std::chrono::steady_clock::time_point start)
        : start_(start)
    {
    }
    /// Whether an event is due at `now`; if so, it counts as sent.
    bool due(std::chrono::steady_clock::time_point now);

private:
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

/// The short text of an SFTP error in the messages below.
std::string words(const SftpError& error);

asio::awaitable<Outcome> run(SftpSession& session, const Job& job);
asio::awaitable<Outcome> unlink(
    SftpSession& session, const std::string& path, std::size_t parent, bool is_link);

/// The refusal text of a path that must not be removed recursively, if any.
std::optional<std::string> refuse(const std::string& path);

/// The walk. Returns nothing or the error text ("cancelled" for a cancellation).
asio::awaitable<tarvo_base::Result<void, std::string>> remove_tree(
    const std::shared_ptr<SftpSession>& session, const std::string& root,
    const std::atomic<bool>& cancel, const ProgressCallback& on_removed);

} // namespace tarvo_core::sftp::remove
