#pragma once

// A main window on the headless harness over a fresh data directory: the view is built as the
// window layer builds it, with its launch, its session and no shared state. Vaults made by
// the tests are real vault files in that directory.

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/testing/test_app.hpp"
#include "widget-kit/kit/text_input/actions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace tarvo_ui::view::testing {

class DataDir {
public:
    DataDir()
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path()
            / ("tarvo-view-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
        ::setenv("TORVANE_DATA_DIR", path.c_str(), 1);
    }
    ~DataDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        ::unsetenv("TORVANE_DATA_DIR");
    }
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;
    std::filesystem::path path;
};

/// Makes a vault file for `profile` directly, as an earlier run of the program would have.
inline void make_vault(
    const std::filesystem::path& data_dir, const std::string& profile, const std::string& password)
{
    auto path = tarvo_core::vault::profile_path(data_dir, profile);
    ASSERT_TRUE(path.has_value());
    std::filesystem::create_directories(path->parent_path());
    auto made = tarvo_core::vault::create(*path, password, "test-node");
    ASSERT_TRUE(made.has_value()) << made.error().message();
}

inline Launch launch_for(
    const std::filesystem::path& data_dir, LaunchRequest request = { LaunchRequest::Show {} })
{
    Launch l { std::move(request), data_dir, std::nullopt, std::nullopt, false };
    return l;
}

class MainViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.app().bind_keys(widget_kit::kit::text_input::default_key_bindings());
    }
    void TearDown() override { }

    /// A session whose keyring unlock is off unless a test turns it on.
    static UiSession quiet_session()
    {
        UiSession s;
        s.keep_unlocked = false;
        return s;
    }

    ui::TestView<TarvoView> open(UiSession session, std::optional<Shared> shared = std::nullopt,
        ui::Size size = { 1200, 800 }, LaunchRequest request = { LaunchRequest::Show {} })
    {
        return t.open_window(size, [&](ui::Window& w, ui::App& app) {
            return make_tarvo_view(app, w, launch_for(dir.path, std::move(request)),
                std::move(session), std::move(shared));
        });
    }

    /// A window over a fresh vault "Home" with that password, unlocked.
    ui::TestView<TarvoView> open_unlocked(const std::string& password)
    {
        make_vault(dir.path, "Home", password);
        auto win = open(quiet_session());
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString(password), false, cx);
        });
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
        return win;
    }

    /// Clicks the input's frame and types the text into it.
    static void type_into(
        ui::TestView<TarvoView>& win, std::string_view input_id, std::string_view text)
    {
        win.click_on(input_id);
        win.simulate_input(text);
    }

    std::filesystem::path output_dir() const
    {
        std::filesystem::path p = TARVO_UI_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(p);
        return p;
    }

    DataDir dir;
    ui::TestApp t;
};

} // namespace tarvo_ui::view::testing
