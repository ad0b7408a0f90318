// The Snippets page over a real vault in the headless window: a snippet made, edited and
// deleted from the inspector, a card dragged onto another category with the Zemry file written
// and the moves undone, a group drop, the grouping switch with Zemry off, a run on two saved
// hosts (the SSH tabs it opens read from the window, over a real core whose hosts sit at a
// closed port), the shell-history dialog over a home of
// zsh, bash and fish histories, and a failing save that keeps the draft.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tests/opened_tabs.hpp"
#include "tarvo-ui/view/vault/snippets/operations.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    namespace sn = vault::snippets;
    using sn::SnippetsState;

    // The passphrase is shared: open_unlocked makes the vault with it and then unlocks the vault
    // with it, so both uses have to match.
    const std::string GOOD = "correct horse";

    // Each test calls open_unlocked first, then drives the page by clicks and keys and checks two
    // sides: what is painted (find, find_text) and what the view holds (snippets_of, state). HOME
    // and the save hook belong to the whole process, so SetUp and TearDown bracket them around
    // every test.
    class SnippetsPage : public MainViewTest {
    protected:
        void SetUp() override
        {
            MainViewTest::SetUp();
            home = dir.path / "home";
            std::filesystem::create_directories(home);
            // The old value is copied before setenv replaces it, since getenv returns a pointer
            // into the environment. From here on the shell-history dialog sees the test's own
            // empty home instead of the histories of whoever runs the tests.
            saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
            ::setenv("HOME", home.c_str(), 1);
        }
        void TearDown() override
        {
            ::setenv("HOME", saved_home.c_str(), 1);
            // The hook is set through a free function and would outlive the test that installed
            // it, failing saves in the next one. Clearing it here also covers a test that an
            // ASSERT ended early.
            tarvo_core::vault::detail::set_save_fault_hook(nullptr);
            core.stop();
        }

        ui::TestView<TarvoView> open_unlocked(UiSession s = quiet_session())
        {
            // The order matters: the vault has to be on disk before the window can unlock it by
            // name, and the core starts once the vault is open. The checks here are EXPECT because
            // this function returns a value, and GoogleTest's ASSERT macros need a void function.
            make_vault(dir.path, "Home", GOOD);
            auto win = open(std::move(s), std::nullopt, { 1280, 860 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            core.start_core(t, win, dir.path);
            win.simulate_keystrokes("ctrl-5");
            EXPECT_TRUE(win.find("snippets_page"));
            return win;
        }
        static const SnippetsState& state(const TarvoView& v) { return v.vault_views.snippets; }
        static std::vector<model::Snippet> snippets_of(ui::TestView<TarvoView>& win)
        {
            // The lambda returns by value, so callers hold a copy that later clicks do not change.
            // It reads the data the window has loaded, not the vault file: after a direct write to
            // the vault it stays as it was until reload_vault_data runs.
            return win.read([](const TarvoView& v) { return v.vault->data.snippets; });
        }
        static std::optional<std::string> notice(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.notice; });
        }
        static std::optional<std::string> error(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.error; });
        }
        static void set(
            ui::TestView<TarvoView>& win, sn::Input SnippetsState::*input, std::string text)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                // The member pointer picks the field and its whole text is replaced, whether or
                // not it has the focus. No keys are simulated, so this also serves for text with
                // line breaks.
                components::set_input_text(cx, v.vault_views.snippets.*input, std::move(text));
            });
        }
        template <class F> static void on_page(ui::TestView<TarvoView>& win, F f)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                // The page's operations take a VaultWindow, so one is built around the view for
                // this call. It refers to the view and its context and must not be kept after f
                // returns.
                ViewVault vw(v, *v.window, cx);
                f(vw, v.vault_views.snippets);
            });
        }
        static model::Host add_host(ui::TestView<TarvoView>& win, std::string name)
        {
            model::Host h;
            h.id = model::HostId::new_v4();
            h.name = std::move(name);
            // A run connects to it: a closed port, so that its tab fails at once.
            h.addr = "127.0.0.1";
            h.port = CLOSED_PORT;
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                // The insert goes straight to the vault, so the window does not know the host
                // until the reload on the next line. An ASSERT inside the lambda leaves just the
                // lambda; the host is returned either way.
                ASSERT_TRUE(model::insert_host(*v.vault->vault, h));
                v.reload_vault_data(cx);
            });
            return h;
        }
        /// A snippet made through the inspector: New, the name typed, the script set, Save.
        static void make(
            ui::TestView<TarvoView>& win, const std::string& name, const std::string& script)
        {
            // After Save the inspector stays open on the new snippet, which is why callers can go
            // on to click its delete, target or run buttons at once. The script must not be blank,
            // or there is no snippet_save to click.
            win.click_on("snippet_new");
            win.simulate_input(name); // the name field has the focus
            set(win, &SnippetsState::script_input, script);
            win.click_on("snippet_save");
        }
        std::filesystem::path zemry_file(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) {
                // The path is derived from the open vault's own path, so the vault has to be
                // unlocked before this is called.
                return tarvo_state::app_state::zemry_path(v.vault->vault->path);
            });
        }
        void shot(ui::TestView<TarvoView>& win, const std::string& name)
        {
            win.save_png(output_dir() / name);
        }

        /// The saved hosts of the SSH tabs the window opened, in order.
        static std::vector<model::HostId> opened(const ui::TestView<TarvoView>& win)
        {
            std::vector<model::HostId> out;
            // Tabs without a saved host are left out, and a host with two tabs appears twice,
            // which is how a second run on the same host shows up.
            for (const auto& tab : ssh_tabs(win))
                if (tab.host)
                    out.push_back(*tab.host);
            return out;
        }
        /// Runs the app until `done` holds for the view, at most `bound`.
        template <typename F>
        bool wait_until(ui::TestView<TarvoView>& win, F done,
            std::chrono::milliseconds bound = std::chrono::seconds(30))
        {
            auto end = std::chrono::steady_clock::now() + bound;
            for (;;) {
                t.run_until_parked();
                // The condition is tested before the deadline, so it is checked at least once even
                // with a zero bound, and once more after the last sleep.
                if (win.read([&](const TarvoView& v) { return bool(done(v)); }))
                    return true;
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                // The core works on its own threads, so an idle app does not mean that nothing
                // more will come. The short sleep gives those threads time before the app's queue
                // is run again.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // Started by open_unlocked, once there is a window to attach it to, and stopped in
        // TearDown.
        OpenedTabs core;
        std::filesystem::path home;
        std::string saved_home;
    };

    TEST_F(SnippetsPage, NewEditAndDeleteFromTheInspector)
    {
        auto win = open_unlocked();
        EXPECT_TRUE(win.find_text("No snippets yet"));
        EXPECT_TRUE(
            win.find_text("Zemry sorted 0 snippets into 0 categories on this computer. Drag a "
                          "snippet onto another category to move it."));
        win.click_on("snippet_new");
        EXPECT_TRUE(win.find_text("New snippet"));
        // While the script is blank the button is dimmed and does nothing; typing it keeps
        // its label and its place.
        const auto dimmed = win.find_text("Save");
        ASSERT_TRUE(dimmed);
        // The button's id exists just while it can be clicked, so its absence here, with the label
        // still painted, is what shows that the button is dead.
        EXPECT_FALSE(win.find("snippet_save"));
        EXPECT_TRUE(win.find_text("Zemry suggests Other"));
        // A blank name takes the script's first line; trailing blank lines go.
        set(win, &SnippetsState::script_input, "uptime\nfree -m\n\n  ");
        t.run_until_parked();
        const auto live = win.find_text("Save");
        ASSERT_TRUE(live);
        EXPECT_EQ(live->origin.x, dimmed->origin.x) << "the button is as wide as before";
        win.click_on("snippet_save");
        auto saved = snippets_of(win);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].name, "uptime");
        EXPECT_EQ(saved[0].script, "uptime\nfree -m");
        // The suggested category is shown but not stored. The override stays empty until the user
        // picks a category, so the snippet remains where the sorting puts it.
        EXPECT_FALSE(saved[0].category_override);
        EXPECT_EQ(notice(win), "Saved \u201Cuptime\u201D.");
        // Save turns the new draft into an edit of the stored row, so that a second Save updates
        // it instead of adding another. The empty SnippetId is a fallback that cannot equal the
        // saved id, so the check fails cleanly if the editor is not on an existing snippet.
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(
                state(v).editing.existing() ? *state(v).editing.existing() : model::SnippetId {},
                saved[0].id);
            EXPECT_EQ(components::input_text(t.app(), state(v).name_input), "uptime");
        });
        EXPECT_TRUE(win.find_text("Edit snippet"));
        EXPECT_TRUE(win.find_text("Add a target to run"));

        // Escape in the group picker's search closes the picker, which hands the keys back to
        // its field; the editor stays.
        win.click_on("snippet_group_picker");
        win.read([](const TarvoView& v) { ASSERT_TRUE(state(v).group_picker.open); });
        // The key has two possible takers, the picker and the editor around it. The inner one must
        // use it up, or one press would also throw away the edit.
        win.simulate_keystrokes("escape");
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(state(v).group_picker.open);
            EXPECT_TRUE(win.window().is_focused(state(v).group_picker.field_focus));
        });
        EXPECT_TRUE(win.find_text("Edit snippet"));

        // Category, group and a target; saving again keeps the id.
        win.click_on("snippet_category_picker");
        win.click_on("snippet_category_option#5"); // Services & logs
        // Adding the host reloads the vault data while the draft is open with an unsaved category.
        // The draft has to survive that: the save below still stores the category picked before
        // the reload.
        auto web = add_host(win, "web");
        win.click_on("snippet_add_target#0");
        EXPECT_TRUE(win.find_text("Run on 1 host"));
        set(win, &SnippetsState::name_input, "  load  ");
        win.click_on("snippet_save");
        saved = snippets_of(win);
        // Still one row, so the second Save updated the first. The name typed as "  load  " is
        // stored trimmed, and the category is stored by its short key "svc", not by the label
        // shown in the picker.
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].name, "load");
        EXPECT_EQ(saved[0].category_override, "svc");
        EXPECT_EQ(saved[0].targets, std::vector { web.id });
        EXPECT_TRUE(win.find_text("1 host"));
        // Clicking a target takes it off the draft. Nothing is saved after this.
        win.click_on("snippet_target#0");
        EXPECT_TRUE(win.find_text("No target yet. Pick the hosts this snippet runs on."));
        shot(win, "snippets_inspector.png");

        // Delete asks first; when another window deleted it first, it is simply gone.
        win.click_on("snippet_delete");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.confirm);
            EXPECT_EQ(v.confirm->title, "Delete this snippet?");
            EXPECT_EQ(v.confirm->message, "The snippet is removed from the vault.");
        });
        win.click_on("confirm_ok");
        EXPECT_TRUE(snippets_of(win).empty());
        win.read([](const TarvoView& v) {
            // The editor and the selection both hold the snippet's id, so both have to be let go
            // once the row is gone.
            EXPECT_TRUE(state(v).editing.closed());
            EXPECT_FALSE(state(v).selected);
        });

        make(win, "twice", "ls -la /srv");
        auto id = snippets_of(win).at(0).id;
        win.click_on("snippet_delete");
        // The row is removed behind the window's back, without a reload, while the confirmation is
        // open. The window still lists the snippet, so confirming asks for the deletion of a row
        // that no longer exists.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            ASSERT_TRUE(model::delete_snippet(*v.vault->vault, id));
        });
        win.click_on("confirm_ok");
        // The outcome the user wanted is already there, so the missing row is not reported as an
        // error and the editor closes as after a normal delete.
        EXPECT_EQ(error(win), std::nullopt);
        EXPECT_TRUE(snippets_of(win).empty());
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).editing.closed()); });
    }

    TEST_F(SnippetsPage, DragsMoveBetweenCategoriesAndGroupsAndUndoRestores)
    {
        auto win = open_unlocked();
        // In the vault's list "status" is 0 and "containers" is 1, the order they were made in. On
        // the page Containers comes first, so an index into snippets_of and a card's number do not
        // name the same snippet.
        make(win, "status", "git status");
        make(win, "containers", "docker ps -a");
        win.click_on("snippet_inspector_toggle"); // close the inspector
        EXPECT_TRUE(win.find("snippet_section_git"));
        EXPECT_TRUE(win.find("snippet_section_containers"));
        EXPECT_TRUE(
            win.find_text("Zemry sorted 2 snippets into 2 categories on this computer. Drag a "
                          "snippet onto another category to move it."));
        // Cards and sections are numbered in display order: Containers comes before Git. While
        // the card is dragged every category shows, so the drop target is found then.
        auto git_card = win.find("snippet_card#1000");
        ASSERT_TRUE(git_card);
        ui::Point from { git_card->origin.x + 30, git_card->origin.y + 20 };
        win.mouse_down(from);
        // A press becomes a drag through movement with the button held. Four steps of 10 take the
        // pointer 40 to the right and 40 down from where it was pressed, and the page then shows
        // its drop targets.
        for (int i = 1; i <= 4; ++i)
            win.mouse_move(
                { from.x + 10.0F * static_cast<float>(i), from.y + 10.0F * static_cast<float>(i) },
                ui::MouseButton::Left);
        EXPECT_TRUE(win.find("snippet_section_access")); // empty, as a drop target
        EXPECT_TRUE(win.find_text("Drop here"));
        auto target = win.find("snippet_section_containers");
        ASSERT_TRUE(target);
        ui::Point to { target->origin.x + 40, target->origin.y + 10 };
        // The pointer is moved onto the section before the release, so that the section is the one
        // under the drag when the button goes up.
        win.mouse_move(to, ui::MouseButton::Left);
        win.mouse_up(to);
        auto moved = snippets_of(win);
        // Item 0 is "git status": the drop stored "containers" as its override, against the
        // sorting that had put it under Git. With the drag over, empty categories are hidden
        // again, so both Git, now empty, and Access disappear.
        EXPECT_EQ(moved[0].category_override, "containers");
        EXPECT_FALSE(win.find("snippet_section_git"));
        EXPECT_FALSE(win.find("snippet_section_access"));
        EXPECT_TRUE(win.find_text("Undo 1 move"));
        // The learner recorded the move and the Zemry file holds it.
        std::ifstream in(zemry_file(win));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The file names the category by its quoted label "Containers", while the snippet's
        // override uses the lower-case key "containers". The search is case-sensitive, so the key
        // alone would not satisfy it.
        EXPECT_NE(text.find("\"Containers\""), std::string::npos) << text;
        shot(win, "snippets_page.png");

        win.click_on("snippet_undo_moves");
        EXPECT_FALSE(snippets_of(win)[0].category_override);
        EXPECT_EQ(notice(win), "Snippets are back where Zemry sorted them.");
        win.read([](const TarvoView& v) {
            // Undo has to clear what was learned as well as the override. Weights left behind
            // could keep steering the sorting towards the category the user has just taken back.
            EXPECT_TRUE(v.vault->learner.moves.empty());
            EXPECT_TRUE(v.vault->learner.weights.empty());
        });
        EXPECT_TRUE(win.find("snippet_section_git"));
        // A new stream is opened because the first one has already read to its end and would not
        // show the rewritten file.
        std::ifstream again(zemry_file(win));
        std::string emptied((std::istreambuf_iterator<char>(again)), {});
        EXPECT_EQ(emptied.find("Containers"), std::string::npos) << emptied;

        // Group sections: a drop on "Ungrouped" from a group removes the group; on its own
        // section it writes nothing.
        model::Group g;
        g.id = model::GroupId::new_v4();
        g.name = "Ops";
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_group(*v.vault->vault, g));
            v.reload_vault_data(cx);
        });
        win.click_on("snippet_grouping/segment#1");
        EXPECT_TRUE(win.find("snippet_section_ungrouped"));
        const auto first = snippets_of(win)[0].id;
        // The snippet is put into Ops by calling the operation directly, which sets up a grouped
        // card for the drag below.
        on_page(win, [&](vault::VaultWindow& w, SnippetsState& s) {
            sn::move_snippet(w, s, first, { std::optional<model::GroupId>(g.id) });
        });
        EXPECT_EQ(snippets_of(win)[0].group, g.id);
        EXPECT_TRUE(win.find("snippet_section_" + model::to_db(g.id)));
        auto ungrouped = win.find("snippet_section_ungrouped");
        ASSERT_TRUE(ungrouped);
        // Card 0 is now the "status" snippet, because the Ops section comes before Ungrouped. The
        // check reads the same snippet as item 0 of the vault's list, where its place has not
        // changed.
        win.simulate_drag("snippet_card#0", { ungrouped->origin.x + 40, ungrouped->origin.y + 10 });
        EXPECT_FALSE(snippets_of(win)[0].group);
    }

    TEST_F(SnippetsPage, GroupingFollowsTheZemrySwitchAndTheSearchFilters)
    {
        auto s = quiet_session();
        // The switch is set on the session before the window opens, so the page starts out grouped
        // by the user's groups and no category is ever shown first.
        s.zemry_enabled = false;
        auto win = open_unlocked(s);
        make(win, "status", "git status");
        EXPECT_FALSE(win.find_text("Zemry"));
        EXPECT_TRUE(win.find("snippet_section_ungrouped"));
        EXPECT_FALSE(win.find("snippet_zemry_bar"));
        // Turning the switch on in the running session is enough: the repaint regroups the same
        // snippet under Git, with no reload and no new save.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.session.zemry_enabled = true;
            cx.notify();
        });
        EXPECT_TRUE(win.find("snippet_section_git"));
        win.click_on("snippet_inspector_toggle"); // the bar's text has the width to itself
        win.simulate_keystrokes("ctrl-f");
        win.simulate_input("nothing like it");
        // The bar's two numbers count different things. The one snippet in the vault is still
        // counted although the search hides it, while the categories are those left on the page,
        // here 0.
        EXPECT_FALSE(win.find("snippet_card#0"));
        EXPECT_TRUE(
            win.find_text("Zemry sorted 1 snippet into 0 categories on this computer. Drag a "
                          "snippet onto another category to move it."));
    }

    TEST_F(SnippetsPage, RunOpensATabForEachTargetAndStaysOnThePage)
    {
        auto win = open_unlocked();
        auto a = add_host(win, "a");
        auto b = add_host(win, "b");
        make(win, "touch", "touch /tmp/ran\n\n");
        // A host that becomes a target leaves the list of hosts on offer, so the same index adds
        // "a" with the first click and "b" with the second.
        win.click_on("snippet_add_target#0");
        win.click_on("snippet_add_target#0");
        EXPECT_TRUE(win.find_text("Run on 2 hosts"));
        win.click_on("snippet_run");
        EXPECT_EQ(opened(win), (std::vector { a.id, b.id }));
        win.read([](const TarvoView& v) {
            // The run opens two tabs but must not switch to them: the page stays in front, with
            // one state entry per target to report on.
            EXPECT_EQ(v.view.kind, MainView::Kind::Vault);
            EXPECT_EQ(v.vault_page, vault::VaultPage::Snippets);
            EXPECT_EQ(state(v).run.size(), 2u);
        });
        // Each host's line says where its script stands, never "sent" before it was typed.
        auto line_of = [&](std::string_view name) {
            // This reads the painted texts, so it checks what the user sees. It gives an empty
            // string when the host has no line, and the last match if there are several.
            std::string found;
            for (const auto& text : win.window().scene().texts())
                if (text.starts_with(std::string(name) + ": "))
                    found = text;
            return found;
        };
        // The tab is still connecting just after the click, so nothing can have been typed yet.
        // Saying "sent" at this point would be a false report.
        EXPECT_NE(line_of("a"), "a: sent.");
        EXPECT_FALSE(win.find_text("Sent to a, b. Their tabs are open."));
        // b's tab fails at the closed port, on the core's threads; a run while it still
        // connects queues the script on it instead of opening another. Wait for the failure.
        ASSERT_TRUE(wait_until(win, [&](const TarvoView& v) {
            for (const auto& tab : v.tabs)
                if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>();
                    ssh && ssh->host == b.id)
                    return std::holds_alternative<sessions::SshState::Failed>(ssh->state.value);
            return false;
        }));
        // The page's line is waited for separately from the tab's state, as it has to be painted
        // anew. The prefix alone is compared because the reason after it comes from the failed
        // connection.
        ASSERT_TRUE(wait_until(
            win, [&](const TarvoView&) { return line_of("b").starts_with("b: not run. "); }));
        // A deleted target is skipped without a word.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::delete_host(*v.vault->vault, a.id));
            v.reload_vault_data(cx);
        });
        win.click_on("snippet_run");
        // The list still begins with the tabs of the first run. The second run added one for "b",
        // whose earlier tab had failed and could not take the script, and none for the deleted
        // "a".
        EXPECT_EQ(opened(win), (std::vector { a.id, b.id, b.id }));
        // The lines belong to the latest run, so the one "a" had from the first run is gone as
        // well.
        EXPECT_TRUE(line_of("a").empty());
        EXPECT_FALSE(line_of("b").empty());
    }

    TEST_F(SnippetsPage, ShellHistoryIsRankedAndTickedCommandsBecomeSnippets)
    {
        // The three files use each shell's own format: zsh's extended lines with a time and a
        // duration before the command, bash's bare commands, and fish's cmd and when pairs. A
        // parser that kept the prefixes could not add up the same command across shells.
        std::ofstream(home / ".zsh_history") << ": 1700000000:0;git status\n: 1700000001:0;ls\n"
                                             << ": 1700000002:0;git status\n: 1700000003:0;htop\n"
                                             << ": 1700000004:0;docker compose up -d\n";
        std::ofstream(home / ".bash_history") << "git status\ncd /tmp\nkubectl get pods\n"
                                              << "docker compose up -d\n";
        std::filesystem::create_directories(home / ".local/share/fish");
        std::ofstream(home / ".local/share/fish/fish_history")
            << "- cmd: git status\n  when: 1700000005\n- cmd: echo hi\n  when: 1700000006\n";
        auto win = open_unlocked();
        win.click_on("snippet_shell_history");
        ASSERT_TRUE(win.find("history_scrim"));
        EXPECT_TRUE(win.find_text("3 commands from zsh, bash and fish on this computer, most typed "
                                  "first. Each ticked one becomes a snippet; Zemry sorts them."));
        EXPECT_TRUE(win.find_text("\u00D74")); // git status: 2 + 1 + 1
        EXPECT_TRUE(win.find_text("\u00D72"));
        // The files hold seven different commands and three are offered, ranked by their total
        // over all shells: "git status" 4, "docker compose up -d" 2 (one each in zsh and bash),
        // "kubectl get pods" 1. The commands "ls", "htop", "cd /tmp" and "echo hi" are left out.
        win.read([](const TarvoView& v) {
            const auto& h = *state(v).history;
            ASSERT_EQ(h.commands.size(), 3u);
            EXPECT_EQ(h.commands[0].command, "git status");
            EXPECT_EQ(h.commands[1].command, "docker compose up -d");
            EXPECT_EQ(h.commands[2].command, "kubectl get pods");
        });
        EXPECT_TRUE(win.find_text("Import")); // greyed while nothing is ticked
        // This ticks all three rows. The click on row 1 then unticks "docker compose up -d", which
        // leaves two, and they are imported in their ranked order.
        win.click_on("history_all");
        win.click_on("history_row#1");
        EXPECT_TRUE(win.find_text("Import 2"));
        shot(win, "snippets_history.png");
        win.click_on("history_import");
        EXPECT_FALSE(win.find("history_scrim"));
        auto made = snippets_of(win);
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].script, "git status");
        EXPECT_EQ(made[1].script, "kubectl get pods");
        EXPECT_EQ(notice(win), "Imported 2 snippets from your shell history.");

        // Escape closes the dialog; an empty home gives the no-history text.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        win.click_on("snippet_shell_history");
        EXPECT_TRUE(
            win.find_text("No shell history was found: nothing in ~/.zsh_history, ~/.bash_history "
                          "or fish's history."));
        // With no rows there is nothing to tick, so the button that ticks them all is not shown
        // either.
        EXPECT_FALSE(win.find("history_all"));
        win.simulate_keystrokes("escape");
        EXPECT_FALSE(win.find("history_scrim"));
    }

    TEST_F(SnippetsPage, AFailingSaveKeepsTheDraftAndShowsTheError)
    {
        auto win = open_unlocked();
        win.click_on("snippet_new");
        win.simulate_input("kept");
        set(win, &SnippetsState::script_input, "uptime");
        // The hook is set after open_unlocked, so the vault's creation is not affected. It returns
        // an errno value for the step to fail, or 0 to let it go on: here the rename fails with
        // EIO and the other steps pass.
        tarvo_core::vault::detail::set_save_fault_hook(
            [](tarvo_core::vault::detail::SaveStep step) {
                return step == tarvo_core::vault::detail::SaveStep::Rename ? EIO : 0;
            });
        win.click_on("snippet_save");
        auto e = error(win);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->empty());
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(components::input_text(t.app(), state(v).name_input), "kept");
            EXPECT_EQ(components::input_text(t.app(), state(v).script_input), "uptime");
            // The editor must still be on a new snippet. Had it moved to an id that was never
            // stored, the next Save would try to update a missing row instead of inserting the
            // draft.
            EXPECT_FALSE(state(v).editing.existing());
        });
    }

} // namespace
} // namespace tarvo_ui::view::testing
