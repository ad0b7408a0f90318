#include "widget-kit/kit/text_model.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using widget_kit::kit::ByteRange;
using widget_kit::kit::TextModel;

TEST(TextModelCore, NewModelsTakeConsecutiveIds)
{
    TextModel a = TextModel::from_large_text("x");
    TextModel b = TextModel::from_large_text("y");
    EXPECT_EQ(b.model_id(), a.model_id() + 1);
    EXPECT_NE(a.model_id(), 0u);
    EXPECT_EQ(a.revision(), 1u);
}

TEST(TextModelCore, LineStartsAndMaterializedText)
{
    TextModel m = TextModel::from_large_text("a\nbc\n");
    EXPECT_EQ(*m->line_starts(), (std::vector<std::size_t> { 0, 2, 5 }));
    EXPECT_EQ(*m->materialized(), "a\nbc\n");
    TextModel empty = TextModel::from_large_text("");
    EXPECT_EQ(*empty->line_starts(), (std::vector<std::size_t> { 0 }));
    EXPECT_EQ(*empty->materialized(), "");
}

TEST(TextModelCore, ReplaceRangeClampsOrdersAndReports)
{
    TextModel m = TextModel::from_large_text("hello");
    auto rev = m.revision();
    EXPECT_EQ(m.replace_range(2, 2, ""), (ByteRange { 2, 2 }));
    EXPECT_EQ(m.revision(), rev) << "an empty edit changes nothing";
    EXPECT_EQ(m.replace_range(4, 1, "X"), (ByteRange { 1, 2 }));
    EXPECT_EQ(*m->materialized(), "hXo");
    EXPECT_EQ(m.replace_range(99, 120, "!"), (ByteRange { 3, 4 }));
    EXPECT_EQ(*m->materialized(), "hXo!");
    EXPECT_EQ(m.revision(), rev + 2);
    TextModel wide = TextModel::from_large_text("a\xC3\xA9z");
    wide.replace_range(2, 3, ""); // both ends inside or after the two-byte character
    EXPECT_EQ(*wide->materialized(), "az");
}

TEST(TextModelCore, SnapshotSurvivesEdits)
{
    TextModel m = TextModel::from_large_text(std::string(2000, 'a'));
    auto snap = m.snapshot();
    auto id = m.model_id();
    m.replace_range(1000, 1000, "INSERTED");
    EXPECT_EQ(snap.len(), 2000u);
    EXPECT_EQ(snap.revision(), 1u);
    EXPECT_EQ(snap.model_id(), id);
    EXPECT_EQ(*snap->materialized(), std::string(2000, 'a'));
    EXPECT_EQ(m.revision(), 2u);
    EXPECT_EQ(m.model_id(), id);
    EXPECT_EQ(m.len(), 2008u);
}

TEST(TextModelCore, SliceBorrowsWithinOneChunk)
{
    TextModel m = TextModel::from_large_text(std::string(1025, 'b'));
    auto snap = m.snapshot();
    auto one = snap.slice(10, 20);
    EXPECT_TRUE(one.is_borrowed());
    EXPECT_EQ(one.str(), std::string(10, 'b'));
    auto two = snap.slice(300, 400); // crosses the first chunk's end at 342
    EXPECT_FALSE(two.is_borrowed());
    EXPECT_EQ(two.str().size(), 100u);
    EXPECT_EQ(snap.slice(5, 5).str(), "");
    EXPECT_EQ(snap.slice(20, 10).str(), std::string(10, 'b'));
}

// Caches carried over an edit (patched, not rebuilt) equal those of a fresh model of the text.
TEST(TextModelCore, PatchedCachesMatchFreshOnes)
{
    TextModel m = TextModel::from_large_text("ab\ncd\n\nef");
    const std::vector<std::string> pieces
        = { "", "x", "\n", "1\n2\n", "\xE6\xBC\xA2", std::string(600, 'q') + "\n" };
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        m->line_starts();
        if (i % 3)
            m->materialized();
        auto snap
            = i % 5 == 0 ? m.snapshot() : widget_kit::kit::TextModelSnapshot(); // sometimes shared
        for (int edits = 1 + i % 2; edits > 0; --edits) { // a second edit lands on an unread patch
            std::size_t a = rng() % (m.len() + 1), b = rng() % (m.len() + 1);
            m.replace_range(a, b, pieces[rng() % pieces.size()]);
        }
        std::string text;
        auto it = m.rope().chunks_in_range(0, m.len());
        for (std::string_view piece; it.next(piece);)
            text += piece;
        TextModel fresh = TextModel::from_large_text(text);
        ASSERT_EQ(*m->line_starts(), *fresh->line_starts()) << "step " << i;
        ASSERT_EQ(*m->materialized(), text) << "step " << i;
    }
}

// Caches are built once even when several threads ask at the same time.
TEST(TextModelCore, CachesAreSharedAcrossThreads)
{
    TextModel m
        = TextModel::from_large_text(std::string(50000, 'q') + "\n" + std::string(50000, 'r'));
    auto snap = m.snapshot();
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = snap->materialized().get(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->size(), 100001u);
}

} // namespace
