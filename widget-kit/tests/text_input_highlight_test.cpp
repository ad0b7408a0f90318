// Highlight runs of text inputs: runs per line from sorted spans (nested, adjacent, degenerate),
// spans mapped through pending edits, edits folded into one, the provider cache, pending answers
// that keep the superseded source on screen, and the one-pass window runs of long inputs.

#include "ui/glyphs.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"

#include <gtest/gtest.h>

using namespace widget_kit::kit;
using namespace widget_kit::kit::text_input;

namespace {

// Full saturation at half lightness gives a colour for any hue, so it differs from the black base
// that the tests compare with.
HighlightStyle colored(float hue)
{
    HighlightStyle s;
    s.color = ui::hsla(hue, 1, 0.5f, 1);
    return s;
}

// Reduces runs to their length and whether the colour differs from the base. Two different
// highlight colours look the same here, and a style without a colour of its own would count as
// plain.
std::vector<std::pair<std::size_t, bool>> shape_of(
    const std::vector<ui::TextRun>& runs, ui::Hsla base)
{
    std::vector<std::pair<std::size_t, bool>> out;
    for (auto& r : runs)
        out.emplace_back(r.len, !(r.color == base));
    return out;
}

// Spans are given in offsets of the whole text, while the runs are lengths within one line. A line
// at 40 with length 10 lies wholly inside 0..100 and becomes one styled run of 10. Spans that are
// empty or end before they start colour nothing, but their start still splits the line: 8 bytes
// come out as 5 and 3 plain.
TEST(HighlightRuns, RunsOfOneLine)
{
    ui::Font font { "JetBrains Mono", {}, 400, false };
    ui::Hsla base = ui::black();
    struct Case {
        const char* name;
        std::vector<Highlight> spans;
        std::size_t start, len;
        std::vector<std::pair<std::size_t, bool>> runs;
    } cases[] = {
        { "gaps", { { { 0, 5 }, colored(0.1f) }, { { 10, 20 }, colored(0.2f) } }, 0, 30,
            { { 5, true }, { 5, false }, { 10, true }, { 10, false } } },
        { "nested", { { { 0, 100 }, colored(0.1f) }, { { 10, 20 }, colored(0.2f) } }, 0, 100,
            { { 10, true }, { 10, true }, { 80, true } } },
        { "line inside a span", { { { 0, 100 }, colored(0.1f) } }, 40, 10, { { 10, true } } },
        { "degenerate span", { { { 5, 5 }, colored(0.1f) }, { { 5, 3 }, colored(0.2f) } }, 0, 8,
            { { 5, false }, { 3, false } } },
        { "empty line", { { { 0, 5 }, colored(0.1f) } }, 0, 0, {} },
    };
    for (auto& c : cases) {
        EXPECT_EQ(shape_of(runs_for_line(font, base, c.start, c.len, &c.spans), base), c.runs)
            << c.name;
        // The runs have to cover the line exactly, with no gap or overlap; for the empty line the
        // sum is 0.
        std::size_t total = 0;
        for (auto& r : runs_for_line(font, base, c.start, c.len, &c.spans))
            total += r.len;
        EXPECT_EQ(total, c.len) << c.name;
    }
    // A null span list means no highlighting: the line becomes a single run.
    auto plain = runs_for_line(font, base, 0, 7, nullptr);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].len, 7u);
}

// shape_of cannot tell the two hues apart, so the colours are compared directly. The outer colour
// has to come back after the inner span: 0..10 outer, 10..20 inner, 20..100 outer.
TEST(HighlightRuns, NestedSpanColoursTheInnerPart)
{
    ui::Font font { "JetBrains Mono", {}, 400, false };
    std::vector<Highlight> spans { { { 0, 100 }, colored(0.1f) }, { { 10, 20 }, colored(0.2f) } };
    auto runs = runs_for_line(font, ui::black(), 0, 100, &spans);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].color, *spans[0].second.color);
    EXPECT_EQ(runs[1].color, *spans[1].second.color);
    EXPECT_EQ(runs[2].color, *spans[0].second.color);
}

TEST(HighlightRuns, StyleRefinesTheBaseRun)
{
    ui::Font font { "JetBrains Mono", {}, 400, false };
    HighlightStyle s;
    s.font_weight = 700;
    s.italic = true;
    s.fade_out = 0.25f;
    s.background_color = ui::white();
    auto run = text_run_for_style(font, ui::black(), 4, &s);
    EXPECT_EQ(run.font.weight, 700);
    EXPECT_TRUE(run.font.italic);
    // The fade scales the alpha of the base colour: 1 * (1 - 0.25) = 0.75.
    EXPECT_FLOAT_EQ(run.color.a, 0.75f);
    EXPECT_TRUE(run.background);
    // A fade above 1 is clamped; unclamped, 1 - 2 would give a negative alpha.
    s.fade_out = 2;
    EXPECT_FLOAT_EQ(text_run_for_style(font, ui::black(), 4, &s).color.a, 0);
}

TEST(HighlightInterpolation, SpansMapThroughAnEdit)
{
    // The fields are the start, the replaced length and the new length: 3 bytes inserted at 5.
    HighlightInterpolation insert3 { 5, 0, 3 };
    std::vector<Highlight> spans { { { 2, 8 }, colored(0.1f) }, { { 5, 8 }, colored(0.2f) } };
    // Span 2..8 straddles the insertion, so it splits into 2..5 and a tail 5..8 that moves by 3 to
    // 8..11. Span 5..8 starts at the insertion point and moves as a whole. The inserted bytes 5..8
    // stay unstyled until the source answers for the new text.
    auto mapped = HighlightInterpolation::map_highlights(insert3, spans, 100);
    ASSERT_EQ(mapped.size(), 3u);
    EXPECT_EQ(mapped[0].first, (ByteRange { 2, 5 }));
    EXPECT_EQ(mapped[1].first, (ByteRange { 8, 11 }));
    EXPECT_EQ(mapped[2].first, (ByteRange { 8, 11 }));
    // Without an edit spans are clipped to the text and empty ones dropped.
    std::vector<Highlight> beyond { { { 2, 50 }, colored(0.1f) }, { { 12, 14 }, colored(0.1f) },
        { { 4, 4 }, colored(0.1f) } };
    // With a text of 10 bytes, 2..50 is cut to 2..10, 12..14 lies past the end and 4..4 is empty,
    // so one span is left.
    auto clipped = HighlightInterpolation::map_highlights(std::nullopt, beyond, 10);
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_EQ(clipped[0].first, (ByteRange { 2, 10 }));
}

TEST(HighlightInterpolation, EditsAccumulateIntoOne)
{
    auto e = merge_edit(std::nullopt, 10, 10, 10, 12); // insert 2 at 10
    // This range counts in the text after the first edit. Of the bytes 8..12, the last two are the
    // ones just inserted, so measured against the original text only 8..10 was removed: start 8,
    // old length 2, new length 0.
    e = merge_edit(e, 8, 12, 8, 8); // delete 4 at 8
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (HighlightInterpolation { 8, 2, 0 }));
    // An insertion undone by deleting it leaves no pending edit.
    EXPECT_FALSE(merge_edit(merge_edit(std::nullopt, 3, 3, 3, 5), 3, 5, 3, 3));
}

// Builds a provider that counts how often it is asked and can mark its answers as pending. The
// callback holds a pointer to this object, so the object has to outlive any call to the provider.
struct CountingProvider {
    int calls = 0;
    bool pending = false;
    std::shared_ptr<HighlightProvider> make()
    {
        auto p = std::make_shared<HighlightProvider>();
        p->highlights = [this](std::size_t s, std::size_t e) {
            ++calls;
            auto v = std::make_shared<std::vector<Highlight>>();
            // One span per 10 bytes, given out of order.
            for (std::size_t x = (e / 10) * 10; x + 10 > s && x + 1 > 0; x -= 10) {
                // Keeps the spans that overlap the asked range and clips them to it.
                if (x + 5 > s && x < e)
                    v->push_back({ { std::max(x, s), std::min(x + 5, e) }, colored(0.3f) });
                // x is unsigned: taking 10 from 0 would wrap to a huge value, so the loop ends
                // here.
                if (x == 0)
                    break;
            }
            return std::pair<SharedHighlights, bool> { v, pending };
        };
        // Reports no news and asks for no further polling, so these tests decide by hand when
        // answers go stale.
        p->changed = [] { return false; };
        p->keep_polling = [] { return false; };
        return p;
    }
};

TEST(HighlightProviderCache, CoveringAnswersAreReusedAndTheOldestEvicted)
{
    HighlightState hs;
    CountingProvider cp;
    install_highlight_provider(hs, cp.make());
    // The first request has to reach the provider, as the cache starts empty.
    auto [list, pending] = resolve_provider_highlights(hs, 0, 100);
    EXPECT_EQ(cp.calls, 1);
    EXPECT_FALSE(pending);
    // The provider listed 90..95 first, so an ascending order shows that the answer was sorted on
    // the way in.
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
        [](auto& a, auto& b) { return a.first.start < b.first.start; }));
    resolve_provider_highlights(hs, 0, 100);
    // 10..20 lies inside the cached 0..100, so the wider answer serves it without another call.
    resolve_provider_highlights(hs, 10, 20);
    EXPECT_EQ(cp.calls, 1);
    // Four ranges that no cached answer covers cost four calls and push out the answer for 0..100,
    // so at most four answers are kept.
    for (std::size_t s : { 200u, 300u, 400u, 500u })
        resolve_provider_highlights(hs, s, s + 10);
    EXPECT_EQ(cp.calls, 5);
    resolve_provider_highlights(hs, 0, 100); // evicted
    EXPECT_EQ(cp.calls, 6);
}

TEST(HighlightProviderCache, PendingAnswerKeepsTheSupersededSourceAndPollsOnce)
{
    HighlightState hs;
    set_static_highlights(hs, { { { 0, 4 }, colored(0.1f) } });
    int polls = 0;
    auto poll = [&] { ++polls; };
    // A static source is final at once: answered is set and the poll callback is not called.
    auto first = window_highlights(hs, 0, 20, 20, poll);
    EXPECT_TRUE(hs.answered);
    ASSERT_EQ(first->size(), 1u);
    CountingProvider cp;
    cp.pending = true;
    install_highlight_provider(hs, cp.make());
    // The replaced source is kept aside to draw from while the new provider is still pending.
    ASSERT_TRUE(hs.superseded);
    auto shown = window_highlights(hs, 0, 20, 20, poll);
    // The provider's own pending answer would hold two spans, 0..5 and 10..15, so a single span
    // 0..4 can only come from the static source.
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].first, (ByteRange { 0, 4 }));
    EXPECT_EQ(polls, 1);
    // An edit before the span shifts the superseded span too.
    note_highlight_edit(hs, 0, 0, 0, 2);
    shown = window_highlights(hs, 0, 22, 22, poll);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ((*shown)[0].first, (ByteRange { 2, 6 }));
    cp.pending = false;
    // Dropping the cached answers makes the next request ask the provider again. It now gives a
    // final answer, and the superseded source is let go.
    invalidate_provider_answers(hs);
    shown = window_highlights(hs, 0, 22, 22, poll);
    EXPECT_FALSE(hs.superseded);
    EXPECT_TRUE(hs.answered);
}

TEST(HighlightWindowRuns, LongInputsGetOnePassRunsShortOnesPerLine)
{
    // 64 and 65 lines sit on either side of the limit: up to 64 there are no window runs, above it
    // they are built in one pass.
    for (std::size_t n : { 64u, 65u }) {
        std::string text;
        // The last line has no newline, as one would add an empty line and move the count off the
        // limit. With 8 letters and a newline, line i starts at 9 * i.
        for (std::size_t i = 0; i < n; ++i)
            text += i + 1 < n ? "abcdefgh\n" : "abcdefgh";
        auto shared = std::make_shared<const std::string>(text);
        auto starts = std::make_shared<const std::vector<std::size_t>>(compute_line_starts(text));
        HighlightState hs;
        set_static_highlights(hs, { { { 2, 4 }, colored(0.1f) }, { { 9, 20 }, colored(0.2f) } });
        ShapingStyle style { { "JetBrains Mono", {}, 400, false }, ui::black(),
            hs.static_highlights, 13 };
        auto runs
            = streamed_highlight_runs_for_visible_window(hs, LineTextSource::whole(shared, starts),
                *starts, starts->size(), 0, 3, style, hs.static_highlights);
        if (n <= 64) {
            EXPECT_FALSE(runs);
            continue;
        }
        ASSERT_TRUE(runs);
        ASSERT_EQ(runs->offsets.size(), 4u);
        // Line 0: 2 plain, 2 styled, 4 plain; line 1 (9..17) styled whole; line 2 (18..26): 2
        // styled, 6 plain.
        std::vector<std::size_t> lens;
        for (auto& r : runs->runs)
            lens.push_back(r.len);
        // Span 9..20 also covers the newline at 17, but line breaks belong to no run, so the
        // lengths add up to 24 for three lines of 8.
        EXPECT_EQ(lens, (std::vector<std::size_t> { 2, 2, 4, 8, 2, 6 }));
        EXPECT_EQ(runs->offsets, (std::vector<std::size_t> { 0, 3, 4, 6 }));
        auto again
            = streamed_highlight_runs_for_visible_window(hs, LineTextSource::whole(shared, starts),
                *starts, starts->size(), 0, 3, style, hs.static_highlights);
        EXPECT_EQ(again, runs);
    }
}

} // namespace

// Highlights reach the painted lines of an input: coloured runs, backgrounds, and spans that
// follow the text when it is edited before them.
#include "widget-kit/tests/text_input_fixture.hpp"

namespace {

TEST(HighlightInInput, StaticSpansColourThePaintedRunsAndFollowEdits)
{
    using text_input_test::InputWindow;
    InputWindow w({ text_input_test::single() });
    HighlightStyle kw = colored(0.6f);
    kw.background_color = ui::white();
    w.update(0, [&](TextInput& t, auto& cx) {
        t.set_text("select name from hosts", cx);
        // The ranges are byte offsets into the text set above: 0..6 is "select" and 12..16 is
        // "from".
        set_static_highlights(t.highlight_state, { { { 0, 6 }, kw }, { { 12, 16 }, kw } });
        // The spans are written straight into the state, so the cached layout has to be dropped by
        // hand and a redraw asked for; otherwise the old, unstyled lines could be painted again.
        t.invalidate_layout_caches_full();
        cx.notify();
    });
    const auto& line = w.read().layout_state.last_layout->plain()->lines.at(0);
    std::size_t backgrounds = 0;
    for (const auto& d : line.data()->decorations)
        backgrounds += d.background.has_value();
    EXPECT_EQ(backgrounds, 2u); // both spans carry their background to the painted line
    // Typing before the spans moves them with the text (mapped through the pending edit).
    w.click();
    // The click may leave the caret at the end, so Home brings it to offset 0, ahead of both
    // spans.
    w.view().simulate_keystrokes("home");
    w.view().simulate_input("  ");
    const auto* window = w.read().highlight_state.window_highlights.get();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->list->size(), 2u);
    // An insertion right at a span's start moves the span and does not widen it: 0..6 becomes
    // 2..8.
    EXPECT_EQ((*window->list)[0].first, (ByteRange { 2, 8 }));
    EXPECT_EQ((*window->list)[1].first, (ByteRange { 14, 18 }));
}

} // namespace

namespace {

// A provider whose first answers are pending: the input shows them, polls every 16 ms with one
// task, drops its answers when the provider reports new ones, and stops when told to.
TEST(HighlightInInput, PendingProviderIsPolledUntilItStops)
{
    using namespace std::chrono_literals;
    text_input_test::InputWindow w({ text_input_test::single() });
    struct Probe {
        int asked = 0, polled = 0;
        bool pending = true, fresh = false, keep = true;
    };
    // Shared with the callbacks, so the counters and switches stay valid for as long as the
    // provider does.
    auto probe = std::make_shared<Probe>();
    auto provider = std::make_shared<HighlightProvider>();
    provider->highlights = [probe](std::size_t s, std::size_t e) {
        ++probe->asked;
        auto v = std::make_shared<std::vector<Highlight>>();
        if (s < 3 && e > 0)
            v->push_back({ { 0, 3 }, colored(probe->pending ? 0.1f : 0.5f) });
        return std::pair<SharedHighlights, bool> { v, probe->pending };
    };
    provider->changed = [probe] {
        ++probe->polled;
        // Hands out the news once and clears it, so one change causes one refresh and later rounds
        // find nothing new.
        return std::exchange(probe->fresh, false);
    };
    provider->keep_polling = [probe] { return probe->keep; };
    w.update(0, [&](TextInput& t, auto& cx) {
        t.set_text("abcdef", cx);
        install_highlight_provider(t.highlight_state, provider);
        t.invalidate_layout_caches_full();
        cx.notify();
    });
    // How often layout asks is not fixed, so later checks compare with this count.
    int asked = probe->asked;
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(w.read().highlight_state.poll_task.has_value());
    // One interval gives one round: changed is called, finds nothing and leaves the cache alone.
    w.app().advance_clock(16ms);
    EXPECT_EQ(probe->polled, 1);
    EXPECT_EQ(probe->asked, asked); // nothing new: the cached answer is kept
    // Neither flag notifies the input. It learns of the finished answer in the next round, when
    // changed returns true and the cached answers are dropped.
    probe->pending = false;
    probe->fresh = true;
    w.app().advance_clock(16ms);
    EXPECT_EQ(probe->polled, 2);
    EXPECT_GT(probe->asked, asked); // asked again after the change
    EXPECT_TRUE(w.read().highlight_state.answered);
    // A final answer alone does not end the polling, so a third round still runs and then finds
    // that it should stop. The second interval shows that no fourth round follows.
    probe->keep = false;
    w.app().advance_clock(16ms);
    w.app().advance_clock(16ms);
    EXPECT_EQ(probe->polled, 3); // stopped after the round that said so
    // The finished task stays in the state, so a present poll_task does not mean that polling is
    // still going on.
    EXPECT_TRUE(w.read().highlight_state.poll_task->ready());
}

} // namespace
