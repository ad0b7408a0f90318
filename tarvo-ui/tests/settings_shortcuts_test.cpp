// The shortcut list of the Settings page: rows with their chords and the rows sharing a chord
// in an overlapping scope, the search, and reading a shortcuts file that may be anything.

#include "tarvo-ui/view/vault/settings/shortcuts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace tarvo_ui::view::vault::settings {
namespace {

    namespace sc = tarvo_ui::shortcuts;

    const ShortcutRow& row(const std::vector<ShortcutRow>& rows, std::string_view id)
    {
        for (const auto& r : rows)
            if (r.spec->id == id)
                return r;
        throw std::logic_error("no row");
    }

    TEST(SettingsShortcuts, TheShippedTableHasNoConflictsAndQuickConnectIsUnbound)
    {
        auto rows = shortcut_rows(sc::Overrides {}, std::nullopt);
        ASSERT_EQ(rows.size(), sc::SPECS.size());
        for (const auto& r : rows)
            EXPECT_TRUE(r.conflicts.empty()) << r.spec->id;
        EXPECT_FALSE(row(rows, "quick-connect").keystroke);
        EXPECT_EQ(count_text(rows.size(), 0, rows.size(), false), "64 shortcuts");
    }

    TEST(SettingsShortcuts, ConflictsFollowTheScopes)
    {
        sc::Overrides o;
        o.set("new-tab", "ctrl-shift-w"); // Window scope, like "Close tab"
        o.set("show-app", "ctrl-shift-p"); // Global never pairs with Window
        auto rows = shortcut_rows(o, std::string("new-tab"));
        EXPECT_EQ(row(rows, "new-tab").conflicts, (std::vector<std::string_view> { "Close tab" }));
        EXPECT_EQ(row(rows, "close-tab").conflicts,
            (std::vector<std::string_view> { "New local terminal" }));
        EXPECT_TRUE(row(rows, "show-app").conflicts.empty());
        EXPECT_TRUE(row(rows, "palette").conflicts.empty());
        EXPECT_TRUE(row(rows, "new-tab").changed);
        EXPECT_TRUE(row(rows, "new-tab").recording);
        EXPECT_EQ(count_text(64, 2, 5, true), "64 shortcuts \u00B7 2 changed \u00B7 5 shown");
        EXPECT_EQ(reset_all_text(1), "1 shortcut goes back to the defaults.");
        EXPECT_EQ(reset_all_text(2), "2 shortcuts go back to the defaults.");
    }

    TEST(SettingsShortcuts, SearchByTextByExactKeyAndGlobalOnly)
    {
        auto rows = shortcut_rows(sc::Overrides {}, std::nullopt);
        auto ids = [](const std::vector<const ShortcutRow*>& v) {
            std::vector<std::string_view> out;
            for (const auto* r : v)
                out.push_back(r->spec->id);
            return out;
        };
        EXPECT_EQ(ids(visible_rows(rows, "local terminal", false)),
            (std::vector<std::string_view> { "new-tab" }));
        auto by_key = ids(visible_rows(rows, "ctrl+shift+t", false));
        EXPECT_EQ(by_key, (std::vector<std::string_view> { "new-tab" }));
        auto global = visible_rows(rows, "", true);
        ASSERT_EQ(global.size(), 2U);
        EXPECT_EQ(global[0]->spec->id, "show-app");
        EXPECT_TRUE(visible_rows(rows, "no such thing at all", false).empty());
        EXPECT_EQ(visible_rows(rows, "", false).size(), rows.size());
    }

    TEST(SettingsShortcuts, AShortcutsFileIsReadWithACapAndRefusedWithAReason)
    {
        std::random_device rd;
        auto dir = std::filesystem::temp_directory_path()
            / ("tarvo-shortcuts-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        auto write = [&](const char* name, const std::string& text) {
            std::ofstream(dir / name, std::ios::binary) << text;
            return dir / name;
        };
        sc::Overrides mine;
        mine.set("new-tab", "alt-secondary-n");
        auto good = read_shortcuts_file(write("good.json", sc::export_file_text(mine)));
        ASSERT_TRUE(good) << good.error();
        EXPECT_EQ(good->effective(*sc::find_spec("new-tab")),
            std::optional<std::string>("alt-secondary-n"));

        struct Case {
            const char* name;
            std::string text;
            std::string starts;
        };
        const Case cases[] = {
            { "huge.json", std::string(300 * 1024, ' '), "not a shortcuts file" },
            { "binary.json", std::string("\x00\xff\x10\x80", 4), "not a shortcuts file" },
            { "text.json", "hello", "not a shortcuts file" },
            { "other.json", R"({"app": "Other", "shortcuts": {}})", "a shortcuts file for Other" },
        };
        for (const auto& c : cases) {
            auto read = read_shortcuts_file(write(c.name, c.text));
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().rfind(c.starts, 0), 0U) << c.name << ": " << read.error();
        }
        auto missing = read_shortcuts_file(dir / "missing.json");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().rfind("could not read the file: ", 0), 0U);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

} // namespace
} // namespace tarvo_ui::view::vault::settings
