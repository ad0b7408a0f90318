/*
 * Prepares what a window needs to show vaults to a phone as a loop of QR frames. The text helpers
 * keep no state: the caller passes in the elapsed time, the frame index or the counts and gets a
 * finished line back. `seal_stream` does the heavy work in a fixed order, from code to sealed
 * bundle to frame texts to symbols, and `dark_runs` turns one row of such a symbol into column
 * ranges to paint.
 */
#include "tarvo-core/vault/transfer/phone.hpp"

#include "tarvo-base/secret.hpp"
#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::vault::phone {

namespace vt = tarvo_core::vault::transfer;

std::string file_size_text(std::uint64_t bytes)
{
    if (bytes < 1000)
        return fmt::format("{} bytes", bytes);
    if (bytes < 1'000'000)
        return fmt::format("{} KB", (bytes + 500) / 1000);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

std::string estimate_line(
    std::span<const vt::VaultTransfer> contents, std::size_t locked, std::uint64_t now_ms)
{
    vt::Bundle bundle;
    bundle.schema = 1;
    bundle.exported_at = now_ms;
    bundle.vaults.assign(contents.begin(), contents.end());
    std::uint64_t size = 0;
    {
        // The content holds passwords: the text is wiped once it is compressed.
        std::string text = vt::to_json(bundle);
        // When compression fails, `size` stays 0 and the line leaves out its "about" part instead
        // of failing.
        if (auto packed = tarvo_core::vault::compress(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
            size = packed->size();
        tarvo_base::wipe(text.data(), text.size());
    }
    const std::string summary = vt::Bundle::summary(bundle.vaults);
    // The summary begins with the vault count, which is cut off here. The separator takes four
    // bytes in UTF-8 (two spaces and a two-byte dot), so "1 vault · 2 hosts · 0 keys" leaves "2
    // hosts · 0 keys".
    const auto dot = summary.find(" \u00b7 ");
    std::string line = dot == std::string::npos ? std::string() : summary.substr(dot + 4);
    if (size != 0)
        line += " \u00b7 about " + file_size_text(size);
    if (locked != 0)
        line += fmt::format(" \u00b7 {} vault{} to unlock", locked, locked == 1 ? "" : "s");
    return line;
}

std::string frame_caption(std::size_t index, std::size_t frames)
{
    const std::size_t n = std::max<std::size_t>(frames, 1);
    // n × 160 ms, rounded up to whole seconds.
    const std::size_t loop_ms = n * static_cast<std::size_t>(FRAME_PERIOD.count());
    return fmt::format(
        "Frame {} of {} \u00b7 loops every {} s", index + 1, n, (loop_ms + 999) / 1000);
}

std::uint64_t seconds_left(std::chrono::nanoseconds elapsed)
{
    const auto passed = std::max(elapsed, std::chrono::nanoseconds::zero());
    const auto left = std::chrono::nanoseconds(STREAM_LIFETIME) - passed;
    if (left <= std::chrono::nanoseconds::zero())
        return 0;
    // Whole seconds, rounded down: 0.4 s passed leaves 299.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(left).count());
}

std::string expiry_text(std::uint64_t seconds_left)
{
    return fmt::format("Expires in {}:{:02}. Closing this window cancels the transfer.",
        seconds_left / 60, seconds_left % 60);
}

std::size_t code_group_start(std::string_view code)
{
    return code.size() / 2;
}

std::vector<std::pair<std::size_t, std::size_t>> dark_runs(
    const qr::QrModules& symbol, std::size_t y)
{
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::size_t n = symbol.width;
    // Checking the module count as well as `y` keeps the row pointer below inside the buffer.
    if (y >= n || symbol.modules.size() < n * n)
        return runs;
    const std::uint8_t* row = symbol.modules.data() + y * n;
    // A run is taken whole before the search goes on, so ranges come out in order and never touch:
    // the row 0 1 1 0 1 gives [1, 3) and [4, 5).
    for (std::size_t x = 0; x < n;) {
        if (row[x] != 1) {
            ++x;
            continue;
        }
        std::size_t end = x + 1;
        while (end < n && row[end] == 1)
            ++end;
        runs.emplace_back(x, end);
        x = end;
    }
    return runs;
}

tarvo_base::Result<SealedStream, std::string> seal_stream(
    std::vector<vt::VaultTransfer> vaults, bool include_secrets)
{
    SealedStream out;
    out.code = vt::one_time_code();
    auto bundle = devices::bundle_of(
        std::move(vaults), include_secrets, devices::machine_name(), devices::now_ms());
    // The key is derived from the very text returned in `out.code`, so the code must be made
    // before the bundle is packed and stay unchanged afterwards.
    auto sealed = vt::pack_bundle(bundle, tarvo_base::SecretString(out.code));
    if (!sealed)
        return tarvo_base::fail(sealed.error().message());
    const auto texts = vt::frames(*sealed);
    auto symbols = qr::encode_frames(texts);
    if (!symbols)
        return tarvo_base::fail(std::move(symbols.error()));
    out.frames = std::move(*symbols);
    return out;
}

} // namespace tarvo_core::vault::phone
