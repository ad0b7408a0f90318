#pragma once

// The journeys of a new user through the database tab: a fresh data folder, the vault created
// in the window by typing, the connection typed into the Databases page's form (Tab reaching
// each field with its text selected), and screenshots named after the journey and the theme
// each one runs in. Clicks go to points of the 1280 by 800 window the screenshots show.

#include "torvane/tests/x11/db_window.hpp"

namespace torvane_x11_db {

// The Databases page: "New database", and the form's footer buttons.
inline constexpr int NEW_DATABASE_X = 291, NEW_DATABASE_Y = 162;
inline constexpr int TEST_CONNECTION_X = 1020, SAVE_X = 1184, FOOTER_Y = 742;
// The form's TLS choices.
inline constexpr int TLS_OFF_X = 977, TLS_PREFER_X = 1023, TLS_REQUIRE_X = 1082,
                     TLS_VERIFY_X = 1140, TLS_Y = 607;

class DbJourneyWindow : public DbTabWindow, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        DbTabWindow::SetUp();
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "keep_unlocked": false, )"
            << R"("window_theme": ")" << GetParam() << R"("})";
    }
    /// Starts the program on the empty data folder and creates the vault by typing.
    std::string create_vault()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(600ms);
        type_text(window, PASSWORD);
        key(window, "Tab");
        type_text(window, PASSWORD);
        key(window, "Return");
        EXPECT_TRUE(eventually([&] {
            return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
        }));
        std::this_thread::sleep_for(800ms);
        return window;
    }
    /// Picks the engine in the picker by its search and types the connection's fields, each
    /// reached with Tab (an empty text leaves its field as it is); `before_save` runs on the
    /// filled form (to pick a TLS choice); then the connection is saved.
    void add_connection(const std::string& window, const std::string& engine,
        const std::vector<std::string>& texts, const std::function<void()>& before_save = {})
    {
        key(window, "ctrl+2");
        click(window, NEW_DATABASE_X, NEW_DATABASE_Y);
        type_text(window, engine);
        key(window, "Return");
        std::this_thread::sleep_for(300ms);
        key(window, "Tab");
        type_text(window, texts.front());
        // The group chip, then the fields: a prefilled one takes the typed text in its place.
        key(window, "Tab");
        for (std::size_t i = 1; i < texts.size(); ++i) {
            key(window, "Tab");
            if (!texts[i].empty())
                type_text(window, texts[i]);
        }
        if (before_save)
            before_save();
        shot("1_form");
        click(window, SAVE_X, FOOTER_Y);
        std::this_thread::sleep_for(500ms);
    }
    /// The form's result line, left of the footer's buttons in the inspector, shows its dot
    /// and text in the colour of a test that passed (or failed) in the journey's theme.
    bool form_says(bool passed)
    {
        const bool dark = std::string(GetParam()) == "dark";
        const std::uint32_t colour
            = passed ? (dark ? 0x5fd0a0 : 0x008c5a) : (dark ? 0xf0a4aa : 0xca4756);
        auto box = screen_box_of(colour, 15, FOOTER_Y - 90, FOOTER_Y - 20);
        return box && (*box)[0] >= 860;
    }
    void shot(const std::string& step)
    {
        std::this_thread::sleep_for(300ms);
        screenshot(std::string("db_journey_") + GetParam() + "_" + name_ + "_" + step + ".png");
    }
    std::string name_;
};

} // namespace torvane_x11_db
