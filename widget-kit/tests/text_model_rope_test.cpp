/*
 * Checks the rope by comparing it with simple answers computed over a plain string. Fixed cases
 * cover summaries, chunk sizes and the conversions between byte offsets, points and UTF-16
 * offsets. A long run of random edits then applies each change to a rope and a string and compares
 * the two after every step. The last test bounds the height of the tree after many small
 * insertions.
 */
#include "widget-kit/kit/rope.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using widget_kit::kit::Chunk;
using widget_kit::kit::Rope;
using widget_kit::kit::split_into_chunks;
using widget_kit::kit::TextPoint;
using widget_kit::kit::TextSummary;
using widget_kit::kit::utf16_len;

std::string collect(const Rope& r, std::size_t start, std::size_t end)
{
    std::string out;
    auto it = r.chunks_in_range(start, end);
    for (std::string_view piece; it.next(piece);) {
        // This is EXPECT because gtest's ASSERT macros can only be used in functions returning
        // void, and this one returns the text.
        EXPECT_FALSE(piece.empty());
        out.append(piece);
    }
    return out;
}

// Reference answers computed over a plain string.
struct Reference {
    std::string s;
    // Columns count bytes since the last line feed, so a two-byte character advances the column by
    // 2. An offset past the end gives the point of the end.
    TextPoint point(std::size_t off) const
    {
        off = std::min(off, s.size());
        TextPoint p;
        for (std::size_t i = 0; i < off; ++i)
            if (s[i] == '\n')
                ++p.row, p.column = 0;
            else
                ++p.column;
        return p;
    }
    // The inverse of point. A row past the last one gives the end of the text, and a column past
    // the row's end gives its line feed, or the end of the text on the last row.
    std::size_t offset(TextPoint p) const
    {
        std::size_t i = 0;
        for (std::uint32_t row = 0; row < p.row; ++row) {
            std::size_t lf = s.find('\n', i);
            if (lf == std::string::npos)
                return s.size();
            i = lf + 1;
        }
        std::size_t lf = s.find('\n', i);
        std::size_t line_end = lf == std::string::npos ? s.size() : lf;
        return std::min(i + p.column, line_end);
    }
    // A UTF-8 continuation byte has the form 10xxxxxx, so an offset pointing at one is inside a
    // character. Both ends of the text are boundaries, and an offset past the end is not.
    bool boundary(std::size_t off) const
    {
        if (off == 0 || off == s.size())
            return true;
        if (off > s.size())
            return false;
        return (static_cast<unsigned char>(s[off]) & 0xC0) != 0x80;
    }
};

// A failed ASSERT returns from this helper only; the calling test goes on.
void expect_chunks_valid(const Rope& r)
{
    for (auto c : r.chunk_texts()) {
        ASSERT_FALSE(c.empty());
        ASSERT_LE(c.size(), Chunk::kMaxBytes);
        ASSERT_NE(static_cast<unsigned char>(c.front()) & 0xC0, 0x80u)
            << "chunk starts inside a character";
    }
}

TEST(RopeText, EmptyRope)
{
    Rope r;
    EXPECT_EQ(r.len(), 0u);
    EXPECT_TRUE(r.is_char_boundary(0));
    EXPECT_FALSE(r.is_char_boundary(1));
    EXPECT_EQ(r.offset_to_point(0), TextPoint {});
    EXPECT_EQ(r.offset_to_utf16(0), 0u);
    EXPECT_EQ(r.point_to_offset({ 3, 4 }), 0u);
    EXPECT_EQ(collect(r, 0, 10), "");
}

TEST(RopeText, SummaryOfShortLines)
{
    // Two line feeds make three rows, of 1, 2 and 0 bytes. The end point is therefore row 2,
    // column 0, and the longest row is row 1.
    TextSummary s = TextSummary::of("a\nbc\n");
    EXPECT_EQ(s.lines, (TextPoint { 2, 0 }));
    EXPECT_EQ(s.first_line_len, 1u);
    EXPECT_EQ(s.last_line_len, 0u);
    EXPECT_EQ(s.longest_row, 1u);
    EXPECT_EQ(s.longest_row_len, 2u);
}

TEST(RopeText, SummariesCombineAcrossSplits)
{
    // The rows are 2, 5, 2 and 7 bytes long. A cut at 15 splits the last one into 3 and 4, so
    // combining must add the left part's last row to the right part's first one to find 7 as the
    // longest.
    const std::string text = "ab\ncdefg\nhi\nxxxxxxx";
    TextSummary whole = TextSummary::of(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        TextSummary a = TextSummary::of(std::string_view(text).substr(0, cut));
        a += TextSummary::of(std::string_view(text).substr(cut));
        EXPECT_EQ(a, whole) << "cut at " << cut;
    }
}

TEST(RopeText, SplitIntoChunksSizes)
{
    // The number of pieces is the length divided by 512, rounded up, and the sizes differ by at
    // most one with the larger pieces first: 1025 bytes give 342, 342 and 341.
    struct Case {
        std::size_t len;
        std::vector<std::size_t> sizes;
    } cases[]
        = { { 512, { 512 } }, { 513, { 257, 256 } }, { 1025, { 342, 342, 341 } }, { 1, { 1 } } };
    for (const auto& c : cases) {
        std::string text(c.len, 'x');
        std::vector<std::size_t> got;
        for (auto p : split_into_chunks(text))
            got.push_back(p.size());
        EXPECT_EQ(got, c.sizes) << c.len;
    }
    std::vector<std::size_t> loaded;
    for (auto c : Rope::from_text(std::string(1025, 'x')).chunk_texts())
        loaded.push_back(c.size());
    EXPECT_EQ(loaded, (std::vector<std::size_t> { 342, 342, 341 }));
    // Cuts move back to character boundaries; every piece holds at least one character.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xE6\xBC\xA2"; // 900 bytes of a three-byte character
    std::size_t total = 0;
    for (auto p : split_into_chunks(wide)) {
        EXPECT_EQ(p.size() % 3, 0u);
        total += p.size();
    }
    EXPECT_EQ(total, wide.size());
}

TEST(RopeText, ConversionsAroundMultiByteCharacters)
{
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \x80 escape. The emoji covers bytes 1 to 5 and two UTF-16 units, so offset 5 is unit 3.
    Rope r = Rope::from_text("a\xF0\x9F\x98\x80"
                             "b"); // a, U+1F600, b
    EXPECT_EQ(r.offset_to_utf16(5), 3u);
    EXPECT_EQ(r.offset_from_utf16(2), 5u)
        << "between the surrogate halves maps to the character's end";
    EXPECT_EQ(r.offset_to_utf16(3), 1u) << "inside the character counts up to its start";
    EXPECT_FALSE(r.is_char_boundary(2));
    EXPECT_TRUE(r.is_char_boundary(6));
    EXPECT_FALSE(r.is_char_boundary(7));
    EXPECT_EQ(collect(r, 2, 3), "\xF0\x9F\x98\x80") << "start moves back, end forward";
    EXPECT_EQ(r.len_utf16(), 4u);
}

TEST(RopeText, PointToOffsetClamps)
{
    // The rows start at 0, 3 and 7 and the text is 8 bytes long, so row 1, column 1 is offset 4.
    Rope r = Rope::from_text("ab\ncde\nf");
    EXPECT_EQ(r.point_to_offset({ 0, 0 }), 0u);
    EXPECT_EQ(r.point_to_offset({ 0, 9 }), 2u) << "a column past the row gives its line feed";
    EXPECT_EQ(r.point_to_offset({ 1, 1 }), 4u);
    EXPECT_EQ(r.point_to_offset({ 9, 0 }), r.len());
    EXPECT_EQ(r.point_to_offset({ 2, 9 }), r.len());
}

// Random edits on texts with line feeds, wide characters and emoji, checked against a string.
TEST(RopeText, RandomEditsMatchPlainString)
{
    // The 700-byte atom is longer than one chunk and forces splits. The emoji with its modifier
    // and the "e" with a combining accent are two code points each, so an edit may fall between
    // them; boundaries concern UTF-8 characters only.
    const std::vector<std::string> atoms = { "a", "bc", "\n", "\xC3\xA9", "\xE6\xBC\xA2",
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", std::string(700, 'x'), "e\xCC\x81", "\t" };
    // The fixed seed makes a failing step repeatable.
    std::mt19937 rng(7);
    Reference ref;
    Rope rope;
    for (int step = 0; step < 400; ++step) {
        std::string text;
        int n = int(rng() % 4);
        for (int i = 0; i < n; ++i)
            text += atoms[rng() % atoms.size()];
        std::size_t a = ref.s.empty() ? 0 : rng() % (ref.s.size() + 1);
        std::size_t b = ref.s.empty() ? 0 : rng() % (ref.s.size() + 1);
        if (a > b)
            std::swap(a, b);
        // Both ends move back to a boundary, because the plain string would otherwise cut a
        // character in half. Their order is kept, since the smaller offset cannot land after the
        // larger one.
        while (!ref.boundary(a))
            --a;
        while (!ref.boundary(b))
            --b;
        if (rng() % 3 == 0)
            b = a; // plain insertion
        rope = rope.replaced(a, b, text);
        ref.s.replace(a, b - a, text);
        ASSERT_EQ(rope.len(), ref.s.size());
        ASSERT_EQ(collect(rope, 0, rope.len()), ref.s);
        expect_chunks_valid(rope);
        for (int probe = 0; probe < 8; ++probe) {
            // The probe ranges up to one past the end, so clamping is covered as well.
            std::size_t off = rng() % (ref.s.size() + 2);
            ASSERT_EQ(rope.is_char_boundary(off), ref.boundary(off)) << off;
            ASSERT_EQ(rope.offset_to_point(off), ref.point(off)) << off;
            TextPoint p = ref.point(off);
            // Points count bytes, so the round trip returns the same offset even inside a
            // character. The UTF-16 conversion below first moves back to the character's start.
            ASSERT_EQ(rope.point_to_offset(p), std::min(off, ref.s.size()));
            std::size_t clipped = std::min(off, ref.s.size());
            while (!ref.boundary(clipped))
                --clipped;
            std::size_t u = utf16_len(std::string_view(ref.s).substr(0, clipped));
            ASSERT_EQ(rope.offset_to_utf16(off), u);
            ASSERT_EQ(rope.offset_from_utf16(u), clipped);
            // A sub-range: start moved back, end moved forward to character boundaries.
            std::size_t a2 = rng() % (ref.s.size() + 1), b2 = rng() % (ref.s.size() + 1);
            if (a2 > b2)
                std::swap(a2, b2);
            // Equal ends inside a character also widen to that whole character, while equal ends
            // on a boundary give an empty range.
            std::size_t from = a2, to = b2;
            while (!ref.boundary(from))
                --from;
            while (!ref.boundary(to))
                ++to;
            ASSERT_EQ(collect(rope, a2, b2), from < to ? ref.s.substr(from, to - from) : "")
                << a2 << ".." << b2;
        }
    }
    // The summary kept up through 400 edits must equal one computed afresh from the final text.
    EXPECT_EQ(rope.summary(), TextSummary::of(ref.s));
}

// A rope grown by many small insertions stays shallow, so seeks stay logarithmic.
TEST(RopeText, ManySmallEditsKeepTheTreeShallow)
{
    Rope rope = Rope::from_text(std::string(100000, 'a') + "\n");
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        std::size_t at = rng() % (rope.len() + 1);
        // The text is pure ASCII, so every random offset is a valid place to insert.
        rope = rope.replaced(at, at, i % 10 == 0 ? "\n" : "q");
    }
    // Appending always at the same end would deepen a tree that did not rebalance.
    for (int i = 0; i < 20000; ++i)
        rope = rope.replaced(rope.len(), rope.len(), "z");
    EXPECT_LE(rope.height(), 8u);
    EXPECT_EQ(rope.len(), 100001u + 40000u);
}

} // namespace
