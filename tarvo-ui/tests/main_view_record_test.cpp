// The main view record: what a window starts with, what it hands to a window it opens, and
// how windows keep their vault copies and preferences in step.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"
#include "tarvo-ui/view/window_services.hpp"

#include <fstream>

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    // The cases fix three rules. A user that is null or not valid UTF-8 becomes "me" as a whole,
    // while a bad byte in the node is only replaced by U+FFFD. One trailing ".local" is cut, not
    // more, so "box.local.local" leaves "box.local". The dot belongs to the suffix: ".local"
    // leaves an empty node, but "local" stays as it is.
    TEST(IdentityLabel, UserAndNodeName)
    {
        // The user is a plain pointer so that a case can pass null, which a std::string could not
        // hold.
        struct Case {
            const char* user;
            std::string node;
            std::string label;
        };
        const Case cases[] = {
            { "ada", "box", "ada@box" }, { nullptr, "box", "me@box" },
            { "\xff\xfe", "box", "me@box" }, // not UTF-8
            { "ada", "box.local", "ada@box" }, { "ada", "box.local.local", "ada@box.local" },
            { "ada", ".local", "ada@" }, { "ada", "local", "ada@local" },
            { "ada", "b\xffx", "ada@b\xEF\xBF\xBDx" }, // decoded leniently
        };
        for (const Case& c : cases)
            EXPECT_EQ(identity_label(c.user, c.node), c.label) << c.node;
    }

    class MainViewRecord : public MainViewTest {
    protected:
        // Hides the base method of the same name, so tests here need no password argument. The
        // call has to be qualified: unqualified, the name would find this overload, which takes no
        // argument.
        ui::TestView<TarvoView> open_unlocked() { return MainViewTest::open_unlocked(GOOD); }
    };

    TEST_F(MainViewRecord, FirstWindowStartsLockedAndPrimary)
    {
        UiSession s = quiet_session();
        // The two panel flags get opposite values, so a window that ignored the session and gave
        // both panels the same state would fail one of the two checks below.
        s.snippet_panel_open = false;
        s.activity_open = true;
        auto win = open(s);
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(v.primary);
            EXPECT_TRUE(v.unlock.has_value());
            // One check for three members: it passes only when the vault, the core and the profile
            // name are all unset.
            EXPECT_FALSE(v.vault || v.core || v.core_profile);
            EXPECT_TRUE(v.tunnel_statuses.empty());
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Hosts);
            EXPECT_FALSE(v.snippet_panel_open);
            EXPECT_TRUE(v.activity_open);
            EXPECT_EQ(v.window, &win.window());
            // The password input holds the focus from the start, so a password can be typed
            // without a click first.
            EXPECT_TRUE(win.window().is_focused(
                components::input_focus(t.app(), v.unlock->password_input)));
        });
    }

    TEST_F(MainViewRecord, WindowOpenedFromAnUnlockedOneSharesVaultAndCore)
    {
        auto first = open_unlocked();
        Shared shared = first.read([](const TarvoView& v) {
            auto s = v.share();
            return s;
        });
        first.update([](TarvoView& v, ui::Context<TarvoView>&) {
            // Indexing with 7 creates the entry, the only one in the map, which is the size of 1
            // that the second window is checked for.
            v.tunnel_statuses[7].state = tarvo_core::tunnel::TunnelState::Running;
        });
        // The first snapshot was taken before tunnel 7 had a status. Only the statuses are taken
        // again; the vault and core handles stay those of the earlier share() call.
        shared.tunnel_statuses
            = first.read([](const TarvoView& v) { return v.share().tunnel_statuses; });
        // Passing a Shared is what makes this a secondary window: it starts without the unlock
        // card and is not primary. The snapshot is moved away here, so the checks below compare
        // with the first window's view instead.
        auto second = open(quiet_session(), std::move(shared));
        second.read([&](const TarvoView& v) {
            EXPECT_FALSE(v.primary);
            EXPECT_FALSE(v.unlock.has_value());
            ASSERT_TRUE(v.vault && v.core);
            const TarvoView& a = first.view().read(t.app());
            EXPECT_EQ(v.vault->vault, a.vault->vault) << "the same Vault handle";
            EXPECT_EQ(v.core->manager, a.core->manager);
            EXPECT_EQ(v.core_profile, "Home");
            EXPECT_EQ(v.tunnel_statuses.size(), 1U);
        });
        EXPECT_TRUE(second.find("vault_sidebar"));
    }

    TEST_F(MainViewRecord, ReloadRefreshesEveryOtherWindowAfterTheUpdate)
    {
        auto first = open_unlocked();
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        // A host saved through the shared vault; only the acting window reloads explicitly.
        tarvo_core::model::Host host;
        host.id = tarvo_core::model::HostId::new_v4();
        host.name = "db-1";
        host.addr = "10.0.0.1";
        // The insert goes straight to the model, so neither window's copy of the data knows the
        // host until reload_vault_data runs.
        first.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto inserted = tarvo_core::model::insert_host(*v.vault->vault, host);
            // A failing ASSERT leaves only this lambda; the checks after the update would still
            // run.
            ASSERT_TRUE(inserted.has_value());
            v.reload_vault_data(cx);
            EXPECT_EQ(v.vault->data.hosts.size(), 1U);
            // The other window has not been touched inside this update.
            EXPECT_TRUE(second.view().read(t.app()).vault->data.hosts.empty());
        });
        // No reload was called on the second window. Its refresh is put off until the first
        // window's update has ended, so it still had no hosts inside the update and has one here.
        second.read([](const TarvoView& v) { EXPECT_EQ(v.vault->data.hosts.size(), 1U); });
        // The tray's host names come from the same reload, without a call of their own.
        EXPECT_EQ(t.app().default_global<TrayState>().hosts, std::vector<std::string> { "db-1" });
    }

    TEST_F(MainViewRecord, RefreshOfALockedWindowEmptiesTheTray)
    {
        // Seeded with a name so that an empty list at the end proves the refresh cleared it, not
        // that it had never been filled.
        t.app().default_global<TrayState>().hosts = { "stale" };
        auto win = open(quiet_session());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) { v.refresh_vault_copy(cx); });
        EXPECT_TRUE(t.app().default_global<TrayState>().hosts.empty());
    }

    TEST_F(MainViewRecord, PersistSessionWritesAndHandsACopyToOtherWindows)
    {
        auto first = open_unlocked();
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        first.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The preference is changed on the window's own session first; persist_session takes
            // no value and works from that session.
            v.session.lock_after_minutes = 42;
            v.persist_session(cx);
        });
        // load() reads the preferences back from storage, so this proves the write, while the next
        // check proves the copy the other window holds in memory.
        EXPECT_EQ(tarvo_state::session::load().lock_after_minutes, 42U);
        second.read([](const TarvoView& v) { EXPECT_EQ(v.session.lock_after_minutes, 42U); });
    }

    TEST_F(MainViewRecord, FailingSessionSaveKeepsThePreferenceAndStillBroadcasts)
    {
        auto first = open_unlocked();
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        // A directory in the way of the file makes the rename fail.
        std::filesystem::remove(dir.path / "session.json");
        // The inner directory makes session.json a directory that is not empty, which a file
        // cannot be renamed over.
        std::filesystem::create_directories(dir.path / "session.json" / "blocked");
        first.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.session.lock_after_minutes = 7;
            v.persist_session(cx);
        });
        // The new value is not rolled back when the save fails: both windows go on with 7,
        // although the file could not be written.
        first.read([](const TarvoView& v) { EXPECT_EQ(v.session.lock_after_minutes, 7U); });
        second.read([](const TarvoView& v) { EXPECT_EQ(v.session.lock_after_minutes, 7U); });
    }

    TEST_F(MainViewRecord, EscapeClosesTheVaultMenuBeforeAPagePopover)
    {
        auto win = open_unlocked();
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            v.vault_menu = vault_menu::VaultMenuState {};
            v.vault_views.databases.filter_open = true;
        });
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Each call closes one layer. The first closes the menu and leaves the filter open,
            // the second closes the filter, and the third finds nothing open and returns false.
            EXPECT_TRUE(v.dismiss_overlays(cx));
            EXPECT_FALSE(v.vault_menu.has_value());
            EXPECT_TRUE(v.vault_views.databases.filter_open);
            EXPECT_TRUE(v.dismiss_overlays(cx));
            EXPECT_FALSE(v.vault_views.databases.filter_open);
            EXPECT_FALSE(v.dismiss_overlays(cx));
        });
    }

    // Escape closes every page's picker, each counting as open, and the serial form's group
    // picker without counting. A vault change closes the pickers that list the vault's keys or
    // groups, the host form's group picker excepted (it keeps the draft's choice).
    TEST_F(MainViewRecord, EscapeAndAVaultChangeCloseThePickersTheyName)
    {
        auto win = open_unlocked();
        struct Case {
            const char* picker;
            // Returns a reference so that one accessor both sets and reads the flag. The lambdas
            // in the table must spell out "-> bool&", since a deduced return type would be a plain
            // bool copy.
            std::function<bool&(vault::VaultViewsState&)> open;
            bool counted;
            bool closed_by_escape;
            bool closed_by_change;
        };
        const Case cases[] = {
            { "host key", [](auto& s) -> bool& { return s.hosts.key_picker.open; }, true, true,
                true },
            { "host group", [](auto& s) -> bool& { return s.hosts.group_picker.open; }, true, true,
                false },
            { "serial group",
                [](auto& s) -> bool& { return s.hosts.serial_form.group_picker.open; }, false, true,
                false },
            { "cloud import group",
                [](auto& s) -> bool& { return s.hosts.cloud_import.group_picker.open; }, false,
                false, false },
            { "database group", [](auto& s) -> bool& { return s.databases.group_picker.open; },
                false, false, true },
            { "keychain group", [](auto& s) -> bool& { return s.keychain.group_picker.open; },
                false, false, true },
            { "snippets group", [](auto& s) -> bool& { return s.snippets.group_picker.open; },
                false, false, true },
        };
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            for (const auto& c : cases) {
                c.open(v.vault_views) = true;
                // The result and the flag are checked apart because they can differ: for "serial
                // group" the call returns false and still closes the picker, and for "database
                // group" it returns false and leaves it open.
                EXPECT_EQ(v.vault_views.dismiss_overlays(), c.counted) << c.picker;
                EXPECT_EQ(c.open(v.vault_views), !c.closed_by_escape) << c.picker;
                // Starts the second half from a known state, whatever the dismissal did to the
                // flag.
                c.open(v.vault_views) = false;
                c.open(v.vault_views) = true;
                v.vault_views.vault_changed();
                EXPECT_EQ(c.open(v.vault_views), !c.closed_by_change) << c.picker;
                // Keeps one row from leaking into the next. The "host group" picker stays open
                // after vault_changed; left so, it would be counted by the next dismissal, and
                // "serial group" would get true where it expects false.
                c.open(v.vault_views) = false;
            }
        });
    }

    TEST_F(MainViewRecord, EscapeWithThePaletteOpenIsThePalettes)
    {
        auto win = open_unlocked();
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_overlays(v, *v.window, cx, [](ViewOverlays& o) { palette::toggle(o); });
            v.vault_menu = vault_menu::VaultMenuState {};
            // The menu is open as well, yet the view reports nothing dismissed and leaves it
            // alone. While the palette is open, Escape does not reach the layers beneath it.
            EXPECT_FALSE(v.dismiss_overlays(cx));
            EXPECT_TRUE(v.vault_menu.has_value());
        });
    }

} // namespace
} // namespace tarvo_ui::view::testing
