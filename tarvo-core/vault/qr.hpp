#pragma once

// QR codes of the phone frames: one symbol per frame text at error-correction level L, in the
// smallest version that holds it, with the encoder's optimal split into numeric, alphanumeric
// and byte segments and the mask of lowest penalty.
//
// Threading: pure; runs in the sealing job on the blocking pool, never on the UI thread. The
// matrices are made once per stream and shared read-only with the painter.

#include "tarvo-base/result.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarvo_core::vault::qr {

/// One symbol: `width` modules a side (17 + 4 × version), row by row from the top left, 1 for
/// a dark module; the functional patterns included, no quiet zone.
struct QrModules {
    std::size_t width = 0;
    std::vector<std::uint8_t> modules;

    bool dark(std::size_t x, std::size_t y) const { return modules[y * width + x] != 0; }
};

using SharedModules = std::shared_ptr<const QrModules>;

/// One symbol, or "a QR code could not be made: " and the encoder's reason ("data too long"
/// for a text beyond version 40).
tarvo_base::Result<SharedModules, std::string> encode(std::string_view text);

/// Every frame in order; the first frame that cannot be encoded ends it with its error.
tarvo_base::Result<std::vector<SharedModules>, std::string> encode_frames(
    std::span<const std::string> frames);

} // namespace tarvo_core::vault::qr
