#pragma once

// A main window on the headless harness, its vault open, for the tests of the session tabs: the
// tab operations, the key routing and the carry run through the main view's SessionWindow, as in
// the shipped window. Shells are a plain, quiet bash in a home of their own.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "ui/tests/test_fonts.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace tarvo_ui::view::sessions::testing {

using view::testing::MainViewTest;

/// The element id of a tab's own button, as the window records it ("ssh_retry#7").
inline std::string button(const char* name, std::uint64_t tab)
{
    return ui::ElementId(name, static_cast<std::int64_t>(tab)).to_string();
}

/// Window controls that record a removal instead of closing a platform window.
struct RecordedControls final : chrome::WindowControls {
    bool removed = false;
    void start_move() override { }
    void minimize() override { }
    void toggle_maximize() override { }
    bool is_maximized() const override { return false; }
    void remove() override { removed = true; }
};

class SessionsTest : public MainViewTest {
protected:
    template <class F> static decltype(auto) in(ui::TestView<TarvoView>& win, F&& f)
    {
        return win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, *v.window, cx);
            return f(static_cast<SessionWindow&>(sw));
        });
    }
    template <class F> decltype(auto) with(F&& f) { return in(*view, std::forward<F>(f)); }

    void SetUp() override
    {
        MainViewTest::SetUp();
        ui_test::register_test_fonts(t.app().text_system());
        // The built-in faces, with the terminal's family, as the application registers them.
        (void)widget_kit::bundled_fonts::register_bundled_fonts(t.app().text_system());
        setenv("SHELL", "/bin/bash", 1);
        setenv("HOME", home.c_str(), 1);
        std::filesystem::create_directories(home);
        // A login bash reads ~/.bash_profile: keep the prompt short and the start quick.
        std::ofstream(home / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        view.emplace(open_unlocked());
    }
    void TearDown() override
    {
        for (auto* v : { &view, &other })
            if (*v)
                in(**v, [](SessionWindow& w) {
                    std::vector<TabId> ids;
                    for (auto& tab : w.tabs())
                        ids.push_back(tab.id);
                    for (TabId id : ids)
                        close_tab(w, id);
                });
        other.reset();
        view.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        MainViewTest::TearDown();
    }

    /// A window over the test's vault, opened in a test of its own, with recorded controls.
    ui::TestView<TarvoView> open_unlocked()
    {
        if (!vault) {
            view::testing::make_vault(dir.path, "Home", "correct horse battery");
            auto path = tarvo_core::vault::profile_path(dir.path, "Home");
            auto opened
                = tarvo_core::vault::open_inner(*path, "correct horse battery", "test", true);
            EXPECT_TRUE(opened.has_value());
            OpenVault v;
            v.profile = "Home";
            v.vault = std::move(*opened);
            v.data = *tarvo_state::app_state::VaultData::load(*v.vault);
            vault = std::move(v);
        }
        auto win
            = open(quiet_session(), Shared { vault, std::nullopt, std::nullopt, {} }, { 900, 600 });
        auto controls = std::make_shared<RecordedControls>();
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) { v.controls = controls; });
        recorded.push_back(controls);
        t.run_until_parked();
        return win;
    }

    const TarvoView& main() const { return view->view().read(const_cast<ui::TestApp&>(t).app()); }
    Shown shown()
    {
        return with([](SessionWindow& w) { return w.shown(); });
    }

    /// Runs the app until `done` holds, at most ten seconds.
    bool settle_until(
        const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(10))
    {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        t.run_until_parked();
        return done();
    }

    /// The rows of a tab's terminal, scrollback first, joined by newlines.
    std::string screen_of(TabId id, const TarvoView* of = nullptr)
    {
        for (const auto& tab : (of ? *of : main()).tabs)
            if (tab.id == id) {
                auto term = tab.view.read(t.app()).viewport.term->lock();
                std::string out;
                for (int32_t l = -int32_t(term->history_size()); l < int32_t(term->screen_lines());
                     ++l) {
                    for (const auto& c : term->grid().row(l))
                        out += c.c < 0x80 ? char(c.c) : '?';
                    out += '\n';
                }
                return out;
            }
        return {};
    }

    TabId open_local(LocalTabRequest r = {})
    {
        with([&](SessionWindow& w) { open_local_tab(w, std::move(r)); });
        return main().tabs.empty() ? 0 : main().tabs.back().id;
    }

    void type(TabId id, const std::string& text)
    {
        for (const auto& tab : main().tabs)
            if (tab.id == id)
                tab.transport()->write(text);
    }

    std::filesystem::path home = std::filesystem::temp_directory_path()
        / ("sessions-home-" + std::to_string(::getpid()) + "-"
            + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::optional<OpenVault> vault;
    std::vector<std::shared_ptr<RecordedControls>> recorded;
    std::optional<ui::TestView<TarvoView>> view;
    std::optional<ui::TestView<TarvoView>> other;
};

} // namespace tarvo_ui::view::sessions::testing
