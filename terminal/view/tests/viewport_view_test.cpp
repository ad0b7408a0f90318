#include "tarvo-base/channel.hpp"
#include "terminal/view/background_fill.hpp"
#include "terminal/view/viewport_view.hpp"
#include "ui/damage.hpp"
#include "ui/frame_image.hpp"
#include "ui/grid_glyphs.hpp"
#include "ui/grid_line.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"
#include "widget-kit/kit/scrollbar.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <QColor>
#include <QImage>
#include <QRawFont>
#include <QRegion>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace terminal::view {
namespace {

    class RecordingTransport : public core::TerminalTransport {
    public:
        using core::TerminalTransport::write;
        void write(std::span<const uint8_t> bytes) override
        {
            written.append(bytes.begin(), bytes.end());
        }
        void resize(uint16_t c, uint16_t r) override { size = { c, r }; }
        std::string written;
        std::pair<uint16_t, uint16_t> size;
    };

    widget_kit::theme::AppTheme dark_theme()
    {
        return *widget_kit::theme::AppTheme::from_key("mirelock_dark");
    }

    class ViewportViewTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ui_test::register_test_fonts(app.text_system());
            auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
            events = std::make_unique<tarvo_base::Receiver<core::TerminalBackendEvent>>(
                std::move(receiver));
            term = core::new_term_with_wake_hook(
                core::terminal_config(), sender, std::make_shared<core::WakeHook>());
            transport = std::make_shared<RecordingTransport>();
            view.emplace(
                app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                    return TerminalViewportView(dark_theme(), term, transport, {});
                }));
            window.set_root(*view);
        }
        void feed(std::string_view bytes)
        {
            auto t = term->lock();
            processor.advance(*t, bytes);
        }
        QColor pixel(const QImage& image, float x, float y)
        {
            return image.pixelColor(int(x), int(y));
        }

        std::shared_ptr<ui::TestDispatcher> dispatcher = std::make_shared<ui::TestDispatcher>();
        ui::App app { dispatcher };
        ui::Window window { app, { 800, 300 } };
        core::TerminalHandle term;
        std::unique_ptr<tarvo_base::Receiver<core::TerminalBackendEvent>> events;
        core::Processor processor;
        std::shared_ptr<RecordingTransport> transport;
        std::optional<ui::Entity<TerminalViewportView>> view;
    };

    TEST_F(ViewportViewTest, DrawsTheGridWithBackgroundsSelectionAndCursor)
    {
        feed("\x1b[1;32muser@host\x1b[0m:\x1b[34m~/src\x1b[0m$ ls\r\n"
             "\x1b[41m red \x1b[0m \x1b[7minverse\x1b[0m https://example.com/docs\r\n"
             "wide \xe4\xb8\xad\xe6\x96\x87 done\r\n$ ");
        // With the keys: the cursor is the filled block.
        window.focus(view->read(app).focus_handle);
        window.draw();
        const auto& v = view->read(app);
        const TerminalMetrics m = v.layout_cache->grid;
        // The canvas leaves the 16 px scrollbar strip free.
        const auto columns = size_t(std::floor((800 - SCROLLBAR_WIDTH) / m.cell_width));
        const auto rows = size_t(std::floor(300 / m.line_height));
        EXPECT_EQ(
            transport->size, (std::pair<uint16_t, uint16_t> { uint16_t(columns), uint16_t(rows) }));
        EXPECT_EQ(term->lock()->columns(), columns);
        ASSERT_EQ(v.viewport.links.size(), 1u);
        EXPECT_EQ(v.viewport.links[0].url, "https://example.com/docs");

        view->update(app, [](TerminalViewportView& tv, ui::Context<TerminalViewportView>& cx) {
            tv.viewport.selection_start = GridPoint { 2, 0 };
            tv.viewport.selection_end = GridPoint { 2, 3 };
            cx.notify();
        });
        window.draw();
        QImage image = window.render_image();
        std::filesystem::create_directories(TERMINAL_VIEW_TEST_OUTPUT_DIR);
        image.save(
            QString::fromStdString(std::string(TERMINAL_VIEW_TEST_OUTPUT_DIR) + "/terminal.png"));

        const auto palette = v.palette();
        auto near = [](QColor c, ui::Rgba want) {
            return std::abs(c.redF() - want.r) < 0.02 && std::abs(c.greenF() - want.g) < 0.02
                && std::abs(c.blueF() - want.b) < 0.02;
        };
        // Blank area: the palette background, also under the scrollbar strip's left neighbour.
        EXPECT_TRUE(near(pixel(image, 700, 250), palette.background()));
        // The red cells of row 1 (column 0, above the glyph's baseline area).
        EXPECT_TRUE(
            near(pixel(image, 1, m.line_height + 1), palette[TerminalAnsiPalette::NORMAL + 1]));
        // The inverse cells take the foreground colour as their background.
        EXPECT_TRUE(
            near(pixel(image, 6 * m.cell_width + 1, m.line_height + 1), palette.foreground()));
        // The block cursor after "$ " on row 3.
        EXPECT_TRUE(
            near(pixel(image, 2 * m.cell_width + 2, 3 * m.line_height + 2), palette.cursor()));
        // The selection on row 2 tints the background.
        QColor selected = pixel(image, 1, 2 * m.line_height + 1);
        EXPECT_FALSE(near(selected, palette.background()));
        EXPECT_GT(selected.blueF(), palette.background().b);
    }

    // The family of the font preferences, as the settings install it, is the one the grid is
    // shaped in, always without contextual alternates; a change reaches a drawn view when its
    // cached text is discarded, as the settings do.
    TEST_F(ViewportViewTest, TheGridTakesTheTerminalFamilyOfTheFontPreferences)
    {
        namespace prefs = widget_kit::font_preferences;
        std::ifstream in(
            "/usr/share/fonts/truetype/firacode/FiraCode-Regular.ttf", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        const std::span<const std::byte> data(
            reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
        (void)app.text_system().add_fonts(std::span(&data, 1));
        feed("a->b != c");
        auto snapshot = [&] {
            window.draw();
            return *view->read(app).layout_cache;
        };
        auto choose = [&](std::string family) {
            auto p = prefs::current(app);
            p.terminal_font_family = std::move(family);
            app.set_global(std::move(p));
        };
        auto discard = [&] {
            view->update(app, [](TerminalViewportView& v, ui::Context<TerminalViewportView>& cx) {
                v.discard_cached_text();
                cx.notify();
            });
        };

        const auto first = snapshot();
        EXPECT_EQ(first.font.family, "JetBrains Mono");
        EXPECT_EQ(first.font.features, (std::vector<ui::FontFeature> { { "calt", 0 } }));
        const auto& rows = view->read(app).render_cache.rows;
        ASSERT_FALSE(rows.empty());
        ASSERT_TRUE(rows[0].shaped && !rows[0].shaped->runs.empty());
        const QRawFont shaped_in = rows[0].shaped->runs.front().run.rawFont();
        EXPECT_EQ(shaped_in.familyName(), "JetBrains Mono");

        choose("Fira Code");
        EXPECT_EQ(snapshot().font.family, "JetBrains Mono") << "kept until the text is discarded";
        discard();
        const auto fira = snapshot();
        EXPECT_EQ(fira.font.family, "Fira Code");
        EXPECT_EQ(fira.font.features, first.font.features);
        ASSERT_FALSE(rows[0].shaped->runs.empty());
        EXPECT_EQ(rows[0].shaped->runs.front().run.rawFont().familyName(), "Fira Code");
        EXPECT_GT(fira.grid.cell_width, first.grid.cell_width) << "Fira Code's wider advance";

        choose(prefs::SYSTEM_UI_FONT);
        discard();
        EXPECT_EQ(
            snapshot().font.family, prefs::collect_fontdb_system_font_catalog().system_ui_family);
    }

    TEST_F(ViewportViewTest, ReverseVideoScreenSwapsTextAndBackgroundUntilReset)
    {
        // A full block, an inverse cell and a red cell.
        feed("\xe2\x96\x88 \x1b[7m \x1b[0m \x1b[41m \x1b[0m\x1b[?25l");
        const auto palette = view->read(app).palette();
        auto near = [](QColor c, ui::Rgba want) {
            return std::abs(c.redF() - want.r) < 0.02 && std::abs(c.greenF() - want.g) < 0.02
                && std::abs(c.blueF() - want.b) < 0.02;
        };
        struct Probe {
            const char* what;
            size_t column;
            ui::Rgba normal;
            ui::Rgba reversed;
        };
        const Probe probes[] = {
            { "block glyph", 0, palette.foreground(), palette.background() },
            { "blank cell", 1, palette.background(), palette.foreground() },
            { "inverse cell", 2, palette.foreground(), palette.background() },
            { "red cell", 4, palette[TerminalAnsiPalette::NORMAL + 1],
                palette[TerminalAnsiPalette::NORMAL + 1] },
        };
        std::filesystem::create_directories(TERMINAL_VIEW_TEST_OUTPUT_DIR);
        for (const char* step : { "\x1b[?5h", "\x1b[?5l" }) {
            const bool reversed = std::string_view(step) == "\x1b[?5h";
            feed(step);
            window.draw();
            QImage image = window.render_image();
            if (reversed)
                image.save(QString::fromStdString(
                    std::string(TERMINAL_VIEW_TEST_OUTPUT_DIR) + "/terminal_reverse_video.png"));
            const TerminalMetrics m = view->read(app).layout_cache->grid;
            const float y = m.line_height / 2;
            for (const auto& p : probes)
                EXPECT_TRUE(near(pixel(image, (float(p.column) + 0.5f) * m.cell_width, y),
                    reversed ? p.reversed : p.normal))
                    << p.what << (reversed ? " in reverse video" : " after it ends");
            // The canvas outside the written cells follows the mode too.
            EXPECT_TRUE(near(
                pixel(image, 700, 250), reversed ? palette.foreground() : palette.background()));
        }
    }

    TEST_F(ViewportViewTest, UnchangedRowsKeepTheirShapedLines)
    {
        feed("first\r\nsecond\r\nthird");
        window.draw();
        auto shaped = [&](size_t row) { return view->read(app).render_cache.rows.at(row).shaped; };
        // Held, so that a line shaped again cannot land at the freed line's address.
        const auto row0 = shaped(0);
        const auto row2 = shaped(2);
        feed("!");
        view->update(
            app, [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
        window.draw();
        EXPECT_EQ(shaped(0), row0);
        EXPECT_NE(shaped(2), row2);
        // A new background under the same text keeps the shaped line and takes the new runs.
        feed("\0337\x1b[1;1H\x1b[44mfirst\x1b[0m\0338");
        view->update(
            app, [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
        window.draw();
        EXPECT_EQ(shaped(0), row0);
        ASSERT_EQ(view->read(app).render_cache.rows.at(0).backgrounds.size(), 1u);
        EXPECT_EQ(view->read(app).render_cache.rows.at(0).backgrounds[0].columns, 5u);
        view->update(app, [](TerminalViewportView& tv, ui::Context<TerminalViewportView>&) {
            tv.discard_cached_text();
        });
        window.draw();
        EXPECT_NE(shaped(0), row0);
    }

    // A typed character echoed back repaints its cell and the cursor's, and the window image
    // painted that way equals the whole frame painted again.
    TEST_F(ViewportViewTest, TypingDamagesOnlyTheCellAndTheCursor)
    {
        feed("first line\r\n$ ab");
        window.focus(view->read(app).focus_handle);
        window.draw();
        ui::FrameImage image(ui::RepaintMode::Damage);
        image.update(window);
        ui::Scene before = window.scene();
        feed("c");
        view->update(
            app, [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
        window.draw();
        const TerminalMetrics m = view->read(app).layout_cache->grid;
        auto damage = ui::scene_damage(before, window.scene(), 1, QSize(800, 300)).rects;
        ASSERT_FALSE(damage.empty());
        QRegion got;
        for (const auto& r : damage)
            got += r;
        auto cells = [&](int column, int count, int row) {
            return QRect(int(std::floor(float(column) * m.cell_width)),
                int(std::floor(float(row) * m.line_height)),
                int(std::ceil(float(count) * m.cell_width)), int(std::ceil(m.line_height)));
        };
        // "c" lands in column 4 of row 1, where the cursor was; the cursor moves to column 5.
        EXPECT_TRUE((QRegion(cells(4, 2, 1)) - got).isEmpty());
        // Margins for glyph ink past the cell: a few pixels across, a little more up and down.
        const int margin_x = int(std::ceil(m.cell_width * 0.15f)) + 3, margin_y = 6;
        QRect allowed = cells(4, 2, 1).adjusted(-margin_x, -margin_y, margin_x, margin_y);
        EXPECT_TRUE((got - QRegion(allowed)).isEmpty())
            << "damage " << got.boundingRect().x() << "," << got.boundingRect().y() << " "
            << got.boundingRect().width() << "x" << got.boundingRect().height();
        auto painted = image.update(window);
        EXPECT_EQ(painted, damage);
        QImage full = window.render_image();
        EXPECT_EQ(image.image().convertToFormat(QImage::Format_ARGB32),
            full.convertToFormat(QImage::Format_ARGB32));
    }

    // On a screen a program filled with a colour, a block painted over some rows (and painted
    // back) repaints those rows only, and the image painted that way equals the whole frame
    // painted again.
    TEST_F(ViewportViewTest, ABlockPaintedOnAColouredScreenDamagesOnlyItsRows)
    {
        auto block = [](std::string_view rgb) {
            std::string out;
            for (int row : { 6, 7, 8 })
                out += "\x1b[" + std::to_string(row) + ";10H\x1b[48;2;" + std::string(rgb)
                    + "m          ";
            return out + "\x1b[16;1H";
        };
        feed("\x1b[?25l\x1b[H\x1b[48;2;0;255;0m\x1b[2J");
        window.draw();
        ui::FrameImage image(ui::RepaintMode::Damage);
        image.update(window);
        const TerminalMetrics m = view->read(app).layout_cache->grid;
        for (std::string_view colour : { "255;0;0", "0;255;0", "0;0;255" }) {
            SCOPED_TRACE(colour);
            ui::Scene before = window.scene();
            feed(block(colour));
            view->update(app,
                [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
            window.draw();
            auto damage = ui::scene_damage(before, window.scene(), 1, QSize(800, 300)).rects;
            ASSERT_FALSE(damage.empty());
            QRegion got;
            for (const auto& r : damage)
                got += r;
            // Rows 5 to 7 from the top (0-based), with a few pixels for glyph ink.
            const int top = int(std::floor(5 * m.line_height)) - 6;
            const int bottom = int(std::ceil(8 * m.line_height)) + 6;
            EXPECT_TRUE((got - QRegion(0, top, 800, bottom - top)).isEmpty())
                << "damage " << got.boundingRect().y() << " to " << got.boundingRect().bottom()
                << ", the block's rows " << top << " to " << bottom;
            image.update(window);
            QImage full = window.render_image();
            EXPECT_EQ(image.image().convertToFormat(QImage::Format_ARGB32),
                full.convertToFormat(QImage::Format_ARGB32));
        }
    }

    // A line feed at the bottom moves the grid's pixels up a row; the new bottom row and the
    // cursor are all that is repainted, and the image equals the whole frame painted again.
    TEST_F(ViewportViewTest, OutputScrollingByALineMovesThePixelsAndPaintsTheNewRow)
    {
        std::string lines;
        for (int i = 0; i < 40; ++i)
            lines += "line " + std::to_string(i) + "\r\n";
        feed(lines);
        window.draw();
        ui::FrameImage image(ui::RepaintMode::Damage);
        image.update(window);
        ui::Scene before = window.scene();
        feed("line 40\r\n");
        view->update(
            app, [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
        window.draw();
        const TerminalMetrics m = view->read(app).layout_cache->grid;
        const int rows = int(300 / m.line_height);
        auto damage = ui::scene_damage(before, window.scene(), 1, QSize(800, 300));
        // The grid's area, beside the scrollbar strip, moves up by one line.
        ASSERT_EQ(damage.copies.size(), 1u);
        const QRect grid = damage.copies.front().area;
        EXPECT_EQ(grid, QRect(0, 0, 800 - int(SCROLLBAR_WIDTH), 300));
        EXPECT_EQ(damage.copies.front().dy, int(m.line_height));
        QRegion got;
        for (const auto& r : damage.rects)
            got += r;
        // Inside the grid: the last two rows (the new empty one with the cursor, and "line 40"
        // where the old cursor row's pixels moved to) and the ink margin of the row that left
        // at the top. Beside it, the scrollbar that the longer history moved.
        const int top = int(std::floor(float(rows - 2) * m.line_height)) - 6;
        QRegion allowed = QRegion(0, top, grid.width(), 300 - top) + QRegion(0, 0, grid.width(), 6)
            + QRegion(grid.width(), 0, 800 - grid.width(), 300);
        EXPECT_TRUE((got - allowed).isEmpty())
            << "damage " << (got - allowed).boundingRect().x() << ","
            << (got - allowed).boundingRect().y() << " " << (got - allowed).boundingRect().width()
            << "x" << (got - allowed).boundingRect().height();
        image.update(window);
        QImage full = window.render_image();
        EXPECT_EQ(image.image().convertToFormat(QImage::Format_ARGB32),
            full.convertToFormat(QImage::Format_ARGB32));
    }

    // Output that changes only cells repaints the terminal's canvas alone, the rest of the window
    // kept; output that moves the scrollback (which the scrollbar beside the canvas shows) draws
    // the window whole. Either way the frame shows what a whole frame of the same state shows.
    TEST_F(ViewportViewTest, OutputRepaintsTheCanvasAloneUnlessTheScrollbackMoved)
    {
        struct Around {
            ui::Entity<TerminalViewportView> terminal;
            int renders = 0;
            ui::AnyElement render(ui::Window&, ui::Context<Around>&)
            {
                ++renders;
                return ui::into_element(ui::div()
                                            .size_full()
                                            .flex()
                                            .flex_col()
                                            .child(ui::div().h(20).bg(ui::rgb(0x336699)))
                                            .child(ui::div().flex_grow().child(terminal)));
            }
        };
        auto around = app.new_entity(Around { *view });
        window.set_root(around);
        feed("$ ");
        window.draw();
        struct Case {
            const char* what;
            std::string output;
            bool alone;
        };
        std::string page;
        for (int i = 0; i < 30; ++i)
            page += "\r\nline " + std::to_string(i);
        const Case cases[] = {
            { "a typed character", "a", true },
            { "a coloured block", "\x1b[3;5H\x1b[41m    \x1b[0m\x1b[1;4H", true },
            { "lines that scroll the screen", page, false },
            { "a character after the scroll", "b", true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const int renders = around.read(app).renders;
            feed(c.output);
            view->update(app, [](TerminalViewportView& v, auto& cx) { v.redraw(cx); });
            ASSERT_TRUE(window.needs_redraw());
            window.draw();
            EXPECT_EQ(around.read(app).renders, renders + (c.alone ? 0 : 1));
            const QImage shown = window.render_image();
            window.refresh();
            window.draw();
            EXPECT_EQ(shown, window.render_image()) << "a whole frame draws the same";
        }
    }

    // Rows blended from the glyph cache look as rows drawn glyph by glyph through QPainter.
    TEST_F(ViewportViewTest, CachedGlyphsPaintTheSamePixelsAsThePainter)
    {
        feed("\x1b[1;32muser@host\x1b[0m:\x1b[34m~/src\x1b[0m$ ls -la "
             "\x1b[38;2;255;180;0mamber\x1b[0m\r\n"
             "\x1b[3mitalic\x1b[0m \x1b[1;3mbold italic\x1b[0m \x1b[2mdim\x1b[0m "
             "\x1b[4munderlined\x1b[0m \x1b[7minverse\x1b[0m \x1b[41;97m on red \x1b[0m\r\n"
             "wide \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 emoji \xf0\x9f\x98\x80\xf0\x9f\x9a\x80 "
             "marks e\xcc\x81"
             "a\xcc\x88 box \xe2\x94\x80\xe2\x94\x82\xe2\x96\x88\r\n"
             "$ ");
        // At 2x the large text is past the size Qt keeps in its glyph cache: it fills glyph
        // outlines at their exact positions, and QPainter draws all of it.
        struct Case {
            float scale, rem;
            bool blended;
        };
        for (const Case& c :
            { Case { 1, 16, true }, Case { 2, 16, true }, Case { 2, 48, false } }) {
            SCOPED_TRACE(testing::Message() << c.scale << "x, " << c.rem << " px");
            window.set_scale_factor(c.scale);
            window.set_rem_size(c.rem);
            view->update(app,
                [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
            window.draw();
            ui::set_grid_glyph_path(ui::GridGlyphPath::Painter);
            QImage painter = window.render_image().convertToFormat(QImage::Format_ARGB32);
            ui::set_grid_glyph_path(ui::GridGlyphPath::Cache);
            const auto before = ui::glyph_cache_stats();
            QImage cached = window.render_image().convertToFormat(QImage::Format_ARGB32);
            const auto after = ui::glyph_cache_stats();
            // The ASCII glyphs are blended from masks; the emoji (and fonts Qt blends in its own
            // way) are left to QPainter.
            const std::size_t blended = after.blended - before.blended;
            const std::size_t painted = after.left_to_painter - before.left_to_painter;
            if (c.blended) {
                EXPECT_GE(blended, 80u);
                EXPECT_GE(painted, 2u);
                EXPECT_LE(painted, 10u);
            } else {
                EXPECT_EQ(blended, 0u);
                EXPECT_GE(painted, 50u);
            }
            std::filesystem::create_directories(TERMINAL_VIEW_TEST_OUTPUT_DIR);
            cached.save(QString::fromStdString(std::string(TERMINAL_VIEW_TEST_OUTPUT_DIR)
                + "/cached_glyphs_" + std::to_string(int(c.scale)) + "x_"
                + std::to_string(int(c.rem)) + "px.png"));
            ASSERT_EQ(cached.size(), painter.size());
            // Not only within the screenshots' tolerance: the very same pixels.
            long differing = 0;
            for (int y = 0; y < cached.height(); ++y) {
                auto* a = reinterpret_cast<const QRgb*>(cached.constScanLine(y));
                auto* b = reinterpret_cast<const QRgb*>(painter.constScanLine(y));
                for (int x = 0; x < cached.width(); ++x) {
                    const int d = std::max(
                        { std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                            std::abs(qBlue(a[x]) - qBlue(b[x])) });
                    differing += d > 0;
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }

    TEST_F(ViewportViewTest, ScrolledRowsTakeOverTheShapedLinesOfTheRowsTheyNowShow)
    {
        std::string lines;
        for (int i = 0; i < 60; ++i)
            lines += "row " + std::to_string(i) + "\r\n";
        feed(lines);
        window.draw();
        auto shaped
            = [&](size_t row) { return view->read(app).render_cache.rows.at(row).shaped.get(); };
        const size_t rows = view->read(app).render_cache.rows.size();
        std::vector<const ui::GridLine*> before;
        for (size_t r = 0; r < rows; ++r)
            before.push_back(shaped(r));
        // One line back into the scrollback: every row shows what the row above it showed.
        {
            auto t = term->lock();
            t->scroll_display(core::Scroll::delta(1));
        }
        view->update(
            app, [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
        window.draw();
        for (size_t r = 1; r < rows; ++r)
            EXPECT_EQ(shaped(r), before[r - 1]) << "row " << r;
        EXPECT_NE(shaped(0), before[0]);
        // A row whose text exists nowhere in the last frame is shaped anew.
        EXPECT_FALSE(std::count(before.begin(), before.end(), shaped(0)));
    }

    // Each frame is built from the last one: rows that kept their cells keep their shaped lines,
    // rows that now show another row's cells take its line, the hyperlinks and links are looked
    // for only where rows changed, and only what changed is painted. After each step here the
    // window shows exactly what a view building its frame from nothing shows, and the links and
    // hyperlink targets are those a search of the whole screen finds.
    TEST_F(ViewportViewTest, FramesBuiltFromTheLastOneShowWhatAWholeBuildShows)
    {
        struct Step {
            const char* what;
            std::string output;
            std::function<void(TerminalViewportView&)> change = {};
            // A link the screen shows after the step.
            std::string link = {};
        };
        std::string page;
        for (int i = 0; i < 30; ++i)
            page += "\r\n\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m";
        const Step steps[] = {
            { "a coloured prompt", "\x1b[1;32muser@host\x1b[0m:\x1b[34m~\x1b[0m$ " },
            { "a typed character", "l" },
            { "the background under the prompt's text alone changes",
                "\0337\x1b[1;1H\x1b[1;32;44muser@\x1b[0m\0338" },
            { "a character changes on the same background",
                "\0337\x1b[1;1H\x1b[1;32;44mU\x1b[0m\0338" },
            { "an inverse cell", "\0337\x1b[1;6H\x1b[7;45mh\x1b[0m\0338" },
            { "the background an inverse cell draws its text in",
                "\0337\x1b[1;6H\x1b[7;46mh\x1b[0m\0338" },
            { "a wide character's background alone changes",
                "\0337\x1b[2;1H\x1b[43m\xe4\xb8\xad\x1b[0m\0338" },
            { "and again", "\0337\x1b[2;1H\x1b[42m\xe4\xb8\xad\x1b[0m\0338" },
            { "a program's hyperlink on a screen that had none",
                "\r\n\x1b]8;;file:///tmp/notes\x1b\\notes\x1b]8;;\x1b\\ and more", {},
                "file:///tmp/notes" },
            { "a URL typed a piece at a time", "\r\nsee https://exa" },
            { "the rest of the URL", "mple.com/a", {}, "https://example.com/a" },
            { "wide characters and a combining mark",
                "\r\n\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \x1b[41m red \x1b[0m" },
            { "the hyperlink's row erased", "\x1b[3;1H\x1b[2K\x1b[6;1H" },
            { "a selection", "",
                [](TerminalViewportView& v) {
                    v.viewport.selection_start = GridPoint { 0, 2 };
                    v.viewport.selection_end = GridPoint { 1, 9 };
                } },
            { "output that scrolls the screen", page,
                [](TerminalViewportView& v) {
                    v.viewport.selection_start.reset();
                    v.viewport.selection_end.reset();
                } },
            { "the display scrolled back", "",
                [](TerminalViewportView& v) {
                    v.viewport.term->lock()->scroll_display(core::Scroll::delta(4));
                } },
            { "a character while scrolled back", "x" },
            { "back at the live screen", "",
                [](TerminalViewportView& v) {
                    v.viewport.term->lock()->scroll_display(core::Scroll::bottom());
                } },
            { "reverse video", "\x1b[?5h" },
            { "reverse video ends", "\x1b[?5l" },
        };
        ui::FrameImage image(ui::RepaintMode::Damage);
        auto check = [&](const char* what) {
            SCOPED_TRACE(what);
            window.draw();
            image.update(window);
            const QImage built = window.render_image().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(image.image().convertToFormat(QImage::Format_ARGB32), built)
                << "the frame painted where it changed differs from the whole frame";
            const auto& v = view->read(app);
            const auto& content = *v.viewport.content;
            auto listed = [](const std::vector<TerminalLink>& links) {
                std::string out;
                for (const auto& l : links) {
                    out += l.url;
                    for (const auto& r : l.ranges)
                        out += " " + std::to_string(r.line) + ":" + std::to_string(r.start_column)
                            + "-" + std::to_string(r.end_column);
                    out += "\n";
                }
                return out;
            };
            EXPECT_EQ(listed(v.viewport.links),
                listed(detect_terminal_links(content.cells, content.columns, content.hyperlinks)));
            {
                auto t = term->lock();
                EXPECT_EQ(content.hyperlinks,
                    core::terminal_content_around(*t, content.cells, std::nullopt).hyperlinks);
            }
            // The same state drawn by a view that keeps nothing of the frames before.
            view->update(app, [](TerminalViewportView& tv, auto&) { tv.render_cache = {}; });
            window.refresh();
            window.draw();
            EXPECT_EQ(window.render_image().convertToFormat(QImage::Format_ARGB32), built)
                << "a frame built from nothing shows something else";
            image.update(window);
        };
        window.focus(view->read(app).focus_handle);
        check("the first frame");
        for (const Step& step : steps) {
            feed(step.output);
            view->update(app, [&](TerminalViewportView& v, ui::Context<TerminalViewportView>& cx) {
                if (step.change)
                    step.change(v);
                v.redraw(cx);
            });
            check(step.what);
            const auto& links = view->read(app).viewport.links;
            if (!step.link.empty()) {
                EXPECT_TRUE(std::any_of(links.begin(), links.end(),
                    [&](const TerminalLink& l) { return l.url == step.link; }))
                    << step.what << ": " << step.link << " not found";
            }
        }
        // A window of another size: a grid of other rows and columns.
        window.set_viewport_size({ 640, 260 });
        check("a resize");
        feed("after the resize");
        view->update(app, [](TerminalViewportView& v, auto& cx) { v.redraw(cx); });
        check("output after the resize");
    }

    TEST(ViewportViewInput, KeysClicksDragsAndWheelReachTheTerminal)
    {
        ui::TestApp t;
        auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
        auto term = core::new_term_with_wake_hook(
            core::terminal_config(), sender, std::make_shared<core::WakeHook>());
        auto transport = std::make_shared<RecordingTransport>();
        {
            core::Processor p;
            auto locked = term->lock();
            p.advance(*locked, "hello world\r\nsecond line");
        }
        auto w = t.open_window({ 416, 200 }, [&](ui::Window&, ui::App& app) {
            return app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                return TerminalViewportView(dark_theme(), term, transport, {});
            });
        });
        const TerminalMetrics m
            = w.read([](const TerminalViewportView& v) { return v.layout_cache->grid; });
        auto cell = [&](float column, float row) {
            return ui::Point { (column + 0.5f) * m.cell_width, (row + 0.5f) * m.line_height };
        };

        // A click focuses the view; typed keys then go to the transport.
        w.click_at(cell(0, 3));
        w.simulate_keystrokes("l s enter ctrl-c up");
        EXPECT_EQ(transport->written, "ls\r\x03\x1b[A");

        // A drag over "world" selects it; the copy shortcut takes it to the selection text.
        w.simulate_drag(cell(6, 0), cell(10, 0));
        auto selected = w.read([](const TerminalViewportView& v) {
            return std::pair { v.viewport.selection_start, v.viewport.selection_end };
        });
        ASSERT_TRUE(selected.first && selected.second);
        EXPECT_EQ(*selected.first, (GridPoint { 0, 6 }));
        EXPECT_EQ(*selected.second, (GridPoint { 0, 10 }));
        EXPECT_EQ(selection_text(*term->lock(), *selected.first, *selected.second), "world");

        // Typing clears the selection again.
        transport->written.clear();
        w.simulate_keystrokes("x");
        EXPECT_EQ(transport->written, "x");
        EXPECT_FALSE(w.read(
            [](const TerminalViewportView& v) { return v.viewport.selection_start.has_value(); }));

        // Text committed by the input method goes to the transport as it is.
        transport->written.clear();
        w.simulate_input("\xc3\xa9");
        EXPECT_EQ(transport->written, "\xc3\xa9");

        // A program in mouse mode gets the click as an SGR report.
        {
            core::Processor p;
            auto locked = term->lock();
            p.advance(*locked, "\x1b[?1000h\x1b[?1006h");
        }
        w.update([](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) { cx.notify(); });
        transport->written.clear();
        w.click_at(cell(2, 1));
        EXPECT_EQ(transport->written, "\x1b[<0;3;2M\x1b[<0;3;2m");
    }

    TEST(ViewportViewInput, CursorBlinksOnTheUiTimersWhileFocused)
    {
        ui::TestApp t;
        auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
        auto term = core::new_term_with_wake_hook(
            core::terminal_config(), sender, std::make_shared<core::WakeHook>());
        auto transport = std::make_shared<RecordingTransport>();
        auto w = t.open_window({ 300, 100 }, [&](ui::Window&, ui::App& app) {
            return app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                return TerminalViewportView(dark_theme(), term, transport, {});
            });
        });
        auto visible = [&] {
            return w.read([](const TerminalViewportView& v) { return v.viewport.cursor_visible; });
        };
        auto blinking = [&] {
            return w.read([](const TerminalViewportView& v) { return v.viewport.blink_enabled; });
        };
        EXPECT_FALSE(blinking()); // not focused: a steady cursor
        w.click_at({ 10, 10 });
        EXPECT_TRUE(blinking());
        t.advance_clock(std::chrono::milliseconds(530)); // still within 700 ms of the click
        EXPECT_TRUE(visible());
        t.advance_clock(std::chrono::milliseconds(530));
        EXPECT_FALSE(visible());
        t.advance_clock(std::chrono::milliseconds(530));
        EXPECT_TRUE(visible());
        t.advance_clock(std::chrono::milliseconds(530));
        EXPECT_FALSE(visible());
        // A press shows it at once, in a frame of its own, and keeps it for a moment.
        const auto frames = w.window().frame_number();
        w.click_at({ 10, 10 }, ui::MouseButton::Middle);
        EXPECT_TRUE(visible());
        EXPECT_GT(w.window().frame_number(), frames) << "the shown cursor is drawn";
        t.advance_clock(std::chrono::milliseconds(530));
        EXPECT_TRUE(visible());
        t.advance_clock(std::chrono::milliseconds(530));
        EXPECT_FALSE(visible());
        // So does typing.
        w.simulate_keystrokes("a");
        EXPECT_TRUE(visible());
        EXPECT_EQ(transport->written, "a");
        // Losing focus stops blinking with the cursor shown.
        w.update([](TerminalViewportView&, ui::Context<TerminalViewportView>&) {});
        w.window().blur();
        t.run_until_parked();
        EXPECT_FALSE(blinking());
        EXPECT_TRUE(visible());
    }

    // A press on the terminal is claimed, so that enclosing elements that look at the claim leave
    // it alone; the scrollbar and the text input claim theirs the same way.
    TEST(ViewportViewInput, APressOnTheTerminalIsClaimed)
    {
        ui::TestApp t;
        auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
        auto term = core::new_term_with_wake_hook(
            core::terminal_config(), sender, std::make_shared<core::WakeHook>());
        auto transport = std::make_shared<RecordingTransport>();
        auto w = t.open_window({ 300, 100 }, [&](ui::Window&, ui::App& app) {
            return app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                return TerminalViewportView(dark_theme(), term, transport, {});
            });
        });
        auto claimed = [&] {
            const auto* g = t.app().try_global<widget_kit::kit::PressGesture>();
            return g && g->claimed;
        };
        ASSERT_FALSE(claimed());
        w.click_at({ 10, 10 }, ui::MouseButton::Middle);
        EXPECT_TRUE(claimed());
    }

    // A terminal without the keys (another pane has them) draws its cursor in the shape the
    // program chose, as the focused one does: focus changes only the blinking.
    TEST(ViewportViewInput, TheCursorKeepsTheProgramsShapeWithAndWithoutTheKeys)
    {
        struct Case {
            const char* name;
            const char* shape_sequence;
            bool wide, tall;
        };
        const Case cases[] = {
            { "default block", "", true, true },
            { "beam", "\x1b[5 q", false, true },
            { "underline", "\x1b[3 q", true, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ui::TestApp t;
            ui_test::register_test_fonts(t.app().text_system());
            auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
            auto term = core::new_term_with_wake_hook(
                core::terminal_config(), sender, std::make_shared<core::WakeHook>());
            {
                core::Processor processor;
                processor.advance(*term->lock(), std::string_view(c.shape_sequence));
            }
            auto transport = std::make_shared<RecordingTransport>();
            auto w = t.open_window({ 300, 100 }, [&](ui::Window&, ui::App& app) {
                return app.new_entity<TerminalViewportView>(
                    [&](ui::Context<TerminalViewportView>&) {
                        return TerminalViewportView(dark_theme(), term, transport, {});
                    });
            });
            const ui::Hsla cursor = ui::to_hsla(
                w.read([](const TerminalViewportView& v) { return v.palette().cursor(); }));
            auto cursor_quads = [&] {
                std::vector<ui::Bounds> out;
                for (const auto& prim : w.window().scene().primitives())
                    if (auto* q = std::get_if<ui::PaintQuad>(&prim.item);
                        q && q->background == cursor)
                        out.push_back(q->bounds);
                return out;
            };
            const auto unfocused = cursor_quads();
            w.click_at({ 10, 10 });
            const auto focused = cursor_quads();
            EXPECT_EQ(unfocused, focused);
            ASSERT_EQ(unfocused.size(), 1u);
            EXPECT_EQ(unfocused[0].size.width > 4.0F, c.wide);
            EXPECT_EQ(unfocused[0].size.height > 4.0F, c.tall);
        }
    }

    // The terminal's scrollbar does not hide when idle: with scrollback its thumb stays drawn
    // in the 16 px strip long after the last scroll.
    TEST(ViewportViewScrollbar, TheThumbStaysDrawnWhileTheTerminalIsIdle)
    {
        ui::TestApp t;
        ui_test::register_test_fonts(t.app().text_system());
        auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
        auto term = core::new_term_with_wake_hook(
            core::terminal_config(), sender, std::make_shared<core::WakeHook>());
        auto transport = std::make_shared<RecordingTransport>();
        auto w = t.open_window({ 300, 100 }, [&](ui::Window&, ui::App& app) {
            return app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                return TerminalViewportView(dark_theme(), term, transport, {});
            });
        });
        {
            core::Processor processor;
            for (int i = 0; i < 200; ++i)
                processor.advance(*term->lock(), std::string_view("line\r\n"));
        }
        const ui::Hsla thumb = ui::to_hsla(dark_theme().scrollbar.thumb);
        auto thumbs = [&] {
            w.window().refresh();
            t.run_until_parked();
            std::size_t n = 0;
            for (const auto& prim : w.window().scene().primitives())
                if (auto* q = std::get_if<ui::PaintQuad>(&prim.item);
                    q && q->background == thumb && q->bounds.origin.x >= 300 - SCROLLBAR_WIDTH)
                    ++n;
            return n;
        };
        EXPECT_EQ(thumbs(), 1u);
        t.advance_clock(std::chrono::seconds(3));
        EXPECT_EQ(thumbs(), 1u) << "the thumb hid while idle";
    }

    struct FilledBox {
        float width = 300, height = 200;
        ui::AnyElement render(ui::Window&, ui::Context<FilledBox>&)
        {
            return ui::into_element(ui::div().w(width).h(height).relative().child(
                ui::div().absolute().top(0).right(0).bottom(0).left(0).child(
                    hole_aware_fill(ui::rgb(0x102030), 0))));
        }
    };

    TEST(BackgroundFill, PaintsOneQuadOverTheParent)
    {
        ui::TestApp t;
        auto w = t.open_window(
            { 400, 300 }, [](ui::Window&, ui::App& app) { return app.new_entity(FilledBox {}); });
        std::vector<ui::PaintQuad> fills;
        for (const auto& prim : w.window().scene().primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&prim.item);
                q && q->background == ui::rgb(0x102030))
                fills.push_back(*q);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].bounds, (ui::Bounds { { 0, 0 }, { 300, 200 } }));
        EXPECT_TRUE(fills[0].radii.is_zero());

        w.update([](FilledBox& b, ui::Context<FilledBox>& cx) {
            b.width = 0;
            b.height = 0;
            cx.notify();
        });
        for (const auto& prim : w.window().scene().primitives()) {
            if (auto* q = std::get_if<ui::PaintQuad>(&prim.item)) {
                EXPECT_NE(q->background, ui::rgb(0x102030));
            }
        }
    }

} // namespace
} // namespace terminal::view
