#pragma once

// Sending vaults to a phone: the texts of the phone dialog (the size estimate, the frame
// caption, the countdown), the runs of dark modules a QR frame is painted with, and the sealing
// of a stream — a one-time code, the bundle sealed under it, cut into frames and encoded as QR
// symbols.
//
// Threading: pure functions, any thread. `seal_stream` derives a key (64 MiB, three passes)
// and encodes every frame: never call it on the UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-core/vault/qr.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_core::vault::phone {

/// How long a stream's code stays good.
inline constexpr std::chrono::seconds STREAM_LIFETIME { 300 };
/// One frame is shown this long.
inline constexpr std::chrono::milliseconds FRAME_PERIOD { 160 };

/// "999 bytes", "1 KB" up to 1,499 bytes, "2 KB" from 1,500, "1000 KB" at 999,999 bytes, then
/// megabytes with one decimal ("1.0 MB").
std::string file_size_text(std::uint64_t bytes);

/// The line under the vault list: what the chosen vaults hold (the bundle summary after its
/// vault count), " · about " and the compressed size of their bundle, and " · N vault(s) to
/// unlock" for chosen vaults not opened yet. `contents` are the chosen vaults whose content is
/// at hand; the switch for secrets does not change it.
std::string estimate_line(
    std::span<const transfer::VaultTransfer> contents, std::size_t locked, std::uint64_t now_ms);

/// "Frame 3 of 12 · loops every 2 s"; a stream without frames counts as one frame.
std::string frame_caption(std::size_t index, std::size_t frames);

/// Whole seconds of the code's life left after `elapsed`, never below 0; a negative elapsed
/// time (a clock reading before the start) counts as none.
std::uint64_t seconds_left(std::chrono::nanoseconds elapsed);
/// "Expires in 4:59. Closing this window cancels the transfer."
std::string expiry_text(std::uint64_t seconds_left);

/// The code's characters are shown in two groups: the second starts at this position.
std::size_t code_group_start(std::string_view code);

/// The runs of dark modules in row `y` of the symbol, as [from, to) column ranges.
std::vector<std::pair<std::size_t, std::size_t>> dark_runs(
    const qr::QrModules& symbol, std::size_t y);

struct SealedStream {
    std::string code;
    std::vector<qr::SharedModules> frames;
};

/// A fresh one-time code, the bundle of the vaults (secrets stripped unless asked for)
/// sealed with it, cut into frames, each frame encoded as a QR symbol. Errors are the texts
/// the dialog shows: the transfer error's, or "a QR code could not be made: …".
tarvo_base::Result<SealedStream, std::string> seal_stream(
    std::vector<transfer::VaultTransfer> vaults, bool include_secrets);

} // namespace tarvo_core::vault::phone
