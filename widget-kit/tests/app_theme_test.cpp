// Resolving theme entries into AppTheme: colour forms, fallbacks, derived syntax colours,
// lane palettes and their interning, equality and the kit theme lookup.

#include "widget-kit/theme/app_theme.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace widget_kit::theme;
using nlohmann::json;

namespace {

// Builds a bundle holding one theme, dumps it to text and reads it back through
// parse_theme_bundle, so a test gets the entry as the parser leaves it. The syntax key is added
// only when a value was passed; otherwise it is absent rather than null. A failed parse is a
// non-fatal failure here and gives a default entry, so the calling test runs on.
ThemeBundleEntry entry_from(json colors, const char* appearance = "dark", json syntax = nullptr)
{
    json theme = { { "key", "t" }, { "name", "T" }, { "appearance", appearance },
        { "colors", std::move(colors) },
        { "radii", { { "panel", 1 }, { "pill", 2 }, { "row", 3 } } } };
    if (!syntax.is_null())
        theme["syntax"] = syntax;
    json b = { { "schema_version", 2 }, { "name", "B" }, { "themes", json::array({ theme }) } };
    auto r = parse_theme_bundle(b.dump());
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return r ? std::move(r->themes[0]) : ThemeBundleEntry {};
}

// Compares channel by channel within 1e-5, because the expected values are recomputed in float and
// may round differently. The label tells which case of a loop failed.
void expect_color_near(Color a, Color b, const char* what)
{
    EXPECT_NEAR(a.r, b.r, 1e-5) << what;
    EXPECT_NEAR(a.g, b.g, 1e-5) << what;
    EXPECT_NEAR(a.b, b.b, 1e-5) << what;
    EXPECT_NEAR(a.a, b.a, 1e-5) << what;
}

} // namespace

TEST(IntoAppTheme, AlphaOverrideReplacesTheHexAlpha)
{
    // The hex form alone would give alpha 0x80 / 255, about 0.502. The separate alpha of 0.25
    // wins, while red still comes from the hex digits.
    auto t = into_app_theme(
        entry_from({ { "shadow", { { "hex", "#10203080" }, { "alpha", 0.25 } } } }));
    EXPECT_FLOAT_EQ(t.shadow.a, 0.25f);
    EXPECT_FLOAT_EQ(t.shadow.r, 0x10 / 255.0f);
}

TEST(IntoAppTheme, RowAndOccurrenceColoursFallBack)
{
    // Two ways of leaving a colour out are covered: the row colours are absent from the JSON, and
    // the occurrence colour is an explicit null. Both must end in a fallback.
    auto t = into_app_theme(
        entry_from({ { "editor", { { "occurrence_highlight_background", nullptr } } } }, "light"));
    EXPECT_EQ(t.interaction.row_hover_background, t.interaction.hover_background);
    EXPECT_EQ(t.interaction.row_selected_background, t.interaction.selected_background);
    EXPECT_EQ(t.editor.occurrence_highlight_background, t.editor.bracket_match_background);
    EXPECT_FALSE(t.dark);
}

TEST(IntoAppTheme, ThemeWithoutSyntaxDerivesItsColours)
{
    for (const char* appearance : { "dark", "light" }) {
        auto t = into_app_theme(entry_from(json::object(), appearance));
        EXPECT_FALSE(t.syntax.variable.has_value());
        EXPECT_FALSE(t.syntax.label.has_value());
        EXPECT_EQ(t.syntax.comment, t.foreground.secondary);
        // The share of the primary foreground mixed into the accent depends on the appearance.
        // With an accent channel of 0.2 and a primary of 1.0, dark gives 0.2 + 0.8 * 0.42 = 0.536.
        const float k = t.dark ? 0.42f : 0.58f;
        const Color a = t.accent.foreground, p = t.foreground.primary;
        expect_color_near(t.syntax.keyword,
            { a.r + (p.r - a.r) * k, a.g + (p.g - a.g) * k, a.b + (p.b - a.b) * k, 1 }, appearance);
        // The diff colour uses the same mix but starts from the warning foreground instead of the
        // accent.
        const Color w = t.status.warning.foreground;
        expect_color_near(t.syntax.diff_plus,
            { w.r + (p.r - w.r) * k, w.g + (p.g - w.g) * k, w.b + (p.b - w.b) * k, 1 }, appearance);
    }
    // A syntax block with one colour fills that colour alone; the label stays empty.
    auto with = into_app_theme(entry_from(json::object(), "dark", { { "variable", "#112233" } }));
    ASSERT_TRUE(with.syntax.variable.has_value());
    EXPECT_FALSE(with.syntax.label.has_value());
}

TEST(IntoAppTheme, LanePaletteSources)
{
    // Seventy entries exceed the 64 that are kept. The white marker at index 63 shows that the
    // first 64 survive in order.
    std::vector<std::string> seventy(70, "#102030ff");
    seventy[63] = "#ffffffff";
    auto big = into_app_theme(entry_from({ { "graph_lane_palette", seventy } }));
    EXPECT_EQ(big.graph_lane_palette.palette->count, 64);
    EXPECT_EQ(big.graph_lane_palette.palette->slots[63], (Color { 1, 1, 1, 1 }));

    // An empty palette array counts as no palette, so the hues are used. Hues are fractions of a
    // turn: 0.5 becomes 180 degrees. Slots past the count stay zeroed.
    auto one = into_app_theme(
        entry_from({ { "graph_lane_palette", json::array() }, { "graph_lane_hues", { 0.5 } } }));
    EXPECT_EQ(one.graph_lane_palette.palette->count, 1);
    expect_color_near(
        one.graph_lane_palette.palette->slots[0], hsl_to_rgb_clamped(180, 0.75f, 0.62f), "hue 0.5");
    EXPECT_EQ(one.graph_lane_palette.palette->slots[1], (Color { 0, 0, 0, 0 }));

    // A hue beyond one turn wraps instead of clamping: 1.2 becomes 0.2, which is 72 degrees.
    auto wrapped = into_app_theme(entry_from({ { "graph_lane_hues", { 1.2 } } }));
    expect_color_near(wrapped.graph_lane_palette.palette->slots[0],
        hsl_to_rgb_clamped(72, 0.75f, 0.62f), "hue 1.2");

    // With neither source, 64 lanes are generated in hue steps of 0.13. Lane 8 is the first to
    // wrap: 1.04 becomes 0.04, or 14.4 degrees.
    auto defaults = into_app_theme(entry_from(json::object()));
    EXPECT_EQ(defaults.graph_lane_palette.palette->count, 64);
    expect_color_near(defaults.graph_lane_palette.palette->slots[8],
        hsl_to_rgb_clamped(std::fmod(8 * 0.13f, 1.0f) * 360, 0.75f, 0.62f), "lane 8");
    // Checks the conversion against numbers worked by hand, since the cases above use the same
    // function on both sides. Chroma is (1 - 0.24) * 0.75 = 0.57, so the channels are 0.62 plus
    // and minus 0.285.
    expect_color_near(hsl_to_rgb_clamped(0, 0.75f, 0.62f), { 0.905f, 0.335f, 0.335f, 1 }, "red");
}

TEST(IntoAppTheme, SameBundleInternsOnePalette)
{
    auto a = into_app_theme(entry_from(json::object()));
    auto b = into_app_theme(entry_from(json::object()));
    // Compares the palette pointers, not the colours: two separate parses must end up sharing one
    // object.
    EXPECT_EQ(a.graph_lane_palette.palette, b.graph_lane_palette.palette);
    auto c = into_app_theme(entry_from(json::object(), "light"));
    EXPECT_NE(a.graph_lane_palette.palette, c.graph_lane_palette.palette);
}

TEST(AppThemeEquality, AnyMemberDifferenceCountsAndNaNNeverEquals)
{
    const AppTheme base = *AppTheme::from_key("mirelock_dark");
    EXPECT_EQ(base, base);
    AppTheme flag = base;
    flag.dark = false;
    AppTheme radius = base;
    radius.radii.window += 1;
    // The palette is copied before the change because themes share it. The altered copy is
    // interned to get a pointer of its own, leaving the base theme as it was.
    GraphLanePalette lanes = *base.graph_lane_palette.palette;
    lanes.slots[3].g += 0.01f;
    AppTheme lane = base;
    lane.graph_lane_palette = { intern_lane_palette(lanes) };
    for (const AppTheme* t : { &flag, &radius, &lane })
        EXPECT_NE(*t, base);
    // NaN is unequal even to itself, so equality must compare the floats as numbers; a shortcut on
    // identical addresses or bytes would break this.
    AppTheme nan = base;
    nan.syntax.lifetime.r = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
}

TEST(CollectThemeSpecs, EmptyAndDuplicateBundlesFail)
{
    // Parsing accepts an empty theme list; the error comes from the collecting step.
    auto empty = parse_theme_bundle(R"({"schema_version":2,"name":"B","themes":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(collect_theme_specs(std::move(*empty)).error().to_string(),
        "theme bundle must define at least one theme");

    json t = { { "key", "k" }, { "name", "N" }, { "appearance", "dark" },
        { "radii", { { "panel", 1 }, { "pill", 2 }, { "row", 3 } } } };
    // The inner braces become a JSON array because their elements are objects, not string-keyed
    // pairs. Loading puts the given file name in front of the duplicate-key error.
    json dup = { { "schema_version", 2 }, { "name", "B" }, { "themes", { t, t } } };
    auto loaded = load_builtin_theme_specs(dup.dump(), "mirelock");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
        "failed to load built-in theme file mirelock: theme bundle defines duplicate key `k`");
}

TEST(AppThemeFromKey, KitThemesResolve)
{
    auto light = AppTheme::from_key("mirelock_light");
    ASSERT_TRUE(light);
    EXPECT_FALSE(light->dark);
    EXPECT_EQ(light->surface.canvas, (Color { 1, 1, 1, 1 }));
    EXPECT_EQ(light->interaction.row_hover_background, light->interaction.hover_background);
    auto dark = AppTheme::from_key("mirelock_dark");
    ASSERT_TRUE(dark);
    EXPECT_TRUE(dark->syntax.variable.has_value());
    EXPECT_EQ(dark->graph_lane_palette.palette->count, 64);
    EXPECT_FALSE(AppTheme::from_key("solarized"));
}
