#pragma once

// Copying one regular file between this computer and a host, with the staging rules that
// keep a half-written file from standing under its final name: an upload writes "T.part"
// beside its target and renames it over the old one or to the new name at the end; a
// download always writes "D.part" and renames it over D (a name too long for ".part" is
// staged under a shortened one, `part_path`). Both report as a transfer.
// Threading: coroutines of the core runtime; the context's session outlives the call.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/sftp/transfer.hpp"
#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

/// Size of the one copy buffer of a transfer.
inline constexpr std::size_t COPY_BUFFER_SIZE = 262144;

/// What a transfer needs of its SSH session.
struct TransferContext {
    /// The transfer's view of the session, its replies watched by `watch`.
    SftpSession* session = nullptr;
    /// The session's event sink; none when the session has no entry (then NotConnected).
    std::shared_ptr<ssh::EventSink> sink;
    std::shared_ptr<TransferRegistry> registry;
    model::SessionId id;
    std::shared_ptr<CancelWatch> watch;

    /// What the transfer's cancel runs besides setting its flag: the waits are cut.
    std::function<void()> on_cancel() const
    {
        if (!watch)
            return {};
        return [watch = watch] { watch->cancel(); };
    }
};

using VoidResult = tarvo_base::Result<void, ssh::error::Error>;

/// The end of a file's copy that moved `done` bytes: done, or, when the file's size at the
/// start (`start_size`, none when unknown) was not what was read, partly done with a sentence
/// saying so. What was read is in place under the file's name either way.
void finish_copy(Transfer& transfer, std::uint64_t done, std::uint64_t total,
    std::optional<std::uint64_t> start_size);

/// The local file `local` to the remote path `remote`.
asio::awaitable<VoidResult> upload_file(
    TransferContext& context, const std::string& local, const std::string& remote, bool overwrite);

/// The checks of a download made before the session is needed: a valid local name, a
/// destination ending in it, an existing destination refused without `overwrite`, the
/// local path guard.
VoidResult check_download_file(const std::string& remote, const std::string& local, bool overwrite);

/// The remote file `remote` to the local path `local`, once `check_download_file` passed.
asio::awaitable<VoidResult> download_file(
    TransferContext& context, const std::string& remote, const std::string& local);

/// Where an upload to `target` writes. Into its staging path ("target.part") whenever it can,
/// renamed when whole: for a target that does not exist yet, and over a regular file when the
/// staging file gets its owner and group (it is then given the target's permission bits). A link, a
/// folder or a special file, or a target whose owner the staging file would not keep, is written in
/// place (no path). `target_existed` tells a replacement from a new file.
struct Staging {
    std::optional<std::string> path;
    bool target_existed = false;
};
/// Without `replace`, an existing target is only reported (`target_existed`, no path): the
/// caller leaves it alone and no staging file is made for it.
asio::awaitable<Staging> plan_staging(
    SftpSession& session, const std::string& target, bool replace = true);
/// The staging of a file in a folder the transfer has just made: new, nothing to look up.
Staging fresh_staging(const std::string& target);
asio::awaitable<std::optional<std::string>> staged_upload(
    SftpSession& session, const std::string& target);

/// Moves the complete staging file over the target: one posix-rename where the server
/// offers it (the target never goes missing), else remove and rename.
asio::awaitable<VoidResult> replace_with_staged(
    SftpSession& session, const std::string& staging, const std::string& target);
/// Puts the complete staging file of `plan` in place: over the old target, or under the final
/// name of a new file with the plain rename, which refuses to replace a file that appeared
/// meanwhile. A failure leaves the staging file, holding the whole upload.
asio::awaitable<VoidResult> put_staged(
    SftpSession& session, const Staging& plan, const std::string& target);
/// The failure of a new file's rename into place.
std::string not_renamed_text(
    const std::string& staging, const std::string& target, const std::string& why);

/// The longest file name, in bytes, that the file systems here and on hosts take.
inline constexpr std::size_t NAME_BYTES_LIMIT = 255;

/// The staging path of a file (local or remote): ".part" appended, or for a name too long for
/// that, its first bytes (at most 241, whole UTF-8 characters), "~", eight hex digits of a
/// hash of the name and ".part", 255 bytes at most.
std::string part_path(const std::string& path);

/// A new 0700 folder "torvane-{word}-{uuid}" in $TMPDIR (else /tmp), for the caller.
tarvo_base::Result<std::string, ssh::error::Error> staging_dir(const std::string& word);

/// The transfer name of a local path: its last component when it is a normal name in
/// valid UTF-8, else `fallback`.
std::string local_name(const std::string& path, const char* fallback);

} // namespace tarvo_core::sftp
