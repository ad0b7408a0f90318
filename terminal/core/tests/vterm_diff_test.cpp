// The same byte streams fed to this emulator and to libvterm, an independent implementation,
// compared cell by cell for the features both support.
#include "terminal/core/tests/recorder.hpp"
#include "terminal/core/tests/term_fixture.hpp"
#include "terminal/core/unicode.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace terminal::core {
namespace {

    using namespace std::chrono_literals;
    using testing::TermFixture;

    struct VTermDeleter {
        void operator()(VTerm* vt) const { vterm_free(vt); }
    };

    class Reference {
    public:
        Reference(int rows, int cols)
            : vt_(vterm_new(rows, cols))
        {
            vterm_set_utf8(vt_.get(), 1);
            screen_ = vterm_obtain_screen(vt_.get());
            vterm_screen_enable_altscreen(screen_, 1);
            vterm_screen_reset(screen_, 1);
        }
        void feed(std::string_view bytes)
        {
            vterm_input_write(vt_.get(), bytes.data(), bytes.size());
            vterm_screen_flush_damage(screen_);
        }
        VTermScreenCell cell(int row, int col) const
        {
            VTermScreenCell c {};
            vterm_screen_get_cell(screen_, VTermPos { row, col }, &c);
            return c;
        }
        VTermPos cursor() const
        {
            VTermPos p {};
            vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &p);
            return p;
        }

    private:
        std::unique_ptr<VTerm, VTermDeleter> vt_;
        VTermScreen* screen_;
    };

    bool same_color(Color ours, const VTermColor& theirs, bool foreground)
    {
        if (ours.kind == ColorKind::Named) {
            auto n = ours.named_color();
            if (n == NamedColor::Foreground)
                return foreground && VTERM_COLOR_IS_DEFAULT_FG(&theirs);
            if (n == NamedColor::Background)
                return !foreground && VTERM_COLOR_IS_DEFAULT_BG(&theirs);
            return VTERM_COLOR_IS_INDEXED(&theirs) && theirs.indexed.idx == uint8_t(n);
        }
        if (ours.kind == ColorKind::Indexed)
            return VTERM_COLOR_IS_INDEXED(&theirs) && theirs.indexed.idx == ours.index();
        return VTERM_COLOR_IS_RGB(&theirs) && theirs.rgb.red == ours.r && theirs.rgb.green == ours.g
            && theirs.rgb.blue == ours.b;
    }

    /// The first difference between the two screens, or an empty string.
    std::string compare(const Term& ours, const Reference& ref)
    {
        const int rows = int(ours.screen_lines());
        const int cols = int(ours.columns());
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const Cell& a = ours.cell({ r, size_t(c) });
                VTermScreenCell b = ref.cell(r, c);
                if (a.flags & Flags::WIDE_CHAR_SPACER)
                    continue;
                // Overwriting the right half of a wide character blanks its left half here, as in
                // xterm; libvterm keeps the left half as a broken wide character.
                if (a.c == U' ' && b.width == 1 && char_width(char32_t(b.chars[0])) == 2)
                    continue;
                // Likewise a narrow character written over the left half leaves libvterm a stale
                // right half, which it reports as a width of 2.
                if (b.width == 2 && char_width(char32_t(b.chars[0])) != 2)
                    b.width = 1;
                if (b.chars[0] == uint32_t(-1) && a.c == U' ')
                    continue;
                char32_t theirs = b.chars[0] == 0 ? U' ' : char32_t(b.chars[0]);
                auto where = fmt::format("row {} col {}", r, c);
                if (a.c != theirs || bool(a.flags & Flags::WIDE_CHAR) != (b.width == 2)) {
                    std::string mine, other;
                    for (int k = 0; k < cols; ++k) {
                        char32_t x = ours.cell({ r, size_t(k) }).c;
                        uint32_t y = ref.cell(r, k).chars[0];
                        mine += x < 0x80 ? char(x) : '*';
                        other += y == 0 ? ' ' : y < 0x80 ? char(y) : '*';
                    }
                    return fmt::format(
                        "{}: char U+{:04X} width {} vs U+{:04X} width {}\n[{}]\n[{}]", where,
                        uint32_t(a.c), (a.flags & Flags::WIDE_CHAR) ? 2 : 1, uint32_t(theirs),
                        int(b.width), mine, other);
                }
                // libvterm also gives blank lines scrolled in, and erased cells, the pen's
                // attributes and foreground; here they get only its background, as in xterm. So
                // attributes and foreground are compared on text.
                const bool text = a.c != U' ';
                if (text
                    && (bool(a.flags & Flags::BOLD) != bool(b.attrs.bold)
                        || bool(a.flags & Flags::ITALIC) != bool(b.attrs.italic)
                        || bool(a.flags & Flags::INVERSE) != bool(b.attrs.reverse)
                        || bool(a.flags & Flags::STRIKEOUT) != bool(b.attrs.strike)
                        || bool(a.flags & Flags::ALL_UNDERLINES) != (b.attrs.underline != 0)))
                    return fmt::format("{}: attributes {:x} vs b{}i{}r{}s{}u{} on U+{:04X}", where,
                        a.flags, int(b.attrs.bold), int(b.attrs.italic), int(b.attrs.reverse),
                        int(b.attrs.strike), int(b.attrs.underline), uint32_t(a.c));
                if (!same_color(a.bg, b.bg, false))
                    return fmt::format("{}: background kind {} value {} vs type {:x} index {}",
                        where, int(a.bg.kind), int(a.bg.r), int(b.bg.type), int(b.bg.indexed.idx));
                if (text && !same_color(a.fg, b.fg, true))
                    return where + ": foreground";
            }
        }
        VTermPos p = ref.cursor();
        Point c = ours.cursor();
        if (p.row != c.line || p.col != int(c.column))
            return fmt::format("cursor {},{} vs {},{}", c.line, c.column, p.row, p.col);
        return {};
    }

    /// Random streams of the sequences both emulators implement the same way. Each draw is
    /// sequenced on its own: compilers order the evaluation of function arguments differently,
    /// and the streams must be the same whichever compiler built the test.
    std::vector<std::string> generate(std::mt19937& rng, int rows, int cols)
    {
        auto n = [&](int hi) { return int(rng() % unsigned(hi)); };
        std::vector<std::string> out;
        bool region = false;
        bool alt = false;
        bool saved = false;
        int parts = 50 + n(200);
        for (int i = 0; i < parts; ++i) {
            std::string s;
            switch (n(22)) {
            case 0:
            case 1:
            case 2: {
                int len = 1 + n(30);
                for (int k = 0; k < len; ++k)
                    s += char(' ' + n(95));
                break;
            }
            case 3:
                s += "\r\n";
                break;
            case 4:
                s += "\xe4\xb8\xad\xc3\xa9\xe2\x94\x80";
                break;
            case 5: {
                const int row = 1 + n(rows);
                s += fmt::format("\x1b[{};{}H", row, 1 + n(cols));
                break;
            }
            case 6: {
                // Below a scroll region, CUU stops at its top margin in xterm and here, not in
                // libvterm: vertical moves are compared without a region.
                const int count = 1 + n(5);
                s += fmt::format("\x1b[{}{}", count, region ? "CD"[n(2)] : "ABCD"[n(4)]);
                break;
            }
            case 7:
                s += fmt::format("\x1b[{}J", n(3));
                break;
            case 8:
                s += fmt::format("\x1b[{}K", n(3));
                break;
            case 9: {
                // libvterm ignores ICH and DCH outside a vertical scroll region; xterm does not.
                const int count = 1 + n(4);
                s += fmt::format("\x1b[{}{}", count, region ? "XLM"[n(3)] : "@PXLM"[n(5)]);
                // Cells opened by ICH and DCH take the current background here, as in xterm;
                // libvterm leaves them at the default. Compare them with the default background.
                if (s.back() == '@' || s.back() == 'P')
                    s.insert(0, "\x1b[49m");
                // DEC terminals return to the first column after IL and DL; libvterm stays put.
                if (s.back() == 'L' || s.back() == 'M')
                    s += "\r";
                break;
            }
            case 10: {
                const int top = 1 + n(rows / 2);
                s += fmt::format("\x1b[{};{}r", top, rows / 2 + 1 + n(rows / 2));
                region = true;
                break;
            }
            case 11:
                s += "\x1b[r";
                region = false;
                break;
            case 12: {
                static const char* sgr[] = { "0", "1", "3", "4", "7", "9", "22", "23", "24", "27",
                    "29", "31", "42", "93", "104", "39", "49", "38;5;123", "48;5;17",
                    "38;2;10;20;30", "48;2;200;100;0" };
                s += fmt::format("\x1b[{}m", sgr[n(21)]);
                break;
            }
            case 13:
                // libvterm keeps a pending wrap across RI only when RI does not scroll; here RI
                // always ends it, so RI is compared from a placed cursor.
                s += "\x1b[D\x1bM";
                break;
            case 14:
                // libvterm keeps a pending wrap across IND and LF when they scroll, and ends it
                // when they move the cursor; here a linefeed always ends it, as in xterm (the
                // screen table holds those cases), so IND is compared from a placed cursor.
                s += "\x1b[D\x1b"
                     "D";
                break;
            case 15:
                s += "\t";
                break;
            case 16:
                s += "\b";
                break;
            case 17:
                // libvterm keeps one saved cursor for both screens, xterm one per screen.
                // Restoring before any save differs too (libvterm's initial saved pen is not the
                // default one).
                // A pending wrap is saved with the cursor here, as in xterm; libvterm does not keep
                // it, so saves are made from a placed cursor.
                if (!alt && (n(2) || !saved)) {
                    s += "\x1b[C\x1b"
                         "7";
                    saved = true;
                } else if (!alt) {
                    s += "\x1b"
                         "8";
                }
                break;
            case 18:
                s += alt ? "\x1b[?1049l" : "\x1b[C\x1b[?1049h";
                alt = !alt;
                break;
            case 19: {
                const int to = 1 + n(cols);
                s += fmt::format("\x1b[{}{}", to, n(2) ? "G" : "d");
                break;
            }
            case 20:
                s += n(2) ? "\x1b(0lqkx\x1b(B" : "\x1b[4hI\x1b[4l";
                break;
            case 21: {
                const int count = 1 + n(3);
                s += fmt::format("\x1b[{}{}", count, n(2) ? "S" : "T");
                break;
            }
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    TEST(VTermDiff, GeneratedStreamsMatchReference)
    {
        std::mt19937 rng(7);
        for (int round = 0; round < 400; ++round) {
            int rows = 4 + int(rng() % 20), cols = 8 + int(rng() % 60);
            auto parts = generate(rng, rows, cols);
            TermFixture ours { size_t(cols), size_t(rows) };
            Reference ref(rows, cols);
            // Compared after every piece, so a failure names the piece that made the difference.
            for (size_t i = 0; i < parts.size(); ++i) {
                ours.feed(parts[i]);
                ref.feed(parts[i]);
                std::string diff = compare(ours.term, ref);
                std::string before;
                for (size_t k = i >= 3 ? i - 3 : 0; k < i; ++k)
                    before += parts[k];
                ASSERT_EQ(diff, "") << "round " << round << " size " << cols << "x" << rows
                                    << " after " << ::testing::PrintToString(before) << " then "
                                    << ::testing::PrintToString(parts[i]);
            }
        }
    }

    TEST(VTermDiff, RecordedProgramsMatchReference)
    {
        auto file = std::filesystem::temp_directory_path()
            / ("diff-" + std::to_string(getpid()) + ".txt");
        {
            std::ofstream out(file);
            for (int i = 1; i <= 200; ++i)
                out << "row " << i << "\tcol\t" << std::string(size_t(i % 70), '#') << "\n";
        }
        struct Run {
            const char* program;
            std::vector<std::string> args;
            std::vector<testing::Step> steps;
        };
        const Run runs[] = {
            { "less", { file.string() }, { { 500ms, " " }, { 300ms, "G" }, { 300ms, "q" } } },
            { "vim", { "-u", "NONE", "-i", "NONE", "-N", "-n", file.string() },
                { { 800ms, "50Gdd" }, { 300ms, "Otyped\x1b" }, { 300ms, ":q!\r" } } },
        };
        for (const auto& run : runs) {
            if (std::system((std::string("command -v ") + run.program + " >/dev/null").c_str())
                != 0)
                continue;
            auto rec = testing::record(run.program, run.args, run.steps, 10s);
            ASSERT_FALSE(rec.output.empty()) << run.program;
            for (size_t mark : rec.marks) {
                TermFixture ours(80, 24);
                Reference ref(24, 80);
                ours.feed(std::string_view(rec.output).substr(0, mark));
                ref.feed(std::string_view(rec.output).substr(0, mark));
                EXPECT_EQ(compare(ours.term, ref), "") << run.program << " at " << mark;
            }
        }
        std::filesystem::remove(file);
    }

} // namespace
} // namespace terminal::core
