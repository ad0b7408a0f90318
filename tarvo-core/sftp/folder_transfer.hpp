#pragma once

// Copying a whole folder tree between this computer and a host as one transfer: the source
// is walked first (folders and regular files only: links and special files are skipped on both
// sides, never followed), then the folders are made and the files copied with the staging
// rules of the single-file transfers. Small new files of an upload go up several at once
// (detail/put_many.hpp), larger ones and downloads one after another. An item that cannot be
// written (the server or this computer refuses its name, its folder or its bytes) is left out
// and the rest goes on; a failure of the connection or a full local disk ends the transfer.
// What was left out, and files that changed while they were read, are named in the final
// row's note; the row ends partly done when something could not be copied or changed.
// Threading: coroutines of the core runtime; the context's session outlives the call.

#include "tarvo-core/sftp/file_transfer.hpp"

#include <asio/awaitable.hpp>

#include <string>
#include <utility>

namespace tarvo_core::sftp {

/// The local checks of a folder upload: the path guard; gives the folder name.
tarvo_base::Result<std::string, ssh::error::Error> check_upload_dir(const std::string& local);

/// The local folder `local` into the remote folder `remote_parent`, named `name`.
asio::awaitable<VoidResult> upload_dir(TransferContext& context, const std::string& local,
    const std::string& remote_parent, const std::string& name, bool overwrite);

/// The local checks of a folder download: a safe folder name, a full local parent, the
/// guard, an existing destination refused without `overwrite`. Gives the name and dest.
tarvo_base::Result<std::pair<std::string, std::string>, ssh::error::Error> check_download_dir(
    const std::string& remote, const std::string& local_parent, bool overwrite);

/// The remote folder `remote` into the local folder `dest`, named `name`.
asio::awaitable<VoidResult> download_dir(TransferContext& context, const std::string& remote,
    const std::string& dest, const std::string& name);

} // namespace tarvo_core::sftp
