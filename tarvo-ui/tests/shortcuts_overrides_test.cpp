// The user's shortcut overrides: their rules, shortcuts.json and the export file, and the
// application-wide value with its labels, loaded from and written to a real data directory.

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/shortcuts/keys.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "ui/testing/test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using namespace tarvo_ui::shortcuts;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void write_file(const fs::path& p, std::string_view text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(ShortcutOverrides, SetKeepsOnlyRealChanges)
{
    Overrides o;
    o.set("palette", "shift-ctrl-p"); // its own default, written differently
    EXPECT_TRUE(o.bindings().empty());
    o.set("quick-connect", std::nullopt); // no default: unbinding stores nothing
    EXPECT_TRUE(o.bindings().empty());
    o.set("palette", std::nullopt);
    EXPECT_EQ(o.bindings().at("palette"), std::nullopt);
    EXPECT_EQ(o.effective(*find_spec("palette")), std::nullopt);
    for (auto fixed : { "focus-next", "db-run", "sftp-up" })
        o.set(fixed, "ctrl-alt-x");
    o.set("no-such-row", "ctrl-alt-x");
    EXPECT_EQ(o.bindings().size(), 1u);
    o.set("new-tab", "Ctrl-Alt-T"); // stored as typed, not normalised
    EXPECT_EQ(o.effective(*find_spec("new-tab")), "Ctrl-Alt-T");
    EXPECT_EQ(o.effective(*find_spec("quick-connect")), std::nullopt);
    EXPECT_EQ(o.effective(*find_spec("quit")), "ctrl-shift-q");
}

// A chord that types text cannot be a shortcut, or each such key typed into a terminal would be
// taken from it: it is refused when set and dropped when a shortcuts.json written before, or an
// import, holds it, the row keeping its default. Function keys, and chords held with Ctrl, Alt or
// Super, are kept.
TEST(ShortcutOverrides, ChordsThatTypeTextAreNeitherSetNorLoaded)
{
    struct Case {
        const char* chord;
        bool kept;
    };
    const Case cases[] = {
        { "a", false },
        { "7", false },
        { "shift-a", false },
        { "enter", false },
        { "shift-enter", false },
        { "space", false },
        { "f5", true },
        { "shift-f12", true },
        { "secondary-a", true },
        { "alt-1", true },
        { "ctrl-alt-shift-x", true },
        { "super-k", true },
        { "shift-super-k", true },
    };
    for (const Case& c : cases) {
        auto key = parse_keystroke(c.chord);
        ASSERT_TRUE(key) << c.chord;
        EXPECT_EQ(bindable(*key), c.kept) << c.chord;
        Overrides o;
        o.set("settings", c.chord);
        EXPECT_EQ(o.bindings().contains("settings"), c.kept) << c.chord;
    }

    auto loaded = overrides_from_file_text(
        R"({"schema":1,"bindings":{"settings":"a","new-tab":"alt-secondary-n"}})");
    EXPECT_EQ(loaded.bindings().size(), 1u) << "the other change is kept";
    EXPECT_EQ(loaded.effective(*find_spec("settings")), "secondary-,");
    EXPECT_TRUE(pressed_in(loaded, "a").empty()) << "a typed a is typing again";
    auto imported = import_file_text(R"({"app":"Torvane","shortcuts":{"settings":"7"}})");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_TRUE(imported->bindings().empty());
}

TEST(ShortcutOverrides, ShortcutsFileRoundTripsAndRejectsDamage)
{
    Overrides o;
    o.set("quit", std::nullopt);
    o.set("new-tab", "ctrl-alt-t");
    EXPECT_EQ(shortcuts_file_text(o),
        "{\n  \"schema\": 1,\n  \"bindings\": {\n    \"new-tab\": \"ctrl-alt-t\",\n"
        "    \"quit\": null\n  }\n}");
    EXPECT_EQ(shortcuts_file_text({}), "{\n  \"schema\": 1,\n  \"bindings\": {}\n}");
    EXPECT_EQ(overrides_from_file_text(shortcuts_file_text(o)), o);

    // Fixed rows, unknown ids and the default are dropped without an error.
    auto tolerant = overrides_from_file_text(
        R"({"bindings":{"db-run":"ctrl-x","gone":"ctrl-y","palette":"ctrl-shift-p","activity":"ctrl-alt-a"},"schema":1,"x":2})");
    EXPECT_EQ(tolerant.bindings().size(), 1u);
    EXPECT_EQ(tolerant.bindings().at("activity"), "ctrl-alt-a");

    for (std::string_view bad : { R"({"schema":2,"bindings":{"quit":null}})",
             R"({"schema":1,"bindings":{"quit":null,"new-tab":"ctrl-print"}})", R"({"schema":1})",
             R"({"schema":1,"bindings":{"quit":5}})", "{", "" })
        EXPECT_TRUE(overrides_from_file_text(bad).bindings().empty()) << bad;

    auto error = Overrides::from_bindings({ { "new-tab", "ctrl-print" } });
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(), "\u201cctrl-print\u201d is not a keystroke");
}

TEST(ShortcutOverrides, ExportListsEveryEditableRowAndImportReplacesAll)
{
    auto text = export_file_text({});
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["app"], "Torvane");
    EXPECT_EQ(json["shortcuts"].size(), 48u);
    EXPECT_TRUE(json["shortcuts"]["quick-connect"].is_null());
    EXPECT_EQ(json["shortcuts"]["palette"], "ctrl-shift-p");
    EXPECT_EQ(json["shortcuts"].begin().key(), "accept-suggestion"); // ids in byte order
    auto imported = import_file_text(text);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->bindings().empty()) << "every chord equals its default";

    auto other = import_file_text(R"({"app":"Mirelock","shortcuts":{}})");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "a shortcuts file for Mirelock");
    auto broken = import_file_text("[1, 2");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("not a shortcuts file: ", 0), 0u);
    auto missing = import_file_text(R"({"app":"Torvane"})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("ExportFile"), std::string::npos);
    // The two members as an array, in their order, are the same file; a member given twice
    // is refused, whichever value would win.
    auto as_array = import_file_text(R"(["Torvane", {"settings": "ctrl-alt-7"}])");
    ASSERT_TRUE(as_array) << as_array.error();
    EXPECT_EQ(as_array->bindings().at("settings"), std::optional<std::string>("ctrl-alt-7"));
    auto short_array = import_file_text(R"(["Torvane"])");
    ASSERT_FALSE(short_array);
    EXPECT_EQ(short_array.error(),
        "not a shortcuts file: invalid length 1, expected struct ExportFile with 2 elements");
    auto twice = import_file_text(R"({"app":"Mirelock","app":"Torvane","shortcuts":{}})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "not a shortcuts file: duplicate field `app`");
    auto id_twice = import_file_text(
        R"({"app":"Torvane","shortcuts":{"settings":"ctrl-alt-7","settings":"ctrl-alt-8"}})");
    ASSERT_TRUE(id_twice) << "an id given twice is no error: the later chord wins";
    EXPECT_EQ(id_twice->bindings().at("settings"), std::optional<std::string>("ctrl-alt-8"));
}

// What the file holds is quoted on one line, cut, with its length; nesting is refused at the
// limit before the rest of the file is built.
TEST(ShortcutOverrides, RefusalsQuoteTheFileOnOneLine)
{
    const std::string app(200 * 1024, 'x');
    auto other = import_file_text(R"({"app":")" + app + "\\n" + app + R"(","shortcuts":{}})");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
        "a shortcuts file for " + std::string(60, 'x') + "\u2026 (409,601 characters)");
    auto deep = import_file_text(std::string(100000, '[') + std::string(100000, ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "not a shortcuts file: it is nested more than 128 levels deep");
    auto long_token
        = import_file_text(R"({"app":"Torvane","shortcuts":)" + std::string(100000, 't'));
    ASSERT_FALSE(long_token);
    EXPECT_LT(long_token.error().size(), 400u) << long_token.error().substr(0, 300);
    EXPECT_EQ(long_token.error().find('\n'), std::string::npos);
}

class AppOverridesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tvshort-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        t_.app().set_global(ShortcutsHome { dir_ });
    }
    void TearDown() override { fs::remove_all(dir_); }
    ui::App& app() { return t_.app(); }
    const ui::Action* bound(std::string_view chord)
    {
        return app().keymap().match(*parse_keystroke(chord), std::vector<std::string> {});
    }
    fs::path dir_;
    ui::TestApp t_;
};

TEST_F(AppOverridesTest, WithoutAFileEveryShortcutHasItsDefaultAndNothingIsWritten)
{
    EXPECT_EQ(chord_label(app(), "alt-secondary-s"), "");
    EXPECT_EQ(chord_label(app(), "show-app"), "Ctrl+Alt+S");
    EXPECT_EQ(chord_label(app(), "quick-connect"), "");
    EXPECT_EQ(chord_badge(app(), "view-hosts"), "1");
    EXPECT_EQ(chord_badge(app(), "settings"), ",");
    EXPECT_FALSE(fs::exists(dir_ / "shortcuts.json"));
}

TEST_F(AppOverridesTest, ApplyWritesTheFileRebindsAndSurvivesARestart)
{
    auto next = overrides(app());
    next.set("new-tab", "ctrl-alt-t");
    next.set("palette", std::nullopt);
    apply(app(), next);
    t_.run_until_parked(); // the file is written behind the window
    EXPECT_EQ(read_file(dir_ / "shortcuts.json"), shortcuts_file_text(next));
    EXPECT_EQ(chord_label(app(), "palette"), "");
    ASSERT_NE(bound("ctrl-alt-t"), nullptr);
    EXPECT_EQ(bound("ctrl-alt-t")->name(), "torvane::NewTab");
    EXPECT_EQ(bound("ctrl-shift-t"), nullptr);

    // A new application over the same data directory reads the change back.
    ui::TestApp again;
    again.app().set_global(ShortcutsHome { dir_ });
    tarvo_ui::rebind_all_keys(again.app());
    EXPECT_EQ(chord_label(again.app(), "new-tab"), "Ctrl+Alt+T");
    auto* action
        = again.app().keymap().match(*parse_keystroke("ctrl-alt-t"), std::vector<std::string> {});
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->name(), "torvane::NewTab");
}

TEST_F(AppOverridesTest, ADamagedFileMeansDefaultsUntilTheNextApply)
{
    fs::create_directories(dir_);
    const std::string damaged = R"({"schema":1,"bindings":{"quit":null,"new-tab":"ctrl-print"}})";
    write_file(dir_ / "shortcuts.json", damaged);
    EXPECT_EQ(chord_label(app(), "quit"), "Ctrl+Shift+Q");
    EXPECT_EQ(read_file(dir_ / "shortcuts.json"), damaged);
}

} // namespace
