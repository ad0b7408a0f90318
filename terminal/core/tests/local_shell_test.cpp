/*
 * Runs real shells on a pseudo-terminal, types commands through the transport and polls the
 * emulated screen until the expected text shows up. Output changes the shared terminal behind its
 * lock, while other news arrives as events, which the Shell helper takes from the channel and
 * keeps. Answers to a program's queries come as such events too, and they go back to the program
 * only while wait_screen runs. Typed commands are echoed on the screen, so many tests write them
 * in a form that differs from the output they wait for. Several tests need python3.
 */
#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace terminal::core {
namespace {

    using namespace std::chrono_literals;

    // Returns the history and then the screen, oldest row first, one text line per row, so a long
    // line that wrapped comes out as several. Characters outside ASCII become '?' and trailing
    // blanks are cut, which turns a prompt row "$ " into "$". The lock is held until the text is
    // complete, so the rows belong to one moment.
    std::string screen_text(const TerminalHandle& handle)
    {
        auto term = handle->lock();
        std::string s;
        for (int32_t l = -int32_t(term->history_size()); l < int32_t(term->screen_lines()); ++l) {
            std::string row;
            for (const auto& c : term->grid().row(l))
                row += c.c < 0x80 ? char(c.c) : '?';
            while (!row.empty() && row.back() == ' ')
                row.pop_back();
            s += row + "\n";
        }
        return s;
    }

    /// A started shell and the events it sent so far.
    struct Shell {
        SpawnedTerminal t;
        // Grows in order of arrival and is not cleared, so tests can compare the positions of two
        // events.
        std::vector<TerminalBackendEvent> seen;
        // A window slow to pass answers on: the newest are kept until the test delivers them.
        bool hold_answers = false;
        // Answers not yet delivered. Each keeps its ticket, which must go back together with its
        // text.
        std::vector<WriteBack> held;

        /// Waits (at most 10 s) until the screen satisfies `done`; answers the emulator's queries.
        bool wait_screen(const std::function<bool(const std::string&)>& done)
        {
            // The steady clock is used so that a change of the system time cannot shorten or
            // lengthen the wait.
            auto until = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < until) {
                // The condition works on a copy of the screen, with the terminal's lock already
                // released.
                if (done(screen_text(t.term)))
                    return true;
                // Takes at most one event per pass. The 50 ms limit brings the loop back to the
                // screen even when no event comes.
                if (auto e = t.events.recv_for(50ms)) {
                    // w is null for other kinds of event. It stays in scope in the else branch,
                    // which delivers the answer at once.
                    if (auto* w = std::get_if<WriteBack>(&*e); w && hold_answers) {
                        held.push_back(std::move(*w));
                        if (held.size() > 100) // the newest stay; the others are let go
                            held.erase(held.begin());
                    } else if (w)
                        t.transport->write_answer(w->text, std::move(w->ticket));
                    // Moving the ticket or the whole answer out does not change which alternative
                    // the event holds, so index() still tells its kind later.
                    seen.push_back(std::move(*e));
                }
            }
            // One last look, for output that came during the final wait.
            return done(screen_text(t.term));
        }
        // Waits up to 10 s for an event by its position in the TerminalBackendEvent variant; one
        // received before the call counts too. Unlike wait_screen it stores queries without
        // answering them, so a program that waits for an answer gets no further here.
        bool wait_event(size_t index)
        {
            auto until = std::chrono::steady_clock::now() + 10s;
            for (;;) {
                for (const auto& e : seen)
                    if (e.index() == index)
                        return true;
                // The time is checked after the scan, so an event that arrived in the last wait is
                // still found.
                if (std::chrono::steady_clock::now() >= until)
                    return false;
                if (auto e = t.events.recv_for(50ms))
                    seen.push_back(std::move(*e));
            }
        }
        // Looks at events already received and does not read the channel, so a test has to drain
        // it first.
        bool saw(size_t index) const
        {
            for (const auto& e : seen)
                if (e.index() == index)
                    return true;
            return false;
        }
    };

    // An interactive bash that reads no startup files and has a fixed prompt, so the screen does
    // not depend on the settings of the machine. Variables given by the caller come first and PS1
    // is added after them.
    SpawnOptions bash_options(std::vector<std::pair<std::string, std::string>> env = {})
    {
        SpawnOptions o;
        o.cwd = "/tmp";
        o.program = "/bin/bash";
        o.args = { "--noprofile", "--norc", "-i" };
        o.term_program = "Torvane";
        o.term_program_version = "1.1.1";
        o.env = std::move(env);
        o.env.emplace_back("PS1", "$ ");
        return o;
    }

    // The new Shell has seen no events and passes answers on at once.
    Shell start(SpawnOptions options)
    {
        auto spawned = spawn_local_terminal(options);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error());
        return Shell { std::move(*spawned), {}, false, {} };
    }

    bool contains(const std::string& s, const std::string& part)
    {
        return s.find(part) != std::string::npos;
    }

    TEST(LocalShell, LoginShellEchoesAndExitsWithCode)
    {
        SpawnOptions o = bash_options();
        // Replaces the arguments from bash_options, so this shell does read the login files.
        o.args = { "-l" };
        Shell sh = start(o);
        ASSERT_TRUE(sh.t.child_pid);
        // The echoed command shows $((6*7)), so "hello-42" can come only from the shell's own
        // output.
        sh.t.transport->write("echo hello-$((6*7))\r");
        ASSERT_TRUE(sh.wait_screen([](const std::string& s) { return contains(s, "hello-42"); }));
        sh.t.transport->write("printf 'last words'; exit 3\r");
        // The number is the place of Exited in the event variant and has to follow if the variant
        // is reordered.
        ASSERT_TRUE(sh.wait_event(6)); // Exited
        auto it = std::find_if(sh.seen.begin(), sh.seen.end(),
            [](const auto& e) { return std::holds_alternative<ChildExited>(e); });
        ASSERT_NE(it, sh.seen.end());
        EXPECT_TRUE(std::get<ChildExited>(*it).exited);
        EXPECT_EQ(std::get<ChildExited>(*it).code, 3);
        // ChildExited comes before Exited, and the last output is on the screen.
        auto exited = std::find_if(sh.seen.begin(), sh.seen.end(),
            [](const auto& e) { return std::holds_alternative<Exited>(e); });
        EXPECT_LT(it, exited);
        EXPECT_TRUE(contains(screen_text(sh.t.term), "last words"));
    }

    // A program that asks for its device attributes over and over without reading gets only a
    // few answers into its terminal; once it has ended the shell reads none of them, not even
    // those the window passes on late, and a typed command runs at once.
    TEST(LocalShell, UnreadAnswersNeverReachTheNextProgram)
    {
        Shell sh = start(bash_options());
        // Raw mode keeps the answers from being echoed or held back until a line end. The program
        // sends 200000 queries, sleeps without reading, counts the bytes waiting for it, then
        // floods again and ends. The words it prints are split in the source, as in b"unre"
        // b"ad=", so the echoed command does not match them.
        sh.t.transport->write(
            "python3 -c 'import tty,os,time,select; tty.setraw(0); "
            "[os.write(1, b\"\\x1b[c\" * 2000) for _ in range(100)]; "
            "time.sleep(3); "
            "n = len(os.read(0, 1 << 20)) if select.select([0], [], [], 0)[0] else 0; "
            "os.write(1, b\"\\r\\nunre\" b\"ad=%d\\r\\n\" % n); "
            "[os.write(1, b\"\\x1b[c\" * 2000) for _ in range(100)]; "
            "time.sleep(2); os.write(1, b\"fin\" b\"ished\\r\\n\")'\r");
        std::string unread;
        ASSERT_TRUE(sh.wait_screen([&](const std::string& s) {
            auto at = s.find("unread=");
            if (at == std::string::npos)
                return false;
            // The name and its equals sign take 7 characters. For "unread=120" at position 0 the
            // line ends at 10, and 10 - 0 - 7 leaves the three digits.
            unread = s.substr(at + 7, s.find('\n', at) - at - 7);
            return true;
        }));
        // One answer, ESC [?6c, is 5 bytes long, so 600 bytes are at most 120 answers to 200000
        // queries.
        EXPECT_LE(std::stoul(unread), 600u);
        // The answers to the second flood reach the terminal's loop only after the program ended.
        sh.hold_answers = true;
        ASSERT_TRUE(sh.wait_screen([](const std::string& s) { return contains(s, "finished"); }));
        // Gives the program time to end after its last line, so the shell is reading again when
        // the held answers are delivered.
        std::this_thread::sleep_for(200ms);
        // Without held answers the rest of the test would prove nothing.
        EXPECT_FALSE(sh.held.empty());
        for (auto& w : sh.held)
            sh.t.transport->write_answer(w.text, std::move(w.ticket));
        sh.hold_answers = false;
        sh.t.transport->write("echo after-$((6*7))\r");
        ASSERT_TRUE(sh.wait_screen([](const std::string& s) { return contains(s, "after-42"); }))
            << screen_text(sh.t.term);
        const auto screen = screen_text(sh.t.term);
        // Looks only behind the program's report. "6c" is the tail of a device attributes answer,
        // which would show up here if the shell had read one as typed text.
        const auto prompt = screen.rfind("unread=");
        EXPECT_EQ(screen.find("6c", prompt), std::string::npos) << screen.substr(prompt);
    }

    // Queries sent together get all their answers at once.
    TEST(LocalShell, ABurstOfQueriesIsAnsweredWhole)
    {
        Shell sh = start(bash_options());
        // Three queries go out in one write, and the program reads until it has three escapes or 5
        // s pass without input. The typed text holds real line breaks because Python does not
        // allow a while after a semicolon. Escapes are printed as E, so that the answers show as
        // text and are not obeyed.
        sh.t.transport->write(
            "python3 -c 'import tty,os,select; tty.setraw(0); "
            "os.write(1, b\"\\x1b[c\\x1b[5n\\x1b[>c\"); got = b\"\"\n"
            "while got.count(b\"\\x1b\") < 3 and select.select([0], [], [], 5)[0]: "
            "got += os.read(0, 4096)\n"
            "os.write(1, b\"\\r\\n\" + got.replace(b\"\\x1b\", b\"E\") + b\"/e\" "
            "b\"nd\\r\\n\")'\r");
        ASSERT_TRUE(sh.wait_screen([](const std::string& s) { return contains(s, "/end"); }));
        // The answers stand in the order of the queries, with nothing between them.
        EXPECT_TRUE(contains(screen_text(sh.t.term), "E[?6cE[0nE[>0;10;1c/end"))
            << screen_text(sh.t.term);
    }

    TEST(LocalShell, FloodOfShortLinesArrivesWhole)
    {
        // Thousands of short reads: every line reaches the grid, in order, up to the last one.
        Shell sh = start(bash_options());
        sh.t.transport->write("seq -f n-%g 6000; echo flood-done\r");
        // The echoed command also contains "flood-done", but not on a line of its own, hence the
        // line breaks around it.
        ASSERT_TRUE(
            sh.wait_screen([](const std::string& s) { return contains(s, "\nflood-done\n"); }));
        const std::string text = screen_text(sh.t.term);
        size_t at = 0;
        for (int i = 1; i <= 6000; ++i) {
            const std::string line = "\nn-" + std::to_string(i) + "\n";
            const size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << "line " << i << " is missing";
            // Steps over just the first line break, as the closing one also opens the next match.
            // In "\nn-1\nn-2\n" the first line is found at 0, the search goes on from 1, and the
            // second is found at 4. Searching forward also checks the order.
            at = found + 1;
        }
        sh.t.transport->shutdown();
    }

    TEST(LocalShell, EnvironmentDefaultsAndOverrides)
    {
        // Set in the test's own environment, from which a child would normally inherit them. The
        // ${NAME-unset} form below prints "unset" for a missing variable but not for an empty one.
        setenv("XDG_ACTIVATION_TOKEN", "secret-token", 1);
        setenv("DESKTOP_STARTUP_ID", "startup", 1);
        Shell sh = start(bash_options({ { "EXTRA", "x1" } }));
        sh.t.transport->write(
            "echo \"<$TERM|$COLORTERM|$TERM_PROGRAM|$TERM_PROGRAM_VERSION|$EXTRA|"
            "$WINDOWID|${XDG_ACTIVATION_TOKEN-unset}|${DESKTOP_STARTUP_ID-unset}>\"\r");
        EXPECT_TRUE(sh.wait_screen([](const std::string& s) {
            return contains(s, "<xterm-256color|truecolor|Torvane|1.1.1|x1|0|unset|unset>");
        })) << screen_text(sh.t.term);
        // The environment belongs to the whole test process, so later tests would see these
        // values.
        unsetenv("XDG_ACTIVATION_TOKEN");
        unsetenv("DESKTOP_STARTUP_ID");

        // A TERM given by the caller has to win over the default.
        Shell dumb = start(bash_options({ { "TERM", "dumb" } }));
        dumb.t.transport->write("echo \"<$TERM>\"\r");
        EXPECT_TRUE(dumb.wait_screen([](const std::string& s) { return contains(s, "<dumb>"); }));
        dumb.t.transport->shutdown();
    }

    TEST(LocalShell, ResizeReachesProgram)
    {
        Shell sh = start(bash_options());
        sh.t.transport->resize(120, 40);
        sh.t.transport->write(
            "python3 -c 'import fcntl,termios,struct;"
            "print(\"size=%d,%d,%d,%d\" % "
            "struct.unpack(\"HHHH\",fcntl.ioctl(0,termios.TIOCGWINSZ,b\"\\0\"*8)))'\r");
        // The kernel's structure lists rows, columns, width and height in pixels. Without a cell
        // size the pixel numbers equal the counts, so 120 columns and 40 lines read as
        // 40,120,120,40.
        EXPECT_TRUE(sh.wait_screen([](const std::string& s) {
            return contains(s, "size=40,120,120,40");
        })) << screen_text(sh.t.term);
        sh.t.transport->shutdown();
    }

    TEST(LocalShell, WorkingDirectoryAndFullScreenProgram)
    {
        SpawnOptions o = bash_options();
        o.cwd = "/usr/share";
        Shell sh = start(o);
        sh.t.transport->write("pwd\r");
        EXPECT_TRUE(
            sh.wait_screen([](const std::string& s) { return contains(s, "\n/usr/share\n"); }));
        // A program that queries the terminal (tput asks nothing, vim asks several things) runs.
        sh.t.transport->write(
            "printf '\\033[?1049h\\033[5;5Hinside'; sleep 0.2; printf '\\033[?1049l'; echo done\r");
        EXPECT_TRUE(sh.wait_screen([](const std::string& s) { return contains(s, "\ndone\n"); }));
        // The word was drawn in column 5 of the alternate screen, so a leftover would be a row
        // with four spaces before it. The echoed command has no such spaces and does not match.
        EXPECT_FALSE(contains(screen_text(sh.t.term), "\n    inside"));
        sh.t.transport->shutdown();
    }

    // A program that cannot be started is reported by the spawn call itself, with its path, and
    // not as a shell that exits at once.
    TEST(LocalShell, MissingProgramFailsToOpen)
    {
        SpawnOptions o = bash_options();
        o.program = "/nonexistent/shell-xyz";
        auto spawned = spawn_local_terminal(o);
        ASSERT_FALSE(spawned);
        EXPECT_TRUE(spawned.error().starts_with("failed to open PTY: ")) << spawned.error();
        EXPECT_TRUE(contains(spawned.error(), "/nonexistent/shell-xyz"));
    }

    TEST(LocalShell, ShutdownEndsWithoutExitedAndLaterWritesReportOnStderr)
    {
        Shell sh = start(bash_options());
        sh.t.transport->write("echo up\r");
        ASSERT_TRUE(sh.wait_screen([](const std::string& s) { return contains(s, "\nup\n"); }));
        pid_t pid = pid_t(*sh.t.child_pid);
        sh.t.transport->shutdown();
        // The loop ends, drops the pseudo-terminal and the shell is hung up and reaped.
        auto until = std::chrono::steady_clock::now() + 10s;
        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but was not reaped still counts as existing, so the loop waits for the reaping too.
        while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(kill(pid, 0), 0);
        // Reads what is left in the channel, so that the check for Exited covers late events as
        // well.
        while (auto e = sh.t.events.recv_for(200ms))
            sh.seen.push_back(std::move(*e));
        EXPECT_FALSE(sh.saw(6));

        ::testing::internal::CaptureStderr();
        sh.t.transport->write("ignored\r");
        sh.t.transport->resize(10, 10);
        sh.t.transport->shutdown();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("terminal: failed to write input to pty: ")) << err;
        // One line in total: the write reports its failure, while the resize and the second
        // shutdown stay silent.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }

} // namespace
} // namespace terminal::core
