// The vault frame: sidebar counts and badges, page switching, the held-Control style, the
// pages registered with the frame (their drawing, list keys and shortcuts) and the Databases
// page's selection check, over a real vault.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/vault/frame.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "ui/glyphs.hpp"

namespace tarvo_ui::view::testing {
namespace {

    // Looks at the vault window's sidebar and pages from three sides: the entries computed from
    // the view's state, the elements found by id with their bounds, and the text and boxes painted
    // in the last frame. Each test starts from open_unlocked(), then changes the state directly or
    // through clicks, keys and modifier events. After a direct change the view is told to redraw,
    // because drawing also brings the state up to date, as when a stale selection is dropped. GOOD
    // is the password the test vault is made with and unlocked by.
    const std::string GOOD = "correct horse";

    class VaultFrame : public MainViewTest {
    protected:
        // Makes the vault on disk first, then opens a window and unlocks it with the same
        // password. The unlock is checked here, so that a failure is reported at its source and
        // not only as a missing sidebar later.
        ui::TestView<TarvoView> open_unlocked(ui::Size size = { 1200, 800 })
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session(), std::nullopt, size);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            return win;
        }
        // Computes the entries anew from the current state on each call, without reading what was
        // drawn. It runs inside an update because the vault view needs the window and a context.
        std::vector<vault::SidebarEntry> entries(ui::TestView<TarvoView>& win)
        {
            return win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewVault vw(v, *v.window, cx);
                return vault::sidebar_entries(vw, vault::pages(cx));
            });
        }
    };

    TEST_F(VaultFrame, CountsComeFromTheSnapshotAndLogsAndSettingsHaveNone)
    {
        auto win = open_unlocked();
        auto e = entries(win);
        ASSERT_EQ(e.size(), 8U);
        // Zero and no count are different answers: an empty page that lists things shows 0, while
        // the last two entries have no number at all.
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(e[i].count, std::optional<std::size_t>(0)) << i;
        EXPECT_FALSE(e[6].count.has_value());
        EXPECT_FALSE(e[7].count.has_value());
        EXPECT_EQ(e[7].page, VaultPage::Settings);

        tarvo_core::model::Host host;
        host.id = tarvo_core::model::HostId::new_v4();
        host.name = "web";
        host.addr = "192.0.2.1";
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The assertion sits in a lambda, so a failure leaves only the lambda, not the test.
            ASSERT_TRUE(tarvo_core::model::insert_host(*v.vault->vault, host).has_value());
            // The host was written straight to the vault, so the view has to load its data again
            // before the count can go from 0 to 1.
            v.reload_vault_data(cx);
        });
        EXPECT_EQ(entries(win)[0].count, std::optional<std::size_t>(1));
    }

    /// The colour of the sidebar entry's label (the text of its id drawn inside its box).
    std::optional<ui::Hsla> text_colour(const ui::Window& w, std::string_view entry)
    {
        const auto box = w.bounds_of(entry);
        if (!box)
            return std::nullopt;
        // Goes through the frame in drawing order and takes the first match. The entry's word may
        // also be drawn elsewhere, such as in the page itself; requiring the text to start inside
        // the entry's box leaves those out.
        for (const auto& p : w.scene().primitives())
            if (auto* t = std::get_if<ui::PaintText>(&p.item);
                t && t->line.text() == entry && box->contains(t->origin))
                if (t->line.data() && !t->line.data()->runs.empty())
                    return t->line.data()->runs.front().color;
        return std::nullopt;
    }

    /// The fill of the box drawn exactly at `b`, if one is.
    std::optional<ui::Hsla> fill_at(const ui::Window& w, ui::Bounds b)
    {
        // The bounds must be equal, not merely overlap, so fills of a parent or of something
        // inside the row do not count. A box without a background is passed over.
        for (const auto& p : w.scene().primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds == b && q->background)
                return q->background;
        return std::nullopt;
    }

    // The page shown is marked by the emphasis text on the active fill; the others are in the
    // secondary text with no fill, and hovering one brings its text up to the primary colour
    // without filling it.
    TEST_F(VaultFrame, TheShownEntryIsFilledAndAHoveredOneBrightens)
    {
        auto win = open_unlocked();
        const auto theme = win.read([](const TarvoView& v) { return v.look().theme; });
        const auto tints = theme::tints(theme);
        using components::col;
        win.read([](const TarvoView& v) { EXPECT_EQ(v.vault_page, VaultPage::Hosts); });
        const auto hosts = win.bounds_of("Hosts");
        const auto keychain = win.bounds_of("Keychain");
        EXPECT_EQ(text_colour(win.window(), "Hosts"), col(theme.foreground.emphasis));
        EXPECT_EQ(fill_at(win.window(), hosts), col(tints.active_fill));
        EXPECT_EQ(text_colour(win.window(), "Keychain"), col(theme.foreground.secondary));
        EXPECT_FALSE(fill_at(win.window(), keychain));

        // A point inside the row, 40 from its left edge and halfway down. The pointer only moves,
        // so the page shown stays Hosts.
        win.mouse_move({ keychain.origin.x + 40, keychain.origin.y + keychain.size.height / 2 });
        t.run_until_parked();
        EXPECT_EQ(text_colour(win.window(), "Keychain"), col(theme.foreground.primary));
        EXPECT_FALSE(fill_at(win.window(), keychain)) << "hovering fills nothing";
        // Only the row under the pointer brightens; its neighbours keep the secondary colour.
        EXPECT_EQ(text_colour(win.window(), "Databases"), col(theme.foreground.secondary));

        win.click_on("Keychain");
        // Moves the pointer out of the sidebar, which is 212 wide, so the colours read next belong
        // to the selected state and not to hovering.
        win.mouse_move({ 600, 400 });
        t.run_until_parked();
        EXPECT_EQ(fill_at(win.window(), win.bounds_of("Keychain")), col(tints.active_fill));
        EXPECT_EQ(text_colour(win.window(), "Keychain"), col(theme.foreground.emphasis));
        EXPECT_EQ(text_colour(win.window(), "Hosts"), col(theme.foreground.secondary));
        EXPECT_FALSE(fill_at(win.window(), win.bounds_of("Hosts")));
    }

    TEST_F(VaultFrame, BadgesFollowTheShortcutTable)
    {
        auto win = open_unlocked();
        // Starts from the overrides in force and changes two of them, so the other commands keep
        // their shortcuts.
        auto next = shortcuts::overrides(t.app());
        next.set("view-keychain", std::nullopt);
        next.set("view-hosts", "ctrl-alt-h");
        shortcuts::apply(t.app(), std::move(next));
        auto e = entries(win);
        EXPECT_EQ(e[2].badge, "") << "no shortcut bound to view-keychain";
        // The badge shows the key without its modifiers: "ctrl-alt-h" becomes "H". Entries that
        // were not rebound keep theirs, "2" and the comma.
        EXPECT_EQ(e[0].badge, "H");
        EXPECT_EQ(e[1].badge, "2");
        EXPECT_EQ(e[7].badge, ",");
    }

    TEST_F(VaultFrame, AnEntryClickShowsItsPageAndTheSelectionSurvivesASession)
    {
        auto win = open_unlocked();
        win.click_on("Keychain");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_page, VaultPage::Keychain);
            EXPECT_EQ(v.view, MainView::vault());
        });
        EXPECT_TRUE(win.find("keychain_page"));
        // Leaves the vault for another main view without touching vault_page, then comes back
        // through the button. The sidebar goes away meanwhile, but the chosen page is still
        // Keychain.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.view = MainView::files();
            cx.notify();
        });
        EXPECT_FALSE(win.find("vault_sidebar"));
        win.click_on("vault_btn");
        win.read([](const TarvoView& v) { EXPECT_EQ(v.vault_page, VaultPage::Keychain); });
        EXPECT_TRUE(win.find("vault_sidebar"));
    }

    TEST_F(VaultFrame, ControlSwitchesTheBadgesAndRedrawsOnlyOnChange)
    {
        auto win = open_unlocked();
        auto frames = [&] { return win.window().frame_number(); };
        auto before = frames();
        // The event carries the full set of keys held, not a change to it. Shift is no part of
        // what the sidebar shows, so no frame may be spent on it.
        win.window().dispatch_modifiers_changed(ui::Modifiers { .shift = true });
        t.run_until_parked();
        EXPECT_EQ(frames(), before) << "Shift alone changes nothing";
        win.window().dispatch_modifiers_changed(ui::Modifiers { .control = true });
        t.run_until_parked();
        // Exactly one frame: none would leave the badges hidden, and more would be wasted drawing.
        EXPECT_EQ(frames(), before + 1);
        EXPECT_TRUE(entries(win)[0].ctrl_held);
        // An empty set means that everything was let go, Control included.
        win.window().dispatch_modifiers_changed(ui::Modifiers {});
        t.run_until_parked();
        EXPECT_EQ(frames(), before + 2);
        EXPECT_FALSE(entries(win)[0].ctrl_held);
    }

    // A count never stands beside a key: the key's chip takes the icon's place, left of the
    // label, only while Control is held.
    TEST_F(VaultFrame, TheKeyChipTakesTheIconsPlaceWhileControlIsHeld)
    {
        auto win = open_unlocked();
        const auto row = win.bounds_of("Hosts");
        const auto count = win.bounds_of("Hosts_count");
        EXPECT_FALSE(win.find("Hosts_badge"));
        // Starting in the right half of the row is enough to tell the count from the leading slot.
        EXPECT_GT(count.origin.x, row.origin.x + row.size.width / 2) << "the count ends the row";
        EXPECT_FALSE(win.find_text("Ctrl 1"));

        win.window().dispatch_modifiers_changed(ui::Modifiers { .control = true });
        t.run_until_parked();
        const auto chip = win.bounds_of("Hosts_badge");
        EXPECT_LT(chip.origin.x + chip.size.width, row.origin.x + 40) << "in the leading slot";
        // The count must not shift when the chip appears, or the row would jump each time Control
        // is pressed.
        EXPECT_EQ(win.bounds_of("Hosts_count").origin.x, count.origin.x);
        // The vault is empty and the count reads 0, so it cannot be mistaken for the key "1".
        const auto key = win.find_text("1");
        ASSERT_TRUE(key);
        EXPECT_GE(key->origin.x, chip.origin.x);
        EXPECT_LE(key->origin.x + key->size.width, chip.origin.x + chip.size.width);

        win.window().dispatch_modifiers_changed(ui::Modifiers {});
        t.run_until_parked();
        EXPECT_FALSE(win.find("Hosts_badge"));
    }

    TEST_F(VaultFrame, ANarrowWindowKeepsTheSidebarWidth)
    {
        auto win = open_unlocked({ 500, 600 });
        // The sidebar's width is fixed and the page takes what is left: 500 less 212 leaves 288.
        EXPECT_EQ(win.bounds_of("vault_sidebar").size.width, 212.0F);
        EXPECT_EQ(win.bounds_of("vault_page").size.width, 500.0F - 212.0F);
    }

    TEST_F(VaultFrame, ADeletedConnectionClosesTheDatabasesInspector)
    {
        auto win = open_unlocked();
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // This connection was never stored, so to the page it looks just like one deleted
            // while it was selected.
            tarvo_core::model::Database gone;
            gone.id = tarvo_core::model::DatabaseId::new_v4();
            gone.name = "gone";
            v.vault_views.databases.selected = gone.id;
            // The draft and the pending delete question are set as well, because all three have to
            // be cleared together; a leftover one would belong to a connection that no longer
            // exists.
            v.vault_views.databases.draft = gone;
            v.vault_views.databases.confirm_delete = true;
            v.vault_page = VaultPage::Databases;
            cx.notify();
        });
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault_views.databases.selected.has_value());
            EXPECT_FALSE(v.vault_views.databases.draft.has_value());
            EXPECT_FALSE(v.vault_views.databases.confirm_delete);
        });
        EXPECT_FALSE(win.find("databases_inspector_panel"));
    }

    TEST_F(VaultFrame, TheDatabasesPopoverCatcherClosesThePopover)
    {
        auto win = open_unlocked();
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_page = VaultPage::Databases;
            v.vault_views.databases.filter_open = true;
            cx.notify();
        });
        ASSERT_TRUE(win.find("databases_popover_catcher"));
        // While the popover is open, the catcher takes the click, and its only effect checked here
        // is to close the popover.
        win.click_on("databases_popover_catcher");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.vault_views.databases.filter_open); });
    }

    // A page registered with a controller and keys of its own: the router hands it the list keys
    // and the shortcuts while it is shown, and nothing once another page is.
    TEST_F(VaultFrame, TheShownPageTakesItsListKeysAndShortcuts)
    {
        // Shared by the callbacks, which copy the pointer and go into the app's registry with the
        // page, so the list lives as long as any of them.
        auto log = std::make_shared<std::vector<std::string>>();
        vault::Page page;
        // Uses the id of the page shown first, so adding it puts this page in the place of the
        // built-in Hosts page.
        page.id = VaultPage::Hosts;
        page.label = "Hosts";
        page.icon = "icons/server.svg";
        page.command = "view-hosts";
        page.render = [](vault::VaultWindow&) {
            return ui::into_element(ui::div().id("recording_page").child("Recorded hosts"));
        };
        page.controller.step_list = [log](vault::VaultWindow&, int delta) {
            log->push_back("step " + std::to_string(delta));
            return true;
        };
        page.controller.activate_list = [log](vault::VaultWindow&) {
            log->push_back("open");
            return true;
        };
        // Logs each shortcut it is offered but claims only "find"; the return value tells the
        // router whether the key was used.
        page.controller.shortcut = [log](vault::VaultWindow&, std::string_view id) {
            log->push_back(std::string(id));
            return id == "find";
        };
        page.keys = [log](vault::VaultWindow&, const ui::Keystroke& k) {
            // Turning down other keys without logging them leaves them to the router's own
            // handling, such as the list keys.
            if (k.key != "x")
                return false;
            log->push_back("x");
            return true;
        };
        auto win = open_unlocked();
        t.app().default_global<vault::PageRegistry>().add(std::move(page));
        // The page was registered after the window had drawn, so a redraw is needed before its
        // content can be found.
        win.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        EXPECT_TRUE(win.find_text("Recorded hosts"));
        // With nothing focused, the keys go to the frame's router and not to a focused element.
        win.window().blur();
        win.simulate_keystrokes("up right enter x shift-down ctrl-f");
        // Six keystrokes give five entries: up steps by -1, right by 1, enter opens, x goes to the
        // page's own keys and ctrl-f arrives as "find". Shift-down leaves no trace, as a modified
        // arrow is not a list key here.
        EXPECT_EQ(*log, (std::vector<std::string> { "step -1", "step 1", "open", "x", "find" }));

        // Emptied first, so that anything logged from here on came from a key sent after the page
        // changed.
        log->clear();
        win.click_on("Settings");
        win.simulate_keystrokes("down enter");
        EXPECT_TRUE(log->empty()) << "keys reach only the page shown";
        EXPECT_TRUE(win.find_text("Terminal & themes")) << "the Settings page shows its navigation";
    }

} // namespace
} // namespace tarvo_ui::view::testing
