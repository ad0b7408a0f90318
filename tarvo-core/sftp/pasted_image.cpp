#include "tarvo-core/sftp/pasted_image.hpp"

#include "tarvo-core/ssh/manager.hpp"

namespace tarvo_core::sftp::paste {

tarvo_base::Result<std::string, PasteUploadError> sftp_put_pasted_image(
    ssh::SshManager&, const model::SessionId&, const std::string&, const std::string&)
{
    return tarvo_base::fail(PasteUploadError { PasteUploadError::NoSftp { "no SFTP client" } });
}

} // namespace tarvo_core::sftp::paste
