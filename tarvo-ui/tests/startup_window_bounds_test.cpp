// What the opening of the main window works out before the view exists: its bounds and its
// options.

#include "tarvo-ui/startup/ui_entry.hpp"
#include "tarvo-ui/windows/opening.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_state::session::UiSession;

ui::DisplayInfo display(ui::Bounds visible)
{
    return { "d", visible, visible, 1, true };
}

TEST(MainWindowBounds, SavedSizeRaisedToTheMinimumCutToTheAreaAndCentred)
{
    struct Case {
        float w, h;
        std::optional<ui::DisplayInfo> primary;
        ui::Bounds expected;
        std::uint32_t zoom = 100;
    };
    const Case cases[] = {
        { 800, 1200, display({ { 0, 0 }, { 1920, 1080 } }),
            { { 480, 0 }, { 960, 1080 } } }, // taller than the area: as tall as the area
        { 1440, 900, display({ { 0, 32 }, { 1920, 1048 } }), { { 240, 106 }, { 1440, 900 } } },
        { 100, 100, display({ { 1920, 0 }, { 1280, 1024 } }), { { 2080, 212 }, { 960, 600 } } },
        { 1440, 900, std::nullopt, { { 0, 0 }, { 1440, 900 } } },
        { 3000, 2000, display({ { 0, 32 }, { 1920, 1048 } }), { { 0, 32 }, { 1920, 1048 } } },
        // A 1600 by 1000 screen at a desktop scale of 2 has 800 by 500 pixels to place in: the
        // minimum shrinks to it too.
        { 1440, 900, display({ { 0, 0 }, { 800, 500 } }), { { 0, 0 }, { 800, 500 } } },
        // The minimum grows with the zoom, up to the display's visible area.
        { 400, 300, display({ { 0, 0 }, { 1920, 1080 } }), { { 240, 90 }, { 1440, 900 } }, 150 },
        { 400, 300, display({ { 0, 0 }, { 1280, 800 } }), { { 0, 0 }, { 1280, 800 } }, 200 },
        { 400, 300, std::nullopt, { { 0, 0 }, { 1920, 1200 } }, 200 },
    };
    for (const auto& c : cases) {
        UiSession s;
        s.window_width = c.w;
        s.window_height = c.h;
        s.ui_scale_percent = c.zoom;
        auto b = tarvo_ui::windows::main_window_bounds(s, c.primary);
        EXPECT_EQ(b.origin.x, c.expected.origin.x) << c.w << "x" << c.h;
        EXPECT_EQ(b.origin.y, c.expected.origin.y) << c.w << "x" << c.h;
        EXPECT_EQ(b.size.width, c.expected.size.width);
        EXPECT_EQ(b.size.height, c.expected.size.height);
    }
}

TEST(MainWindowBounds, Options)
{
    auto o
        = tarvo_ui::windows::main_window_options({ { 10, 20 }, { 1000, 700 } }, std::nullopt, true);
    EXPECT_EQ(o.title, "Torvane");
    EXPECT_EQ(o.app_id, "dev.mirelock.tarvo");
    EXPECT_EQ(o.min_size.width, 960);
    EXPECT_EQ(o.min_size.height, 600);
    EXPECT_FALSE(o.show);
    EXPECT_TRUE(o.client_decorations);

    EXPECT_TRUE(tarvo_ui::startup::missing_display(nullptr, nullptr, nullptr));
    EXPECT_TRUE(tarvo_ui::startup::missing_display("", "", ""));
    EXPECT_FALSE(tarvo_ui::startup::missing_display(nullptr, ":0", nullptr));
    EXPECT_FALSE(tarvo_ui::startup::missing_display(nullptr, nullptr, "wayland-0"));
    EXPECT_FALSE(tarvo_ui::startup::missing_display("offscreen", nullptr, nullptr));
}

} // namespace
