#pragma once

// The fifteen fonts built into the program, and a font database over them and the system's
// font files that reports each face's family names and whether it is monospaced.
// Threading: the data is immutable; a database belongs to the thread that built it.

#include "ui/text_system.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace widget_kit::bundled_fonts {

/// The built-in monospaced family: the terminal's and the code texts' default.
inline constexpr const char* TERMINAL_FAMILY = "JetBrains Mono";

/// Fira Code (3), IBM Plex Sans (6), then the six faces of the terminal family.
std::span<const std::span<const std::byte>> font_data();

/// Registers the built-in fonts with the text system; returns the families added.
std::vector<std::string> register_bundled_fonts(ui::TextSystem& text_system);

struct FontFace {
    std::vector<std::string> families; // every family name the face carries, in its order
    bool monospaced = false;
};

/// The faces of fonts loaded from memory (all faces of a collection).
std::vector<FontFace> faces_from_memory(std::span<const std::byte> data);
/// The faces the system's font configuration knows.
std::vector<FontFace> system_faces();

} // namespace widget_kit::bundled_fonts
