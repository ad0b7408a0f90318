// The shortcut list of the Settings page: rows with their chords and the rows sharing a chord
// in an overlapping scope, the search, and reading a shortcuts file that may be anything; and the
// page in a window: its rows, the recording of a chord and the search by keys from the keyboard.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace tarvo_ui::view::vault::settings {
namespace {

    namespace sc = tarvo_ui::shortcuts;

    // The result points into the caller's vector, which has to stay alive and unchanged while it
    // is used. An unknown id throws, which fails the test at once instead of comparing against a
    // wrong row.
    const ShortcutRow& row(const std::vector<ShortcutRow>& rows, std::string_view id)
    {
        for (const auto& r : rows)
            if (r.spec->id == id)
                return r;
        throw std::logic_error("no row");
    }

    TEST(SettingsShortcuts, TheShippedTableHasNoConflictsAndQuickConnectIsUnbound)
    {
        // The second argument is the id of the row being recorded; nullopt means that none is.
        auto rows = shortcut_rows(sc::Overrides {}, std::nullopt);
        ASSERT_EQ(rows.size(), sc::SPECS.size());
        for (const auto& r : rows)
            EXPECT_TRUE(r.conflicts.empty()) << r.spec->id;
        EXPECT_FALSE(row(rows, "quick-connect").keystroke);
        // The arguments are the total, the changed count, the shown count and whether a filter is
        // on. With nothing changed and no filter, the total stands alone. The 64 is written out,
        // so adding or removing a shortcut in the table means updating this text.
        EXPECT_EQ(count_text(rows.size(), 0, rows.size(), false), "64 shortcuts");
    }

    TEST(SettingsShortcuts, ConflictsFollowTheScopes)
    {
        sc::Overrides o;
        o.set("new-tab", "ctrl-shift-w"); // Window scope, like "Close tab"
        o.set("show-app", "ctrl-shift-p"); // Global never pairs with Window
        auto rows = shortcut_rows(o, std::string("new-tab"));
        // Conflicts hold the labels of the other rows, not their ids, and are listed from both
        // sides: new-tab names "Close tab", and close-tab names "New local terminal".
        EXPECT_EQ(row(rows, "new-tab").conflicts, (std::vector<std::string_view> { "Close tab" }));
        EXPECT_EQ(row(rows, "close-tab").conflicts,
            (std::vector<std::string_view> { "New local terminal" }));
        // The chord given to show-app is checked from both sides too: neither the Global row nor
        // the palette row reports a conflict.
        EXPECT_TRUE(row(rows, "show-app").conflicts.empty());
        EXPECT_TRUE(row(rows, "palette").conflicts.empty());
        EXPECT_TRUE(row(rows, "new-tab").changed);
        EXPECT_TRUE(row(rows, "new-tab").recording);
        EXPECT_EQ(count_text(64, 2, 5, true), "64 shortcuts \u00B7 2 changed \u00B7 5 shown");
        // Both the noun and the verb follow the count: "1 shortcut goes" but "2 shortcuts go".
        EXPECT_EQ(reset_all_text(1), "1 shortcut goes back to the defaults.");
        EXPECT_EQ(reset_all_text(2), "2 shortcuts go back to the defaults.");
    }

    TEST(SettingsShortcuts, SearchByTextByExactKeyAndGlobalOnly)
    {
        auto rows = shortcut_rows(sc::Overrides {}, std::nullopt);
        // visible_rows gives pointers to rows, not copies, so `rows` has to outlive its results.
        // Taking the ids out makes the results comparable with a plain list.
        auto ids = [](const std::vector<const ShortcutRow*>& v) {
            std::vector<std::string_view> out;
            for (const auto* r : v)
                out.push_back(r->spec->id);
            return out;
        };
        EXPECT_EQ(ids(visible_rows(rows, "local terminal", false)),
            (std::vector<std::string_view> { "new-tab" }));
        // The query is written as the label is, with plus signs, and not as the stored chord
        // "ctrl-shift-t". Its case does not matter.
        auto by_key = ids(visible_rows(rows, "ctrl+shift+t", false));
        EXPECT_EQ(by_key, (std::vector<std::string_view> { "new-tab" }));
        // An empty query matches all rows, so the flag alone narrows this list. With the flag off,
        // as in the last check, the same query gives the whole table back.
        auto global = visible_rows(rows, "", true);
        ASSERT_EQ(global.size(), 2U);
        EXPECT_EQ(global[0]->spec->id, "show-app");
        EXPECT_TRUE(visible_rows(rows, "no such thing at all", false).empty());
        EXPECT_EQ(visible_rows(rows, "", false).size(), rows.size());
    }

    // A chord that has no label (its text names no key) shows no keys; the search reads the
    // row's label, description, section, scope and key labels, so its chord text finds nothing.
    TEST(SettingsShortcuts, AChordWithoutALabelIsFoundByItsWordsNotItsChordText)
    {
        sc::Overrides o;
        o.set("new-tab", "ctrl-print");
        auto rows = shortcut_rows(o, std::nullopt);
        EXPECT_TRUE(visible_rows(rows, "ctrl-print", false).empty());
        auto found = visible_rows(rows, "local terminal", false);
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0]->spec->id, "new-tab");
        // The override is still in force here; the row merely has no labels to draw for it.
        EXPECT_TRUE(key_labels(*found[0]).empty());
        EXPECT_EQ(scope_name(found[0]->spec->scope), "Window");
    }

    TEST(SettingsShortcuts, AShortcutsFileIsReadWithACapAndRefusedWithAReason)
    {
        // Two random numbers in the folder's name keep test runs side by side from writing over
        // each other's files.
        std::random_device rd;
        auto dir = std::filesystem::temp_directory_path()
            / ("tarvo-shortcuts-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        // The stream is a temporary, so it is flushed and closed at the end of its own statement,
        // before the path is returned and read. Binary mode keeps the bytes as given.
        auto write = [&](const char* name, const std::string& text) {
            std::ofstream(dir / name, std::ios::binary) << text;
            return dir / name;
        };
        sc::Overrides mine;
        mine.set("new-tab", "alt-secondary-n");
        // A round trip: the text that an export writes must be accepted by the reader and give the
        // same chord back.
        auto good = read_shortcuts_file(write("good.json", sc::export_file_text(mine)));
        ASSERT_TRUE(good) << good.error();
        EXPECT_EQ(good->effective(*sc::find_spec("new-tab")),
            std::optional<std::string>("alt-secondary-n"));

        struct Case {
            const char* name;
            std::string text;
            std::string starts;
        };
        // The huge file is 300 * 1024 = 307,200 blanks. The binary text passes its length of 4
        // because it begins with a zero byte, at which a plain C string would end, leaving an
        // empty file. The last case is well-formed JSON that names another app, and the refusal
        // repeats that name.
        const Case cases[] = {
            { "huge.json", std::string(300 * 1024, ' '), "not a shortcuts file" },
            { "binary.json", std::string("\x00\xff\x10\x80", 4), "not a shortcuts file" },
            { "text.json", "hello", "not a shortcuts file" },
            { "other.json", R"({"app": "Other", "shortcuts": {}})", "a shortcuts file for Other" },
        };
        for (const auto& c : cases) {
            auto read = read_shortcuts_file(write(c.name, c.text));
            ASSERT_FALSE(read) << c.name;
            // rfind from position 0 finds the text at the very start or not at all, so this is a
            // prefix test. The rest of the message is free to vary.
            EXPECT_EQ(read.error().rfind(c.starts, 0), 0U) << c.name << ": " << read.error();
        }
        // This name was never written. A file that cannot be read has its own opening words, apart
        // from those for a file with the wrong content.
        auto missing = read_shortcuts_file(dir / "missing.json");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().rfind("could not read the file: ", 0), 0U);
        // With an error code remove_all reports a failed cleanup there instead of throwing, so
        // leftovers do not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    class ShortcutsPage : public view::testing::MainViewTest {
    protected:
        ui::TestView<TarvoView> open_page()
        {
            const std::string password = "correct horse";
            view::testing::make_vault(dir.path, "Home", password);
            auto win = open(quiet_session());
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(password), false, cx);
            });
            win.click_on("Settings");
            win.click_on("Shortcuts");
            return win;
        }
        // The lambda spells out its return type because a deduced one would make a copy of the
        // state. The reference reaches into the live view, so call this again after each step
        // rather than keeping the result.
        const ShortcutsPageState& page(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) -> const ShortcutsPageState& {
                return v.vault_views.settings.shortcuts;
            });
        }
        // This reads the overrides held by the app, not the page's own state, so a test sees what
        // was really stored. The result is a copy taken at the time of the call.
        sc::Bindings changes() { return sc::overrides(t.app()).bindings(); }
        /// The texts drawn inside the element, joined.
        static std::string text_in(const ui::TestView<TarvoView>& win, std::string_view id)
        {
            // A text belongs to the element if its origin lies within the element's bounds;
            // parentage plays no part. An element that is not found gives an empty string, just as
            // one without text does.
            auto box = win.find(id);
            std::string out;
            if (!box)
                return out;
            for (const auto& prim : win.window().scene().primitives()) {
                if (auto* t = std::get_if<ui::PaintText>(&prim.item); t && box->contains(t->origin))
                    out += t->line.text();
                // A wrapped text has one origin for the whole block, so it is taken or left as a
                // whole, and its rows are joined without a blank between them.
                if (auto* w = std::get_if<ui::PaintWrapped>(&prim.item);
                    w && box->contains(w->origin))
                    for (const auto& row : w->text.rows())
                        out += row.line.text();
            }
            return out;
        }
    };

    TEST_F(ShortcutsPage, RowsShowTheirScopeTheirLooksAndIconButtons)
    {
        auto win = open_page();
        auto search = [&](const char* text) {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                components::set_input_text(cx, *v.vault_views.settings.shortcuts.search, text);
            });
        };
        // One shortcut stands for each of five scopes. Searching for its label first narrows the
        // list, so that its row is among those drawn.
        for (auto [id, scope] : { std::pair { "show-app", "Global" }, { "palette", "Window" },
                 { "clear-terminal", "Terminal" }, { "db-refresh", "Database" },
                 { "sftp-up", "SFTP" } }) {
            search(sc::find_spec(id)->label.data());
            EXPECT_EQ(text_in(win, std::string("shortcut_scope_") + id), scope) << id;
        }
        // The last search left the list narrowed to an SFTP row; clearing it brings back the
        // palette and the other rows checked below.
        search("");
        EXPECT_EQ(text_in(win, "shortcuts_global_count"), "2") << "the pill counts the Global rows";
        EXPECT_TRUE(win.find("shortcut_remove_palette"));
        EXPECT_FALSE(win.find_text("Remove")) << "an icon, not a word";
        EXPECT_FALSE(win.find("shortcut_remove_dismiss")) << "a fixed row";

        // The chord of "New window" on the palette: both rows say so, the changed one has its
        // reset button.
        win.click_on("shortcut_keys_palette");
        // The click before this started the recording, so the chord is stored for the palette
        // instead of running its own command.
        win.simulate_keystrokes("ctrl-shift-n");
        ASSERT_TRUE(win.find("shortcut_conflict_palette"));
        EXPECT_TRUE(win.find("shortcut_conflict_new-window"));
        EXPECT_TRUE(win.find("shortcut_reset_palette"));
        // The new-window row shares the conflict, but its own chord is unchanged, so it has
        // nothing to reset.
        EXPECT_FALSE(win.find("shortcut_reset_new-window"));
        EXPECT_FALSE(win.find_text("Reset")) << "an icon, not a word";
        win.save_png(output_dir() / "shortcuts_conflict_and_changed_dark.png");
        // A row's reset leaves the notice of the last import or export where it is.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The notice is put in by hand, without a real import, and notify asks for the redraw
            // that a direct write to the state does not bring.
            v.vault_views.settings.shortcuts.message = "Shortcuts loaded from /tmp/keys.json.";
            cx.notify();
        });
        win.click_on("shortcut_reset_palette");
        EXPECT_EQ(
            page(win).message, std::optional<std::string>("Shortcuts loaded from /tmp/keys.json."));
        // A reset drops the entry altogether rather than storing the default chord as an override,
        // and the conflict goes with it.
        EXPECT_FALSE(changes().contains("palette"));
        EXPECT_FALSE(win.find("shortcut_conflict_palette"));
    }

    // Recording takes no key that types text (a letter, a digit, Shift with a letter, Enter):
    // such a chord would swallow that key wherever it is typed. It is ignored, and the message
    // line goes on with the recording's hint. A function key is taken alone, a letter with Super
    // is a chord.
    TEST_F(ShortcutsPage, RecordingIgnoresKeysThatTypeAndTheNavigationEndsIt)
    {
        auto win = open_page();
        win.click_on("shortcut_keys_settings");
        ASSERT_EQ(page(win).recording, "settings");
        EXPECT_TRUE(
            win.find_text("Recording: press the keys, Esc to cancel, Backspace to remove."));
        // The keys are pressed one after another in a single recording, so an ignored key must
        // neither store anything nor end the listening for the next one.
        for (const char* typed : { "a", "7", "shift-a", "enter", "space" }) {
            win.simulate_keystrokes(typed);
            EXPECT_TRUE(changes().empty()) << typed;
            EXPECT_EQ(page(win).recording, "settings") << typed << ": still listening";
            EXPECT_TRUE(
                win.find_text("Recording: press the keys, Esc to cancel, Backspace to remove."))
                << typed << ": the footer says nothing of the ignored key";
        }
        // An accepted chord is stored and ends the recording, so the next change needs another
        // click on the keys. The second recording then replaces "f5" with "super-k" under the same
        // id.
        win.simulate_keystrokes("f5");
        EXPECT_EQ(changes().at("settings"), std::optional<std::string>("f5"));
        EXPECT_FALSE(page(win).recording);

        win.click_on("shortcut_keys_settings");
        win.simulate_keystrokes("super-k");
        EXPECT_EQ(changes().at("settings"), std::optional<std::string>("super-k"));

        win.click_on("shortcut_keys_palette");
        ASSERT_TRUE(page(win).recording);
        // The click goes to the page that is already open, and that is enough to end the
        // recording. The chord pressed afterwards must not reach the palette's row.
        win.click_on("Shortcuts");
        EXPECT_FALSE(page(win).recording) << "a click in the navigation ends the recording";
        win.simulate_keystrokes("ctrl-alt-n");
        EXPECT_FALSE(changes().contains("palette"));
    }

    // Search by keys: Escape stops listening and leaves the search as it was; another chord is
    // searched for by its label. The text search trims Unicode blanks and folds case.
    TEST_F(ShortcutsPage, SearchByKeysStopsAtEscapeAndTheTextSearchIsUnicodeAware)
    {
        auto win = open_page();
        // This reads the text in the search box itself, so it shows what the key search wrote
        // there.
        auto search = [&] {
            return win.read([&](const TarvoView& v) {
                return components::input_text(t.app(), *v.vault_views.settings.shortcuts.search);
            });
        };
        auto by_keys = [&] {
            return win.read([](const TarvoView& v) { return v.vault_views.settings.by_keys; });
        };
        win.click_on("shortcuts_by_keys");
        ASSERT_TRUE(by_keys());
        win.simulate_keystrokes("escape");
        EXPECT_FALSE(by_keys());
        EXPECT_EQ(search(), "");
        EXPECT_TRUE(win.find("shortcut_keys_palette")) << "nothing filtered";

        win.click_on("shortcuts_by_keys");
        // The pressed chord is turned into its label before it is put in the box: "ctrl-shift-t"
        // becomes "Ctrl+Shift+T", which then filters like typed text.
        win.simulate_keystrokes("ctrl-shift-t");
        EXPECT_EQ(search(), "Ctrl+Shift+T");
        EXPECT_TRUE(win.find("shortcut_keys_new-tab"));
        EXPECT_FALSE(win.find("shortcut_keys_palette"));

        // The blanks around the words are a no-break space and an em space, which trimming of
        // ASCII blanks alone would leave in place, so that nothing matched.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            components::set_input_text(
                cx, *v.vault_views.settings.shortcuts.search, "\u00a0NEW LOCAL Terminal\u2003");
        });
        EXPECT_TRUE(win.find("shortcut_keys_new-tab"));
        EXPECT_FALSE(win.find("shortcut_keys_palette"));
        // The count gains its "shown" part because a filter is on. Nothing is changed, so the
        // middle part is left out.
        EXPECT_TRUE(win.find_text("64 shortcuts \u00b7 1 shown"));
    }

} // namespace
} // namespace tarvo_ui::view::vault::settings
