#include "tarvo-state/typed_line.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::snippets;
namespace model = tarvo_core::model;
using K = LineEditKind;

TypedKey press(std::string_view name, std::optional<std::string_view> text = std::nullopt,
    bool control = false, bool alt = false, bool shift = false, bool platform = false,
    bool function = false)
{
    return { name, text, control, alt, shift, platform, function };
}

/// Runs keys given as (name, text) through the capture, as the terminal would receive them.
std::string typed(std::initializer_list<TypedKey> keys)
{
    LineCapture c;
    for (const auto& k : keys)
        apply_edit(c, classify_key(k));
    return c.line;
}

TEST(TypedLine, KeysEditTheLine)
{
    struct Case {
        TypedKey key;
        K kind;
        std::string text;
    };
    const Case cases[] = {
        { press("a", "a"), K::Insert, "a" },
        { press("é", "é"), K::Insert, "é" },
        { press("space", " "), K::Insert, " " },
        { press("-", std::nullopt), K::Insert, "-" },
        { press("backspace", std::nullopt), K::Backspace, "" },
        { press("enter", "\r"), K::Enter, "" },
        // Moving the cursor or a line editor's control key makes the typed line unknowable.
        { press("tab", "\t"), K::Reset, "" },
        { press("up"), K::Reset, "" },
        { press("delete"), K::Reset, "" },
        { press("escape"), K::Reset, "" },
        { press("c", "c", true), K::Reset, "" },
        { press("u", "u", true, false, true), K::Reset, "" },
        { press("b", "b", true), K::Ignore, "" },
        { press("x", "x", false, true), K::Ignore, "" },
        { press("f5", std::nullopt, false, false, false, false, true), K::Ignore, "" },
        { press("pagedown", std::nullopt), K::Ignore, "" },
        { press("x", "\x1b"), K::Ignore, "" },
        { press("x", "\xc2\x85"), K::Ignore, "" },
        { press("x", ""), K::Ignore, "" },
    };
    for (const auto& c : cases) {
        auto edit = classify_key(c.key);
        EXPECT_EQ(edit.kind, c.kind) << c.key.key;
        EXPECT_EQ(edit.text, c.text) << c.key.key;
    }
    EXPECT_EQ(typed({ press("l", "l"), press("s", "s"), press("backspace"), press("backspace"),
                  press("backspace"), press("c", "c"), press("d", "d") }),
        "cd");
    // Backspace takes the whole accented letter.
    EXPECT_EQ(typed({ press("c", "c"), press("é", "é"), press("backspace") }), "c");
    EXPECT_EQ(typed({ press("g", "g"), press("x", "x", false, true), press("i", "i") }), "gi");
    EXPECT_EQ(typed({ press("g", "g"), press("left"), press("i", "i") }), "i");
}

TEST(TypedLine, CommandAtEnter)
{
    const PromptCapture bash { "user@box:~$ ", "" };
    struct Case {
        const char* what;
        std::string typed;
        std::optional<PromptCapture> prompt;
        std::string row;
        bool alt = false;
        std::optional<std::string> recorded;
    };
    const Case cases[] = {
        { "plain", "ls -la", bash, "user@box:~$ ls -la", false, "ls -la" },
        { "blanks around", "  ls -la  ", bash, "user@box:~$   ls -la     ", false, "ls -la" },
        { "completed by the shell", "", bash, "user@box:~$ cd /usr/", false, "cd /usr/" },
        { "prompt with a right side", "make", PromptCapture { "$ ", "[main]" },
            "$ make          [main]", false, "make" },
        { "row no longer starts with the prompt", "echo hi", bash, "other", false, "echo hi" },
        { "no prompt captured", "pwd", std::nullopt, "user@box:~$ pwd", false, "pwd" },
        { "recalled command, nothing typed", "", std::nullopt, "user@box:~$ make", false,
            std::nullopt },
        { "full-screen program", ":wq", bash, "user@box:~$ :wq", true, std::nullopt },
        { "password prompt", "hunter2", std::nullopt, "[sudo] password for user: ", false,
            std::nullopt },
        { "passphrase prompt", "x", std::nullopt, "Enter PASSPHRASE for key:", false,
            std::nullopt },
        { "mentions a password without a colon", "echo password", std::nullopt, "$ echo password",
            false, "echo password" },
        { "echo behind the keys", "less /etc/hosts", bash, "user@box:~$ less /e", false,
            "less /etc/hosts" },
        { "completed past the typed line", "cd /us", bash, "user@box:~$ cd /usr/", false,
            "cd /usr/" },
        // read -s: keys were typed, the screen shows nothing after the prompt.
        { "not echoed", "s3cret", PromptCapture { "PIN? ", "" }, "PIN? ", false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(submitted_command(c.typed, c.prompt, c.row, c.alt), c.recorded) << c.what;
}

TEST(TypedLine, PromptCaptureCountsCharacters)
{
    auto p = capture_prompt("é$ ls   ", 3);
    EXPECT_EQ(p.prefix, "é$ ");
    EXPECT_EQ(p.suffix, "ls");
    auto past = capture_prompt("$ ", 10);
    EXPECT_EQ(past.prefix, "$ ");
    EXPECT_EQ(past.suffix, "");
}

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

TEST(TypedLine, SuggestionsSnippetsThenCommands)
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

TEST(TypedLine, PopupKeysAndKeptSelection)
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

TEST(TypedLine, InsertionAndHighlight)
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

TEST(TypedLine, PopupPlacement)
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
