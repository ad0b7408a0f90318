// The quick-connect palette over a real vault in the headless window: opened with its shortcut
// and the title strip's button, the ranked rows of a typed query, Down and Up round the rows,
// Enter on a saved host and on a typed one-off target (the SSH tabs they open read from the
// window, over a real core), a section of Settings, the empty texts, the backdrop and the panel,
// Escape and the lock. Screenshots in both themes.

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tests/opened_tabs.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;

    const std::string GOOD = "correct horse";

    class Palette : public MainViewTest {
    protected:
        void SetUp() override { MainViewTest::SetUp(); }
        void TearDown() override { core.stop(); }

        ui::TestView<TarvoView> open_unlocked(UiSession session = quiet_session())
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(std::move(session), std::nullopt, { 1200, 800 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            t.run_until_parked();
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            core.start_core(t, win, dir.path);
            return win;
        }
        static model::HostId add_host(ui::TestView<TarvoView>& win, std::string name,
            std::string addr, std::string user = "", std::optional<model::GroupId> group = {},
            std::uint16_t port = 22)
        {
            model::Host h;
            h.id = model::HostId::new_v4();
            h.name = std::move(name);
            h.addr = std::move(addr);
            h.user = std::move(user);
            h.group = group;
            h.port = port;
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                EXPECT_TRUE(model::insert_host(*v.vault->vault, h));
                v.reload_vault_data(cx);
            });
            return h.id;
        }
        static std::vector<std::string> titles(ui::TestView<TarvoView>& win)
        {
            return win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                std::vector<std::string> out;
                auto groups = with_overlays(
                    v, *v.window, cx, [](ViewOverlays& o) { return palette::groups(o); });
                for (const auto* row : tarvo_state::palette::rows(groups))
                    out.push_back(row->title);
                return out;
            });
        }
        static std::size_t selected(ui::TestView<TarvoView>& win)
        {
            return win.read(
                [](const TarvoView& v) { return v.palette ? v.palette->selected : 99; });
        }
        static bool is_open(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.palette.has_value(); });
        }
        void shot(ui::TestView<TarvoView>& win, const std::string& name)
        {
            t.run_until_parked();
            win.save_png(output_dir() / name);
        }

        OpenedTabs core;
    };

    TEST_F(Palette, TheShortcutOpensItRankedByNameAndEnterOpensTheSelectedHost)
    {
        auto win = open_unlocked();
        add_host(win, "web-prod", "10.0.0.2");
        // The host that is connected sits at a closed port, so that its tab fails at once.
        auto first = add_host(win, "prod-web", "127.0.0.1", "deploy", std::nullopt, CLOSED_PORT);
        add_host(win, "db", "10.0.0.3", "prod");
        win.simulate_keystrokes("ctrl-shift-p");
        t.run_until_parked();
        ASSERT_TRUE(is_open(win));
        EXPECT_TRUE(win.find("palette_scrim"));
        win.simulate_input("prod");
        t.run_until_parked();
        // The name starting with the query, then containing it, then another field.
        EXPECT_EQ(titles(win), (std::vector<std::string> { "prod-web", "web-prod", "db" }));
        EXPECT_TRUE(win.find_text("Hosts"));
        EXPECT_TRUE(win.find_text("deploy@127.0.0.1:1"));

        // Down and Up wrap round the three rows.
        win.simulate_keystrokes("up");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 2U);
        win.simulate_keystrokes("down");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 0U);
        win.simulate_keystrokes("down down");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 2U);
        // A changed filter puts the selection back on the first row.
        win.simulate_input("-");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 0U);
        EXPECT_EQ(titles(win), (std::vector<std::string> { "prod-web" }));

        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        const auto tabs = ssh_tabs(win);
        ASSERT_EQ(tabs.size(), 1U);
        EXPECT_EQ(tabs[0].host, first);
    }

    TEST_F(Palette, ATypedTargetIsConnectedOnceAndPlacedAfterASavedTwin)
    {
        auto win = open_unlocked();
        add_host(win, "database", "DB1", "root");
        win.simulate_keystrokes("ctrl-shift-p");
        win.simulate_input("ROOT@DB1:2222");
        t.run_until_parked();
        // Not the saved host's port: the one-off row comes first and is selected.
        EXPECT_EQ(titles(win), (std::vector<std::string> { "root@db1:2222" }));
        EXPECT_TRUE(win.find_text("Connect without saving"));
        shot(win, "palette_one_off_dark.png");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        const auto tabs = ssh_tabs(win);
        ASSERT_EQ(tabs.size(), 1U);
        EXPECT_FALSE(tabs[0].host.has_value()) << "a typed target, not the saved host";
        EXPECT_EQ(tabs[0].user, "root");
        EXPECT_EQ(tabs[0].address, "db1");
        EXPECT_EQ(tabs[0].port, 2222);

        // The saved host's own target: the saved row first, the one-off after it.
        win.simulate_keystrokes("ctrl-shift-p");
        win.simulate_input("root@db1");
        t.run_until_parked();
        EXPECT_EQ(titles(win), (std::vector<std::string> { "database", "root@db1" }));
        // A bare name is no one-off target.
        win.simulate_keystrokes("ctrl-a");
        win.simulate_input("db1");
        t.run_until_parked();
        EXPECT_EQ(titles(win), (std::vector<std::string> { "database" }));
    }

    // The sections of Settings are rows too: the start of a section's name finds it, after the
    // hosts, and Enter shows Settings on that section.
    TEST_F(Palette, ASectionOfSettingsIsARowThatShowsIt)
    {
        auto win = open_unlocked();
        add_host(win, "devbox", "10.0.0.9");
        win.simulate_keystrokes("ctrl-shift-p");
        win.simulate_input("dev");
        t.run_until_parked();
        EXPECT_EQ(titles(win), (std::vector<std::string> { "devbox", "Devices" }));
        EXPECT_TRUE(win.find_text("Settings"));
        shot(win, "palette_settings_dark.png");
        win.simulate_keystrokes("down enter");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Settings);
            EXPECT_EQ(v.vault_views.settings.page, vault::settings::SettingsPage::Devices);
        });
        EXPECT_TRUE(ssh_tabs(win).empty()) << "no host was opened";
    }

    TEST_F(Palette, EmptyTextsTheBackdropThePanelAndEscape)
    {
        auto win = open_unlocked();
        win.simulate_keystrokes("ctrl-shift-p");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("No hosts or port forwards in this vault yet"));
        // Enter with no rows does nothing.
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_TRUE(is_open(win));
        win.simulate_input(" Zzz");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Nothing matches \u201C Zzz\u201D"));
        // The title strip stays uncovered.
        auto scrim = win.bounds_of("palette_scrim");
        EXPECT_FLOAT_EQ(scrim.origin.y, 44.0F);

        // A press on the panel keeps it; one on the backdrop closes it.
        auto panel = win.bounds_of("palette_panel");
        win.click_at({ panel.origin.x + 4, panel.origin.y + panel.size.height - 4 });
        t.run_until_parked();
        EXPECT_TRUE(is_open(win));
        win.click_at({ 20, 700 });
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));

        // Escape closes it and the focus goes back to the view.
        win.simulate_keystrokes("ctrl-shift-p");
        t.run_until_parked();
        ASSERT_TRUE(is_open(win));
        win.simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.read([&](const TarvoView& v) { EXPECT_TRUE(win.window().is_focused(v.focus)); });

        // The shortcut closes it again; locking drops it; with no vault it does not open.
        win.simulate_keystrokes("ctrl-shift-p");
        t.run_until_parked();
        win.simulate_keystrokes("ctrl-shift-p");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_overlays(v, *v.window, cx, [](ViewOverlays& o) { palette::toggle(o); });
            v.lock_vault_for(std::nullopt, cx);
        });
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_overlays(v, *v.window, cx, [](ViewOverlays& o) { palette::toggle(o); });
        });
        EXPECT_FALSE(is_open(win));
    }

    class PaletteThemes : public Palette, public ::testing::WithParamInterface<bool> { };

    TEST_P(PaletteThemes, RowsShowGroupColoursAndTheListScrollsToTheSelection)
    {
        const bool dark = GetParam();
        const std::string tag = dark ? "dark" : "light";
        UiSession s = quiet_session();
        s.window_theme = tag;
        auto win = open_unlocked(s);
        model::Group g;
        g.id = model::GroupId::new_v4();
        g.name = "no colour";
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            EXPECT_TRUE(model::insert_group(*v.vault->vault, g));
            v.reload_vault_data(cx);
        });
        std::vector<model::HostId> ids;
        for (int i = 0; i < 12; ++i)
            ids.push_back(add_host(win, "node-" + std::to_string(i), "10.1.0." + std::to_string(i),
                "ops", i == 0 ? std::optional(g.id) : std::nullopt));
        add_host(win, std::string(300, 'w') + "\x1b[31m", "10.9.9.9");
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            for (int i = 0; i < 6; ++i) {
                model::ForwardRule rule { model::ForwardId::new_v4(), "rule-" + std::to_string(i),
                    i % 3 == 0       ? model::ForwardKind::Local
                        : i % 3 == 1 ? model::ForwardKind::Remote
                                     : model::ForwardKind::Dynamic,
                    static_cast<std::uint16_t>(15000 + i), "127.0.0.1", ids[0], "10.2.0.1", 80 };
                EXPECT_TRUE(model::insert_forward_rule(*v.vault->vault, rule));
            }
            v.reload_vault_data(cx);
        });
        win.simulate_keystrokes("ctrl-shift-p");
        win.simulate_input("node");
        t.run_until_parked();
        // At most 8 ranked hosts; the rules over node-0 match its name.
        EXPECT_EQ(titles(win).size(), 8U + 6U);
        shot(win, "palette_hosts_" + tag + ".png");
        // With no query: the first six hosts and six rules, more than the list shows.
        win.simulate_keystrokes("ctrl-a backspace");
        t.run_until_parked();
        ASSERT_EQ(titles(win).size(), 12U);
        EXPECT_TRUE(win.find_text("Start a port forward"));
        // Up from the first row wraps to the last, which the list scrolls into view.
        win.simulate_keystrokes("up");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 11U);
        auto list = win.bounds_of("palette_rows");
        auto last = win.bounds_of("palette_row#11");
        EXPECT_GT(win.read([](const TarvoView& v) { return v.palette->scroll->offset().y; }), 0.0F);
        EXPECT_LE(last.origin.y + last.size.height, list.origin.y + list.size.height + 0.5F);
        shot(win, "palette_scrolled_" + tag + ".png");
        win.simulate_keystrokes("down");
        t.run_until_parked();
        auto top = win.read([](const TarvoView& v) { return v.palette->scroll->offset(); });
        EXPECT_FLOAT_EQ(top.y, 0.0F);
        // A hostile name stays on its one line.
        win.simulate_keystrokes("ctrl-a");
        win.simulate_input("www");
        t.run_until_parked();
        EXPECT_FLOAT_EQ(win.bounds_of("palette_row#0").size.height, 44.0F);
        shot(win, "palette_long_name_" + tag + ".png");
    }

    INSTANTIATE_TEST_SUITE_P(Themes, PaletteThemes, ::testing::Bool());

} // namespace
} // namespace tarvo_ui::view::testing
