// The start-up sequence over a small main view on the headless platform: what is bound and
// set before the first window, the background start, the launch loop, and when closing the
// last window ends the application.

#include "tarvo-ui/startup/startup.hpp"
#include "tarvo-ui/tests/windows_fixture.hpp"

#include <optional>

namespace {

using namespace tarvo_test;
namespace windows = tarvo_ui::windows;
using tarvo_ui::LaunchRequest;

ui::Entity<MiniView>* first_view = nullptr;
// The opened view, released with the test's App (an entity must not outlive it).
std::optional<ui::Entity<MiniView>> kept_view;

// Opens a window as the application's opener does: hidden while the application is retired,
// and the view acts on the launch's request unless it is a plain show of a background start.
void open_for(ui::App& app, const tarvo_ui::Launch& launch)
{
    auto options = windows::WindowOpenOptions {};
    options.show = !tarvo_ui::windows::hidden(app);
    auto host = windows::platform(app).open_window(app, options);
    ASSERT_TRUE(host);
    auto view = app.new_entity(MiniView::named("main", true));
    (*host)->set_root(view);
    windows::register_window(app, (*host)->handle(), view);
    if (!(launch.background && std::holds_alternative<LaunchRequest::Show>(launch.request.value)))
        view.update(app, [&](MiniView& v, ui::Context<MiniView>& cx) {
            v.handle_launch_request(launch.request, (*host)->window(), cx);
        });
    kept_view = view;
    first_view = &*kept_view;
}

class StartupTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("tvstart-" + std::to_string(::getpid()));
        app().set_global(tarvo_ui::shortcuts::ShortcutsHome { dir_ });
    }
    void TearDown() override
    {
        first_view = nullptr;
        kept_view.reset();
        std::filesystem::remove_all(dir_);
    }
    tarvo_ui::Launch launch(LaunchRequest first, bool background)
    {
        auto [tx, rx] = tarvo_base::channel<LaunchRequest>();
        sender_ = tx;
        return tarvo_ui::Launch { std::move(first), dir_, rx, tx, background };
    }
    std::filesystem::path dir_;
    std::optional<tarvo_ui::LaunchSender> sender_;
};

TEST_F(StartupTest, APlainStartBindsKeysOpensTheWindowAndServesRequests)
{
    static int tab_keys = 0, trays = 0;
    tab_keys = trays = 0;
    auto& hooks = app().default_global<tarvo_ui::startup::StartupHooks>();
    hooks.bind_tab_keys = [](ui::App&) { ++tab_keys; };
    hooks.sync_tray = [](ui::App&, const tarvo_ui::Launch&) { ++trays; };
    auto l = launch({ LaunchRequest::Connect { "early" } }, false);
    ASSERT_TRUE(sender_->try_send({ LaunchRequest::Connect { "queued before start" } }));
    tarvo_ui::startup::start_up<MiniView>(app(), l, &open_for);
    settle();

    EXPECT_EQ(tab_keys, 1);
    EXPECT_EQ(trays, 1);
    ASSERT_NE(
        app().keymap().match(*ui::Keystroke::parse("ctrl-shift-q"), std::vector<std::string> {}),
        nullptr);
    EXPECT_TRUE(app().has_global<tarvo_ui::AppMenus>());
    EXPECT_FALSE(tarvo_ui::windows::hidden(app()));
    ASSERT_NE(first_view, nullptr);
    EXPECT_EQ(read(*first_view).requests,
        (std::vector<std::string> { R"(connect "early")", R"(connect "queued before start")" }));
    auto handle = windows::views<MiniView>(app(), std::nullopt).front().first;
    EXPECT_TRUE(platform().find(handle)->is_visible());

    // Closing the last window without a tray quits the application.
    EXPECT_TRUE(platform().user_close(handle));
    settle();
    EXPECT_TRUE(platform().quit_requested());
}

TEST_F(StartupTest, ABackgroundStartOpensHiddenAndTheTrayKeepsItRunning)
{
    app().default_global<tarvo_ui::TrayState>().running = true;
    tarvo_ui::startup::install_app_menu(app());
    tarvo_ui::startup::start_up<MiniView>(
        app(), launch({ LaunchRequest::Show {} }, true), &open_for);
    settle();
    auto* presence = app().try_global<tarvo_ui::windows::Presence>();
    ASSERT_NE(presence, nullptr);
    EXPECT_TRUE(presence->background);
    EXPECT_TRUE(presence->hidden);
    auto handle = windows::views<MiniView>(app(), std::nullopt).front().first;
    EXPECT_FALSE(platform().find(handle)->is_visible());
    EXPECT_TRUE(read(*first_view).requests.empty())
        << "a plain show is dropped on a background start";

    // A second launch's show reveals it.
    (void)sender_->try_send({ LaunchRequest::Show {} });
    settle();
    EXPECT_FALSE(tarvo_ui::windows::hidden(app()));
    EXPECT_TRUE(platform().find(handle)->is_visible());

    EXPECT_TRUE(platform().user_close(handle));
    settle();
    EXPECT_FALSE(platform().quit_requested()) << "the tray keeps the application running";
    EXPECT_EQ(platform().window_count(), 0u);
    // With no window, a request opens the main window again.
    (void)sender_->try_send({ LaunchRequest::Connect { "back" } });
    settle();
    EXPECT_EQ(platform().window_count(), 1u);
    EXPECT_EQ(read(*first_view).requests, (std::vector<std::string> { R"(connect "back")" }));
}

TEST_F(StartupTest, TheBuiltInFontsRegister)
{
    auto before = app().text_system().all_font_names();
    tarvo_ui::startup::register_builtin_fonts(app());
    auto after = app().text_system().all_font_names();
    for (auto family : { "Fira Code", "IBM Plex Sans" })
        EXPECT_NE(std::find(after.begin(), after.end(), family), after.end()) << family;
}

} // namespace
