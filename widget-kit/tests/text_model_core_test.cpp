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

// An edit of a model no one else holds patches its whole text instead of building it again from
// the rope; a text or a core another holder keeps is left as it was and built anew.
TEST(TextModelCore, WholeTextIsPatchedByEachEdit)
{
    using widget_kit::kit::TextModelCore;
    std::string expect = std::string(3000, 'a') + "\n" + std::string(3000, 'b');
    TextModel m = TextModel::from_large_text(expect);
    (void)m->materialized();
    struct Case {
        std::size_t start, end;
        std::string text;
    };
    const std::vector<Case> cases = {
        { 6001, 6001, "x" }, // at the end
        { 6002, 6002, "\xC3\xA9\n" }, // a two-byte character and a line feed at the end
        { 10, 10, "middle" }, // inside
        { 0, 5, "" }, // a deletion at the start
        { 2990, 3010, "across\nlines" }, // a replacement over a line feed
        { 5994, 5998, "" }, // the end: a character, a two-byte one and the line feed after it
        { 100, 100, std::string(70000, 'g') }, // more than the room kept past the end
        { 50, 70100, "" }, // most of it gone again
    };
    const auto builds = TextModelCore::full_builds();
    for (const auto& c : cases) {
        m.replace_range(c.start, c.end, c.text);
        expect.replace(c.start, c.end - c.start, c.text);
        ASSERT_EQ(*m->materialized(), expect) << c.start << ".." << c.end;
        EXPECT_EQ(*m->line_starts(), *TextModel::from_large_text(expect)->line_starts());
    }
    EXPECT_EQ(TextModelCore::full_builds(), builds);

    // A holder of the text keeps its text; the model builds its own again.
    auto held = m->materialized();
    const std::string before = *held;
    m.replace_range(0, 0, "y");
    EXPECT_EQ(*held, before);
    EXPECT_EQ(*m->materialized(), "y" + before);
    EXPECT_EQ(TextModelCore::full_builds(), builds + 1);
    // So does a snapshot's core.
    auto snap = m.snapshot();
    m.replace_range(0, 1, "");
    EXPECT_EQ(*snap->materialized(), "y" + before);
    EXPECT_EQ(*m->materialized(), before);
    EXPECT_EQ(TextModelCore::full_builds(), builds + 2);
}

// The edits from a revision on, as the model made them; nothing once they are no longer kept or
// the model was replaced.
TEST(TextModelCore, EditsSinceARevision)
{
    using widget_kit::kit::ModelEdit;
    TextModel m = TextModel::from_large_text("hello");
    const auto r1 = m.revision();
    EXPECT_EQ(m.edits_since(r1), std::vector<ModelEdit> {});
    m.replace_range(5, 5, "!");
    m.replace_range(0, 1, "J");
    m.replace_range(0, 0, ""); // changes nothing, adds nothing
    EXPECT_EQ(m.edits_since(r1),
        (std::vector<ModelEdit> { { r1, r1 + 1, 5, 5, 6 }, { r1 + 1, r1 + 2, 0, 1, 1 } }));
    EXPECT_EQ(m.edits_since(r1 + 1), (std::vector<ModelEdit> { { r1 + 1, r1 + 2, 0, 1, 1 } }));
    EXPECT_FALSE(m.edits_since(r1 + 7));
    for (std::size_t k = 0; k < TextModel::kKeptEdits; ++k)
        m.replace_range(0, 0, "x");
    EXPECT_FALSE(m.edits_since(r1 + 1));
    EXPECT_EQ(m.edits_since(r1 + 2)->size(), TextModel::kKeptEdits);
    TextModel restored = TextModel::from_snapshot(m.snapshot());
    EXPECT_FALSE(restored.edits_since(r1 + 2));
    EXPECT_EQ(restored.edits_since(restored.revision())->size(), 0u);
}

} // namespace
