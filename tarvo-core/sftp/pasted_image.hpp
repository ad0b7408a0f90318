#pragma once

// A picture pasted into an SSH terminal, put on the server over the session's SFTP channel:
// into ".cache/torvane/pasted" under the login directory (the last folder set to mode 0700), as
// "pasted-{ms}.{ext}" (mode 0600), removing the "pasted-" files there older than a day. The
// file is created exclusively: an upload that finds its name taken (two in one millisecond)
// takes the next millisecond, so that no upload overwrites another.
// Threading: the upload runs as a task of the core runtime; `done` is called there once.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/sftp/paste.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvo_core::ssh {
class SshManager;
}

namespace tarvo_core::sftp::paste {

inline constexpr std::string_view pasted_dir = ".cache/torvane/pasted";
/// Files older than this are removed at the next upload.
inline constexpr std::chrono::seconds pasted_max_age { 86'400 };

using PasteResult = tarvo_base::Result<std::string, PasteUploadError>;

/// Uploads the bytes unchanged and calls `done` with the remote path of the new file.
void sftp_put_pasted_image(std::shared_ptr<ssh::SshManager> manager, model::SessionId session,
    std::string bytes, std::string extension, std::function<void(PasteResult)> done);

/// Whether a folder entry is an old pasted picture: named "pasted-…", dated, and older than a
/// day at `now` (seconds since the Unix epoch); entries dated in the future never are.
bool stale_pasted(std::string_view name, std::optional<std::uint32_t> mtime, std::int64_t now);
/// The login directory as the server names it, without trailing slashes ("/" gives "").
std::string without_trailing_slashes(std::string path);

} // namespace tarvo_core::sftp::paste
