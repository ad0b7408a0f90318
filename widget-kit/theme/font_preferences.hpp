#pragma once

// The user's font choices (a process-wide value of the UI) and the family lists the settings
// pages offer, built once per process from the text system's names and a font scan.
// Threading: the catalogues are built under a run-once guard and then only read.

#include "ui/app.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace widget_kit::font_preferences {

using FamilyList = std::shared_ptr<const std::vector<std::string>>;

/// The family that stands for the system's own interface font.
inline constexpr const char* SYSTEM_UI_FONT = ".SystemUIFont";

struct AppFontPreferences {
    std::string ui_font_family = "IBM Plex Sans";
    std::string terminal_font_family = bundled_fonts::TERMINAL_FAMILY;
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
};

struct SystemFontCatalog {
    std::string system_ui_family;
    FamilyList all_families;
    FamilyList monospaced_families;
};

struct FontOptionCatalog {
    FamilyList ui_font_options;
    FamilyList terminal_font_options;
};

AppFontPreferences current(ui::App& app);
std::string display_label(std::string_view family);
bool should_skip_font_option_alias(std::string_view name);

/// The option lists, building the system catalogue with the text system's names on first use.
const FontOptionCatalog& font_option_catalog(ui::TextSystem& text_system);
/// The system catalogue built from the font files alone, for readers without a text system.
const SystemFontCatalog& collect_fontdb_system_font_catalog();
/// The system catalogue, whichever builder ran first.
const SystemFontCatalog& system_font_catalog(ui::TextSystem& text_system);

struct FontdbFamilies {
    std::vector<std::string> all;
    std::vector<std::string> monospaced;
};
FontdbFamilies collect_fontdb_families();
std::vector<std::string> normalize_font_names(
    const std::vector<bundled_fonts::FontFace>& faces, bool monospaced_only);
/// Cleans names: trimmed, aliases and blanks dropped, one per case-folded key, sorted by key.
std::vector<std::string> clean_font_names(const std::vector<std::string>& names);
std::string resolved_system_ui_font_family(const std::vector<std::string>& families);
/// The family a terminal font choice draws with, given the terminal options offered: an offered
/// family stays as chosen; "Lilex" (the built-in family's former name) is the built-in family;
/// "monospace" and a family not offered become the first preferred monospaced family offered.
std::string resolved_terminal_font_family(
    std::string_view choice, const std::vector<std::string>& offered);
std::vector<std::string> build_font_options(
    const std::vector<std::string>& all_families, std::string_view first, std::string_view second);
/// The system catalogue from the text system's names and the monospaced families of a scan.
SystemFontCatalog catalog_from_names(
    std::vector<std::string> reported, const std::vector<std::string>& scanned_monospaced);

} // namespace widget_kit::font_preferences
