#pragma once

// Many small new files of a folder upload in flight at once. Each file still goes up as
// the single-file upload sends it (its staging file "T.part" opened, written and closed,
// then renamed to T once whole), but the next files' opens, writes and closes go out while
// the earlier ones are answered, so the server is never left waiting for the client. The
// answers are taken in the order the requests went out; files land in their order.
// Threading: coroutines of the core runtime, on the transfer's task.

#include "tarvo-core/sftp/detail/copy.hpp"
#include "tarvo-core/sftp/folder_report.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvo_core::sftp::detail {

/// Files at most this big go through the pipeline, each with a buffer of its size.
inline constexpr std::uint64_t PIPELINED_FILE_MAX = 256 * 1024 - 1;
/// How many files are in flight at once.
inline constexpr std::size_t FILES_IN_FLIGHT = 16;

/// One new file: read from `local`, written at its staging path, renamed to `remote`.
struct PutItem {
    std::string local;
    std::string remote;
    /// The path below the folder, as the note names it.
    std::string relative;
    std::uint64_t size = 0; // as walked; a file that changed is sent as it is read
};

struct PutMany {
    Transfer* transfer;
    SftpSession* session;
    std::uint64_t* done;
    std::uint64_t total;
    /// Files that could not be sent, or changed while they were read, are named here.
    FolderReport* report;
};

/// Uploads `items` in their order. A file the server refuses, or a local file that cannot be
/// read, is named in the report (nothing of it stays under a staging name) and the others go
/// on. On a failure of the connection (or a cancel) the files in flight are closed and their
/// staging files removed, and the transfer's failed (or cancelled) event is sent.
asio::awaitable<CopyEnd> put_many(PutMany& context, std::span<const PutItem> items);

} // namespace tarvo_core::sftp::detail
