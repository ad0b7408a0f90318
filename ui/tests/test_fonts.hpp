/*
 * Gives the tests one set of fonts: register_test_fonts reads the files into memory and hands them
 * to a TextSystem, and mono builds a Font naming their families, so registration has to come
 * before shaping with it.
 */
#pragma once

// Fonts for the tests, read from the Debian font packages and registered from memory, so that
// results do not depend on the machine's font configuration.

#include "ui/text_system.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ui_test {

inline const char* const mono_family = "JetBrains Mono";
inline const char* const cjk_family = "Noto Sans CJK SC";
inline const char* const emoji_family = "Noto Color Emoji";

inline ui::Font mono(int weight = 400)
{
    return ui::Font { mono_family, { cjk_family, emoji_family }, weight, false };
}

inline void register_test_fonts(ui::TextSystem& ts)
{
    // Only the first call in the process registers; a later call returns at once, even for another
    // TextSystem, and relies on that first registration.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Static because the spans passed to add_fonts only view these bytes, which so stay in place
    // after the call returns.
    static std::vector<std::vector<std::byte>> blobs;
    for (const char* path : { "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
             "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf",
             "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-SemiBold.ttf",
             "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf",
             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
             "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf" }) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::byte> b(bytes.size());
        std::memcpy(b.data(), bytes.data(), bytes.size());
        blobs.push_back(std::move(b));
    }
    std::vector<std::span<const std::byte>> spans;
    for (auto& b : blobs)
        spans.emplace_back(b);
    ts.add_fonts(spans);
}

} // namespace ui_test
