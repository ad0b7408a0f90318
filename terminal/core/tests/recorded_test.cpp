// Real full-screen programs run on a pseudo-terminal; their recorded output is replayed into
// the emulator and the screen compared with what the program drew.
#include "terminal/core/tests/recorder.hpp"
#include "terminal/core/tests/term_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace terminal::core {
namespace {

    using namespace std::chrono_literals;
    using testing::record;
    using testing::Step;
    using testing::TermFixture;

    // Writes 100 lines, several screens of 24 rows, to a file the caller has to remove. The
    // process id in the name keeps test runs side by side from sharing a file. The stream is
    // closed on return, before a program opens the path.
    std::string numbered_file()
    {
        auto path = std::filesystem::temp_directory_path()
            / ("numbers-" + std::to_string(getpid()) + ".txt");
        std::ofstream out(path);
        for (int i = 1; i <= 100; ++i)
            out << "line " << i << "\n";
        return path.string();
    }

    // Asks the shell, whose status is 0 when the program is found. The name goes into the command
    // line unquoted, so it has to be a plain word.
    bool have(const char* program)
    {
        return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str())
            == 0;
    }

    /// Replays a recording in chunks of odd sizes, so sequences split everywhere.
    void replay(TermFixture& f, std::string_view bytes)
    {
        // The last chunk may be shorter: 200 bytes are fed as 97, 97 and 6.
        for (size_t at = 0; at < bytes.size(); at += 97)
            f.feed(bytes.substr(at, 97));
    }

    TEST(RecordedPrograms, VimShowsFileEndAndStatus)
    {
        if (!have("vim"))
            GTEST_SKIP() << "vim is not installed";
        std::string file = numbered_file();
        // The options keep the user's settings, history file and swap file out of the recording.
        // Each step waits and then types its keys.
        auto rec = record("vim", { "-u", "NONE", "-i", "NONE", "-N", "-n", file },
            { { 800ms, "G" }, { 500ms, "ix\xc3\xa9\xe4\xb8\xad\x1b" }, { 500ms, ":q!\r" } }, 10s);
        ASSERT_TRUE(rec.exited);
        // There is one mark per step, used below as an offset into the output: what comes before
        // marks[1] is the screen after G, and what comes before marks[2] is the screen after the
        // insertion.
        ASSERT_EQ(rec.marks.size(), 3u);

        TermFixture f(80, 24);
        replay(f, std::string_view(rec.output).substr(0, rec.marks[1]));
        EXPECT_TRUE(f.term.mode() & Mode::ALT_SCREEN);
        EXPECT_EQ(f.line(0), "line 78");
        EXPECT_EQ(f.line(22), "line 100");
        EXPECT_EQ(f.term.cursor(), (Point { 22, 0 }));

        TermFixture g(80, 24);
        replay(g, std::string_view(rec.output).substr(0, rec.marks[2]));
        EXPECT_EQ(g.line(22), "x\xc3\xa9\xe4\xb8\xadline 100");
        // The x and the accented letter take columns 0 and 1, so the wide character starts in
        // column 2.
        EXPECT_TRUE(g.term.cell({ 22, 2 }).flags & Flags::WIDE_CHAR);

        TermFixture h(80, 24);
        // The full recording includes the exit, after which the normal screen must be back.
        replay(h, rec.output);
        EXPECT_FALSE(h.term.mode() & Mode::ALT_SCREEN);
        std::filesystem::remove(file);
    }

    TEST(RecordedPrograms, LessPagesThroughFile)
    {
        if (!have("less"))
            GTEST_SKIP() << "less is not installed";
        std::string file = numbered_file();
        auto rec = record("less", { file }, { { 600ms, " " }, { 500ms, "q" } }, 10s);
        ASSERT_TRUE(rec.exited);
        TermFixture first(80, 24);
        // The first mark lies before the space is typed, so this is the first page.
        replay(first, std::string_view(rec.output).substr(0, rec.marks[0]));
        EXPECT_EQ(first.line(0), "line 1");
        EXPECT_EQ(first.line(22), "line 23");
        // On opening a file, less shows its name in the bottom row.
        EXPECT_TRUE(first.line(23).find(std::filesystem::path(file).filename().string())
            != std::string::npos)
            << first.line(23);

        TermFixture second(80, 24);
        replay(second, std::string_view(rec.output).substr(0, rec.marks[1]));
        // A page is 23 lines, as the prompt takes one row, so the second runs from 24 to 46.
        EXPECT_EQ(second.line(0), "line 24");
        EXPECT_EQ(second.line(22), "line 46");
        std::filesystem::remove(file);
    }

    TEST(RecordedPrograms, TopDrawsHeaderAndTable)
    {
        if (!have("top"))
            GTEST_SKIP() << "top is not installed";
        // The delay of 5 s is longer than the wait before q, so the recording holds the first
        // drawing without a refresh.
        auto rec = record("top", { "-d", "5" }, { { 1200ms, "q" } }, 10s);
        ASSERT_TRUE(rec.exited);
        TermFixture f(80, 24);
        replay(f, std::string_view(rec.output).substr(0, rec.marks[0]));
        EXPECT_TRUE(f.line(0).starts_with("top - ")) << f.line(0);
        bool header = false;
        // The number of summary lines above the table can differ between systems, so the header is
        // searched for in rows 1 to 9.
        for (int32_t l = 1; l < 10; ++l) {
            std::string row = f.line(l);
            if (row.find("PID") != std::string::npos && row.find("COMMAND") != std::string::npos) {
                header = true;
                // The table header is drawn in inverse video.
                size_t col = row.find("PID");
                // The position in the text serves as the column, which holds while one-column
                // ASCII characters stand before it.
                EXPECT_TRUE(f.term.cell({ l, col }).flags & Flags::INVERSE);
            }
        }
        EXPECT_TRUE(header);
    }

    TEST(RecordedPrograms, TmuxDrawsStatusLine)
    {
        if (!have("tmux"))
            GTEST_SKIP() << "tmux is not installed";
        // A socket of its own gives the test a separate server, apart from any session the user
        // has running.
        auto socket
            = std::filesystem::temp_directory_path() / ("tmux-rec-" + std::to_string(getpid()));
        // The empty configuration keeps the default look and keys. The step types Ctrl-B and d,
        // which detaches; the two are separate literals because \x02d would be read as one hex
        // number.
        auto rec = record("tmux",
            { "-S", socket.string(), "-f", "/dev/null", "new-session",
                "printf 'inside tmux\\n'; sleep 30" },
            { { 1500ms,
                "\x02"
                "d" } },
            10s);
        // Detaching ends the client but leaves the server and its sleeping command running, so
        // they are stopped here.
        std::system(("tmux -S " + socket.string() + " kill-server >/dev/null 2>&1").c_str());
        std::filesystem::remove(socket);
        TermFixture f(80, 24);
        // Stops before the detach, while the session is still drawn.
        replay(f, std::string_view(rec.output).substr(0, rec.marks[0]));
        EXPECT_EQ(f.line(0), "inside tmux");
        // By default the status line starts with the session name in square brackets.
        EXPECT_TRUE(f.line(23).starts_with("[")) << f.line(23);
        // The status line has tmux's default green background.
        Color bg = f.term.cell({ 23, 0 }).bg;
        // The same green can arrive as a named colour or as palette entry 2, depending on the
        // sequence tmux picks.
        EXPECT_TRUE(bg == Color::named(NamedColor::Green) || bg == Color::indexed(2)) << int(bg.r);
    }

} // namespace
} // namespace terminal::core
