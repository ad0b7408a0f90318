/*
 * Builds the lists of font families offered to the user and picks the actual family for a setting.
 * Names from the embedded and system faces, or from the text system, are cleaned of aliases and of
 * duplicates that differ only in case, then stored in a catalog of shared, read-only lists. The
 * catalog is made once per process and font_option_catalog derives the two option lists from it,
 * also once.
 */
#include "widget-kit/theme/font_preferences.hpp"

#include "tarvo-base/text.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace widget_kit::font_preferences {

namespace {

    // Names that only a style of a built-in family carries.
    constexpr std::string_view kAliases[]
        = { "Lilex Italic", "Lilex SemiBold", "Lilex SemiBold Italic", "Fira Code SemiBold",
              "IBM Plex Sans SmBld", "IBM Plex Sans SemiBold", "JetBrains Mono SemiBold" };
    // The order matters: the first name that is installed wins.
    constexpr std::string_view kPreferredUi[]
        = { "Noto Sans", "Cantarell", "Ubuntu", "Droid Sans", "Liberation Sans", "DejaVu Sans",
              "Arial", "Helvetica", "Source Han Sans SC", "Source Han Sans CN", "Source Han Sans",
              "Source Han Sans TC", "Source Han Sans TW", "Source Han Sans J", "Source Han Sans JP",
              "Source Han Sans K", "Source Han Sans KR", "UnDotum", "FBaekmuk Gulim" };
    // The preferred terminal families, the built-in one first.
    constexpr std::string_view kPreferredTerminal[] = { bundled_fonts::TERMINAL_FAMILY, "Fira Code",
        "Ubuntu Mono", "Liberation Mono", "DejaVu Sans Mono", "Courier New" };

    // Shared by both functions that fill g_catalog. Whichever runs first decides its contents, and
    // the other then returns the same object.
    std::once_flag g_catalog_once;
    std::unique_ptr<SystemFontCatalog> g_catalog;

    FamilyList shared(std::vector<std::string> v)
    {
        return std::make_shared<const std::vector<std::string>>(std::move(v));
    }

    SystemFontCatalog catalog_from_fontdb()
    {
        auto f = collect_fontdb_families();
        SystemFontCatalog c;
        // Needs f.all, so it must run before the list is moved away below.
        c.system_ui_family = resolved_system_ui_font_family(f.all);
        c.all_families = shared(std::move(f.all));
        c.monospaced_families = shared(std::move(f.monospaced));
        return c;
    }

} // namespace

AppFontPreferences current(ui::App& app)
{
    return app.default_global<AppFontPreferences>();
}

std::string display_label(std::string_view family)
{
    return family == SYSTEM_UI_FONT ? std::string("System Default") : std::string(family);
}

bool should_skip_font_option_alias(std::string_view name)
{
    // An exact comparison, case included: "Fira Code SemiBold" is skipped while "Fira Code" stays.
    return std::find(std::begin(kAliases), std::end(kAliases), name) != std::end(kAliases);
}

std::vector<std::string> clean_font_names(const std::vector<std::string>& names)
{
    std::map<std::string, std::string> by_key; // first spelling met wins; ordered by key bytes
    for (const auto& raw : names) {
        std::string_view t = tarvo_base::text::trim_ascii(raw);
        if (t.empty() || should_skip_font_option_alias(t))
            continue;
        // Example: " Arial ", "arial" and "Lilex Italic" leave just "Arial". The result is ordered
        // by the lower-case key, not by the input, so callers cannot pass a preference through the
        // order of names.
        by_key.try_emplace(tarvo_base::text::ascii_lower(t), std::string(t));
    }
    std::vector<std::string> out;
    for (auto& [key, name] : by_key)
        out.push_back(std::move(name));
    return out;
}

std::vector<std::string> normalize_font_names(
    const std::vector<bundled_fonts::FontFace>& faces, bool monospaced_only)
{
    std::vector<std::string> names;
    // A face that qualifies adds every family name it has, not just the first.
    for (const auto& f : faces)
        if (!monospaced_only || f.monospaced)
            names.insert(names.end(), f.families.begin(), f.families.end());
    return clean_font_names(names);
}

FontdbFamilies collect_fontdb_families()
{
    std::vector<bundled_fonts::FontFace> faces;
    // The embedded fonts go in first, so where a system font differs only in case, their spelling
    // is the one kept.
    for (auto data : bundled_fonts::font_data()) {
        auto f = bundled_fonts::faces_from_memory(data);
        faces.insert(faces.end(), f.begin(), f.end());
    }
    auto sys = bundled_fonts::system_faces();
    faces.insert(faces.end(), sys.begin(), sys.end());
    return { normalize_font_names(faces, false), normalize_font_names(faces, true) };
}

std::string resolved_system_ui_font_family(const std::vector<std::string>& families)
{
    // The outer loop runs over the preferences, so their order decides and not that of the
    // installed families.
    for (auto preferred : kPreferredUi)
        if (std::find(families.begin(), families.end(), preferred) != families.end())
            return std::string(preferred);
    // With no preferred family present, takes the first that is neither embedded nor the system
    // font placeholder. From "Fira Code", "JetBrains Mono", "Terminus" that is "Terminus".
    for (const auto& f : families)
        if (f != bundled_fonts::TERMINAL_FAMILY && f != "Fira Code" && f != SYSTEM_UI_FONT
            && f != "IBM Plex Sans")
            return f;
    return "IBM Plex Sans";
}

std::string resolved_terminal_font_family(
    std::string_view choice, const std::vector<std::string>& offered)
{
    const auto is_offered = [&](std::string_view family) {
        return std::find(offered.begin(), offered.end(), family) != offered.end();
    };
    // An old saved name maps straight to the terminal family, even when that is not in the offered
    // list.
    if (choice == "Lilex")
        return bundled_fonts::TERMINAL_FAMILY;
    // "monospace" is a generic request and falls through to the preferences, as does a family that
    // is no longer offered. With "DejaVu Sans Mono" and "Ubuntu Mono" offered, it gives "Ubuntu
    // Mono", which ranks higher.
    if (choice != "monospace" && is_offered(choice))
        return std::string(choice);
    for (auto preferred : kPreferredTerminal)
        if (is_offered(preferred))
            return std::string(preferred);
    for (const auto& f : offered)
        if (f != SYSTEM_UI_FONT)
            return f;
    return bundled_fonts::TERMINAL_FAMILY;
}

std::vector<std::string> build_font_options(
    const std::vector<std::string>& all, std::string_view first, std::string_view second)
{
    // The two leading entries are present even if `all` lacks them; the loop skips them so they do
    // not appear again further down.
    std::vector<std::string> out { std::string(first), std::string(second) };
    for (const auto& f : all)
        if (f != first && f != second)
            out.push_back(f);
    return out;
}

SystemFontCatalog catalog_from_names(
    std::vector<std::string> reported, const std::vector<std::string>& scanned_mono)
{
    reported.push_back(SYSTEM_UI_FONT);
    // std::unique removes only adjacent equals, so the sort must come first. It also decides which
    // spelling clean_font_names keeps: capitals sort before small letters, so "Arial" beats
    // "arial".
    std::sort(reported.begin(), reported.end());
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    auto all = clean_font_names(reported);
    std::vector<std::string> lowered;
    for (const auto& f : all)
        lowered.push_back(tarvo_base::text::ascii_lower(f));
    // Spacing is known from the scan alone, so the monospaced list is the scanned names that the
    // text system also reports. They are matched without regard to ASCII case and keep the scanned
    // spelling.
    std::vector<std::string> mono;
    if (!all.empty())
        for (const auto& m : scanned_mono)
            if (std::find(lowered.begin(), lowered.end(), tarvo_base::text::ascii_lower(m))
                != lowered.end())
                mono.push_back(m);
    SystemFontCatalog c;
    c.system_ui_family = resolved_system_ui_font_family(all);
    c.all_families = shared(std::move(all));
    c.monospaced_families = shared(std::move(mono));
    return c;
}

const SystemFontCatalog& system_font_catalog(ui::TextSystem& text_system)
{
    // Later calls return the stored catalog and do not look at their text_system argument, so
    // fonts registered after the first call do not appear in it.
    std::call_once(g_catalog_once, [&] {
        // The text system reports no separate fallback list; its font names cover the fallbacks.
        auto scanned = collect_fontdb_families();
        g_catalog = std::make_unique<SystemFontCatalog>(
            catalog_from_names(text_system.all_font_names(), scanned.monospaced));
    });
    return *g_catalog;
}

const SystemFontCatalog& collect_fontdb_system_font_catalog()
{
    std::call_once(g_catalog_once,
        [] { g_catalog = std::make_unique<SystemFontCatalog>(catalog_from_fontdb()); });
    return *g_catalog;
}

const FontOptionCatalog& font_option_catalog(ui::TextSystem& text_system)
{
    static std::once_flag once;
    static FontOptionCatalog options;
    // Uses a flag of its own, because system_font_catalog enters call_once on g_catalog_once
    // inside this lambda; using the same flag for both would deadlock.
    std::call_once(once, [&] {
        const auto& sys = system_font_catalog(text_system);
        options.ui_font_options
            = shared(build_font_options(*sys.all_families, SYSTEM_UI_FONT, "IBM Plex Sans"));
        options.terminal_font_options = shared(
            build_font_options(*sys.all_families, bundled_fonts::TERMINAL_FAMILY, SYSTEM_UI_FONT));
    });
    return options;
}

} // namespace widget_kit::font_preferences
