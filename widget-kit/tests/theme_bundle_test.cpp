// Reading theme bundles and colour values: the error texts, filling from the kit's colours,
// and the strict record rules.

#include "widget-kit/theme/theme_bundle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace widget_kit::theme;
using nlohmann::json;

namespace {

// Builds theme bundles as JSON values or raw text, has parse_theme_bundle read them, and compares
// either the message of a refusal or the filled-in entry. Most tests take the small valid entry
// from minimal_theme(), change it in one place and wrap it with bundle_with(), so that the outcome
// can be traced to that change. error_of() is the path for texts that must be refused. The colour
// parser, the colour reader and the function that fills in missing fields are also tested on their
// own, without a bundle around them.
json minimal_theme(const char* appearance = "dark")
{
    return json { { "key", "t" }, { "name", "T" }, { "appearance", appearance },
        { "radii", { { "panel", 1 }, { "pill", 2 }, { "row", 3 } } } };
}

// The one theme is put in an explicit array, so a braced list cannot be taken for an object. A
// test that needs more top-level keys, such as author, adds them to the result.
json bundle_with(json theme)
{
    return json { { "schema_version", 2 }, { "name", "B" },
        { "themes", json::array({ std::move(theme) }) } };
}

// Accepted text is recorded as a failure and gives an empty string, so error() is not called on a
// good result and the caller's own comparison still has something to work on.
std::string error_of(const std::string& text)
{
    auto r = parse_theme_bundle(text);
    EXPECT_FALSE(r.has_value()) << text;
    return r ? std::string() : r.error().to_string();
}

} // namespace

TEST(HexColorParse, AcceptsTheFourFormsAndRejectsTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        HexColor expect;
    };
    // Short forms double each digit, so the 8 in "#0008" becomes 0x88. Blanks around the colour
    // are dropped, including the three-byte em space. Two of the refused texts have a plausible
    // length: the one with the accented letter is four bytes long like #rgb, and "#+1+2+3" is
    // seven long like #rrggbb, where a number reader that allows signs would take "+1" as a value.
    const Case cases[] = {
        { "#fff", true, { 1, 1, 1, 1 } },
        { "#0008", true, { 0, 0, 0, 0x88 / 255.0f } },
        { "#0e1319ff", true, { 0x0e / 255.0f, 0x13 / 255.0f, 0x19 / 255.0f, 1 } },
        { "#0E1319FF", true, { 0x0e / 255.0f, 0x13 / 255.0f, 0x19 / 255.0f, 1 } },
        { " \t#0e1319ff\xE2\x80\x83", true, { 0x0e / 255.0f, 0x13 / 255.0f, 0x19 / 255.0f, 1 } },
        { "#12345", false, {} },
        { "#1234567", false, {} },
        { "0e1319", false, {} },
        { "#0g1319", false, {} },
        { "#\xC3\xA9"
          "1",
            false, {} },
        { "#+1+2+3", false, {} },
    };
    for (const auto& c : cases) {
        auto r = HexColor::parse(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        // The expected colour has a meaning only in accepted cases; the others leave it at its
        // default.
        if (r && c.ok) {
            EXPECT_EQ(*r, c.expect) << c.text;
        }
    }
    // Two digits match none of the forms, so the message lists them. "#12g" below has a valid
    // length and fails on its last digit instead.
    EXPECT_EQ(HexColor::parse("#12").error(),
        "invalid hex color \"#12\": expected #rgb, #rgba, #rrggbb, or #rrggbbaa");
    EXPECT_EQ(HexColor::parse("#12g").error(),
        "invalid hex color \"#12g\": invalid digit found in string");
}

TEST(ThemeColorRead, ObjectFormNeedsHexAndNumericAlpha)
{
    auto with_alpha = read_theme_color(json { { "hex", "#8c98a6ff" }, { "alpha", 0.55 } });
    ASSERT_TRUE(with_alpha);
    ASSERT_TRUE(std::holds_alternative<HexWithAlpha>(*with_alpha));
    EXPECT_FLOAT_EQ(std::get<HexWithAlpha>(*with_alpha).alpha, 0.55f);
    // A whole number will do for alpha, and an extra key beside hex and alpha is let through,
    // unlike unknown keys in the bundle's own records.
    EXPECT_TRUE(read_theme_color(json { { "hex", "#8c98a6ff" }, { "alpha", 1 }, { "note", "x" } }));
    // A missing key, a wrong type and a bad hex text all give the same message, so the detailed
    // wording of HexColor::parse does not come through here.
    for (const json& bad : { json { { "hex", "#8c98a6ff" } }, json { { "alpha", 0.5 } },
             json { { "hex", "#8c98a6ff" }, { "alpha", "0.5" } }, json(nullptr), json(true),
             json(3), json::array({ "#fff" }), json("#ggg") }) {
        auto r = read_theme_color(bad);
        ASSERT_FALSE(r) << bad.dump();
        EXPECT_EQ(r.error(), kBadThemeColor);
    }
}

TEST(ThemeBundleParse, SchemaVersionErrors)
{
    // The version must be a non-negative whole number. A string, 2.0, -1 and a document that is
    // not an object all count as having none, while a well-formed 3 gets the message that names
    // it.
    for (const char* text : { R"({"schema_version":"2","name":"x","themes":[]})",
             R"({"schema_version":2.0,"name":"x","themes":[]})",
             R"({"schema_version":-1,"name":"x","themes":[]})", R"({"name":"x","themes":[]})",
             "[1,2]" })
        EXPECT_EQ(error_of(text), "missing schema_version; expected 2") << text;
    EXPECT_EQ(error_of(R"({"schema_version":3,"name":"x","themes":[]})"),
        "unsupported theme schema version 3; expected 2");
}

TEST(ThemeBundleParse, SyntaxErrorsCarryLineAndColumn)
{
    // The text breaks off on its third line, where the value of name should start. Only the line
    // is pinned, not the column.
    std::string e = error_of("{\n  \"schema_version\": 2,\n  \"name\": ");
    EXPECT_NE(e.find(" at line 3 column "), std::string::npos) << e;
    std::string trailing = error_of(R"({"schema_version":2,"name":"x","themes":[]} x)");
    EXPECT_NE(trailing.find(" at line 1 column "), std::string::npos) << trailing;
}

// The reader refuses a number past a double's range by an exception of another kind.
TEST(ThemeBundleParse, ANumberOutOfRangeIsAnError)
{
    // The key radius is unknown as well, but the number is what gets reported, because it fails
    // while the text is still being read.
    EXPECT_EQ(error_of(R"({"schema_version":2,"name":"x","themes":[],"radius":1e999})"),
        "number overflow parsing '1e999'");
}

// A bundle from outside: nested past the reader's limit it is refused before it is built, and a
// long text it holds is quoted cut to one line with its length said.
TEST(ThemeBundleParse, DeepNestingIsRefusedAndLongTextsAreQuotedCut)
{
    // This is an array and not a bundle, yet the message is about depth, so the depth is judged
    // before the structure.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    EXPECT_EQ(error_of(deep), "it is nested more than 128 levels deep");
    json nested = minimal_theme();
    nested["colors"] = json::object();
    std::string inner = std::string(200, '[') + std::string(200, ']');
    std::string text = bundle_with(nested).dump();
    // The searched text is 10 characters long, so the insertion lands just inside the opening
    // brace. The object is empty, so the new member needs no comma, and the 200 levels go in as
    // text without being built as a JSON value.
    text.insert(text.find("\"colors\":{") + 10, "\"x\":" + inner);
    EXPECT_EQ(error_of(text), "it is nested more than 128 levels deep");

    const std::string long_text(200'000, 'a');
    json appearance = minimal_theme();
    appearance["appearance"] = long_text;
    json field = minimal_theme();
    field[long_text] = 1;
    json typed = minimal_theme();
    typed["radii"]["panel"] = long_text;
    // The same long text appears as a variant, as a field name, as a value of the wrong type and
    // as a string that is not closed, each of which is quoted in a different message.
    const std::pair<std::string, std::string> cases[] = {
        { bundle_with(appearance).dump(), "unknown variant `" },
        { bundle_with(field).dump(), "unknown field `" },
        { bundle_with(typed).dump(), "invalid type: string \"" },
        { "{\"schema_version\":2,\"name\":\"" + long_text, "missing closing quote" },
    };
    for (const auto& [file, start] : cases) {
        const std::string e = error_of(file);
        EXPECT_NE(e.find(start), std::string::npos) << e.substr(0, 300);
        // The match stops after the thousands separator, so the length is checked to the nearest
        // thousand and not to the last digit.
        EXPECT_NE(e.find("\u2026 (200,"), std::string::npos) << e.substr(0, 300);
        EXPECT_LT(e.size(), 400u) << e.substr(0, 300);
    }
}

TEST(ThemeBundleParse, StructureErrorsNameTheKeyAndTheExpectedKeys)
{
    EXPECT_EQ(error_of(R"({"schema_version":2,"name":"x","themes":[],"extra":1})"),
        "unknown field `extra`, expected one of `schema_version`, `name`, `author`, `themes`");
    EXPECT_EQ(error_of(R"({"schema_version":2,"themes":[]})"), "missing field `name`");

    json light_cased = minimal_theme("Light");
    // Names of variants are case-sensitive: "Light" is refused although "light" is valid.
    EXPECT_EQ(error_of(bundle_with(light_cased).dump()),
        "unknown variant `Light`, expected `light` or `dark`");

    json no_row = minimal_theme();
    no_row["radii"].erase("row");
    EXPECT_EQ(error_of(bundle_with(no_row).dump()), "missing field `row`");

    json bad_syntax = minimal_theme();
    bad_syntax["syntax"] = { { "keywrd", "#fff" } };
    std::string e = error_of(bundle_with(bad_syntax).dump());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The full key list is long, and the checks below sample its order at two more places.
    EXPECT_EQ(e.rfind("unknown field `keywrd`, expected one of `comment`, `comment_doc`, ", 0), 0u)
        << e;
    EXPECT_NE(e.find("`namespace`, `variable`"), std::string::npos) << e;
    EXPECT_NE(e.find(", `diff_delta`, `lifetime`"), std::string::npos) << e;

    json wrong_case = minimal_theme();
    // Both keys are unknown. The JSON library keeps object keys sorted, so Canvas is written
    // before Zeta and is the one reported.
    wrong_case["colors"] = { { "surface", { { "Canvas", "#fff" }, { "Zeta", "#fff" } } } };
    EXPECT_EQ(error_of(bundle_with(wrong_case).dump()),
        "unknown field `Canvas`, expected one of `canvas`, `chrome`, `panel`, `raised`, `input`");

    json tooltip = minimal_theme();
    // The tooltip entry is a record of two colours and not a colour itself, so the hex and alpha
    // form does not apply. Sorted order puts alpha first, which makes it the key in the message.
    tooltip["colors"] = { { "tooltip", { { "hex", "#fff" }, { "alpha", 1 } } } };
    EXPECT_EQ(error_of(bundle_with(tooltip).dump()),
        "unknown field `alpha`, expected `background` or `foreground`");

    json null_shadow = minimal_theme();
    // A key that is present counts as given, even when it is null, so the kit's colour does not
    // step in and the null is refused as a colour.
    null_shadow["colors"] = { { "shadow", nullptr } };
    EXPECT_EQ(error_of(bundle_with(null_shadow).dump()), kBadThemeColor);

    json group_as_array = minimal_theme();
    group_as_array["colors"] = { { "stroke", json::array() } };
    // Here and for the hue given as a string only the refusal is checked, so the wording is free
    // to change.
    EXPECT_FALSE(parse_theme_bundle(bundle_with(group_as_array).dump()));

    json hue_string = minimal_theme();
    hue_string["colors"] = { { "graph_lane_hues", json::array({ "0.5" }) } };
    EXPECT_FALSE(parse_theme_bundle(bundle_with(hue_string).dump()));
}

TEST(ThemeBundleParse, MissingColoursComeFromTheKitThemeOfTheAppearance)
{
    auto dark = parse_theme_bundle(bundle_with(minimal_theme("dark")).dump());
    // The text after the assertion is evaluated only when it fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(dark) << dark.error().to_string();
    const auto& c = dark->themes[0].colors;
    EXPECT_EQ(std::get<HexColor>(c.surface.canvas), *HexColor::parse("#0f1219ff"));
    EXPECT_TRUE(c.interaction.row_hover_background.has_value());
    EXPECT_FALSE(c.graph_lane_palette.has_value());
    EXPECT_FALSE(c.graph_lane_hues.has_value());
    // The entry gives only panel, pill and row, as 1, 2 and 3; the remaining 8, 10 and 12 are
    // filled in.
    EXPECT_EQ(dark->themes[0].radii, (Radii { 1, 2, 3, 8, 10, 12 }));
    EXPECT_FALSE(dark->themes[0].syntax.has_value());

    json light = minimal_theme("light");
    light["colors"]
        = { { "surface", { { "canvas", "#123456" } } }, { "extra_group_left_alone", 1 } };
    light["colors"].erase("extra_group_left_alone");
    auto l = parse_theme_bundle(bundle_with(light).dump());
    ASSERT_TRUE(l) << l.error().to_string();
    const auto& lc = l->themes[0].colors;
    EXPECT_EQ(std::get<HexColor>(lc.surface.canvas), *HexColor::parse("#123456"));
    // The entry sets canvas but not chrome, so a group that is partly given is filled key by key
    // and not replaced as a whole.
    EXPECT_EQ(std::get<HexColor>(lc.surface.chrome), *HexColor::parse("#f3f4f6ff"));
    // Filling does not give every optional colour a value: under the light appearance these two
    // stay unset, while the dark one above gets a row hover background.
    EXPECT_FALSE(lc.interaction.row_hover_background.has_value());
    EXPECT_FALSE(lc.interaction.row_selected_background.has_value());
}

TEST(FillMissingJsonFields, CopiesAbsentKeysAndNeverMergesColours)
{
    json defaults
        = { { "a", { { "x", 1 }, { "y", 2 } } }, { "c", { { "hex", "#fff" }, { "alpha", 0.5 } } },
              { "list", json::array({ 1, 2 }) }, { "skip", 1 }, { "n", nullptr } };
    json target = { { "a", { { "x", 9 } } }, { "c", { { "alpha", 0.2 } } },
        { "list", json::array({ 7 }) }, { "own", true } };
    constexpr std::string_view skipped[] = { "skip" };
    fill_missing_json_fields(defaults, target, skipped);
    // Plain objects are merged key by key: x keeps the target's 9, and y comes from the defaults.
    EXPECT_EQ(target["a"], (json { { "x", 9 }, { "y", 2 } }));
    EXPECT_EQ(target["c"],
        (json { { "alpha", 0.2 } })); // the defaults hold a colour here: nothing merged
    // A list counts as one value, so the target's list stays as it was and no elements are added.
    EXPECT_EQ(target["list"], json::array({ 7 }));
    EXPECT_TRUE(target["own"].get<bool>());
    EXPECT_FALSE(target.contains("skip"));
    // A default of null is copied as well. The key has to be tested first, because indexing a
    // missing key would itself insert a null.
    EXPECT_TRUE(target.contains("n") && target["n"].is_null());
}

TEST(ThemeBundleParse, OptionalValuesAndDuplicateKeys)
{
    json t = minimal_theme();
    // The dark kit theme has a row hover background, so the explicit null is what keeps it out.
    // The hues are written as whole numbers to show that they are read as floats.
    t["colors"] = { { "interaction", { { "row_hover_background", nullptr } } },
        { "editor", { { "occurrence_highlight_background", nullptr } } },
        { "graph_lane_palette", json::array() }, { "graph_lane_hues", json::array({ 0, 1 }) } };
    t["syntax"] = { { "keyword", nullptr }, { "comment", "#abc" } };
    json b = bundle_with(t);
    b["author"] = nullptr;
    auto r = parse_theme_bundle(b.dump());
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& e = r->themes[0];
    EXPECT_FALSE(e.colors.interaction.row_hover_background);
    EXPECT_FALSE(e.colors.editor.occurrence_highlight_background);
    ASSERT_TRUE(e.colors.graph_lane_palette);
    // An empty palette that was given differs from one that was left out, which would have no
    // value at all.
    EXPECT_TRUE(e.colors.graph_lane_palette->empty());
    EXPECT_EQ(*e.colors.graph_lane_hues, (std::vector<float> { 0.0f, 1.0f }));
    ASSERT_TRUE(e.syntax);
    // The null leaves only this one style unset; the syntax record around it still exists.
    EXPECT_FALSE(e.syntax->keyword);
    EXPECT_TRUE(e.syntax->comment);

    // Written as raw text because a JSON value cannot hold the same key twice. The last one wins.
    auto dup
        = parse_theme_bundle(R"({"schema_version":2,"name":"first","name":"second","themes":[]})");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->name, "second");
}

TEST(ThemeBundleParse, KitBundleReadsWithBothThemes)
{
    // The expected values repeat the content of the kit's own bundle, so a change to its order,
    // names, palette or radii has to be made here too.
    auto r = parse_theme_bundle(mirelock_bundle_text());
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->themes.size(), 2u);
    EXPECT_EQ(r->themes[0].key, "mirelock_dark");
    EXPECT_EQ(r->themes[1].key, "mirelock_light");
    EXPECT_EQ(r->themes[1].name, "Light");
    EXPECT_EQ(r->themes[0].colors.graph_lane_palette->size(), 64u);
    EXPECT_FALSE(r->themes[1].colors.graph_lane_palette.has_value());
    EXPECT_EQ(r->themes[0].radii, (Radii { 10, 999, 7, 7, 9, 10 }));
}
