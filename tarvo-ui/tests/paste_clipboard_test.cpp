// Pasting the clipboard into terminals: text into every pane of a broadcasting workspace, a
// picture as a saved file's path, and the refusals of serial and unconnected SSH tabs.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/sessions/paste.hpp"

#include <fstream>

namespace tarvo_ui::view::sessions::testing {
namespace {

    // Pastes into live local shells and hand-built serial tabs, then checks the screens and the
    // tabs' notices. The broadcasting workspaces are pushed straight into the window; a paste
    // names one tab and reaches the other panes through its workspace. Shell output arrives later,
    // so the tests poll the screen with settle_until and look for words with count_of. Failed
    // reads and upload outcomes are made by hand and passed to paste_read_into and
    // apply_upload_outcome, so no broken clipboard or server is needed.
    std::size_t count_of(const std::string& text, std::string_view word)
    {
        std::size_t n = 0;
        // The search resumes after the whole match, so overlaps are not counted: "aa" occurs once
        // in "aaa". The word must not be empty, or the search would stay at one place and never
        // end.
        for (auto at = text.find(word); at != std::string::npos;
             at = text.find(word, at + word.size()))
            ++n;
        return n;
    }

    class Paste : public SessionsTest {
    protected:
        /// Two local panes in one workspace with broadcast on, each running cat.
        std::pair<TabId, TabId> broadcasting_pair()
        {
            TabId a = open_local();
            TabId b = open_local();
            with([&](SessionWindow& w) {
                auto tree = *tarvo_state::workspaces::PaneTree::chain(
                    tarvo_state::workspaces::Axis::SideBySide,
                    { tarvo_state::workspaces::PaneTree::leaf(a),
                        tarvo_state::workspaces::PaneTree::leaf(b) });
                auto live = tarvo_state::workspaces::WorkspaceLive::make(
                    { "Pair", "#fff", 5, {} }, std::move(tree));
                // Without this a paste into one pane would have no reason to reach the other.
                live.broadcast = true;
                w.workspaces().push_back(std::move(live));
            });
            for (TabId id : { a, b }) {
                // With echo off, pasted text shows only when cat prints it, which proves that it
                // reached the program. The wait below can already be met by the echoed command
                // line, before cat runs, hence the extra pause after the loop.
                type(id, "stty -echo; cat\r");
                EXPECT_TRUE(settle_until([&] { return count_of(screen_of(id), "cat") >= 1; }));
            }
            // Let both shells reach cat before anything is pasted.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return { a, b };
        }
        void clipboard(const ui::ClipboardItem& item) { ui::write_to_clipboard(item); }
    };

    TEST_F(Paste, SeveralLinesGoToEveryPaneOfTheBroadcastingWorkspace)
    {
        auto [a, b] = broadcasting_pair();
        // Mixes both line endings. The last newline matters: the terminal hands cat a line only
        // once it ends, so without it beta-line would not be printed.
        clipboard(ui::ClipboardItem::with_text("alpha-line\r\nbeta-line\n"));
        // The capture a = a makes a plain copy, since lambdas could not capture structured
        // bindings before C++20.
        with([&, a = a](SessionWindow& w) { paste_clipboard_into(w, a); });
        for (TabId id : { a, b })
            ASSERT_TRUE(settle_until([&] {
                auto s = screen_of(id);
                return count_of(s, "alpha-line") >= 1 && count_of(s, "beta-line") >= 1;
            })) << screen_of(id);
    }

    TEST_F(Paste, APictureIsSavedOnceAndItsPathTypedIntoEveryLocalPane)
    {
        auto [a, b] = broadcasting_pair();
        std::vector<std::byte> png
            = { std::byte { 0x89 }, std::byte { 'P' }, std::byte { 'N' }, std::byte { 'G' } };
        clipboard(ui::ClipboardItem::with_png(png));
        with([&, a = a](SessionWindow& w) { paste_clipboard_into(w, a); });
        for (TabId id : { a, b })
            type(id, "\r"); // cat prints the line once it ends
        for (TabId id : { a, b })
            ASSERT_TRUE(settle_until([&] { return count_of(screen_of(id), "image-") >= 1; }))
                << screen_of(id);
        // The same file name in both panes, and the file is there.
        auto name_in = [&](TabId id) {
            // Cuts out "image-" and the digits after it, 6 being the length of "image-":
            // "image-123.png" gives "image-123". The loop above has already made sure that the
            // word is on the screen.
            auto s = screen_of(id);
            auto at = s.find("image-");
            return s.substr(at, s.find_first_not_of("0123456789", at + 6) - at);
        };
        // Equal names show one save shared by both panes, not one save for each.
        EXPECT_EQ(name_in(a), name_in(b));
        auto file = terminal::view::pasted_images_folder() / (name_in(a) + ".png");
        EXPECT_TRUE(std::filesystem::exists(file));
        std::filesystem::remove(file);
    }

    TEST_F(Paste, SerialTabsRefusePicturesAndTextStillGoesThrough)
    {
        // Opened first, so it is tab 0 and the serial tab pushed below is tab 1; the erase at the
        // end relies on that.
        TabId local = open_local();
        // A serial pane (no port behind it) next to the local one.
        TabId serial = with([&](SessionWindow& w) {
            SessionTab tab;
            tab.title = "ttyUSB0";
            SerialTab line;
            line.label = "ttyUSB0";
            line.rts = false;
            tab.kind.value = TabKind::Serial { std::move(line) };
            tab.view = w.tabs().front().view; // drawn nowhere; only its notice matters here
            tab.id = next_tab_id();
            // Copied out before the tab is moved into the list, as the pane tree and the caller
            // still need it.
            TabId id = tab.id;
            w.tabs().push_back(std::move(tab));
            auto tree = *tarvo_state::workspaces::PaneTree::chain(
                tarvo_state::workspaces::Axis::SideBySide,
                { tarvo_state::workspaces::PaneTree::leaf(id),
                    tarvo_state::workspaces::PaneTree::leaf(local) });
            auto live = tarvo_state::workspaces::WorkspaceLive::make(
                { "Mixed", "#fff", 6, {} }, std::move(tree));
            live.broadcast = true;
            w.workspaces().push_back(std::move(live));
            return id;
        });
        clipboard(ui::ClipboardItem::with_png({ std::byte { 1 }, std::byte { 2 } }));
        with([&](SessionWindow& w) { paste_clipboard_into(w, serial); });
        // Set by notice_shown to point into the window's tab list, so it holds only while no tab
        // is added or removed.
        const SessionTab* s = nullptr;
        auto notice_shown = [&] {
            for (const auto& tab : main().tabs)
                if (tab.id == serial)
                    s = &tab;
            return s && s->notice;
        };
        ASSERT_TRUE(settle_until(notice_shown));
        EXPECT_EQ(s->notice->text, SERIAL_TEXT_ONLY);
        EXPECT_TRUE(s->notice->error);
        // The serial pane's refusal does not stop the paste: the local pane still gets the path.
        ASSERT_TRUE(settle_until([&] { return count_of(screen_of(local), "image-") >= 1; }));
        std::vector<TabId> order = with([&](SessionWindow& w) { return paste_targets(w, serial); });
        EXPECT_EQ(order, (std::vector<TabId> { serial, local }));
        with([&](SessionWindow& w) { w.tabs().erase(w.tabs().begin() + 1); });
    }

    TEST_F(Paste, APictureThatCannotBeSavedEndsThePasteForEveryTarget)
    {
        TabId local = open_local();
        // A serial pane after the local one: it would refuse the picture with a notice.
        TabId serial = with([&](SessionWindow& w) {
            SessionTab tab;
            tab.title = "ttyUSB0";
            SerialTab line;
            line.label = "ttyUSB0";
            tab.kind.value = TabKind::Serial { std::move(line) };
            tab.view = w.tabs().front().view;
            tab.id = next_tab_id();
            TabId id = tab.id;
            w.tabs().push_back(std::move(tab));
            // The order matters: with the serial pane second, a paste that carried on after the
            // failed save would reach it and leave a notice there.
            auto tree = *tarvo_state::workspaces::PaneTree::chain(
                tarvo_state::workspaces::Axis::SideBySide,
                { tarvo_state::workspaces::PaneTree::leaf(local),
                    tarvo_state::workspaces::PaneTree::leaf(id) });
            auto live = tarvo_state::workspaces::WorkspaceLive::make(
                { "Mixed", "#fff", 7, {} }, std::move(tree));
            live.broadcast = true;
            w.workspaces().push_back(std::move(live));
            return id;
        });
        // The temporary directory is a plain file: the picture's folder cannot be made.
        auto blocker = std::filesystem::temp_directory_path()
            / ("paste-blocker-" + std::to_string(::getpid()));
        // The temporary stream closes at the end of this statement, so the file exists before
        // TMPDIR points at it.
        std::ofstream(blocker) << "x";
        const char* old = std::getenv("TMPDIR");
        // Copied into a string because setenv may invalidate the pointer that getenv returned. No
        // value means the variable was unset, and it is unset again afterwards.
        const std::optional<std::string> saved_tmp
            = old ? std::optional(std::string(old)) : std::nullopt;
        setenv("TMPDIR", blocker.c_str(), 1);
        ui::ClipboardRead read;
        read.item = ui::ClipboardItem::with_png({ std::byte { 1 }, std::byte { 2 } });
        with([&](SessionWindow& w) { paste_read_into(w, local, read); });
        saved_tmp ? setenv("TMPDIR", saved_tmp->c_str(), 1) : unsetenv("TMPDIR");
        std::filesystem::remove(blocker);
        with([&](SessionWindow& w) {
            EXPECT_FALSE(w.tab(serial)->notice) << "the serial pane was still served";
            w.tabs().erase(w.tabs().begin() + 1);
        });
    }

    TEST_F(Paste, AReadThatFailedShowsWhyOnTheTabAndTypesNothing)
    {
        TabId id = open_local();
        struct Case {
            ui::ClipboardRead read;
            const char* line;
        };
        // Each read has no item, a failure and a size in bytes: 256u << 20 is 268435456 bytes,
        // shown as 256 MiB. Both cases use the same tab, so the second notice has to replace the
        // first.
        const Case cases[] = {
            { { std::nullopt, ui::ClipboardFailure::NoAnswer, 0 }, "The clipboard did not answer" },
            { { std::nullopt, ui::ClipboardFailure::TooLarge, 256u << 20 },
                "Nothing was pasted: the clipboard holds 256 MiB, more than the 16 MiB a paste "
                "here takes." },
        };
        for (const auto& c : cases) {
            with([&](SessionWindow& w) { paste_read_into(w, id, c.read); });
            ASSERT_TRUE(main().tabs.back().notice);
            EXPECT_EQ(main().tabs.back().notice->text, c.line);
            EXPECT_TRUE(main().tabs.back().notice->error);
        }
    }

    TEST_F(Paste, UploadOutcomesShowOnTheTab)
    {
        // A local tab is enough here, as the outcome is applied by tab id and no upload runs.
        TabId id = open_local();
        with([&](SessionWindow& w) {
            apply_upload_outcome(
                w, id, { UploadOutcome::Kind::NoSftp, "subsystem request failed" });
        });
        // This outcome also sets a flag on the tab, and its notice is the fixed text without the
        // detail passed in.
        EXPECT_TRUE(main().tabs.back().no_sftp);
        EXPECT_EQ(main().tabs.back().notice->text, NO_SFTP);
        with([&](SessionWindow& w) {
            apply_upload_outcome(w, id, { UploadOutcome::Kind::Failed, "disk full" });
        });
        // Here the detail does go into the sentence: "disk full" ends up after the colon, with a
        // full stop added.
        EXPECT_EQ(
            main().tabs.back().notice->text, "The picture didn't reach the server: disk full.");
        // An outcome for a tab that has gone does nothing.
        with([&](SessionWindow& w) {
            // Only one tab was opened, so this id matches none and the lookup has to cope with a
            // miss.
            apply_upload_outcome(w, id + 1000, { UploadOutcome::Kind::Stored, "/x" });
        });
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
