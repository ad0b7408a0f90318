// Font preferences and family lists: name cleaning, the system interface family, option lists,
// and the built-in fonts as the font database reads them.

#include "ui/test_dispatcher.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace widget_kit::font_preferences;
using Names = std::vector<std::string>;

namespace {
// The match is exact and case-sensitive, so a check for one spelling doesn't accept another.
bool has(const Names& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}
} // namespace

TEST(FontPreferences, DefaultsAndDisplayLabels)
{
    // Nothing is stored in this new app, so the preferences read are the defaults.
    ui::App app { std::make_shared<ui::TestDispatcher>() };
    auto prefs = current(app);
    EXPECT_EQ(prefs.ui_font_family, "IBM Plex Sans");
    EXPECT_EQ(prefs.terminal_font_family, "JetBrains Mono") << "the family that ships";
    EXPECT_EQ(display_label(".SystemUIFont"), "System Default");
    // The alias is recognised only in its exact spelling; another case is shown as an ordinary
    // family name.
    EXPECT_EQ(display_label(".systemuifont"), ".systemuifont");
    EXPECT_EQ(display_label("IBM Plex Sans"), "IBM Plex Sans");
}

TEST(FontNames, CleaningTrimsDropsAliasesAndFoldsCase)
{
    // Eight names become four. The blank one goes, "noto sans" repeats "Noto Sans", and "Lilex
    // Italic" and "IBM Plex Sans SmBld" are style names of families listed on their own. The rest
    // come out sorted, not in input order.
    EXPECT_EQ(clean_font_names({ "  Acme Sans ", "   ", "Noto Sans", "noto sans", "Lilex Italic",
                  "IBM Plex Sans SmBld", "IBM Plex Sans", "Lilex" }),
        (Names { "Acme Sans", "IBM Plex Sans", "Lilex", "Noto Sans" }));
    EXPECT_EQ(clean_font_names({ "noto sans", "Noto Sans" }),
        (Names { "noto sans" })); // first met keeps its spelling
}

TEST(FontNames, SystemInterfaceFamily)
{
    // Noto Sans is preferred although Ubuntu comes first in the list.
    EXPECT_EQ(resolved_system_ui_font_family({ "Ubuntu", "Noto Sans" }), "Noto Sans");
    // None of these names qualifies as an interface family, so the result is the built-in one,
    // even though it isn't in the list.
    EXPECT_EQ(resolved_system_ui_font_family({ "JetBrains Mono", "Fira Code", ".SystemUIFont" }),
        "IBM Plex Sans");
    // A family without any preference is still taken when it is the only one that qualifies.
    EXPECT_EQ(resolved_system_ui_font_family({ "Fira Code", "Acme" }), "Acme");
    EXPECT_EQ(resolved_system_ui_font_family({}), "IBM Plex Sans");
}

TEST(FontNames, OptionListsStartWithTheirPresetsOnce)
{
    // The last two arguments are the presets. They lead the list in that order and are not
    // repeated where they also occur among the names.
    auto terminal = build_font_options(
        { ".SystemUIFont", "Fira Code", "Lilex", "Noto Sans" }, "Lilex", ".SystemUIFont");
    EXPECT_EQ(terminal, (Names { "Lilex", ".SystemUIFont", "Fira Code", "Noto Sans" }));
}

TEST(FontNames, ATerminalChoiceDrawsAsChosenOrWithTheFirstPreferredFamilyOffered)
{
    // Three lists drive the cases: one with several preferred monospaced families, one whose only
    // such family is Ubuntu Mono, and one with none.
    const Names offered { "JetBrains Mono", ".SystemUIFont", "DejaVu Sans Mono", "Fira Code",
        "Noto Sans" };
    const Names bare { ".SystemUIFont", "Noto Sans", "Ubuntu Mono" };
    const Names none_preferred { ".SystemUIFont", "Noto Sans" };
    // The table points at the lists above instead of copying them, so they must outlive it.
    struct Case {
        const char* choice;
        const Names* offered;
        const char* family;
    } cases[] = {
        { "Fira Code", &offered, "Fira Code" },
        { ".SystemUIFont", &offered, ".SystemUIFont" },
        { "Noto Sans", &offered, "Noto Sans" },
        { "Lilex", &bare, "JetBrains Mono" },
        { "monospace", &offered, "JetBrains Mono" },
        { "No Such Mono", &offered, "JetBrains Mono" },
        { "fira code", &offered, "JetBrains Mono" },
        { "No Such Mono", &bare, "Ubuntu Mono" },
        { "No Such Mono", &none_preferred, "Noto Sans" },
    };
    // An offered choice is used as it is, even a proportional one. The match is case-sensitive, so
    // "fira code" falls back to JetBrains Mono. Lilex maps to JetBrains Mono even where the list
    // lacks it. Without a preferred family, "No Such Mono" ends at Noto Sans, passing over the
    // system alias before it.
    for (const auto& c : cases)
        EXPECT_EQ(resolved_terminal_font_family(c.choice, *c.offered), c.family) << c.choice;
}

TEST(FontCatalog, FromTheTextSystemNames)
{
    // The first argument holds the reported names and the second the monospaced ones. With nothing
    // reported, Fira Code is dropped, and only the system alias remains on offer.
    auto empty = catalog_from_names({}, { "Fira Code" });
    EXPECT_EQ(*empty.all_families, (Names { ".SystemUIFont" }));
    EXPECT_TRUE(empty.monospaced_families->empty());
    EXPECT_EQ(empty.system_ui_family, "IBM Plex Sans");

    // Each family appears once, and "Noto Sans" is the spelling kept here although "noto sans" is
    // passed first. The monospaced names are matched without regard to case but keep their own
    // spelling; "Hidden Mono" is not reported and goes.
    auto c = catalog_from_names(
        { "noto sans", "Noto Sans", "Fira Code", "Fira Code" }, { "fira code", "Hidden Mono" });
    EXPECT_EQ(*c.all_families, (Names { ".SystemUIFont", "Fira Code", "Noto Sans" }));
    EXPECT_EQ(*c.monospaced_families, (Names { "fira code" })); // only what the text system reports
    EXPECT_EQ(c.system_ui_family, "Noto Sans");
}

TEST(BundledFonts, FifteenFacesWithTheirFamiliesAndSpacing)
{
    auto data = widget_kit::bundled_fonts::font_data();
    ASSERT_EQ(data.size(), 15u);
    std::vector<widget_kit::bundled_fonts::FontFace> faces;
    for (auto d : data) {
        auto f = widget_kit::bundled_fonts::faces_from_memory(d);
        // Exactly one face per data block keeps the indexes used below in step with the order of
        // the embedded fonts. Reordering that list means changing these indexes too.
        ASSERT_EQ(f.size(), 1u);
        faces.push_back(f[0]);
    }
    EXPECT_TRUE(has(faces[0].families, "Fira Code"));
    EXPECT_TRUE(faces[0].monospaced);
    EXPECT_TRUE(has(faces[3].families, "IBM Plex Sans"));
    EXPECT_FALSE(faces[3].monospaced);
    EXPECT_TRUE(has(faces[5].families, "IBM Plex Sans SmBld"));
    EXPECT_TRUE(faces[9].monospaced);

    EXPECT_TRUE(has(faces[11].families, "JetBrains Mono SemiBold"));

    // The flag selects monospaced faces only. In both modes the style-named families must
    // disappear in favour of their base family.
    auto all = normalize_font_names(faces, false);
    EXPECT_TRUE(has(all, "Fira Code") && has(all, "IBM Plex Sans") && has(all, "JetBrains Mono"));
    for (const char* alias : { "IBM Plex Sans SmBld", "Fira Code SemiBold",
             "IBM Plex Sans SemiBold", "JetBrains Mono SemiBold" })
        EXPECT_FALSE(has(all, alias)) << alias;
    auto mono = normalize_font_names(faces, true);
    EXPECT_TRUE(has(mono, "Fira Code") && has(mono, "JetBrains Mono"));
    EXPECT_FALSE(has(mono, "IBM Plex Sans"));

    // Registering must both return the added names and make them visible in the text system
    // itself.
    ui::TextSystem ts;
    auto added = widget_kit::bundled_fonts::register_bundled_fonts(ts);
    EXPECT_TRUE(has(added, "IBM Plex Sans"));
    EXPECT_TRUE(has(ts.all_font_names(), "Fira Code"));
}

// A packed face (WOFF) would be inflated at every start; each face is embedded as plain sfnt.
TEST(BundledFonts, EveryFaceIsEmbeddedUnpacked)
{
    for (auto d : widget_kit::bundled_fonts::font_data()) {
        // Four bytes must be there before the tag is read.
        ASSERT_GE(d.size(), 4u);
        const std::string tag(reinterpret_cast<const char*>(d.data()), 4);
        // The length is given because the first tag begins with a zero byte; built from the bare
        // literal, the string would be empty. The three tags are the sfnt forms for TrueType and
        // CFF outlines, while a packed face starts with "wOFF" or "wOF2".
        EXPECT_TRUE(tag == std::string("\0\1\0\0", 4) || tag == "OTTO" || tag == "true")
            << "face of " << d.size() << " bytes starts with " << tag;
    }
}

TEST(FontCatalog, OptionCatalogueIsBuiltOnceWithItsPresets)
{
    ui::TextSystem ts;
    // The fonts are registered before the first catalogue call, since the catalogue is built once
    // and then reused.
    widget_kit::bundled_fonts::register_bundled_fonts(ts);
    const auto& options = font_option_catalog(ts);
    ASSERT_GE(options.ui_font_options->size(), 2u);
    EXPECT_EQ((*options.ui_font_options)[0], ".SystemUIFont");
    EXPECT_EQ((*options.ui_font_options)[1], "IBM Plex Sans");
    // The list names the family that ships, once, and no name that only stands in for it.
    EXPECT_EQ((*options.terminal_font_options)[0], "JetBrains Mono");
    EXPECT_EQ(std::count(options.terminal_font_options->begin(),
                  options.terminal_font_options->end(), "JetBrains Mono"),
        1);
    EXPECT_FALSE(has(*options.terminal_font_options, "Lilex"));
    // Compares addresses: the second call must return the same object, not an equal copy.
    EXPECT_EQ(&font_option_catalog(ts), &options);
    for (const auto& name : *options.ui_font_options)
        EXPECT_FALSE(should_skip_font_option_alias(name)) << name;
}
