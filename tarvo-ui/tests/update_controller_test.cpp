// The update controller over a local feed signed with a test minisign key: check, download,
// verify and stage, the toast in every window, restart and quit installs, failures that stage
// nothing, the periodic check on the virtual clock, and the Settings page's Updates section.

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tests/update_feed.hpp"
#include "tarvo-ui/updates/controller.hpp"

#include <chrono>

namespace tarvo_ui::view::testing {
namespace {

    namespace up = tarvo_ui::updates;
    using tarvo_ui::updates::testing::Feed;
    using tarvo_ui::updates::testing::NEW_PROGRAM;
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    // Runs the update controller from check to installed program against a throwaway install
    // directory and a feed served on this machine. Each test builds its controller with install()
    // and calls it through act(), which lets the started work finish before line(), the disk or
    // the windows are looked at. The steps build on each other: a check finds the offer, a
    // download stages it as torvane.new beside the program, and a restart or a quit moves it into
    // place. Quit requests and relaunches are recorded in the fixture rather than carried out, so
    // a test can tell a finished restart from a failed one.
    const std::string GOOD = "correct horse";
    class Updates : public MainViewTest {
    protected:
        void SetUp() override
        {
            MainViewTest::SetUp();
            root = updater_test::temp_dir("tvupdates");
            fs::create_directories(root / "bin");
            program = root / "bin" / "torvane";
            updater_test::write(program, "the old build");
            // Counts Quit actions, so a test can tell a restart that asked the app to quit from
            // one that failed and left it running.
            t.app()
                .on_action<torvane::Quit>([this](const torvane::Quit&, ui::App&) { ++quits; })
                .detach();
        }
        void TearDown() override { fs::remove_all(root); }

        // The default running version, 1.1.1, is below the feed's 2.1.0, so a check finds an
        // update. Each call makes a new controller over the same feed, update directory and
        // program, so files staged through an earlier controller are still there for the next one.
        ui::Entity<up::UpdateController> install(std::string running = "1.1.1")
        {
            up::Paths paths;
            paths.update_root = root / "updates";
            paths.program = program;
            // Stands in for starting the new program. The path is recorded before the failure is
            // decided, so a failed relaunch leaves an entry in relaunched too. The flag is read at
            // call time, not when the controller is made.
            paths.relaunch = [this](const fs::path& p) -> tarvo_base::Result<void, std::string> {
                relaunched.push_back(p);
                if (relaunch_fails)
                    return tarvo_base::fail(std::string("no shell"));
                return {};
            };
            return t.app().update([&](ui::App& app) {
                return up::install_controller(
                    app, feed.identity(), updater::Version::parse(running), std::move(paths));
            });
        }
        // Calls f on the controller, then runs the app until nothing is left to do. Checks and
        // downloads go over HTTP, so without the second step a test could read the state while it
        // is still Checking or Downloading.
        template <class F> void act(const ui::Entity<up::UpdateController>& c, F f)
        {
            c.update(t.app(), [&](up::UpdateController& u, auto& cx) { f(u, cx); });
            t.run_until_parked();
        }
        // The running version is passed along because the text for a controller that has not
        // checked yet names it.
        std::string line(const ui::Entity<up::UpdateController>& c)
        {
            const auto& u = c.read(t.app());
            return up::state_line(u.state(), u.running());
        }

        Feed feed;
        fs::path root;
        fs::path program;
        std::vector<fs::path> relaunched;
        bool relaunch_fails = false;
        int quits = 0;
    };

    TEST(UpdateTexts, StateLinesAndLastCheckTexts)
    {
        // Dereferences the parse result unchecked, so the texts given to it must be valid
        // versions.
        auto v = [](const char* text) { return *updater::Version::parse(text); };
        const auto running = std::optional(v("1.1.1"));
        // Only the NotChecked text uses the running version; Available and Ready name the offered
        // one. A Failed state's message is shown word for word, so it has to be a full sentence
        // already.
        const std::pair<up::UpdateState, const char*> lines[] = {
            { up::NotChecked {}, "Torvane 1.1.1. Not checked yet." },
            { up::Checking {}, "Checking for updates\u2026" },
            { up::Available { { v("2.0.0"), std::nullopt, {} } }, "Torvane 2.0.0 is available." },
            { up::Downloading { 42 }, "Downloading\u2026 42%" },
            { up::Ready { { v("2.1.0-beta.1"), "/x" } },
                "Torvane 2.1.0-beta.1 is ready to install." },
            { up::UpToDate {}, "Up to date." },
            { up::Failed { "The update's signature does not verify." },
                "The update's signature does not verify." },
        };
        for (const auto& [state, text] : lines)
            EXPECT_EQ(up::state_line(state, running), text);

        // The values sit on both sides of each change of unit. Units round down: 3599 s is 59 full
        // minutes, and one second more makes "1 h ago". There is no unit above the hour, so two
        // days read as "48 h ago".
        const std::pair<std::optional<ui::Duration>, const char*> checks[] = {
            { std::nullopt, "Not yet" },
            { 59s, "just now" },
            { 60s, "1 min ago" },
            { 3599s, "59 min ago" },
            { 3600s, "1 h ago" },
            { 48h, "48 h ago" },
        };
        for (const auto& [elapsed, text] : checks)
            EXPECT_EQ(up::last_check_text(elapsed), text);

        // How long each text lasts: it differs once that time has passed, and not a second
        // before.
        const std::pair<std::optional<ui::Duration>, std::optional<ui::Duration>> lasts[] = {
            { std::nullopt, std::nullopt },
            { 0s, 60s },
            { 59s, 1s },
            { 60s, 60s },
            { 3599s, 1s },
            { 3600s, 1h },
            { 48h + 10s, 1h - 10s },
        };
        // A text lasts until the next full unit. At 59 s that is 1 s away; at 48 h 10 s the next
        // change comes at 49 h, which is 1 h less 10 s away.
        for (const auto& [elapsed, length] : lasts) {
            EXPECT_EQ(up::last_check_text_lasts(elapsed), length);
            // Without a last check the text never expires, so there is no later moment to compare.
            if (elapsed && length) {
                // Ties the two functions together: 3599 s plus its 1 s gives "1 h ago" instead of
                // "59 min ago", while one second earlier the text must still be the old one. A
                // length that is too long or too short fails one of the two checks.
                EXPECT_NE(up::last_check_text(*elapsed + *length), up::last_check_text(elapsed));
                EXPECT_EQ(
                    up::last_check_text(*elapsed + *length - 1s), up::last_check_text(elapsed));
            }
        }
    }

    // The main journey: check, download, the toast in both windows, close in one, restart.
    TEST_F(Updates, ACheckedDownloadIsStagedAnnouncedAndInstalledOnRestart)
    {
        auto c = install();
        // Two windows over one controller, to show that the toast and its dismissal are shared and
        // not kept per window.
        auto first = open(quiet_session());
        auto second = open(quiet_session());
        EXPECT_EQ(line(c), "Torvane 1.1.1. Not checked yet.");

        act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        EXPECT_EQ(line(c), "Torvane 2.1.0 is available.");
        EXPECT_TRUE(c.read(t.app()).last_check().has_value());
        // An update that is merely available raises no toast; it appears once the build is staged.
        EXPECT_FALSE(first.find("update_toast"));

        act(c, [](up::UpdateController& u, auto& cx) { u.download(cx); });
        ASSERT_EQ(line(c), "Torvane 2.1.0 is ready to install.");
        // Two files result from a download: the unpacked program next to the installed one, ready
        // to replace it, and the compressed file kept under the update directory in a folder named
        // after the version.
        EXPECT_EQ(updater_test::read(root / "bin" / "torvane.new"), NEW_PROGRAM);
        EXPECT_TRUE(fs::exists(root / "updates" / "2.1.0" / "torvane.gz"));
        for (auto* win : { &first, &second }) {
            // Asks for a redraw, so the search below sees a frame drawn after the build was
            // staged.
            win->update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
            EXPECT_TRUE(win->find_text("Torvane 2.1.0 is ready"));
            EXPECT_TRUE(win->find_text("Restart to update"));
        }
        first.save_png(output_dir() / "update_toast.png");

        // A click on the card's body reaches nothing below it; the close hides it everywhere.
        first.click_on("update_toast");
        EXPECT_TRUE(first.find("update_toast"));
        first.click_on("update_toast_close");
        second.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        EXPECT_FALSE(first.find("update_toast"));
        EXPECT_FALSE(second.find("update_toast"));
        EXPECT_EQ(line(c), "Torvane 2.1.0 is ready to install.") << "closing keeps it staged";

        // The restart puts the staged file in the program's place, relaunches that path and asks
        // the app to quit, once each. That torvane.new is gone shows the staged build was used up.
        act(c, [](up::UpdateController& u, auto& cx) { u.restart_to_update(cx); });
        EXPECT_EQ(updater_test::read(program), NEW_PROGRAM);
        EXPECT_FALSE(fs::exists(root / "bin" / "torvane.new"));
        EXPECT_EQ(relaunched, (std::vector<fs::path> { program }));
        EXPECT_EQ(quits, 1);
        // The quit that follows installs nothing a second time.
        c.update(t.app(), [](up::UpdateController& u, auto&) { u.apply_on_quit(); });
        EXPECT_EQ(updater_test::read(program), NEW_PROGRAM);
    }

    // The dismissal is remembered by version. The controller keeps running as 1.1.1 throughout, so
    // the same 2.1.0 is offered and staged a second time, and only the remembered version keeps
    // the toast away.
    TEST_F(Updates, TheToastComesBackOnlyForAnotherVersion)
    {
        auto c = install();
        auto win = open(quiet_session());
        auto stage = [&](const char* version) {
            // The offered version and the signed text have to change together, since a download
            // whose signature names another release ends in Failed and would never raise the
            // toast.
            feed.version = version;
            feed.signed_as = std::string("torvane ") + version + " linux-x86_64";
            act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
            act(c, [](up::UpdateController& u, auto& cx) { u.download(cx); });
            win.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        };
        stage("2.1.0");
        win.click_on("update_toast_close");
        EXPECT_FALSE(win.find("update_toast"));
        stage("2.1.0");
        EXPECT_FALSE(win.find("update_toast")) << "the same version stays closed";
        stage("2.1.1");
        EXPECT_TRUE(win.find_text("Torvane 2.1.1 is ready"));
        win.click_on("update_toast_close");
        // A prerelease counts as a newer version here, although it comes through the stable
        // channel.
        stage("2.2.0-beta.1");
        EXPECT_TRUE(win.find_text("Torvane 2.2.0-beta.1 is ready"));
    }

    TEST_F(Updates, QuittingInstallsAStagedBuild)
    {
        auto c = install();
        act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        act(c, [](up::UpdateController& u, auto& cx) { u.download(cx); });
        // Called directly in place of a real quit. The program is read straight afterwards with no
        // run in between, so the install must be complete when the call returns.
        c.update(t.app(), [](up::UpdateController& u, auto&) { u.apply_on_quit(); });
        EXPECT_EQ(updater_test::read(program), NEW_PROGRAM);
        // Installing on quit must not start the program again; the user asked to leave.
        EXPECT_TRUE(relaunched.empty());
    }

    TEST_F(Updates, FailuresStageNothingAndSayWhy)
    {
        // One way to spoil a release. A set line is the exact message expected, and the spoiling
        // happens before the check; a null line means the spoiling happens after the check and the
        // message is matched loosely.
        struct Case {
            const char* name;
            std::function<void(Feed&)> spoil;
            const char* line;
        };
        const Case cases[] = {
            { "signature of another release",
                [](Feed& f) { f.signed_as = "torvane 2.0.0 linux-x86_64"; },
                "The update is signed as \"torvane 2.0.0 linux-x86_64\", not \"torvane 2.1.0 "
                "linux-x86_64\"." },
            { "bytes changed after signing",
                [](Feed& f) {
                    // The manifest is made now, with the true file; the server then sends others.
                    f.artifact = updater_test::gzip("something else entirely");
                },
                nullptr },
        };
        for (const auto& c : cases) {
            // A feed for each case, so that one case's damage does not carry over to the next.
            Feed fresh;
            auto controller = [&] {
                up::Paths paths;
                // A root of its own: a complete earlier download of the version is reused.
                paths.update_root = root / c.name;
                paths.program = program;
                return t.app().update([&](ui::App& app) {
                    return up::install_controller(
                        app, fresh.identity(), updater::Version::parse("1.1.1"), std::move(paths));
                });
            }();
            // The manifest is built when the channel is requested. A wrong signature must be in
            // place before that to be published, while changed bytes must come after it: earlier,
            // the manifest would simply carry the size and checksum of the changed file.
            if (c.line) {
                c.spoil(fresh);
                act(controller, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
            } else {
                act(controller, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
                c.spoil(fresh);
            }
            act(controller, [](up::UpdateController& u, auto& cx) { u.download(cx); });
            const auto& u = controller.read(t.app());
            ASSERT_TRUE(std::holds_alternative<up::Failed>(u.state())) << c.name;
            // The replaced file differs in content and may differ in size as well, so either
            // complaint is accepted.
            if (c.line)
                EXPECT_EQ(line(controller), c.line);
            else
                EXPECT_TRUE(line(controller).starts_with("The download is ")
                    || line(controller) == "The download does not match its published checksum.")
                    << line(controller);
            // All cases share the program's directory, so a build staged by one of them would show
            // here.
            EXPECT_FALSE(fs::exists(root / "bin" / "torvane.new")) << c.name;
            EXPECT_EQ(updater_test::read(program), "the old build") << c.name;
        }

        // A server error, then a silent channel (404: nothing offered).
        auto c = install();
        // The same controller goes through all three answers, which also shows that a failed check
        // does not stop a later one from succeeding.
        feed.channel_status = 500;
        act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        EXPECT_EQ(line(c), "The update server answered with HTTP 500.");
        feed.channel_status = 404;
        act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        EXPECT_EQ(line(c), "Up to date.");
        // An older offer is no update.
        feed.channel_status = 200;
        // 1.0.0 is below the running 1.1.1, so the valid manifest leads to "Up to date." and not
        // to a downgrade.
        feed.version = "1.0.0";
        act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        EXPECT_EQ(line(c), "Up to date.");
    }

    TEST_F(Updates, ARestartThatCannotInstallOrStartSaysSo)
    {
        auto c = install();
        act(c, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        act(c, [](up::UpdateController& u, auto& cx) { u.download(cx); });
        // Takes the staged file away behind the controller's back: its state still says Ready, but
        // the install has nothing to move.
        fs::remove(root / "bin" / "torvane.new");
        act(c, [](up::UpdateController& u, auto& cx) { u.restart_to_update(cx); });
        EXPECT_TRUE(line(c).starts_with("The update couldn't be installed: ")) << line(c);
        // With nothing installed, the running app must stay open and no relaunch may be tried.
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(relaunched.empty());

        relaunch_fails = true;
        auto d = install();
        act(d, [](up::UpdateController& u, auto& cx) { u.check_now(cx); });
        act(d, [](up::UpdateController& u, auto& cx) { u.download(cx); });
        act(d, [](up::UpdateController& u, auto& cx) { u.restart_to_update(cx); });
        // The install comes before the relaunch, so the new program stays in place even though it
        // could not be started.
        EXPECT_EQ(updater_test::read(program), NEW_PROGRAM);
        EXPECT_TRUE(line(d).starts_with("The update is installed but Torvane couldn't restart"))
            << line(d);
        // Quitting now would leave the user with no running program, so the old process carries on
        // and shows the message.
        EXPECT_EQ(quits, 0);
    }

    TEST_F(Updates, ChecksRunTenSecondsAfterStartThenEverySixHours)
    {
        auto c = install();
        t.app().update([&](ui::App& app) { up::start_periodic_checks(app, c); });
        t.run_until_parked();
        t.advance_clock(9s);
        // Requests are counted at the feed, so a check that never reaches the server would not
        // pass for one.
        EXPECT_EQ(feed.channel_requests.load(), 0);
        t.advance_clock(1s);
        EXPECT_EQ(feed.channel_requests.load(), 1);
        EXPECT_EQ(line(c), "Torvane 2.1.0 is available.");
        // The six hours run from the first check, not from the start: one second short of them
        // there is still a single request.
        t.advance_clock(6h - 1s);
        EXPECT_EQ(feed.channel_requests.load(), 1);
        t.advance_clock(1s);
        EXPECT_EQ(feed.channel_requests.load(), 2);
    }

    TEST_F(Updates, TheUpdatesSectionFollowsTheController)
    {
        // The vault has to exist on disk before the window can unlock it, and the Settings page is
        // reached from the unlocked vault's sidebar.
        make_vault(dir.path, "Home", GOOD);
        auto c = install();
        auto win = open(quiet_session());
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
        });
        win.click_on("Settings");
        ASSERT_TRUE(win.find_text("Updates"));
        win.click_at(win.find_text("Updates")->center());
        EXPECT_TRUE(win.find_text("Channel: Stable. Last check: Not yet."));
        EXPECT_TRUE(win.find_text("Torvane 1.1.1. Not checked yet."));
        win.click_on("check_for_updates");
        EXPECT_TRUE(win.find_text("Torvane 2.1.0 is available."));
        EXPECT_TRUE(win.find_text("Channel: Stable. Last check: just now."));
        // Left alone, the page moves the time on by itself, in a frame or so a minute.
        const auto frames = win.window().frame_number();
        // 61 s after the check reads as 1 min, and 60 s more, 121 s in all, as 2 min. Nothing here
        // asks for a redraw, so the page has to schedule its own.
        t.advance_clock(61s);
        EXPECT_TRUE(win.find_text("Channel: Stable. Last check: 1 min ago."));
        t.advance_clock(60s);
        EXPECT_TRUE(win.find_text("Channel: Stable. Last check: 2 min ago."));
        // Two changes of text need two frames, with one to spare. A page that redrew every second
        // would have drawn over a hundred by now.
        EXPECT_LE(win.window().frame_number() - frames, 3u);
        win.click_on("download_update");
        EXPECT_TRUE(win.find_text("Torvane 2.1.0 is ready to install."));
        EXPECT_TRUE(win.find("restart_to_update"));
        EXPECT_TRUE(win.find("update_toast")) << "the toast shows over the Settings page too";
        win.save_png(output_dir() / "settings_updates_ready.png");
    }

} // namespace
} // namespace tarvo_ui::view::testing
