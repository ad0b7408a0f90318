#pragma once

// A picture pasted into an SSH terminal, put on the server over the session's SFTP channel:
// into ".cache/torvane/pasted" under the login directory (mode 0700), as "pasted-{ms}.{ext}"
// (mode 0600), removing the "pasted-" files there older than a day.
// Threading: blocks until the upload ends; call it on a worker of the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/sftp/paste.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace tarvo_core::ssh {
class SshManager;
}

namespace tarvo_core::sftp::paste {

inline constexpr std::string_view pasted_dir = ".cache/torvane/pasted";
/// Files older than this are removed at the next upload.
inline constexpr std::chrono::seconds pasted_max_age { 86'400 };

/// Uploads the bytes unchanged; the result is the remote path of the new file.
tarvo_base::Result<std::string, PasteUploadError> sftp_put_pasted_image(ssh::SshManager& manager,
    const model::SessionId& session, const std::string& bytes, const std::string& extension);

} // namespace tarvo_core::sftp::paste
