#pragma once

// The error of putting a picture pasted into a terminal on its server.
// Threading: plain values.

#include "tarvo-core/sftp/sftp_error.hpp"

#include <string>
#include <variant>

namespace tarvo_core::sftp::paste {

struct PasteUploadError {
    /// No SFTP session could be had for the SSH session; the engine error's text.
    struct NoSftp {
        std::string text;
    };
    /// An SFTP request, a write or the close failed; the client's or the I/O error's text.
    struct Failed {
        std::string text;
    };
    std::variant<NoSftp, Failed> value;

    const std::string& text() const
    {
        return std::visit([](const auto& v) -> const std::string& { return v.text; }, value);
    }
};

/// Failed with the display text of an SFTP client error.
inline PasteUploadError failed(SftpError error)
{
    return PasteUploadError { PasteUploadError::Failed { error.text() } };
}

} // namespace tarvo_core::sftp::paste
