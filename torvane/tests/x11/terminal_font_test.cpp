// The terminal font of Settings in the real torvane window, judged from the screen's pixels
// outside the program. A local shell prints cells in white on an exact blue background, so that
// each cell is found on the screen: a row of letters whose forms differ most between Fira Code and
// JetBrains Mono, each letter's cell compared (normalised cross-correlation) with that letter
// drawn by ImageMagick from each font's file; and the pairs "->" and "!=" beside each of their
// characters printed alone in the same column, which they must match pixel for pixel (the two
// fonts join both pairs into one ligature by default).
// The program sees only its built-in fonts (a fontconfig file of the test's own names no folder),
// so its font menu lists JetBrains Mono, System Default, Fira Code and IBM Plex Sans, in that
// order. Journeys: Fira Code chosen in one window reaches that window's open terminal, the open
// terminal of a second window and a terminal opened afterwards; a saved family that is not
// installed draws JetBrains Mono, and the program says so. Screenshots of each step are saved.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/local_window.hpp"

#include <cmath>
#include <sstream>

namespace {

using namespace torvane_x11;

constexpr int CELL_BLUE[3] = { 0, 0, 200 };
const std::string LETTERS = "g@&Qr{";
const char* const FIRA_FILE = "/usr/share/fonts/truetype/firacode/FiraCode-Regular.ttf";
const char* const JETBRAINS_FILE
    = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
constexpr int FONT_PX = 24; // the session's terminal font size, at zoom 100 %

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

/// The bands of blue cells inside a region of the screen, top to bottom: each run of rows that
/// holds the blue, with the columns it spans.
std::vector<Box> blue_bands(const Screen& s, const std::array<int, 4>& region)
{
    auto blue = [&](int x, int y) {
        const std::uint32_t c = s.at(x, y);
        const int rgb[3] = { int(c >> 16), int((c >> 8) & 0xff), int(c & 0xff) };
        for (int i = 0; i < 3; ++i)
            if (std::abs(rgb[i] - CELL_BLUE[i]) > 2)
                return false;
        return true;
    };
    std::vector<Box> bands;
    std::optional<Box> open;
    for (int y = std::max(region[1], 0); y < std::min(region[1] + region[3], s.height); ++y) {
        int x0 = -1, x1 = -1;
        for (int x = std::max(region[0], 0); x < std::min(region[0] + region[2], s.width); ++x)
            if (blue(x, y)) {
                x0 = x0 < 0 ? x : x0;
                x1 = x;
            }
        if (x0 < 0) {
            if (open)
                bands.push_back(*open);
            open.reset();
            continue;
        }
        if (!open)
            open = Box { x0, y, x1, y };
        open->x0 = std::min(open->x0, x0);
        open->x1 = std::max(open->x1, x1);
        open->y1 = y;
    }
    if (open)
        bands.push_back(*open);
    return bands;
}

/// How much of a pixel the white text covers over the blue: its red channel.
double coverage(const Screen& s, int x, int y)
{
    return double(s.at(x, y) >> 16) / 255.0;
}

/// A grey picture: the letter drawn white on black by ImageMagick from the font file, at the
/// terminal's pixel size, `margin` pixels in from the top-left of a picture of w by h.
std::vector<double> reference(const char* font_file, char letter, int w, int h, int margin)
{
    const std::string command = std::string("/usr/bin/convert -size ") + std::to_string(w) + "x"
        + std::to_string(h) + " xc:black -font " + font_file + " -pointsize "
        + std::to_string(FONT_PX) + " -fill white -annotate +" + std::to_string(margin) + "+"
        + std::to_string(margin + FONT_PX) + " '" + std::string(1, letter)
        + "' -depth 8 pgm:- 2>/dev/null";
    std::vector<double> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::string all;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        all.append(buf, n);
    ::pclose(p);
    std::istringstream head(all);
    std::string magic;
    int pw = 0, ph = 0, max = 0;
    head >> magic >> pw >> ph >> max;
    const auto data = std::size_t(head.tellg()) + 1;
    if (magic != "P5" || pw != w || ph != h || all.size() < data + std::size_t(w * h))
        return out;
    for (int i = 0; i < w * h; ++i)
        out.push_back(double(std::uint8_t(all[data + std::size_t(i)])) / 255.0);
    return out;
}

/// The best normalised cross-correlation of the cell's pixels with the reference, over every
/// placement of the cell inside it.
double best_match(const Screen& s, const Box& cell, const std::vector<double>& ref, int w, int h)
{
    if (ref.size() != std::size_t(w * h))
        return -1;
    double best = -1;
    for (int dy = 0; dy + cell.height() <= h; ++dy)
        for (int dx = 0; dx + cell.width() <= w; ++dx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            const double n = double(cell.width() * cell.height());
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x) {
                    const double a = coverage(s, cell.x0 + x, cell.y0 + y);
                    const double b = ref[std::size_t((dy + y) * w + dx + x)];
                    sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
                }
            const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
            if (va > 0 && vb > 0)
                best = std::max(best, (sab - sa * sb / n) / std::sqrt(va * vb));
        }
    return best;
}

struct Judgement {
    double fira = 0, jetbrains = 0;
    int fira_letters = 0;
    std::string detail;
    bool fira_drawn() const { return fira > jetbrains && fira_letters * 2 > int(LETTERS.size()); }
    bool jetbrains_drawn() const
    {
        return jetbrains > fira && fira_letters * 2 < int(LETTERS.size());
    }
};

/// Which font the band of letters is drawn in: each letter's cell against both references.
Judgement judge_letters(const Screen& s, const Box& band)
{
    Judgement j;
    const double cell = double(band.width()) / double(LETTERS.size());
    constexpr int margin = 8;
    for (std::size_t i = 0; i < LETTERS.size(); ++i) {
        Box c { band.x0 + int(std::lround(double(i) * cell)), band.y0,
            band.x0 + int(std::lround(double(i + 1) * cell)) - 1, band.y1 };
        const int w = c.width() + 2 * margin, h = c.height() + 2 * margin;
        const double fira = best_match(s, c, reference(FIRA_FILE, LETTERS[i], w, h, margin), w, h);
        const double jb
            = best_match(s, c, reference(JETBRAINS_FILE, LETTERS[i], w, h, margin), w, h);
        j.fira += fira;
        j.jetbrains += jb;
        j.fira_letters += fira > jb ? 1 : 0;
        j.detail += std::string(1, LETTERS[i]) + ": Fira Code " + std::to_string(fira)
            + ", JetBrains Mono " + std::to_string(jb) + "\n";
    }
    return j;
}

/// The largest difference in coverage between the cells of `pair` and those of `first` and
/// `second`, each printed alone in the same column on a row of its own.
double pair_difference(const Screen& s, const Box& pair, const Box& first, const Box& second)
{
    double worst = 0;
    auto compare = [&](const Box& alone) {
        for (int y = 0; y < std::min(pair.height(), alone.height()); ++y)
            for (int x = alone.x0; x <= alone.x1; ++x)
                worst = std::max(
                    worst, std::abs(coverage(s, x, pair.y0 + y) - coverage(s, x, alone.y0 + y)));
    };
    compare(first);
    compare(second);
    return worst;
}

class TerminalFontWindow : public LocalWindow {
protected:
    void SetUp() override
    {
        LocalWindow::SetUp();
        // Only the built-in fonts: a fontconfig configuration that names no font folder.
        std::ofstream(dir_ / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
            << "<fontconfig><cachedir>" << (dir_ / "fontcache").string()
            << "</cachedir></fontconfig>\n";
        extra_env_["FONTCONFIG_FILE"] = (dir_ / "fonts.conf").string();
        extra_env_["HISTFILE"] = "/dev/null";
        // The cells the shell prints: the pairs, each character alone in its column, the letters.
        const std::string cell = "\\033[38;2;255;255;255;48;2;0;0;200m";
        std::ofstream(dir_ / "cells.sh") << "printf '\\033[H\\033[2J'\n"
                                         << "printf '" << cell << "->\\033[0m\\n\\n'\n"
                                         << "printf '" << cell << "-\\033[0m\\n\\n'\n"
                                         << "printf ' " << cell << ">\\033[0m\\n\\n'\n"
                                         << "printf '" << cell << "!=\\033[0m\\n\\n'\n"
                                         << "printf '" << cell << "!\\033[0m\\n\\n'\n"
                                         << "printf ' " << cell << "=\\033[0m\\n\\n'\n"
                                         << "printf '" << cell << LETTERS << "\\033[0m\\n'\n";
    }
    /// The session of a 1180 by 740 window with 24 px terminal text and `more`.
    void font_session(const std::string& more)
    {
        session("\"terminal_font_size\": 24.0" + (more.empty() ? "" : ", " + more));
    }
    std::array<int, 4> geometry(const std::string& window)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + window));
        std::array<int, 4> g {};
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const int value = std::atoi(line.c_str() + line.find('=') + 1);
            if (line.starts_with("X="))
                g[0] = value;
            else if (line.starts_with("Y="))
                g[1] = value;
            else if (line.starts_with("WIDTH="))
                g[2] = value;
            else if (line.starts_with("HEIGHT="))
                g[3] = value;
        }
        return g;
    }
    /// Brings the window above the other: the two overlap on the test's screen.
    void raise(const std::string& window)
    {
        sh(x("xdotool windowactivate --sync " + window));
        sh(x("xdotool windowraise " + window));
        settle(200ms);
    }
    /// Brings the window to the front and waits for its terminal's seven bands of cells.
    std::optional<std::vector<Box>> cells(const std::string& window)
    {
        raise(window);
        std::vector<Box> bands;
        eventually(
            [&] {
                settle(200ms);
                bands = blue_bands(grab_screen(), geometry(window));
                return bands.size() == 7;
            },
            15s);
        if (bands.size() != 7)
            return std::nullopt;
        return bands;
    }
    /// Prints the cells in the window's open terminal.
    void print_cells(const std::string& window)
    {
        type(window, "bash " + (dir_ / "cells.sh").string());
        key(window, "Return");
    }
    struct Drawn {
        Judgement letters;
        double arrow = 1, not_equal = 1;
    };
    std::optional<Drawn> drawn(const std::string& window, const std::string& shot)
    {
        auto bands = cells(window);
        screenshot("terminal_font_" + shot + ".png");
        if (!bands)
            return std::nullopt;
        const Screen s = grab_screen();
        const auto& b = *bands;
        return Drawn { judge_letters(s, b[6]), pair_difference(s, b[0], b[1], b[2]),
            pair_difference(s, b[3], b[4], b[5]) };
    }
    /// Settings › Terminal & themes › Font: the menu's `index`th family.
    void choose_font(const std::string& window, int index)
    {
        raise(window);
        key(window, "ctrl+comma");
        settle(600ms);
        click(window, 290, 142);
        click(window, FONT_BUTTON_X, FONT_BUTTON_Y);
        screenshot("terminal_font_menu.png");
        click(window, FONT_BUTTON_X, FONT_BUTTON_Y + FIRST_OPTION_DY + index * OPTION_STEP);
    }
    static constexpr int FONT_BUTTON_X = 1000, FONT_BUTTON_Y = 449;
    static constexpr int FIRST_OPTION_DY = 41, OPTION_STEP = 34;
};

TEST_F(TerminalFontWindow, TheChosenFontReachesOpenAndNewTerminalsOfEveryWindowWithoutLigatures)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    font_session("");
    auto first = create_vault();
    key(first, "ctrl+shift+t");
    settle(800ms);
    print_cells(first);
    auto before = drawn(first, "1_default");
    ASSERT_TRUE(before) << instance_->err();
    EXPECT_TRUE(before->letters.jetbrains_drawn()) << before->letters.detail;
    EXPECT_LT(before->arrow, 0.1) << "\"->\" is drawn as its two characters";
    EXPECT_LT(before->not_equal, 0.1) << "\"!=\" is drawn as its two characters";

    // A second window with a terminal of its own, open before the choice.
    key(first, "ctrl+shift+n");
    std::string second;
    ASSERT_TRUE(eventually([&] {
        for (const auto& id : visible_windows())
            if (id != first)
                second = id;
        return !second.empty();
    })) << instance_->err();
    settle(800ms);
    key(second, "ctrl+shift+t");
    settle(800ms);
    print_cells(second);
    ASSERT_TRUE(cells(second));

    // Fira Code, the third family of the menu, chosen in the first window.
    choose_font(first, 2);
    ASSERT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"terminal_font_family\": \"Fira Code\"")
            != std::string::npos;
    })) << read_file(data_ / "session.json");
    click(first, 196, 21); // back to the terminal's tab
    settle(500ms);

    struct Look {
        std::string window, shot;
    };
    for (const Look& look : { Look { first, "2_open_tab_of_the_first_window" },
             Look { second, "3_open_tab_of_the_second_window" } }) {
        auto now = drawn(look.window, look.shot);
        ASSERT_TRUE(now) << look.shot;
        EXPECT_TRUE(now->letters.fira_drawn()) << look.shot << "\n" << now->letters.detail;
        EXPECT_LT(now->arrow, 0.1) << look.shot;
        EXPECT_LT(now->not_equal, 0.1) << look.shot;
    }
    key(second, "ctrl+shift+t");
    settle(800ms);
    print_cells(second);
    auto fresh = drawn(second, "4_new_tab");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->letters.fira_drawn()) << fresh->letters.detail;
    EXPECT_LT(fresh->arrow, 0.1);
    EXPECT_LT(fresh->not_equal, 0.1);
    expect_exit_by(second, "ctrl+shift+q");
}

TEST_F(TerminalFontWindow, ASavedFontThatIsNotInstalledFallsBackAndSaysSo)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    font_session("\"terminal_font_family\": \"No Such Mono\"");
    auto window = create_vault();
    EXPECT_EQ(logged("\u201cNo Such Mono\u201d cannot be loaded here: terminals draw with "
                     "JetBrains Mono."),
        1u)
        << instance_->err();
    key(window, "ctrl+shift+t");
    settle(800ms);
    print_cells(window);
    auto now = drawn(window, "5_not_installed");
    ASSERT_TRUE(now) << instance_->err();
    EXPECT_TRUE(now->letters.jetbrains_drawn()) << now->letters.detail;
    // Settings names the choice and what terminals draw instead.
    key(window, "ctrl+comma");
    settle(600ms);
    click(window, 290, 142);
    screenshot("terminal_font_6_not_installed_settings.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
