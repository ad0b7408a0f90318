#pragma once

// The chunk loops that the file and folder transfers share: one file's bytes through the
// one copy buffer, the cancel flag tested before every read and after a wait that failed (a
// cancel cuts the waits), progress after every chunk.
// The caller words the failures (its prefixes) and handles what comes after the loop. In a
// folder, a failure of the file alone (the server refused a request, a local file that cannot
// be read or written, but not a full disk) skips that file: nothing of it is left under a
// staging name, no event is sent, and the caller names it and goes on with the next file.
// Threading: coroutines of the core runtime, on the transfer's task.

#include "tarvo-core/sftp/local_io.hpp"
#include "tarvo-core/sftp/remote_file.hpp"
#include "tarvo-core/sftp/transfer.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tarvo_core::sftp::detail {

/// How the loop ended: at the end of the file (no error), or with the error the transfer
/// already reported (its failed or cancelled event is sent).
using CopyEnd = std::optional<ssh::error::Error>;

struct UpCopy {
    Transfer* transfer;
    SftpSession* session;
    LocalFile* source;
    RemoteFile* file;
    std::span<char> buffer;
    std::uint64_t* done;
    std::uint64_t total;
    /// Removed after the remote file is closed on a cancel (a staging file, or a file the
    /// upload created from nothing); empty for none.
    std::string remove_on_cancel;
    std::string read_prefix; // "read: " or "read \"path\": "
    std::string write_prefix;
    /// A file of a folder: its own failures skip it (`skipped`) instead of failing the transfer.
    bool in_folder = false;
    /// Out: the text of the failure that skipped the file.
    std::optional<std::string> skipped = std::nullopt;
    /// Out: the bytes of this file read and sent.
    std::uint64_t read = 0;
};
/// Ends at the end of the file with nothing (`skipped` may then be set), or with the error the
/// transfer reported.
asio::awaitable<CopyEnd> copy_up(UpCopy& copy);
/// A file of a folder that failed on its own after its remote file was opened: the remote file
/// is closed, `remove_on_cancel` removed, and `skipped` set to `text`.
asio::awaitable<void> skip_up(UpCopy& copy, std::string text);
/// The end of a cancelled upload: the remote file's close and the removal of
/// `remove_on_cancel` go out (a server that stopped answering is waited for no longer than
/// CLEANUP_LIMIT), then the cancelled event.
asio::awaitable<ssh::error::Error> cancel_up(UpCopy& copy);
/// An upload's open of `path`, a file the upload makes, failed. When it had gone out before
/// a cancel cut its wait, the server still makes the file: a removal queued behind the open
/// takes it away again.
void undo_cut_open(SftpSession& session, const SftpError& error, const std::string& path);

/// Copies a remote file into its local staging file and, at the end, moves that into place
/// (the last chunk's write, the close and the rename in one trip to the pool).
struct DownCopy {
    Transfer* transfer;
    RemoteFile* file;
    LocalFile* target;
    std::span<char> buffer;
    std::uint64_t* done;
    std::uint64_t total;
    /// The local staging file, closed and removed on a cancel or a failure.
    std::string staging;
    std::string destination;
    std::string read_prefix;
    std::string write_prefix;
    std::string flush_prefix; // "flush: " or "flush {path}: "
    std::string move_prefix; // "move into place: " or "move {path} into place: "
    /// Called once every byte is read, before the local finish: the next file's open can
    /// go out while this one is closed and renamed.
    std::function<void()> before_finish;
    /// A file of a folder: its own failures skip it (`skipped`) instead of failing the transfer.
    bool in_folder = false;
    /// Out: the text of the failure that skipped the file.
    std::optional<std::string> skipped = std::nullopt;
    /// Out: the bytes of this file read and written.
    std::uint64_t read = 0;
};
asio::awaitable<CopyEnd> copy_down(DownCopy& copy);

} // namespace tarvo_core::sftp::detail
