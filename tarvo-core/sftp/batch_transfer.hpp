#pragma once

// Many regular files uploaded as one transfer: several files in flight over the one SFTP
// session (each one's open, writes and close interleaved with the others'), one progress row
// and one activity line for the whole batch. Each file is written under its staging name and
// put in place when whole, as single-file uploads are; a file whose target exists is left
// alone unless the batch overwrites.
// Threading: coroutines of the core runtime; the context's session outlives the call.

#include "tarvo-core/sftp/file_transfer.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_core::sftp {

/// How many files of a batch are in flight at once.
inline constexpr std::size_t FILES_IN_FLIGHT = 16;

struct BatchFile {
    std::string local;
    std::string remote;
};

struct FileResult {
    /// Lost: the file failed because the connection went away.
    enum class Kind : std::uint8_t { Done, Exists, Failed, Lost, Cancelled };
    Kind kind = Kind::Done;
    /// The failure's text, naming the file.
    std::string text;
    /// Lost while this upload put a new file in place: going again must overwrite it.
    bool created = false;
};

/// Uploads each file to its remote path; one result per file, in order, into `out`. The
/// transfer ends cancelled when the cancel flag was set, failed (with the first failure's
/// text) when a file failed, else done. A connection lost midway ends the files not done as
/// Lost.
asio::awaitable<void> upload_files(TransferContext* context, const std::vector<BatchFile>* files,
    bool overwrite, const std::string* name, std::vector<FileResult>* out);

} // namespace tarvo_core::sftp
