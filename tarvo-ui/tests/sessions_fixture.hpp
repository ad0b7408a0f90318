#pragma once

// A headless window whose root view holds the session state the tab operations work on, and
// the SessionWindow over it. It stands in for the main view, which holds the same state in a
// full window; everything below it (terminals, shells, the UI layer) is real.

#include "tarvo-state/app_state.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace tarvo_ui::view::sessions::testing {

struct FakeMain {
    std::vector<SessionTab> tabs;
    ClosedTabs closed;
    std::optional<TerminalFind> find;
    Workspaces workspaces;
    Shown shown;
    bool side_panel = false;
    std::optional<std::string> notice;
    ui::FocusHandle focus = ui::FocusHandle::create();
    ui::Window* window = nullptr;
    std::optional<tarvo_state::app_state::VaultData> data;
    std::vector<tarvo_core::model::HostId> ssh_opened;
    std::vector<tarvo_core::model::DatabaseId> db_opened;
    std::optional<ui::ClipboardItem> clipboard;
    std::vector<std::pair<TabId, std::string>> uploads;
    std::string theme_id = "marro";
    int reloads = 0;
    std::size_t windows = 1;
    bool background = false;
    bool tray = false;
    bool retired = false;
    bool removed = false;
    std::size_t live_forwards = 0;
    bool forwards_stopped = false;
    struct PendingConfirm {
        std::string title, message, label;
        std::function<void(SessionWindow&)> action;
    };
    std::optional<PendingConfirm> confirm;
    std::optional<std::any> prompt;
    SessionWindow::ForwardSessions forward_sessions;
    SessionWindow::Tunnels tunnels;
    std::uint32_t zoom = 100;
    std::vector<std::string> page_shortcuts;

    ui::AnyElement render(ui::Window& w, ui::Context<FakeMain>& cx);
};

class FakeWindow final : public SessionWindow {
public:
    FakeWindow(FakeMain& m, ui::Window& w, ui::Context<FakeMain>& cx)
        : m_(m)
        , w_(w)
        , cx_(cx)
    {
    }

    std::vector<SessionTab>& tabs() override { return m_.tabs; }
    ClosedTabs& closed_tabs() override { return m_.closed; }
    std::optional<TerminalFind>& find() override { return m_.find; }
    Workspaces& workspaces() override { return m_.workspaces; }
    Shown shown() const override { return m_.shown; }
    void show(Shown s) override { m_.shown = s; }
    bool& side_panel() override { return m_.side_panel; }
    ui::App& app() override { return cx_; }
    ui::Window& window() override { return w_; }
    ui::FocusHandle own_focus() override { return m_.focus; }
    void redraw() override { cx_.notify(); }
    void set_status_notice(std::string text) override { m_.notice = std::move(text); }
    const tarvo_state::app_state::VaultData* vault_data() const override
    {
        return m_.data ? &*m_.data : nullptr;
    }
    bool vault_open() const override { return m_.data.has_value(); }
    std::shared_ptr<tarvo_core::ssh::SshManager> ssh_manager() override { return nullptr; }
    void reload_vault_data() override { ++m_.reloads; }
    terminal::view::TabThemeColors terminal_colors() const override { return {}; }
    ui::Rgba highlight_colour() const override { return { 1, 0.8f, 0, 1 }; }
    std::string accent() const override { return "#4b9fd5"; }
    std::string default_terminal_theme() const override { return m_.theme_id; }
    WindowRef weak() override
    {
        auto weak = cx_.weak_entity();
        ui::Window* w = &w_;
        return [weak, w](ui::App& app, const std::function<void(SessionWindow&)>& job) {
            return weak
                .update(app,
                    [&](FakeMain& m, ui::Context<FakeMain>& cx) {
                        FakeWindow fw(m, *w, cx);
                        job(fw);
                        return true;
                    })
                .value_or(false);
        };
    }
    void open_ssh_tab(tarvo_core::model::HostId host) override { m_.ssh_opened.push_back(host); }
    void open_database_tab(tarvo_core::model::DatabaseId db) override
    {
        m_.db_opened.push_back(db);
    }
    void persist_workspaces() override { }
    std::optional<ui::ClipboardItem> read_clipboard() override { return m_.clipboard; }
    void put_image_on_server(
        TabId tab, tarvo_core::model::SessionId, std::string, std::string ext) override
    {
        m_.uploads.emplace_back(tab, ext);
    }

    std::size_t window_count() const override { return m_.windows; }
    bool runs_in_background() const override { return m_.background; }
    bool tray_shown() const override { return m_.tray; }
    void retire() override { m_.retired = true; }
    std::size_t live_forward_count() const override { return m_.live_forwards; }
    void stop_all_forwards() override { m_.forwards_stopped = true; }
    void remove_window() override { m_.removed = true; }
    void ask_confirm(std::string title, std::string message, std::string label,
        std::function<void(SessionWindow&)> action) override
    {
        m_.confirm = FakeMain::PendingConfirm { std::move(title), std::move(message),
            std::move(label), std::move(action) };
    }
    bool confirm_open() const override { return m_.confirm.has_value(); }
    void run_confirm() override
    {
        auto c = std::move(*m_.confirm);
        m_.confirm.reset();
        c.action(*this);
    }
    void close_confirm() override { m_.confirm.reset(); }
    std::optional<std::any> take_prompt(
        const std::vector<tarvo_core::model::SessionId>& sessions) override
    {
        if (!m_.prompt)
            return std::nullopt;
        auto* id = std::any_cast<tarvo_core::model::SessionId>(&*m_.prompt);
        if (!id || std::find(sessions.begin(), sessions.end(), *id) == sessions.end())
            return std::nullopt;
        auto out = std::move(m_.prompt);
        m_.prompt.reset();
        return out;
    }
    void put_prompt(std::any p) override { m_.prompt = std::move(p); }
    std::pair<ForwardSessions, Tunnels> take_forward_maps() override
    {
        return { std::exchange(m_.forward_sessions, {}), std::exchange(m_.tunnels, {}) };
    }
    void merge_forward_maps(ForwardSessions sessions, Tunnels tunnels) override
    {
        for (auto& [k, v] : sessions)
            m_.forward_sessions[k] = v;
        for (auto& [k, v] : tunnels)
            m_.tunnels[k] = v;
    }
    std::uint32_t zoom_percent() const override { return m_.zoom; }
    void set_zoom(std::uint32_t p) override { m_.zoom = p; }
    bool page_shortcut(std::string_view id) override
    {
        m_.page_shortcuts.emplace_back(id);
        return false;
    }

private:
    FakeMain& m_;
    ui::Window& w_;
    ui::Context<FakeMain>& cx_;
};

inline ui::AnyElement FakeMain::render(ui::Window& w, ui::Context<FakeMain>& cx)
{
    FakeWindow fw(*this, w, cx);
    auto root = ui::div().size_full().flex().flex_col().track_focus(focus);
    if (shown.kind == Shown::Kind::Session)
        root.child(render_session(fw, shown.id));
    return ui::into_element(std::move(root));
}

/// A headless app with one window over a FakeMain; shells get a plain, quiet bash.
class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_test::register_test_fonts(t.app().text_system());
        // The built-in faces, with the terminal's "Lilex" family, as the application registers
        // them.
        static const bool bundled
            = !widget_kit::bundled_fonts::register_bundled_fonts(t.app().text_system()).empty();
        (void)bundled;
        setenv("SHELL", "/bin/bash", 1);
        setenv("HOME", home.c_str(), 1);
        std::filesystem::create_directories(home);
        // A login bash reads ~/.bash_profile: keep the prompt short and the start quick.
        std::ofstream(home / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        view.emplace(t.open_window({ 900, 600 }, [](ui::Window& w, ui::App& app) {
            return app.new_entity<FakeMain>([&](ui::Context<FakeMain>&) {
                FakeMain m;
                m.window = &w;
                return m;
            });
        }));
    }
    template <class F> decltype(auto) with(F&& f)
    {
        return view->update([&](FakeMain& m, ui::Context<FakeMain>& cx) {
            FakeWindow fw(m, *m.window, cx);
            return f(fw);
        });
    }
    void TearDown() override
    {
        with([](SessionWindow& w) {
            std::vector<TabId> ids;
            for (auto& tab : w.tabs())
                ids.push_back(tab.id);
            for (TabId id : ids)
                close_tab(w, id);
        });
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    const FakeMain& main() const { return view->view().read(const_cast<ui::TestApp&>(t).app()); }

    /// Runs the app until `done` holds, at most ten seconds.
    bool settle_until(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        t.run_until_parked();
        return done();
    }

    /// The visible rows of a tab's terminal joined by newlines.
    std::string screen_of(TabId id)
    {
        for (const auto& tab : main().tabs)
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
    ui::TestApp t;
    std::optional<ui::TestView<FakeMain>> view;
};

} // namespace tarvo_ui::view::sessions::testing
