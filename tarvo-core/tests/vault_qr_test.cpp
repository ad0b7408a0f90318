/*
 * Checks QR encoding at its size limits and, where zbarimg is installed, against that independent
 * reader. The second test covers the whole path: bytes are split into frame texts, encoded as
 * symbols, drawn into image files and read back, and the result must equal the text that went in.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-core/vault/qr.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace tarvo_core::vault::qr {
namespace {

    TEST(FrameQr, SmallestVersionAndCapacity)
    {
        struct Case {
            std::string text;
            std::size_t width; // 0: refused
        };
        // A symbol of version v is 17 + 4 * v modules wide. Twenty digits fit version 1, 21 wide,
        // because digits pack tighter than bytes. Version 40, 177 wide, holds at most 2953 bytes,
        // so one more is refused.
        const Case cases[] = {
            { std::string(20, '7'), 21 },
            { std::string(2953, 'x'), 177 },
            { std::string(2954, 'x'), 0 },
        };
        for (const auto& c : cases) {
            auto code = encode(c.text);
            if (c.width == 0) {
                ASSERT_FALSE(code);
                EXPECT_EQ(code.error(), "a QR code could not be made: data too long");
                continue;
            }
            ASSERT_TRUE(code) << code.error();
            EXPECT_EQ((*code)->width, c.width);
            EXPECT_EQ((*code)->modules.size(), c.width * c.width);
            // The finder pattern in the top-left corner: dark ring, light ring, dark centre.
            for (std::size_t y = 0; y < 7; ++y) {
                for (std::size_t x = 0; x < 7; ++x) {
                    // This is the distance from the nearest edge of the 7 by 7 pattern. Distance 0
                    // is the dark outer ring, 1 the light ring, 2 and 3 the dark centre; for
                    // example x = 1, y = 3 gives 1, so light.
                    std::size_t ring = std::min(std::min(x, y), std::min(6 - x, 6 - y));
                    EXPECT_EQ((*code)->dark(x, y), ring != 1) << x << "," << y;
                }
            }
            for (auto m : (*code)->modules)
                ASSERT_LE(m, 1);
        }
        // One text that is too long fails the whole list, even with good ones on both sides.
        const std::string frames[] = { "a", std::string(3000, 'x'), "c" };
        auto list = encode_frames(frames);
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error(), "a QR code could not be made: data too long");
    }

    // Frames of a real sealed stream read back by Debian's zbarimg from a plain image.
    TEST(FrameQr, AReaderDecodesEveryFrame)
    {
        // The shell reports 0 when the tool is found. Without it the test is skipped, unless the
        // environment variable is set, which makes the absence a failure.
        if (std::system("command -v zbarimg > /dev/null 2>&1") != 0) {
            if (std::getenv("TORVANE_REQUIRE_SERVERS") != nullptr)
                FAIL() << "zbarimg (zbar-tools) is missing";
            GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
        }
        std::vector<std::uint8_t> sealed(1500);
        // The cast keeps the low eight bits, so the bytes vary but repeat on every run: 7, 138,
        // then 269 - 256 = 13.
        for (std::size_t i = 0; i < sealed.size(); ++i)
            sealed[i] = std::uint8_t(i * 131 + 7);
        auto texts = transfer::frames(sealed);
        ASSERT_EQ(texts.size(), 3u);
        auto codes = encode_frames(texts);
        ASSERT_TRUE(codes) << codes.error();
        torvane_testing::TempDir temp;
        for (std::size_t f = 0; f < texts.size(); ++f) {
            const QrModules& q = *(*codes)[f];
            constexpr std::size_t scale = 4;
            constexpr std::size_t quiet = 4;
            // Each module becomes 4 by 4 pixels, with a light border of four modules that readers
            // need around a symbol. A width of 21 would give (21 + 8) * 4 = 116 pixels.
            std::size_t side = (q.width + 2 * quiet) * scale;
            auto path = temp.path / ("frame" + std::to_string(f) + ".pgm");
            std::ofstream out(path, std::ios::binary);
            out << "P5\n" << side << " " << side << "\n255\n";
            for (std::size_t py = 0; py < side; ++py) {
                for (std::size_t px = 0; px < side; ++px) {
                    std::size_t x = px / scale;
                    std::size_t y = py / scale;
                    // The lower bounds are tested before the subtractions, which would wrap around
                    // for unsigned values inside the border.
                    bool dark = x >= quiet && y >= quiet && x < q.width + quiet
                        && y < q.width + quiet && q.dark(x - quiet, y - quiet);
                    out.put(dark ? char(0) : char(255));
                }
            }
            // Closing flushes the image to disk before the reader opens it.
            out.close();
            std::string command = "zbarimg --quiet --raw '" + path.string() + "' 2>/dev/null";
            std::FILE* pipe = ::popen(command.c_str(), "r");
            std::string read;
            char buffer[4096];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                read.append(buffer, n);
            EXPECT_EQ(::pclose(pipe), 0) << read;
            // zbarimg ends its output with a newline, which is not part of the frame text.
            while (!read.empty() && (read.back() == '\n' || read.back() == '\r'))
                read.pop_back();
            EXPECT_EQ(read, texts[f]);
        }
    }

} // namespace
} // namespace tarvo_core::vault::qr
