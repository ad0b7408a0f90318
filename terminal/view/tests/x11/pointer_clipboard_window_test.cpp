// The pointer and the clipboard in a real window: a mouse drag over a wrapped line with wide
// characters copies exactly that text to the X server's CLIPBOARD (read back by xclip, another
// X client); Ctrl with a click opens the link under the pointer; a click in a program's
// mouse mode reaches it as an SGR report; a paste reaches a program in bracketed-paste mode
// framed and filtered; a pasted image is saved and its path typed.

#include "testing/server_env.hpp"

#include "terminal/view/tests/x11/shell_window.hpp"
#include "ui/platform.hpp"

#include <QBuffer>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace terminal::view::x11 {
namespace {

    /// Runs a program while the event loop keeps turning (it may ask this process for the
    /// clipboard); its standard output, or nothing when it failed or did not end within 10 s.
    std::optional<std::string> run_pumping(ShellWindow& w, const QStringList& args)
    {
        QProcess p;
        p.start(args.front(), args.mid(1));
        if (!w.pump_until([&] { return p.state() == QProcess::NotRunning; }))
            return std::nullopt;
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return p.readAllStandardOutput().toStdString();
    }

    std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /// A small program that turns on the given private modes, reads raw input until the bytes given
    /// in hex as its third argument arrive (or 8 s pass), writes what it read to the file named by
    /// its first argument and turns the modes off again.
    std::filesystem::path raw_reader(const std::string& modes)
    {
        const auto path = output_dir() / ("raw_reader_" + modes + ".py");
        std::ofstream(path)
            << "import os, sys, termios, tty, select, time\n"
               "out, modes, end = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])\n"
               "fd = sys.stdin.fileno()\n"
               "saved = termios.tcgetattr(fd)\n"
               "tty.setraw(fd)\n"
               "for m in modes.split(','): os.write(1, ('\\x1b[?' + m + 'h').encode())\n"
               "os.write(1, b'READY\\r\\n')\n"
               "data = b''\n"
               "deadline = time.time() + 8\n"
               "while end not in data and time.time() < deadline:\n"
               "    r, _, _ = select.select([fd], [], [], 0.1)\n"
               "    if r: data += os.read(fd, 4096)\n"
               "for m in modes.split(','): os.write(1, ('\\x1b[?' + m + 'l').encode())\n"
               "termios.tcsetattr(fd, termios.TCSADRAIN, saved)\n"
               "open(out, 'wb').write(data)\n"
               "print('DONE')\n";
        return path;
    }

    QString hex(const std::string& s)
    {
        return QString::fromLatin1(QByteArray::fromStdString(s).toHex());
    }

    class PointerClipboardWindow : public ::testing::Test {
    protected:
        void SetUp() override
        {
            TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
            // Short, so that a pasted image's path fits on one row.
            scratch = std::filesystem::path("/tmp") / ("tvx-" + std::to_string(::getpid()));
            std::filesystem::remove_all(scratch);
            std::filesystem::create_directories(scratch / "state");
            std::filesystem::create_directories(scratch / "tmp");
            // The kit's copy diagnostic and the pasted images stay inside the scratch folder.
            for (const char* name : { "XDG_STATE_HOME", "TMPDIR" })
                if (const char* v = std::getenv(name))
                    saved_env.emplace_back(name, v);
            setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
            setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
            w = std::make_unique<ShellWindow>(display);
            ViewportServices services = desktop_viewport_services();
            // Links are recorded here instead of starting a browser on the test machine.
            services.open_url = [this](const std::string& url) { opened.push_back(url); };
            ASSERT_TRUE(w->open("terminal-x11-pointer", { 800, 480 }, std::move(services)));
        }
        void TearDown() override
        {
            w.reset();
            std::filesystem::remove_all(scratch);
            unsetenv("XDG_STATE_HOME");
            unsetenv("TMPDIR");
            for (const auto& [name, value] : saved_env)
                setenv(name.c_str(), value.c_str(), 1);
        }

        /// Presses at one cell, drags to another, releases; window coordinates.
        bool drag(QPoint from, QPoint to)
        {
            const QString id = w->xid;
            auto n = [](int v) { return QString::number(v); };
            return w->focus()
                && w->xdo(
                    { "mousemove", "--window", id, n(from.x()), n(from.y()), "mousedown", "1" })
                && w->xdo({ "mousemove", "--window", id, n((from.x() + to.x()) / 2),
                    n((from.y() + to.y()) / 2) })
                && w->xdo({ "mousemove", "--window", id, n(to.x()), n(to.y()), "mouseup", "1" });
        }
        std::optional<int32_t> row_starting(const std::string& prefix)
        {
            auto rows = w->screen_rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].starts_with(prefix))
                    return int32_t(i);
            return std::nullopt;
        }

        std::filesystem::path scratch;
        std::vector<std::pair<std::string, std::string>> saved_env;
        std::unique_ptr<ShellWindow> w;
        std::vector<std::string> opened;
    };

    TEST_F(PointerClipboardWindow, DragOverAWrappedLineWithWideCharactersCopiesItsText)
    {
        const size_t columns = w->term->lock()->columns();
        // One logical line longer than a row: ASCII, then wide characters across the wrap.
        std::string line = "SEL";
        while (line.size() < columns - 4)
            line += char('a' + line.size() % 26);
        const std::string wide
            = "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6"; // four wide characters
        line += wide + " tail-END";
        // Typed as ASCII: printf writes the UTF-8 bytes of the wide characters itself.
        QString typed = QString::fromStdString(line.substr(0, line.size() - wide.size() - 9));
        for (unsigned char c : wide)
            typed += QString("\\x%1").arg(c, 2, 16, QChar('0'));
        typed += " tail-END";
        ASSERT_TRUE(w->type_line("clear; printf '" + typed + "\\n'"));
        ASSERT_TRUE(w->pump_until([&] {
            return row_starting("SEL").has_value() && w->wait_for_row("tail-END", 0ms);
        })) << w->dump();
        const int32_t first = *row_starting("SEL");
        ASSERT_TRUE(w->screen_rows()[size_t(first + 1)].ends_with("tail-END")) << w->dump();
        // The row wrapped, and the last cell of the text is the "D" of "END".
        size_t end_column = 0;
        {
            auto t = w->term->lock();
            ASSERT_TRUE(t->grid().row(first)[columns - 1].flags & core::Flags::WRAPLINE);
            const auto& next = t->grid().row(first + 1);
            for (size_t c = 0; c < columns; ++c)
                if (next[c].c == U'D')
                    end_column = c;
        }
        w->settle_drawn();

        ASSERT_TRUE(
            drag(w->cell_center(0, size_t(first)), w->cell_center(end_column, size_t(first + 1))));
        w->settle_drawn();
        const auto& vp = w->view->read(w->app).viewport;
        ASSERT_TRUE(vp.selection_start && vp.selection_end) << "no selection after the drag";
        w->screenshot("x11_selection");

        ASSERT_TRUE(w->key("ctrl+shift+c"));
        std::optional<std::string> copied;
        ASSERT_TRUE(w->pump_until(
            [&] {
                copied = run_pumping(*w, { "xclip", "-o", "-selection", "clipboard" });
                return copied && *copied == line;
            },
            5000ms))
            << "CLIPBOARD holds '" << copied.value_or("<nothing>") << "', want '" << line << "'";
    }

    TEST_F(PointerClipboardWindow, DoubleClickSelectsAWordAndTripleClickTheRow)
    {
        ASSERT_TRUE(w->type_line("clear; printf 'look at /usr/share/doc-files_1.2/x~y here\\n'"));
        ASSERT_TRUE(w->pump_until([&] { return row_starting("look at").has_value(); }))
            << w->dump();
        const int32_t row = *row_starting("look at");
        w->settle_drawn();
        const QPoint in_path = w->cell_center(14, size_t(row));
        auto n = [](int v) { return QString::number(v); };
        ASSERT_TRUE(w->focus());
        ASSERT_TRUE(w->xdo({ "mousemove", "--window", w->xid, n(in_path.x()), n(in_path.y()),
            "click", "--repeat", "2", "--delay", "60", "1" }));
        w->settle_drawn();
        ASSERT_TRUE(w->key("ctrl+shift+c"));
        std::optional<std::string> copied;
        EXPECT_TRUE(w->pump_until(
            [&] {
                copied = run_pumping(*w, { "xclip", "-o", "-selection", "clipboard" });
                return copied && *copied == "/usr/share/doc-files_1.2/x~y";
            },
            5000ms))
            << "CLIPBOARD holds '" << copied.value_or("<nothing>") << "'";

        // Well after the double click, three quick clicks select the whole row.
        w->settle(700ms);
        ASSERT_TRUE(w->focus());
        ASSERT_TRUE(w->xdo({ "click", "--repeat", "3", "--delay", "60", "1" }));
        w->settle_drawn();
        const auto& vp = w->view->read(w->app).viewport;
        ASSERT_TRUE(vp.selection_start && vp.selection_end);
        EXPECT_EQ(vp.selection_start->line, row);
        EXPECT_EQ(vp.selection_start->column, 0);
        EXPECT_EQ(vp.selection_end->line, row);
        EXPECT_EQ(size_t(vp.selection_end->column), w->term->lock()->columns() - 1);
    }

    TEST_F(PointerClipboardWindow, CtrlClickOpensTheLinkUnderThePointer)
    {
        ASSERT_TRUE(w->type_line("clear; printf 'docs: https://example.com/a/b?c=1. more\\n'"));
        ASSERT_TRUE(w->pump_until([&] { return row_starting("docs:").has_value(); })) << w->dump();
        const int32_t row = *row_starting("docs:");
        ASSERT_TRUE(w->pump_until([&] { return !w->view->read(w->app).viewport.links.empty(); }));

        // A plain click on the link opens nothing.
        const QPoint on_link = w->cell_center(12, size_t(row));
        auto n = [](int v) { return QString::number(v); };
        ASSERT_TRUE(w->xdo(
            { "mousemove", "--window", w->xid, n(on_link.x()), n(on_link.y()), "click", "1" }));
        w->settle(300ms);
        EXPECT_TRUE(opened.empty());

        ASSERT_TRUE(w->focus());
        ASSERT_TRUE(w->xdo({ "keydown", "ctrl" }));
        ASSERT_TRUE(w->xdo(
            { "mousemove", "--window", w->xid, n(on_link.x() + 2), n(on_link.y()), "click", "1" }));
        ASSERT_TRUE(w->xdo({ "keyup", "ctrl" }));
        ASSERT_TRUE(w->pump_until([&] { return !opened.empty(); }, 3000ms)) << "no link was opened";
        EXPECT_EQ(opened, std::vector<std::string> { "https://example.com/a/b?c=1" });

        // Ctrl with a click beside the link opens nothing more.
        const QPoint beside = w->cell_center(2, size_t(row));
        ASSERT_TRUE(w->xdo({ "keydown", "ctrl" }));
        ASSERT_TRUE(w->xdo(
            { "mousemove", "--window", w->xid, n(beside.x()), n(beside.y()), "click", "1" }));
        ASSERT_TRUE(w->xdo({ "keyup", "ctrl" }));
        w->settle(300ms);
        EXPECT_EQ(opened.size(), 1u);
    }

    TEST_F(PointerClipboardWindow, ClicksReachAProgramInMouseModeAsSgrReports)
    {
        const auto out = scratch / "mouse.bin";
        const auto reader = raw_reader("1000,1006");
        ASSERT_TRUE(w->type_line(QString::fromStdString("clear; python3 " + reader.string() + " "
            + out.string() + " 1000,1006 " + hex("m").toStdString())));
        ASSERT_TRUE(w->wait_for_row("READY")) << w->dump();
        ASSERT_TRUE(w->pump_until([&] {
            auto m = core::TerminalModes::from_mode(w->term->lock()->mode());
            return m.mouse_click && m.sgr_mouse;
        }));
        w->settle_drawn();
        const QPoint at = w->cell_center(5, 3);
        auto n = [](int v) { return QString::number(v); };
        ASSERT_TRUE(w->focus());
        ASSERT_TRUE(
            w->xdo({ "mousemove", "--window", w->xid, n(at.x()), n(at.y()), "click", "1" }));
        ASSERT_TRUE(w->wait_for_row("DONE")) << w->dump();
        EXPECT_EQ(read_file(out), "\x1b[<0;6;4M\x1b[<0;6;4m");
    }

    TEST_F(PointerClipboardWindow, PasteIsFramedForAProgramInBracketedPasteMode)
    {
        const auto out = scratch / "paste.bin";
        const auto reader = raw_reader("2004");
        ASSERT_TRUE(w->type_line(QString::fromStdString("clear; python3 " + reader.string() + " "
            + out.string() + " 2004 " + hex("\x1b[201~").toStdString())));
        ASSERT_TRUE(w->wait_for_row("READY")) << w->dump();
        ASSERT_TRUE(w->pump_until([&] {
            return core::TerminalModes::from_mode(w->term->lock()->mode()).bracketed_paste;
        }));
        w->settle_drawn();

        ui::write_to_clipboard(ui::ClipboardItem::with_text("one\r\ntwo\x1b[201~\x07 three\rfour"));
        ASSERT_TRUE(w->key("ctrl+shift+v"));
        ASSERT_TRUE(w->wait_for_row("DONE")) << w->dump();
        // Line breaks become LF; ESC and BEL are gone, so the text cannot end the bracket early.
        EXPECT_EQ(read_file(out), "\x1b[200~one\ntwo[201~ three\nfour\x1b[201~");
    }

    TEST_F(PointerClipboardWindow, PastedImageIsSavedAndItsPathTyped)
    {
        QImage source(7, 5, QImage::Format_RGB32);
        source.fill(QColor(10, 200, 30));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&buffer, "PNG"));
        std::vector<std::byte> bytes(size_t(png.size()));
        std::memcpy(bytes.data(), png.constData(), bytes.size());
        ui::write_to_clipboard(ui::ClipboardItem::with_png(std::move(bytes)));

        ASSERT_TRUE(w->type("clear; echo pasted="));
        ASSERT_TRUE(w->key("ctrl+shift+v"));
        const auto folder = scratch / "tmp" / "mirelock-pasted-images";
        ASSERT_TRUE(w->pump_until([&] {
            return std::filesystem::is_directory(folder) && !std::filesystem::is_empty(folder);
        })) << "no image was saved";
        const auto file = std::filesystem::directory_iterator(folder)->path();
        EXPECT_TRUE(file.filename().string().starts_with("image-")) << file;
        EXPECT_EQ(file.extension(), ".png");
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
        QImage saved(QString::fromStdString(file.string()));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), source.size());
        EXPECT_EQ(saved.pixelColor(3, 2), QColor(10, 200, 30));

        // The path was typed at the prompt: the shell echoes it back.
        ASSERT_TRUE(w->key("Return"));
        ASSERT_TRUE(w->wait_for_row("pasted=" + file.string())) << w->dump();
    }

} // namespace
} // namespace terminal::view::x11
