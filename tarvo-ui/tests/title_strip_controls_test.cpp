// The title strip in a headless window: its buttons and highlights, the dark palette in light
// themes, the vault chip, arming and starting the window move, and the window controls. The
// headless window has no platform window, so the host gives the strip controls that record what
// it asked for; the real window is exercised under Xvfb in tests/x11.

#include "chrome_fixture.hpp"

#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/chrome/title_strip.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

using namespace ui;
using namespace tarvo_ui::view::chrome;
namespace components = tarvo_ui::view::components;

namespace {

struct RecordingControls : WindowControls {
    int moves = 0, minimised = 0, removed = 0;
    bool maximized = false;
    void start_move() override { ++moves; }
    void minimize() override { ++minimised; }
    void toggle_maximize() override { maximized = !maximized; }
    bool is_maximized() const override { return maximized; }
    void remove() override { ++removed; }
};

struct StripHost {
    widget_kit::theme::AppTheme theme;
    std::uint32_t zoom = 100;
    std::shared_ptr<WindowControls> controls;
    TitleStripData data;
    bool drag_armed = false;
    bool allow_close = false;
    int settings_page = 0; // 7 is the Settings page
    /// With tabs, the window's own tab strip of that many local tabs, the last one shown.
    std::vector<SessionTab> tabs;
    /// The tab shown; none: the last one.
    std::optional<TabId> shown;
    std::shared_ptr<StripScroll> scroll = std::make_shared<StripScroll>();
    std::vector<std::string> log;

    AnyElement render(Window&, Context<StripHost>& cx)
    {
        auto weak = cx.weak_entity();
        auto act = [weak](std::string name, std::function<void(StripHost&)> f = {}) -> Handler {
            return [weak, name, f](Window&, App& app) {
                weak.update(app, [&](StripHost& h, Context<StripHost>& c) {
                    h.log.push_back(name);
                    if (f)
                        f(h);
                    c.notify();
                });
            };
        };
        TitleStripActions a;
        a.show_vault_pages = act("vault", [](StripHost& h) { h.data.shown = Shown::VaultPages; });
        a.toggle_switcher
            = act("switcher", [](StripHost& h) { h.data.switcher_open = !h.data.switcher_open; });
        a.show_files = act("files", [](StripHost& h) { h.data.shown = Shown::Files; });
        a.toggle_palette
            = act("palette", [](StripHost& h) { h.data.palette_open = !h.data.palette_open; });
        a.show_settings = act("settings", [](StripHost& h) {
            h.data.shown = Shown::VaultPages;
            h.settings_page = 7;
        });
        a.toggle_vault_menu = act(
            "vault_menu", [](StripHost& h) { h.data.vault_menu_open = !h.data.vault_menu_open; });
        a.redraw = act("redraw");
        a.set_drag_armed = [weak](App& app, bool armed, bool redraw) {
            weak.update(app, [&](StripHost& h, Context<StripHost>& c) {
                h.drag_armed = armed;
                if (redraw)
                    c.notify();
            });
        };
        a.take_drag_armed = [weak](App& app) {
            return weak
                .update(app,
                    [](StripHost& h, Context<StripHost>&) {
                        return std::exchange(h.drag_armed, false);
                    })
                .value_or(false);
        };
        a.should_close = [weak](Window&, App& app) {
            return weak
                .update(app,
                    [](StripHost& h, Context<StripHost>&) {
                        h.log.push_back("asked");
                        return h.allow_close;
                    })
                .value_or(false);
        };
        a.controls = controls;
        const bool maximized = controls && controls->is_maximized();
        auto fixed_tabs = div()
                              .id("session_tabs")
                              .flex()
                              .flex_row()
                              .child(div()
                                         .id(ElementId("session_tab", 1))
                                         .px(10)
                                         .h(30)
                                         .flex()
                                         .items_center()
                                         .child("web-1")
                                         .on_mouse_down(MouseButton::Left,
                                             [](const MouseDownEvent&, Window&, App& app) {
                                                 app.stop_propagation();
                                             }));
        auto look = chrome_test::look(theme, zoom);
        if (this->tabs.empty())
            return into_element(div().size_full().flex().flex_col().child(
                render_title_strip(look, data, a, into_element(std::move(fixed_tabs)), maximized)));
        StripData strip;
        strip.tabs = &this->tabs;
        strip.shown_tab = shown.value_or(this->tabs.back().id);
        strip.strip_layout = std::make_shared<StripLayout>();
        strip.scroll = scroll;
        return into_element(div().size_full().flex().flex_col().child(render_title_strip(look, data,
            a, into_element(render_session_tabs(look, strip, StripActions {})), maximized)));
    }
};

class TitleStrip : public testing::Test {
protected:
    TitleStrip() { chrome_test::prepare(t.app()); }

    TestView<StripHost> open(
        bool dark, std::optional<std::string> vault = "Personal", std::uint32_t zoom = 100)
    {
        StripHost h;
        h.theme = chrome_test::theme(dark);
        h.zoom = zoom;
        h.data.vault = std::move(vault);
        h.controls = controls;
        auto win = t.open_window(
            { 1000, 200 }, [&](Window&, App& app) { return app.new_entity(std::move(h)); });
        win.update([](StripHost&, Context<StripHost>& cx) { cx.notify(); });
        return win;
    }
    /// A dark strip 1000 wide with the window's own tab strip of `count` local tabs titled
    /// `title` and their number, the last one shown.
    TestView<StripHost> open_with_tabs(const std::string& title, TabId count = 40)
    {
        StripHost h;
        h.theme = chrome_test::theme(true);
        h.data.vault = "Personal";
        h.controls = controls;
        for (TabId id = 1; id <= count; ++id) {
            SessionTab tab;
            tab.id = id;
            tab.title = title + std::to_string(id);
            tab.kind.value = tarvo_ui::view::sessions::TabKind::Local {};
            h.tabs.push_back(std::move(tab));
        }
        return t.open_window(
            { 1000, 200 }, [&](Window&, App& app) { return app.new_entity(std::move(h)); });
    }
    Point free_spot(TestView<StripHost>& win)
    {
        // Between the settings group and the window controls nothing but the strip is hit.
        const auto area = win.bounds_of("tab_area");
        return { area.origin.x + area.size.width - 20, 20 };
    }

    TestApp t;
    std::shared_ptr<RecordingControls> controls = std::make_shared<RecordingControls>();
};

bool near(Hsla a, const char* hex)
{
    auto x = to_rgba(a), y = to_rgba(components::col(tarvo_ui::theme::hex(hex)));
    return std::abs(x.r - y.r) < 0.01f && std::abs(x.g - y.g) < 0.01f
        && std::abs(x.b - y.b) < 0.01f;
}

std::optional<Hsla> fill_of(const Window& w, Bounds b)
{
    for (const auto& p : w.scene().primitives())
        if (auto* q = std::get_if<PaintQuad>(&p.item); q && q->bounds == b && q->background)
            return q->background;
    return std::nullopt;
}

} // namespace

TEST_F(TitleStrip, LaysOutItsButtonsAtTheirSizes)
{
    auto win = open(true);
    EXPECT_EQ(win.bounds_of("title_strip").size.height, 44);
    EXPECT_EQ(win.bounds_of("vault_btn").size, (Size { 28, 28 }));
    EXPECT_EQ(win.bounds_of("all_tabs_btn").size, (Size { 22, 28 }));
    EXPECT_EQ(win.bounds_of("sftp_tab").size.height, 30);
    EXPECT_EQ(
        win.bounds_of("win_close").size, (Size { 34, 43 })); // the strip's height within its border
    EXPECT_EQ(win.bounds_of("vault_btn").origin.x, 12);
    // The window controls end the strip at its right padding.
    const auto close = win.bounds_of("win_close");
    EXPECT_EQ(close.origin.x + close.size.width, 1000 - 12);
    EXPECT_LT(win.bounds_of("palette_btn").origin.x, win.bounds_of("settings_btn").origin.x);
    win.save_png(chrome_test::output("title_strip_dark.png"));
}

TEST_F(TitleStrip, ManyTabsScrollBetweenTheButtonsAndShowTheShownTab)
{
    // Forty tabs are far wider than the strip: they scroll inside it, the buttons on both
    // sides keep their places, and the tab shown (the last) is in view.
    auto win = open_with_tabs("server-");
    for (int frame = 0; frame < 3; ++frame)
        win.update([](StripHost&, Context<StripHost>& cx) { cx.notify(); });

    const auto tabs = win.bounds_of("session_tabs");
    const auto palette = win.bounds_of("palette_btn");
    const auto settings = win.bounds_of("settings_btn");
    const auto controls_box = win.bounds_of("window_controls");
    EXPECT_LE(tabs.origin.x + tabs.size.width, palette.origin.x);
    EXPECT_LE(palette.origin.x + palette.size.width, settings.origin.x);
    EXPECT_LE(settings.origin.x + settings.size.width, win.bounds_of("vault_chip").origin.x);
    EXPECT_LE(win.bounds_of("vault_chip").origin.x + win.bounds_of("vault_chip").size.width,
        controls_box.origin.x);
    EXPECT_EQ(
        win.bounds_of("win_close").origin.x + win.bounds_of("win_close").size.width, 1000 - 12);
    const auto shown = win.bounds_of("session_tab#40");
    EXPECT_GE(shown.origin.x, tabs.origin.x);
    EXPECT_LE(shown.origin.x + shown.size.width, tabs.origin.x + tabs.size.width + 0.5F);
    win.save_png(chrome_test::output("title_strip_many_tabs.png"));
}

TEST_F(TitleStrip, TabsCutOffAtAnEndAreMarkedThereAndTheMarkReachesThem)
{
    // Forty tabs and room for a few: both ends of the strip show a mark with the number of tabs
    // it cuts off or hides there, a click on a mark brings the nearest of them into view, and
    // the tab shown (by a click, a key or a request) is always brought into view.
    auto win = open_with_tabs("host-");
    t.run_until_parked();

    // The tabs drawn whole, and those cut off or hidden before and after them.
    struct Sight {
        std::vector<TabId> whole;
        std::size_t before = 0, after = 0;
    };
    auto sight = [&] {
        const auto row = win.bounds_of("session_tabs");
        Sight s;
        for (TabId id = 1; id <= 40; ++id) {
            auto b = win.find("session_tab#" + std::to_string(id));
            if (b && b->left() >= row.left() - 0.5F && b->right() <= row.right() + 0.5F)
                s.whole.push_back(id);
        }
        if (!s.whole.empty()) {
            s.before = s.whole.front() - 1;
            s.after = 40 - s.whole.back();
        }
        return s;
    };
    // The number a mark shows (the strip's count it draws); none without the mark.
    auto mark = [&](const char* id) -> std::optional<std::size_t> {
        if (!win.find(id))
            return std::nullopt;
        return win.read([&](const StripHost& h) {
            return std::string_view(id) == "strip_hidden_before" ? h.scroll->hidden_before
                                                                 : h.scroll->hidden_after;
        });
    };

    auto s = sight();
    ASSERT_FALSE(s.whole.empty());
    EXPECT_EQ(s.whole.back(), 40u) << "the tab shown is in view";
    ASSERT_GT(s.before, 0u);
    EXPECT_EQ(mark("strip_hidden_before"), s.before);
    EXPECT_EQ(mark("strip_hidden_after"), 0u);
    // The marks stand between the SFTP tab and the palette button, clear of the tabs.
    EXPECT_LE(win.bounds_of("sftp_tab").right(), win.bounds_of("strip_hidden_before").left());
    EXPECT_LE(win.bounds_of("strip_hidden_before").right(), win.bounds_of("session_tabs").left());
    EXPECT_LE(win.bounds_of("session_tabs").right(), win.bounds_of("strip_hidden_after").left());
    EXPECT_LE(win.bounds_of("strip_hidden_after").right(), win.bounds_of("palette_btn").left());
    win.save_png(chrome_test::output("title_strip_hidden_before.png"));

    // Each click on the mark brings one more tab into view at its end, until the first shows.
    for (int click = 0; click < 40 && mark("strip_hidden_before").value_or(0) > 0; ++click) {
        const std::size_t was = sight().before;
        win.click_on("strip_hidden_before");
        t.run_until_parked();
        s = sight();
        ASSERT_EQ(s.before, was - 1);
        EXPECT_EQ(mark("strip_hidden_before"), s.before);
        EXPECT_EQ(mark("strip_hidden_after"), s.after);
    }
    s = sight();
    EXPECT_EQ(s.whole.front(), 1u);
    EXPECT_EQ(mark("strip_hidden_before"), 0u);
    EXPECT_EQ(mark("strip_hidden_after"), s.after);
    win.save_png(chrome_test::output("title_strip_hidden_after.png"));

    // The mark at the other end walks back the same way.
    for (int click = 0; click < 3; ++click) {
        const std::size_t was = sight().after;
        win.click_on("strip_hidden_after");
        t.run_until_parked();
        s = sight();
        ASSERT_EQ(s.after, was - 1);
        EXPECT_EQ(mark("strip_hidden_before"), s.before);
    }

    // Showing a tab out of sight brings it into view, and the marks follow.
    ASSERT_GT(s.whole.back(), 0u);
    const TabId out_of_sight = s.whole.back() + 10;
    win.update([&](StripHost& host, Context<StripHost>& cx) {
        host.shown = out_of_sight;
        cx.notify();
    });
    t.run_until_parked();
    s = sight();
    EXPECT_NE(std::find(s.whole.begin(), s.whole.end(), out_of_sight), s.whole.end())
        << out_of_sight << " against " << s.whole.front() << ".." << s.whole.back();
    EXPECT_EQ(mark("strip_hidden_before"), s.before);
    EXPECT_EQ(mark("strip_hidden_after"), s.after);
}

TEST_F(TitleStrip, TabsThatFitShowNoMarks)
{
    auto win = open_with_tabs("host-", 3);
    t.run_until_parked();
    EXPECT_TRUE(win.find("session_tab#1"));
    EXPECT_FALSE(win.find("strip_hidden_before"));
    EXPECT_FALSE(win.find("strip_hidden_after"));
}

TEST_F(TitleStrip, StaysDarkInALightTheme)
{
    auto win = open(false);
    const auto fill = fill_of(win.window(), win.bounds_of("title_strip"));
    ASSERT_TRUE(fill);
    EXPECT_TRUE(near(*fill, "#262a33"));
    win.save_png(chrome_test::output("title_strip_light.png"));
}

TEST_F(TitleStrip, ButtonsActAndHighlight)
{
    auto win = open(true);
    win.click_on("settings_btn");
    win.click_on("sftp_tab");
    win.read([](const StripHost& h) { EXPECT_EQ(h.data.shown, Shown::Files); });
    EXPECT_TRUE(fill_of(win.window(), win.bounds_of("sftp_tab")));
    win.click_on("vault_btn");
    win.read([](const StripHost& h) {
        EXPECT_EQ(h.data.shown, Shown::VaultPages);
        EXPECT_EQ(h.settings_page, 7); // home keeps the page the settings button chose
    });
    win.click_on("all_tabs_btn");
    win.click_on("palette_btn");
    win.click_on("vault_chip");
    win.read([](const StripHost& h) {
        EXPECT_EQ(h.log,
            (std::vector<std::string> {
                "settings", "files", "vault", "switcher", "palette", "vault_menu" }));
        EXPECT_TRUE(h.data.switcher_open && h.data.palette_open && h.data.vault_menu_open);
        EXPECT_FALSE(h.drag_armed); // no button press armed the move
    });
}

TEST_F(TitleStrip, OnlyAPressOnTheBareStripMovesTheWindow)
{
    auto win = open(true);
    const Point spot = free_spot(win);
    win.mouse_down(spot);
    win.mouse_up(spot);
    win.mouse_move({ spot.x + 5, spot.y });
    EXPECT_EQ(controls->moves, 0);

    for (const char* id : { "vault_btn", "session_tab#1", "win_min", "vault_chip" }) {
        const auto b = win.bounds_of(id);
        const Point c { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 };
        win.mouse_down(c);
        win.mouse_move({ c.x + 2, c.y }, MouseButton::Left);
        win.mouse_up({ c.x + 2, c.y });
        EXPECT_EQ(controls->moves, 0) << id;
    }

    win.mouse_down(spot);
    win.read([](const StripHost& h) { EXPECT_TRUE(h.drag_armed); });
    win.mouse_move({ spot.x + 4, spot.y }, MouseButton::Left);
    win.mouse_move({ spot.x + 8, spot.y }, MouseButton::Left);
    EXPECT_EQ(controls->moves, 1);
    win.mouse_up({ spot.x + 8, spot.y });
    win.mouse_move({ spot.x + 12, spot.y });
    EXPECT_EQ(controls->moves, 1);

    // A release outside the strip also disarms.
    win.mouse_down(spot);
    win.mouse_up({ 500, 150 });
    win.read([](const StripHost& h) { EXPECT_FALSE(h.drag_armed); });
}

TEST_F(TitleStrip, WindowControlsMinimiseMaximiseAndClose)
{
    auto win = open(true);
    EXPECT_TRUE(win.find("win_max"));
    win.click_on("win_min");
    EXPECT_EQ(controls->minimised, 1);
    win.click_on("win_max");
    EXPECT_TRUE(controls->maximized);
    win.read([](const StripHost& h) { EXPECT_EQ(h.log.back(), "redraw"); });
    win.click_on("win_max");
    EXPECT_FALSE(controls->maximized);

    win.click_on("win_close");
    EXPECT_EQ(controls->removed, 0); // declined: the window stays
    win.update([](StripHost& h, Context<StripHost>&) { h.allow_close = true; });
    win.click_on("win_close");
    EXPECT_EQ(controls->removed, 1);
    win.read(
        [](const StripHost& h) { EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "asked"), 2); });
}

TEST_F(TitleStrip, VaultChipFollowsTheVault)
{
    auto locked = open(true, std::nullopt);
    EXPECT_FALSE(locked.find("vault_chip"));
    EXPECT_TRUE(locked.find("settings_btn"));
    auto named = open(true, std::string(80, 'v'));
    EXPECT_LE(named.bounds_of("vault_name").size.width, 150);
    auto empty = open(true, std::string());
    EXPECT_TRUE(empty.find("vault_chip"));
}

TEST_F(TitleStrip, LightsUpWhileATabOfAnotherWindowHovers)
{
    auto win = open(true);
    win.update([](StripHost& h, Context<StripHost>& cx) {
        h.data.remote_drag = true;
        cx.notify();
    });
    const auto strip = tarvo_ui::theme::strip_theme(chrome_test::theme(true));
    const auto fill = fill_of(win.window(), win.bounds_of("title_strip"));
    ASSERT_TRUE(fill);
    EXPECT_EQ(*fill, components::col(strip.accent.subtle_background));
}

TEST_F(TitleStrip, ScalesWithTheZoom)
{
    auto win = open(true, "Personal", 150);
    EXPECT_EQ(win.bounds_of("title_strip").size.height, 66);
    EXPECT_EQ(win.bounds_of("vault_btn").size, (Size { 42, 42 }));
}
