#pragma once

// A small main view and an application on the headless window platform, for the tests of the
// window registry, the launch-request loop and the core-event drain. The view records what
// reaches it, so a test can tell which window got which request or event.

#include "tarvo-ui/core_bridge.hpp"
#include "tarvo-ui/windows/core_drain.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/testing/test_app.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarvo_test {

using tarvo_ui::windows::HostWindow;
using tarvo_ui::windows::WindowHandle;

struct MiniView {
    static MiniView named(std::string n, bool keeps = false)
    {
        MiniView v;
        v.name = std::move(n);
        v.keeps_workspaces = keeps;
        return v;
    }
    std::string name;
    bool keeps_workspaces = false;
    int persisted = 0;
    std::vector<std::string> requests;
    std::vector<std::size_t> events; // CoreEvent kinds in arrival order
    std::set<std::string> sessions; // sessions its tabs, forwards or SFTP browser hold
    std::vector<std::string> adopted;

    void handle_launch_request(tarvo_ui::LaunchRequest r, ui::Window&, ui::Context<MiniView>& cx)
    {
        if (!std::holds_alternative<tarvo_ui::LaunchRequest::Link>(r.value))
            tarvo_ui::windows::reveal(cx);
        requests.push_back(r.describe());
    }
    std::vector<std::string> hand_over(ui::Context<MiniView>&) { return { name }; }
    void adopt(std::vector<std::string> moved, ui::Context<MiniView>&)
    {
        adopted.insert(adopted.end(), moved.begin(), moved.end());
    }
    ui::AnyElement render(ui::Window&, ui::Context<MiniView>&)
    {
        return ui::into_element(ui::div().id("mini_root").size_full().child(name));
    }
};

inline bool keeps_workspaces(const MiniView& v)
{
    return v.keeps_workspaces;
}
inline void set_keeps_workspaces(MiniView& v)
{
    v.keeps_workspaces = true;
}
inline void persist_workspaces(MiniView& v, ui::Context<MiniView>&)
{
    ++v.persisted;
}
inline void apply_core_event(
    MiniView& v, tarvo_ui::CoreEvent e, ui::Window&, ui::Context<MiniView>&)
{
    v.events.push_back(e.index());
}
inline bool holds_prompt_session(const MiniView& v, const tarvo_core::model::SessionId& id)
{
    return v.sessions.contains(tarvo_core::model::debug_text(id));
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_ = std::make_shared<tarvo_ui::windows::HeadlessPlatform>();
        tarvo_ui::windows::set_platform(app(), platform_);
    }

    ui::App& app() { return t_.app(); }
    tarvo_ui::windows::HeadlessPlatform& platform() { return *platform_; }

    /// Opens and registers a main window whose view is called `name`.
    std::pair<WindowHandle, ui::Entity<MiniView>> open(
        std::string name, bool keeps = false, bool show = true)
    {
        tarvo_ui::windows::WindowOpenOptions options;
        options.show = show;
        auto host = platform_->open_window(app(), options);
        EXPECT_TRUE(host);
        auto view = app().new_entity(MiniView::named(name, keeps));
        (*host)->set_root(view);
        tarvo_ui::windows::register_window(app(), (*host)->handle(), view);
        return { (*host)->handle(), view };
    }
    const MiniView& read(const ui::Entity<MiniView>& v) { return v.read(app()); }
    void settle()
    {
        t_.run_until_parked();
        platform_->redraw_all();
    }
    std::vector<std::string> order()
    {
        std::vector<std::string> out;
        for (auto& [w, v] : tarvo_ui::windows::views<MiniView>(app(), std::nullopt))
            out.push_back(read(v).name);
        return out;
    }

    ui::TestApp t_;
    std::shared_ptr<tarvo_ui::windows::HeadlessPlatform> platform_;
};

} // namespace tarvo_test
