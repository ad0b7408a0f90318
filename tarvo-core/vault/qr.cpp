#include "tarvo-core/vault/qr.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstring>

namespace tarvo_core::vault::qr {

namespace {

    struct Free {
        void operator()(QRcode* code) const { QRcode_free(code); }
    };

    std::string reason(int error)
    {
        switch (error) {
        case ERANGE:
            return "data too long";
        case EINVAL:
            return "invalid input";
        case ENOMEM:
            return "out of memory";
        default:
            return std::strerror(error);
        }
    }

} // namespace

tarvo_base::Result<SharedModules, std::string> encode(std::string_view text)
{
    std::string owned(text); // the encoder reads a NUL-terminated text
    errno = 0;
    // Version 0 lets the encoder pick the smallest; QR_MODE_8 with case sensitivity lets its
    // splitter choose numeric, alphanumeric and byte segments.
    std::unique_ptr<QRcode, Free> code(
        QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code) {
        int error = errno == 0 ? EINVAL : errno;
        return tarvo_base::fail("a QR code could not be made: " + reason(error));
    }
    auto out = std::make_shared<QrModules>();
    out->width = std::size_t(code->width);
    out->modules.resize(out->width * out->width);
    for (std::size_t i = 0; i < out->modules.size(); ++i)
        out->modules[i] = code->data[i] & 1; // bit 0 of each byte: dark
    return SharedModules(std::move(out));
}

tarvo_base::Result<std::vector<SharedModules>, std::string> encode_frames(
    std::span<const std::string> frames)
{
    std::vector<SharedModules> out;
    out.reserve(frames.size());
    for (const auto& frame : frames)
        out.push_back(TRY(encode(frame)));
    return out;
}

} // namespace tarvo_core::vault::qr
