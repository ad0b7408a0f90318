// The saved workspaces of a window: written by the primary window after each change (local
// shells stand behind no saved host and are left out of a row), and rebuilt once per unlock by
// opening an SSH tab for each saved pane host on a real sshd. Rows of five hosts, of a deleted
// host and of an unknown layout restore as far as they can.

#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-ui/tests/ssh_tabs_fixture.hpp"
#include "tarvo-ui/view/save_failures.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

#include <cerrno>
#include <cstring>

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    namespace wsv = vault::workspaces;
    namespace ws = tarvo_state::workspaces;

    class WorkspacesRestoreTest : public SshTabsTest {
    protected:
        std::vector<model::Workspace> rows()
        {
            auto list = model::workspaces(*vault->vault);
            return list ? *list : std::vector<model::Workspace> {};
        }
        void save_row(std::string name, std::string colour, model::WorkspaceLayout layout,
            std::vector<model::HostId> panes, std::int64_t position)
        {
            model::Workspace w { model::Uuid::new_v4(), std::move(name), std::move(colour), layout,
                std::move(panes), position };
            ASSERT_TRUE(model::insert_workspace(*vault->vault, w).has_value());
        }
        /// The vault's file as it stands once the writer has written all it was given.
        tarvo_core::vault::VaultPtr file_now()
        {
            EXPECT_TRUE(vault->vault->drain_saves(10s));
            auto path = tarvo_core::vault::profile_path(dir.path, "Home");
            auto reread
                = tarvo_core::vault::open_inner(*path, "correct horse battery", "test", false);
            EXPECT_TRUE(reread.has_value());
            return reread ? *reread : nullptr;
        }
        /// Two saved hosts on an sshd of the test whose key is known, so that panes connect.
        std::pair<model::HostId, model::HostId> two_hosts(
            const torvane_testing::OwnSshd& sshd, const std::string& key)
        {
            const auto web = save_key_host("web", sshd.port(), key);
            const auto db = save_key_host("db", sshd.port(), key);
            EXPECT_TRUE(model::insert_known_host(*vault->vault,
                { "127.0.0.1", sshd.port(), "ssh-ed25519", sshd.fingerprint(), std::nullopt })
                            .has_value());
            return { web, db };
        }
        /// The vault opens in the window afresh, as far as the workspaces see it (the window's
        /// first unlock, or one after another vault's): the list starts over and the next
        /// render's reconcile restores the saved workspaces.
        void open_afresh()
        {
            view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_views.workspaces.live.clear();
                v.vault_views.workspaces.restore_done = false;
                v.reload_vault_data(cx);
                with_workspaces(v, *v.window, cx, [&](auto& ww) { wsv::reconcile_workspaces(ww); });
            });
            t.run_until_parked();
        }
    };

    TEST_F(WorkspacesRestoreTest, SavedHostsComeBackAsConnectedPanesOncePerUnlock)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        const auto [web, db] = two_hosts(sshd, key);
        const auto gone = model::HostId::new_v4();
        // Five hosts (one repeated) give four panes; a row with a deleted host keeps one tab
        // open and builds nothing; an unknown layout text is read as a grid.
        save_row("Ops", "#4b9fd5", model::WorkspaceLayout::rows, { web, db, web, db, web }, 0);
        save_row("Half", "#5fd0a0", model::WorkspaceLayout::cols, { db, gone }, 1);
        save_row("Single", "#b48ef0", model::WorkspaceLayout::cols, { web }, 2);
        open_afresh();

        const auto& live = main().vault_views.workspaces.live;
        ASSERT_EQ(live.size(), 1U);
        EXPECT_EQ(live[0].name, "Ops");
        EXPECT_EQ(live[0].color, "#4b9fd5");
        EXPECT_EQ(live[0].layout, ws::WorkspaceLayout::rows);
        ASSERT_EQ(live[0].members.size(), 4U);
        EXPECT_EQ(main().view, MainView::workspace(live[0].id));
        EXPECT_EQ(main().tabs.size(), 5U) << "four panes and the tab of the half-gone row";
        for (TabId id : std::vector<TabId>(live[0].members)) {
            ASSERT_TRUE(log_in(id)) << log_of(id);
            type(id, "whoami\r");
            EXPECT_TRUE(screen_shows(id, "root")) << screen_of(id);
        }

        // Later renders reconcile without restoring a second time.
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx, [&](auto& ww) { wsv::reconcile_workspaces(ww); });
        });
        t.run_until_parked();
        EXPECT_EQ(main().vault_views.workspaces.live.size(), 1U);
        EXPECT_EQ(main().tabs.size(), 5U);

        // The primary window writes its workspaces: the row keeps its uuid and now lists the
        // four hosts in pane order; the rows not restored are deleted.
        const auto ops_uuid = live[0].uuid;
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.primary = true;
            with_workspaces(v, *v.window, cx, [&](auto& ww) { wsv::persist_workspaces(ww); });
        });
        auto saved = rows();
        ASSERT_EQ(saved.size(), 1U);
        EXPECT_EQ(saved[0].id, ops_uuid);
        EXPECT_EQ(saved[0].panes, (std::vector<model::HostId> { web, db, web, db }));
        EXPECT_EQ(saved[0].layout, model::WorkspaceLayout::rows);

        // A lock and an unlock of the same vault keep the workspace with its connected panes:
        // nothing is opened a second time.
        const auto kept = live[0].id;
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.core_profile = "Home";
            v.lock_vault_for(std::nullopt, cx);
        });
        t.run_until_parked();
        EXPECT_EQ(main().vault_views.workspaces.live.size(), 1U) << "kept behind the card";
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString("correct horse battery"), false, cx);
        });
        t.run_until_parked();
        ASSERT_TRUE(main().vault.has_value());
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U);
        EXPECT_EQ(main().vault_views.workspaces.live[0].id, kept);
        EXPECT_EQ(main().view, MainView::workspace(kept));
        EXPECT_EQ(main().tabs.size(), 5U);

        // With restoring off an unlock opens nothing and a change writes nothing.
        view->update(
            [](TarvoView& v, ui::Context<TarvoView>&) { v.session.restore_workspaces = false; });
        open_afresh();
        EXPECT_TRUE(main().vault_views.workspaces.live.empty());
        EXPECT_EQ(main().tabs.size(), 5U);
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx, [&](auto& ww) {
                wsv::split_pane(ww, v.tabs[1].id, v.tabs[0].id, wsv::DropSide::Right);
            });
        });
        EXPECT_EQ(rows().size(), 1U);
        EXPECT_EQ(rows()[0].id, ops_uuid) << "the saved row stays as it was";
    }

    // A pane closed with the close-tab key leaves the saved row, so the next unlock does not
    // open it again.
    TEST_F(WorkspacesRestoreTest, APaneClosedByItsKeyLeavesTheSavedRow)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        const auto [web, db] = two_hosts(sshd, key);
        save_row("Trio", "#4b9fd5", model::WorkspaceLayout::cols, { web, db, web }, 0);
        open_afresh();
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U);
        const auto members = main().vault_views.workspaces.live[0].members;
        ASSERT_EQ(members.size(), 3U);
        ASSERT_EQ(main().view.kind, MainView::Kind::Workspace);
        ui::FocusHandle second;
        for (const auto& tab : main().tabs)
            if (tab.id == members[1])
                second = tab.focus;
        view->update([&](TarvoView& v, ui::Context<TarvoView>&) {
            v.primary = true;
            v.window->focus(second);
        });
        view->simulate_keystrokes("ctrl-shift-w");
        t.run_until_parked();
        EXPECT_FALSE(std::any_of(main().tabs.begin(), main().tabs.end(), [&](const auto& tab) {
            return tab.id == members[1];
        })) << "the pane with the keys closed";
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U);
        EXPECT_EQ(main().vault_views.workspaces.live[0].members.size(), 2U);
        ASSERT_EQ(rows().size(), 1U);
        EXPECT_EQ(rows()[0].panes, (std::vector<model::HostId> { web, web }));
        const auto file = file_now();
        ASSERT_TRUE(file);
        EXPECT_EQ(model::workspaces(*file)->at(0).panes, (std::vector<model::HostId> { web, web }))
            << "the file holds the two panes left";
    }

    TEST_F(WorkspacesRestoreTest, LocalShellsAreSavedWithoutPanesAndNotRestored)
    {
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.primary = true;
            v.vault_views.workspaces.restore_done = true;
            ViewWindow sw(v, *v.window, cx);
            sessions::open_local_tab(sw, {});
            sessions::open_local_tab(sw, {});
        });
        ASSERT_EQ(main().tabs.size(), 2U);
        const TabId a = main().tabs[0].id, b = main().tabs[1].id;
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, b, a, wsv::DropSide::Right); });
        });
        auto saved = rows();
        ASSERT_EQ(saved.size(), 1U);
        EXPECT_EQ(saved[0].name, "Workspace 1");
        EXPECT_TRUE(saved[0].panes.empty());
        EXPECT_EQ(main().vault_views.workspaces.live.at(0).members, (std::vector<TabId> { a, b }));

        open_afresh();
        EXPECT_TRUE(main().vault_views.workspaces.live.empty()) << "nothing to restore";
        EXPECT_EQ(rows().size(), 1U) << "the restore writes nothing";

        // Closing one of two panes dissolves the workspace; its row goes at that write.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, b, a, wsv::DropSide::Left); });
            with_workspaces(v, *v.window, cx, [&](auto& ww) { wsv::close_pane(ww, a); });
        });
        EXPECT_TRUE(main().vault_views.workspaces.live.empty());
        EXPECT_EQ(main().view, MainView::session(b));
        EXPECT_TRUE(rows().empty());
    }

    TEST_F(WorkspacesRestoreTest, AFailedSaveShowsItsTextKeepsTheWorkspaceAndALaterOneLands)
    {
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.primary = true;
            v.vault_views.workspaces.restore_done = true;
            ViewWindow sw(v, *v.window, cx);
            for (int i = 0; i < 3; ++i)
                sessions::open_local_tab(sw, {});
        });
        ASSERT_EQ(main().tabs.size(), 3U);
        const TabId a = main().tabs[0].id, b = main().tabs[1].id, c = main().tabs[2].id;
        // The file is written on the vault's writer thread; its failure reaches the windows as
        // the unlock arranges it.
        report_save_failures(t.app(), vault->vault);
        tarvo_core::vault::detail::set_save_fault_hook(
            [](tarvo_core::vault::detail::SaveStep step) {
                return step == tarvo_core::vault::detail::SaveStep::Write ? EIO : 0;
            });
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, b, a, wsv::DropSide::Right); });
        });
        EXPECT_TRUE(vault->vault->drain_saves(10s));
        tarvo_core::vault::detail::set_save_fault_hook(nullptr);
        t.run_until_parked();
        const auto shown = main().vault_views.error;
        ASSERT_TRUE(shown);
        EXPECT_NE(shown->find(std::strerror(EIO)), std::string::npos) << *shown;
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U) << "the live workspace stays";
        EXPECT_EQ(main().vault_views.workspaces.live[0].members, (std::vector<TabId> { a, b }));

        // The next change saves the whole list: the file on disk holds the three panes' row.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, c, b, wsv::DropSide::Bottom); });
        });
        const auto file = file_now();
        ASSERT_TRUE(file);
        const auto on_disk = model::workspaces(*file);
        ASSERT_TRUE(on_disk.has_value());
        ASSERT_EQ(on_disk->size(), 1U);
        EXPECT_EQ((*on_disk)[0].name, "Workspace 1");
        EXPECT_EQ(main().vault_views.workspaces.live[0].members.size(), 3U);
    }

    TEST_F(WorkspacesRestoreTest, ADraggedDividerIsNotSavedAndARestoreStartsFromTheLayout)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub");
        ASSERT_TRUE(sshd.listening());
        const auto [web, db] = two_hosts(sshd, key);
        save_row("Pair", "#4b9fd5", model::WorkspaceLayout::cols, { web, db }, 0);
        open_afresh();
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U);
        const auto restored = main().vault_views.workspaces.live[0];
        const auto even = *ws::PaneTree::preset(ws::WorkspaceLayout::columns, restored.members);
        EXPECT_EQ(restored.tree, even);
        EXPECT_EQ(main().view, MainView::workspace(restored.id));

        // The divider moves the panes in this window only: the row and the file stay as they
        // were.
        view->update([](TarvoView& v, ui::Context<TarvoView>&) { v.primary = true; });
        t.run_until_parked();
        const auto before = rows();
        const ui::Bounds split = view->bounds_of("workspace_split_");
        view->simulate_drag(
            "workspace_divider_", { split.origin.x + split.size.width * 0.3F, split.center().y });
        EXPECT_NE(main().vault_views.workspaces.live[0].tree, even);
        EXPECT_EQ(rows(), before);
        const auto file = file_now();
        ASSERT_TRUE(file);
        const auto on_disk = model::workspaces(*file);
        ASSERT_TRUE(on_disk.has_value());
        EXPECT_EQ(*on_disk, before);

        open_afresh();
        const auto& live = main().vault_views.workspaces.live;
        ASSERT_EQ(live.size(), 1U);
        EXPECT_EQ(
            live[0].tree, *ws::PaneTree::preset(ws::WorkspaceLayout::columns, live[0].members))
            << "a restore lays the panes out as the layout does";
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing
