// Single-line truncation with a monospaced font, so widths are counted in cells: modes,
// degenerate widths, path anchors, focus windows, highlights and the layout cache.

#include "ui/glyphs.hpp"
#include "ui/tests/test_fonts.hpp"
#include "widget-kit/kit/text_truncation/text_truncation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace widget_kit::kit;
using namespace widget_kit::kit::text_truncation;

namespace {

// Shapes short lines through the truncation code and checks the displayed text, the projection
// segments, the decorations and the sharing of cached layouts. The fixture measures one cell as
// the advance of a letter, and shape() turns a width in cells into a real one, so an expected
// string can be checked by counting characters. display() goes through shape() and keeps only the
// text. Tests where the exact width matters, such as zero, NaN or a measured fit, call the layout
// function directly, because shape() adds a little slack.
class Truncation : public testing::Test {
protected:
    void SetUp() override
    {
        // The fonts have to be registered before anything is measured, or the cell width would not
        // be that of the test font.
        ui_test::register_test_fonts(ts_);
        style_.font = ui::Font { ui_test::mono_family, {}, 400, false };
        style_.font_size = 10;
        cell_ = ts_.advance(style_.font, 10, 'a');
        ASSERT_GT(cell_, 0);
        // The ellipsis is three bytes in UTF-8, hence the run of 3, and it must be one cell wide
        // because the expected strings count it as one. If this fails, the test body does not run.
        ASSERT_NEAR(
            ts_.shape_line("\xE2\x80\xA6", 10, std::vector { run(3) }).width(), cell_, 0.01);
    }
    std::shared_ptr<const TruncatedLineLayout> shape(const std::string& text, TruncationMode mode,
        float cells, std::vector<Highlight> hl = {}, std::optional<ByteRange> focus = std::nullopt)
    {
        // The extra 0.01 keeps a line of exactly this many cells from being cut by float rounding.
        return shape_truncated_line_cached_with_path_anchor({ ts_, 16 }, style_,
            std::make_shared<const std::string>(text), mode, hl, cells * cell_ + 0.01f, focus);
    }
    std::string display(const std::string& text, TruncationMode mode, float cells,
        std::optional<ByteRange> focus = std::nullopt)
    {
        return shape(text, mode, cells, {}, focus)->line.text();
    }
    ui::TextRun run(std::size_t len) const
    {
        ui::TextRun r;
        // The length is in bytes, not characters, and has to match the text being shaped.
        r.len = len;
        r.font = style_.font;
        r.color = style_.color;
        return r;
    }
    ui::TextSystem ts_;
    ui::TextStyle style_;
    float cell_ = 0;
};

const std::string kPath = "/home/user/projects/app/src/main.rs";

} // namespace

TEST_F(Truncation, DegenerateWidthsShowTheEllipsisAloneAndPositiveNaNShowsAll)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negating a NaN sets its sign bit, and such a NaN must count as no width at all, whereas the
    // positive one below means unlimited room.
    for (float w : { 0.0f, -0.0f, -5.0f, -nan }) {
        for (auto mode : { TruncationMode::End, TruncationMode::Middle, TruncationMode::Path }) {
            auto l = shape_truncated_line_cached_with_path_anchor({ ts_, 16 }, style_,
                std::make_shared<const std::string>("abc"), mode, {}, w, std::nullopt);
            EXPECT_EQ(l->line.text(), "\xE2\x80\xA6") << w;
            ASSERT_EQ(l->projection->segments().size(), 1u);
            // Both ranges are 0 to 3 by coincidence: "abc" is three bytes long, and so is the
            // ellipsis that replaces it.
            EXPECT_EQ(l->projection->segments()[0],
                (ProjectionSegment { SegmentKind::Elided, { 0, 3 }, { 0, 3 } }));
            EXPECT_TRUE(l->has_ellipsis);
        }
    }
    auto all = shape_truncated_line_cached_with_path_anchor({ ts_, 16 }, style_,
        std::make_shared<const std::string>("abcdef"), TruncationMode::End, {}, nan, std::nullopt);
    EXPECT_EQ(all->line.text(), "abcdef");
}

TEST_F(Truncation, ExactFitEmptyTextAndShortTexts)
{
    // The measured width is passed on without slack, so this checks that a line exactly as wide as
    // its room stays uncut.
    const float full = ts_.shape_line("abcdef", 10, std::vector { run(6) }).width();
    auto exact = shape_truncated_line_cached_with_path_anchor({ ts_, 16 }, style_,
        std::make_shared<const std::string>("abcdef"), TruncationMode::End, {}, full, std::nullopt);
    EXPECT_EQ(exact->line.text(), "abcdef");
    EXPECT_FALSE(exact->has_ellipsis);
    ASSERT_EQ(exact->projection->segments().size(), 1u);
    EXPECT_EQ(exact->projection->segments()[0].kind, SegmentKind::Kept);

    auto empty = shape("", TruncationMode::End, 3);
    EXPECT_EQ(empty->line.text(), "");
    // Empty text still yields one segment, a kept one with empty ranges, rather than no segments.
    EXPECT_EQ(empty->projection->segments()[0],
        (ProjectionSegment { SegmentKind::Kept, { 0, 0 }, { 0, 0 } }));

    for (auto mode : { TruncationMode::End, TruncationMode::Middle }) {
        EXPECT_EQ(display("\xC3\xA9\xC3\xA9", mode, 0.5f),
            "\xE2\x80\xA6"); // nothing fits: the ellipsis alone
        EXPECT_EQ(display("x", mode, 0.5f), "\xE2\x80\xA6");
        // The ellipsis takes one of the 1.5 cells, and the half cell left is too narrow for a
        // letter.
        EXPECT_EQ(display("ab", mode, 1.5f), "\xE2\x80\xA6");
    }
}

TEST_F(Truncation, ModesKeepHeadBothEndsOrPathTail)
{
    struct Case {
        std::string text;
        TruncationMode mode;
        float cells;
        std::string expect;
    };
    // Count cells to check a path case. At 19, "/home/" takes 6, the ellipsis 1 and "/src/main.rs"
    // 12, which fills the room. At 14 even "/home/" with the file name would need 6 + 1 + 8 = 15,
    // so the start is given up and the tail stays. At 5 the file name itself is cut to its last
    // four characters.
    const Case cases[] = {
        { "abcdefghij", TruncationMode::End, 5, "abcd\xE2\x80\xA6" },
        { "abcdefghij", TruncationMode::Middle, 5, "ab\xE2\x80\xA6ij" },
        { "abcdefghij", TruncationMode::Path, 5, "ab\xE2\x80\xA6ij" }, // no separator: as Middle
        // Equal widths: more kept bytes beats the first found, then the better balance wins.
        { "\xC3\xA9\xC3\xA9"
          "abcd",
            TruncationMode::Middle, 5,
            "\xC3\xA9\xC3\xA9\xE2\x80\xA6"
            "cd" },
        { kPath, TruncationMode::Path, 19, "/home/\xE2\x80\xA6/src/main.rs" },
        { kPath, TruncationMode::Path, 25, "/home/user/\xE2\x80\xA6/src/main.rs" },
        { kPath, TruncationMode::Path, 15, "/home/\xE2\x80\xA6/main.rs" },
        { kPath, TruncationMode::Path, 14, "\xE2\x80\xA6/main.rs" },
        { kPath, TruncationMode::Path, 5, "\xE2\x80\xA6n.rs" },
        { kPath, TruncationMode::Path, 0.5f, "\xE2\x80\xA6" },
        { "\\\\server\\share", TruncationMode::Path, 6, "\xE2\x80\xA6share" },
        { "C:\\Users\\me\\projects\\file.txt", TruncationMode::Path, 22,
            "C:\\Users\\me\\\xE2\x80\xA6\\file.txt" },
        { "C:\\Users\\me\\projects\\file.txt", TruncationMode::Path, 19,
            "C:\\Users\\\xE2\x80\xA6\\file.txt" },
        { "/tmp/dir/", TruncationMode::Path, 3, "\xE2\x80\xA6/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(display(c.text, c.mode, c.cells), c.expect) << c.text << " in " << c.cells;
}

TEST(PathAnchor, RootWithFirstDirectory)
{
    struct Case {
        std::string text;
        std::string anchor;
    };
    // For a network path the server and share belong to the root, so the anchor runs on through
    // the first directory after them. A last part with no separator behind it is a file and not a
    // directory, which is why "/file" gives only "/".
    const Case cases[] = {
        { "/usr/local/bin/tool", "/usr/" },
        { "/file", "/" },
        { "C:\\Users\\me\\file.txt", "C:\\Users\\" },
        { "\\\\srv\\share\\dir\\file", "\\\\srv\\share\\dir\\" },
        { "\\\\srv\\share", "\\\\srv\\share" },
        { "\\\\srv", "\\\\" },
        { "src/main.rs", "src/" },
    };
    // anchor_end gives a byte offset, used here as a length: 5 for the first case, which cuts out
    // "/usr/".
    for (const auto& c : cases)
        EXPECT_EQ(c.text.substr(0, path::anchor_end(c.text)), c.anchor) << c.text;
}

TEST_F(Truncation, HighlightsAreNormalisedAndClippedAtTheEllipsis)
{
    HighlightStyle a, b;
    a.font_weight = 700;
    b.font_weight = 300;
    // Out of order and overlapping on purpose. Once sorted, the range from 2 to 8 stays whole, and
    // the one from 5 to 12 loses its first three bytes and becomes 8 to 12.
    const std::vector<Highlight> overlapping = { { { 5, 12 }, b }, { { 2, 8 }, a } };
    auto n = normalize_highlights_if_needed(overlapping, 20);
    ASSERT_EQ(n.list.size(), 2u);
    EXPECT_EQ(n.list[0].first, (ByteRange { 2, 8 }));
    EXPECT_EQ(n.list[1].first, (ByteRange { 8, 12 }));
    const std::vector<Highlight> clean = { { { 0, 2 }, a }, { { 2, 5 }, b } };
    // A list that is already in order is handed back as a view, so the caller's vector has to
    // outlive the result.
    EXPECT_EQ(normalize_highlights_if_needed(clean, 5).list.data(), clean.data()); // borrowed

    HighlightStyle bg;
    bg.background_color = ui::rgb(0xffff00);
    auto l = shape("abcdefghij", TruncationMode::Middle, 5, { { { 1, 9 }, bg } });
    EXPECT_EQ(l->line.text(), "ab\xE2\x80\xA6ij");
    EXPECT_TRUE(l->has_background);
    // The kept head and tail carry the highlight; the ellipsis does not.
    const auto& decorations = l->line.data()->decorations;
    // With no decorations at all the loop below would pass without checking anything.
    ASSERT_FALSE(decorations.empty());
    // Cells 0 and 1 hold "ab", cell 2 the ellipsis, and cells 3 and 4 "ij". A decoration must
    // therefore end by cell 2 or start at cell 3, give or take rounding.
    for (const auto& d : decorations)
        EXPECT_TRUE(d.x1 <= 2 * cell_ + 0.01f || d.x0 >= 3 * cell_ - 0.01f);
    EXPECT_FALSE(shape("abcdefghij", TruncationMode::Middle, 5)->has_background);
}

TEST_F(Truncation, FocusRangeStaysVisible)
{
    const std::string text = "0123456789abcdefghij";
    // Two ellipses leave six of the eight cells. The focus "ab" takes two, and the other four are
    // shared out as two on each side.
    EXPECT_EQ(display(text, TruncationMode::End, 8, ByteRange { 10, 12 }),
        "\xE2\x80\xA6"
        "89abcd\xE2\x80\xA6");
    // A focus wider than the room: a window inside it, around its middle.
    EXPECT_EQ(display(text, TruncationMode::End, 6, ByteRange { 2, 18 }),
        "\xE2\x80\xA6"
        "89ab\xE2\x80\xA6");
    // A focus starting inside a character covers the whole character.
    const std::string accented = "aaaaaaaaaa\xC3\xA9"
                                 "bbbbbbbbbb";
    // The accented letter takes bytes 10 and 11, so this focus begins on its second byte.
    auto l = shape(accented, TruncationMode::End, 5, {}, ByteRange { 11, 12 });
    EXPECT_NE(l->line.text().find("\xC3\xA9"), std::string::npos) << l->line.text();
    // An empty focus is ignored: the mode decides.
    EXPECT_EQ(display(text, TruncationMode::End, 5, ByteRange { 10, 10 }), "0123\xE2\x80\xA6");
}

TEST_F(Truncation, CacheSharesEqualRequestsOnly)
{
    HighlightStyle a, b;
    a.color = ui::rgb(0xff0000);
    b.color = ui::rgb(0x00ff00);
    auto first = shape("cached line of text", TruncationMode::End, 8, { { { 0, 3 }, a } });
    auto again = shape("cached line of text", TruncationMode::End, 8, { { { 0, 3 }, a } });
    // Sharing is checked by address. Holding first keeps its layout alive, so a newly made layout
    // cannot turn up at the same address.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(),
        shape("cached line of text", TruncationMode::End, 8, { { { 0, 3 }, b } }).get());
    // Only the focus differs from the first request, so it has to be part of what the cache
    // compares.
    EXPECT_NE(first.get(),
        shape(
            "cached line of text", TruncationMode::End, 8, { { { 0, 3 }, a } }, ByteRange { 5, 6 })
            .get());
}
