#include "tarvo-state/snippets/suggestions.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::snippets;
namespace model = tarvo_core::model;

model::Snippet snippet(std::string name, std::string script)
{
    model::Snippet s;
    s.id = model::SnippetId::new_v4();
    s.name = std::move(name);
    s.script = std::move(script);
    return s;
}

model::CommandHistory row(std::string command, std::optional<model::HostId> host = std::nullopt)
{
    model::CommandHistory h;
    h.command = std::move(command);
    h.host_id = host;
    return h;
}

std::vector<std::string> labels(const std::vector<Suggestion>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.label);
    return out;
}

TEST(InlineSuggestions, SuggestionsSnippetsThenCommands)
{
    const auto host = model::HostId::new_v4();
    std::vector<model::Snippet> snippets
        = { snippet("Git log", "git log --oneline\n  \n"), snippet("deploy", "cd /srv\ngit pull") };
    std::vector<std::string> session = { "git status", "git diff", "git status" };
    std::vector<model::CommandHistory> history
        = { row("git diff"), row("git fetch"), row("git push", host), row("cd /srv && git pull") };

    auto rows = suggestions("gi", snippets, session, history, std::nullopt);
    EXPECT_EQ(labels(rows),
        (std::vector<std::string> { "Git log", "deploy", "git status", "git diff", "git fetch" }));
    EXPECT_EQ(rows[1].text, "cd /srv && git pull");
    EXPECT_EQ(rows[1].snippet, snippets[1].id);
    EXPECT_FALSE(rows[2].snippet);
    // The host's rows only, for an SSH tab of that host.
    EXPECT_EQ(labels(suggestions("git p", {}, {}, history, host)),
        (std::vector<std::string> { "git push" }));

    struct Case {
        const char* line;
        std::size_t rows;
    };
    const Case too_short[] = { { "g", 0 }, { "   ", 0 }, { "   g", 0 }, { "", 0 } };
    for (const auto& c : too_short)
        EXPECT_EQ(suggestions(c.line, snippets, session, history, std::nullopt).size(), c.rows)
            << c.line;
    // A command typed exactly as a history entry does not list that entry.
    EXPECT_EQ(labels(suggestions("git diff", {}, session, history, std::nullopt)),
        std::vector<std::string> {});
    // Nine matching snippets: eight rows, no history.
    std::vector<model::Snippet> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(snippet("gi " + std::to_string(i), "true"));
    auto cut = suggestions("gi", nine, session, history, std::nullopt);
    ASSERT_EQ(cut.size(), MAX_SUGGESTIONS);
    EXPECT_EQ(cut.back().label, "gi 7");
}

TEST(InlineSuggestions, PopupKeysAndKeptSelection)
{
    struct Case {
        const char* key;
        std::optional<std::size_t> from;
        bool consumed;
        bool close;
        std::optional<std::size_t> to;
    };
    const Case cases[] = {
        { "down", std::nullopt, true, false, 0 },
        { "down", 1, true, false, 2 },
        { "down", 2, true, false, 2 },
        { "up", 0, true, false, std::nullopt },
        { "up", 2, true, false, 1 },
        { "up", std::nullopt, false, false, std::nullopt }, // the shell's own history
        { "escape", 1, true, true, std::nullopt },
        { "a", 1, false, false, 1 },
    };
    for (const auto& c : cases) {
        auto r = popup_key(c.key, c.from, 3);
        EXPECT_EQ(r.consumed, c.consumed) << c.key;
        EXPECT_EQ(r.close, c.close) << c.key;
        EXPECT_EQ(r.selected, c.to) << c.key;
    }
    std::vector<Suggestion> before
        = { { "a", "a", std::nullopt }, { "b", "git status", std::nullopt } };
    std::vector<Suggestion> after = { { "git status", "git status", std::nullopt } };
    EXPECT_EQ(kept_selection(before, 1, after), 0U);
    EXPECT_EQ(kept_selection(before, 0, after), std::nullopt);
    EXPECT_EQ(kept_selection(before, 5, after), std::nullopt);
}

TEST(InlineSuggestions, InsertionAndHighlight)
{
    EXPECT_EQ(insertion_bytes("gi", "git status"), "\x7f\x7fgit status");
    EXPECT_EQ(insertion_bytes("ré", "x"), "\x7f\x7fx");
    struct Case {
        const char* label;
        const char* query;
        const char* before;
        const char* match;
        const char* after;
    };
    const Case cases[] = {
        { "Git status", "  gIT", "", "Git", " status" },
        { "cd /srv && git pull", "git", "cd /srv && ", "git", " pull" },
        { "ls", "zz", "ls", "", "" },
        { "ls", "", "ls", "", "" },
        // Lower-casing "İ" changes its length: shown whole.
        { "İstanbul", "st", "İstanbul", "", "" },
    };
    for (const auto& c : cases) {
        auto h = highlight(c.label, c.query);
        EXPECT_EQ(h.before, c.before) << c.label;
        EXPECT_EQ(h.match, c.match) << c.label;
        EXPECT_EQ(h.after, c.after) << c.label;
    }
}

TEST(InlineSuggestions, PopupPlacement)
{
    PopupGeometry g;
    g.line_height = 20;
    g.cell_width = 10;
    g.cursor_line = 2;
    g.cursor_column = 5;
    g.width = 1000;
    g.height = 600;
    g.rows = 3;
    auto below = place_popup(g);
    EXPECT_FALSE(below.above);
    EXPECT_FLOAT_EQ(below.top, 2 * 20 + 14 + 20 + 4);
    EXPECT_FLOAT_EQ(below.left, 5 * 10 + 14);
    EXPECT_FLOAT_EQ(below.height, 3 * 28 + 8 + 62);
    // Near the bottom of a short terminal, with more room above: above the cursor row.
    g.cursor_line = 25;
    auto above = place_popup(g);
    EXPECT_TRUE(above.above);
    EXPECT_FLOAT_EQ(above.top, 25 * 20 + 14 - 4 - above.height);
    // The right edge stays inside the view; the preview grows the popup by 84.
    g.cursor_column = 95;
    g.preview = true;
    g.rows = 9;
    auto right = place_popup(g);
    EXPECT_FLOAT_EQ(right.left, 1000 - 320);
    EXPECT_FLOAT_EQ(right.height, 156 + 62 + 84);
    // Before the first layout there is no limit below.
    g.height.reset();
    g.width.reset();
    EXPECT_FALSE(place_popup(g).above);
    EXPECT_FLOAT_EQ(place_popup(g).left, 800 - 320);
}

} // namespace
