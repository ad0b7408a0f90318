/*
 * Checks what the phone transfer shows on screen: sizes, captions, the countdown, the estimate,
 * and the QR frames with their code. The text helpers get fixed numbers, so those checks need no
 * clock. For the frames, seal_stream turns the chosen vaults into a six-digit code and a list of
 * QR symbols, and dark_runs cuts one row of a symbol into the stretches to paint.
 */
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/transfer/phone.hpp"

#include <gtest/gtest.h>

namespace tarvo_core::vault::phone {
namespace {

    using namespace std::chrono_literals;
    namespace vt = tarvo_core::vault::transfer;

    TEST(PhoneTexts, SizesCaptionsAndTheCountdown)
    {
        // Units are decimal and values are rounded: 1499 gives 1 KB and 1500 gives 2 KB. The unit
        // is picked before rounding, which is why 999,999 reads 1000 KB and not 1.0 MB.
        const std::pair<std::uint64_t, const char*> sizes[] = {
            { 0, "0 bytes" },
            { 999, "999 bytes" },
            { 1000, "1 KB" },
            { 1499, "1 KB" },
            { 1500, "2 KB" },
            { 999'999, "1000 KB" },
            { 1'000'000, "1.0 MB" },
            { 12'345'678, "12.3 MB" },
        };
        for (auto [bytes, text] : sizes)
            EXPECT_EQ(file_size_text(bytes), text) << bytes;

        // The index counts from 0 and is shown from 1. Zero frames read like one, and a loop never
        // shows less than 1 s. The pair 25 and 26 pins the point where the loop time moves from 4
        // to 5 s.
        const std::tuple<std::size_t, std::size_t, const char*> captions[] = {
            { 0, 1, "Frame 1 of 1 \u00b7 loops every 1 s" },
            { 0, 0, "Frame 1 of 1 \u00b7 loops every 1 s" },
            { 0, 12, "Frame 1 of 12 \u00b7 loops every 2 s" },
            { 11, 12, "Frame 12 of 12 \u00b7 loops every 2 s" },
            { 0, 25, "Frame 1 of 25 \u00b7 loops every 4 s" },
            { 0, 26, "Frame 1 of 26 \u00b7 loops every 5 s" },
        };
        for (auto [index, frames, text] : captions)
            EXPECT_EQ(frame_caption(index, frames), text) << index << " of " << frames;

        // A transfer lasts 300 seconds and the remainder is rounded down: after 61.5 s, 238.5 s
        // remain and 238 is shown. The result stays between 0 and 300, so an hour gives 0 and a
        // negative elapsed time gives 300.
        const std::pair<std::chrono::nanoseconds, std::uint64_t> left[] = {
            { 0s, 300 },
            { 400ms, 299 },
            { 61500ms, 238 },
            { 299900ms, 0 },
            { 300s, 0 },
            { 1h, 0 },
            { -5s, 300 },
        };
        for (auto [elapsed, seconds] : left)
            EXPECT_EQ(seconds_left(elapsed), seconds) << elapsed.count();
        // 299 seconds are 4 * 60 + 59. The seconds take two digits, as in 0:00.
        EXPECT_EQ(expiry_text(299), "Expires in 4:59. Closing this window cancels the transfer.");
        EXPECT_EQ(expiry_text(238), "Expires in 3:58. Closing this window cancels the transfer.");
        EXPECT_EQ(expiry_text(0), "Expires in 0:00. Closing this window cancels the transfer.");

        // The second group starts at half the length, rounded down: 3 for six digits, 2 for five.
        EXPECT_EQ(code_group_start("123456"), 3U);
        EXPECT_EQ(code_group_start("12345"), 2U);
        EXPECT_EQ(code_group_start(""), 0U);
    }

    TEST(PhoneTexts, TheEstimateCountsWhatIsChosenAndWhatIsStillLocked)
    {
        vt::VaultTransfer work { "Work", std::nullopt, {}, {} };
        for (int i = 0; i < 14; ++i)
            work.transfer.hosts.push_back(transfer_test::host("h" + std::to_string(i), "10.0.0.1"));
        for (int i = 0; i < 3; ++i)
            work.transfer.keys.push_back(
                transfer_test::key("k" + std::to_string(i), "ssh-ed25519 AAAA"));
        const std::vector<vt::VaultTransfer> chosen { work };

        const std::string line = estimate_line(chosen, 1, 1'700'000'000'000);
        // Only the start and end are compared, since the size between them depends on how the
        // bundle is encoded.
        EXPECT_TRUE(line.starts_with("14 hosts \u00b7 3 keys \u00b7 about ")) << line;
        EXPECT_TRUE(line.ends_with(" \u00b7 1 vault to unlock")) << line;
        EXPECT_TRUE(estimate_line(chosen, 2, 0).ends_with(" \u00b7 2 vaults to unlock"));
        // With no locked vaults the last part is left out altogether instead of reading 0.
        EXPECT_EQ(estimate_line(chosen, 0, 0).find("to unlock"), std::string::npos);
        // Nothing chosen still shows the counts and the size of the empty bundle.
        const std::string empty = estimate_line({}, 0, 0);
        EXPECT_TRUE(empty.starts_with("0 hosts \u00b7 0 keys \u00b7 about ")) << empty;
        EXPECT_TRUE(empty.ends_with(" bytes")) << empty;
    }

    TEST(PhoneFrames, DarkModulesArePaintedAsOneRunPerStretch)
    {
        qr::QrModules q;
        q.width = 6;
        // Modules are stored row by row, so row y starts at index y * 6.
        q.modules = {
            1, 1, 1, 1, 1, 1, //
            0, 0, 0, 0, 0, 0, //
            1, 0, 1, 1, 0, 1, //
            0, 1, 1, 1, 1, 0, //
            2, 1, 0, 0, 0, 0, // values other than 1 are light
            0, 0, 0, 0, 0, 1, //
        };
        using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
        // A run is a start and an end, the end not included. Row 2 holds 1, 0, 1, 1, 0, 1 and
        // gives 0 to 1, 2 to 4 and 5 to 6.
        EXPECT_EQ(dark_runs(q, 0), (Runs { { 0, 6 } }));
        EXPECT_EQ(dark_runs(q, 1), Runs {});
        EXPECT_EQ(dark_runs(q, 2), (Runs { { 0, 1 }, { 2, 4 }, { 5, 6 } }));
        EXPECT_EQ(dark_runs(q, 3), (Runs { { 1, 5 } }));
        EXPECT_EQ(dark_runs(q, 4), (Runs { { 1, 2 } }));
        EXPECT_EQ(dark_runs(q, 5), (Runs { { 5, 6 } }));
        // A row below the last one, or any row of an empty symbol, gives no runs instead of
        // reading outside the modules.
        EXPECT_EQ(dark_runs(q, 6), Runs {});
        EXPECT_EQ(dark_runs(qr::QrModules {}, 0), Runs {});
    }

    TEST(PhoneFrames, EachStreamIsSealedUnderAFreshCodeAndEncodedAsQrSymbols)
    {
        vt::VaultTransfer work { "Work", std::nullopt, {}, {} };
        auto h = transfer_test::host("db-primary", "10.1.2.3");
        h.auth.value = tarvo_core::model::HostAuth::Password { std::nullopt, "hunter2" };
        work.transfer.hosts.push_back(h);
        auto first = seal_stream({ work }, false);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->code.size(), 6U);
        EXPECT_TRUE(std::all_of(
            first->code.begin(), first->code.end(), [](char c) { return c >= '0' && c <= '9'; }));
        // Has to be an ASSERT, because front() is called on these frames further down.
        ASSERT_FALSE(first->frames.empty());
        // The smallest QR symbol is 21 modules wide, so this holds for each real one.
        for (const auto& f : first->frames)
            EXPECT_GT(f->width, 20U);
        auto second = seal_stream({ work }, true);
        ASSERT_TRUE(second) << second.error();
        EXPECT_NE(first->frames.front()->modules, second->frames.front()->modules)
            << "two streams share a sealing";
    }

} // namespace
} // namespace tarvo_core::vault::phone
