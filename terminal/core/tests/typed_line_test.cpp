/*
 * Checks how a shell command is recovered from key presses and from the terminal row at Enter. The
 * first test classifies single keys, then replays sequences through a capture. The second gives
 * typed text, prompt and row straight to the final decision, without replaying keys. The last
 * covers splitting a row at the cursor.
 */
#include "terminal/core/typed_line.hpp"

#include <gtest/gtest.h>

namespace {

using namespace terminal::core::typed_line;
using K = LineEditKind;

// The key holds views, not copies, so the strings passed in must outlive it; the tests pass
// literals. With no text given, the key reports a name only, as the arrow keys do here.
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
        // Text is expected only for Insert; the other kinds carry an empty string.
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
        // The key name is printed on failure, because the loop would otherwise not show which row
        // of the table broke.
        EXPECT_EQ(edit.kind, c.kind) << c.key.key;
        EXPECT_EQ(edit.text, c.text) << c.key.key;
    }
    // The third backspace meets an already empty line and must leave it empty, so the following
    // keys give just "cd".
    EXPECT_EQ(typed({ press("l", "l"), press("s", "s"), press("backspace"), press("backspace"),
                  press("backspace"), press("c", "c"), press("d", "d") }),
        "cd");
    // Backspace takes the whole accented letter.
    EXPECT_EQ(typed({ press("c", "c"), press("é", "é"), press("backspace") }), "c");
    // An ignored key keeps what was typed before it, while a reset drops it: Alt+x between g and i
    // leaves "gi", but the left arrow leaves only "i".
    EXPECT_EQ(typed({ press("g", "g"), press("x", "x", false, true), press("i", "i") }), "gi");
    EXPECT_EQ(typed({ press("g", "g"), press("left"), press("i", "i") }), "i");
}

TEST(TypedLine, CommandAtEnter)
{
    // The prefix includes the blank after the dollar sign, so what follows it in the row is the
    // command alone.
    const PromptCapture bash { "user@box:~$ ", "" };
    struct Case {
        const char* what;
        std::string typed;
        std::optional<PromptCapture> prompt;
        std::string row;
        bool alt = false;
        // Empty means nothing may be recorded, which differs from recording an empty command.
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
    // The column is 3 characters, but the prefix is 4 bytes long since é takes two. Counting bytes
    // would cut the prefix before its blank.
    auto p = capture_prompt("é$ ls   ", 3);
    EXPECT_EQ(p.prefix, "é$ ");
    EXPECT_EQ(p.suffix, "ls");
    // A column beyond the end of the row takes the whole row as prefix and leaves no suffix.
    auto past = capture_prompt("$ ", 10);
    EXPECT_EQ(past.prefix, "$ ");
    EXPECT_EQ(past.suffix, "");
}

} // namespace
