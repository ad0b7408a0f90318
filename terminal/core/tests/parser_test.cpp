/*
 * Feeds byte strings to the parser and compares the calls it makes with a list of expected text
 * lines. RecordingHandler turns the parser's callbacks into those lines and joins neighbouring
 * prints, so a result does not depend on whether characters came singly or in runs. A table of
 * cases is run in one piece and again cut in two at each inner position, which checks the state
 * kept between calls to advance. Separate tests cover an oversized OSC and a handler that stops
 * the parser.
 */
#include "terminal/core/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal::core {
namespace {

    /// Writes every action as one line of text, printable runs merged.
    struct RecordingHandler {
        std::vector<std::string> actions;
        // Handed to the parser through parser_should_yield. Nothing here sets it back to false.
        bool yield = false;

        // Joins a print to the one before it: "print U+0061;" and then "print U+0062;" become
        // "print U+0061;U+0062;". The 6 is the length of "print ". Any other action in between
        // starts a new line.
        void text(std::string s)
        {
            if (!actions.empty() && actions.back().starts_with("print ") && s.starts_with("print "))
                actions.back() += s.substr(6);
            else
                actions.push_back(std::move(s));
        }
        void print(char32_t c) { text(fmt::format("print U+{:04X};", uint32_t(c))); }
        // Goes through print one character at a time, so a run is recorded just like single calls.
        void print_chars(const char32_t* chars, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                print(chars[i]);
        }
        void print_ascii(const uint8_t* b, const uint8_t* e)
        {
            for (; b != e; ++b)
                print(*b);
        }
        void execute(uint8_t c) { actions.push_back(fmt::format("exec {:02x}", c)); }
        // Writes the intermediates, then the parameters in brackets. A colon marks a subparameter
        // and a semicolon a new parameter: 38:2::1 becomes [38:2:0:1], with the empty one shown as
        // 0.
        static std::string describe(const Params& p, const Intermediates& in)
        {
            std::string s;
            for (size_t i = 0; i < in.count; ++i)
                s += char(in.bytes[i]);
            s += "[";
            for (size_t i = 0; i < p.size(); ++i)
                s += (i == 0 ? "" : p.is_sub(i) ? ":" : ";") + std::to_string(p[i]);
            return s + "]";
        }
        void csi_dispatch(const Params& p, const Intermediates& in, bool ignored, uint8_t final)
        {
            actions.push_back(
                fmt::format("csi {}{}{}", describe(p, in), char(final), ignored ? " ignored" : ""));
        }
        void esc_dispatch(const Intermediates& in, uint8_t final)
        {
            // Escape sequences have no parameters, so an empty list is passed and the text keeps
            // its brackets, as in "esc ([]0".
            actions.push_back(fmt::format("esc {}{}", describe(Params {}, in), char(final)));
        }
        void osc_dispatch(std::span<const std::string_view> params, bool bell)
        {
            std::string s = "osc";
            // The angle brackets make empty parameters and spaces visible.
            for (auto p : params)
                s += fmt::format(" <{}>", p);
            actions.push_back(s + (bell ? " bel" : " st"));
        }
        void dcs_hook(const Params& p, const Intermediates& in, uint8_t final)
        {
            actions.push_back(fmt::format("hook {}{}", describe(p, in), char(final)));
        }
        // Puts are not joined, so each byte of the data gets a line of its own.
        void dcs_put(uint8_t b) { text(fmt::format("put {:c}", char(b))); }
        void dcs_unhook() { actions.push_back("unhook"); }
        bool parser_should_yield() const { return yield; }
    };

    // Uses a new parser for the call and does not flush it, so an unfinished sequence or character
    // at the end leaves no action. The "\xe4\xb8" that ends the InvalidUtf8 case is an example.
    std::vector<std::string> parse(std::string_view input)
    {
        Parser parser;
        RecordingHandler h;
        parser.advance(h, std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
        return h.actions;
    }

    struct ParseCase {
        // Becomes part of the test's name, so it must be unique and made of letters, digits and
        // underscores.
        const char* name;
        std::string input;
        std::vector<std::string> actions;
    };

    class ParserTable : public ::testing::TestWithParam<ParseCase> { };

    TEST_P(ParserTable, EmitsActions)
    {
        EXPECT_EQ(parse(GetParam().input), GetParam().actions);
    }

    // The same actions come out however the input is cut into chunks.
    TEST_P(ParserTable, EverySplitPointGivesSameActions)
    {
        const std::string& in = GetParam().input;
        // Both pieces hold at least one byte: an input of 4 bytes is cut after 1, 2 and 3. Parser
        // and handler are new for each cut, so the second call depends on nothing but the state
        // left by the first.
        for (size_t cut = 1; cut < in.size(); ++cut) {
            Parser parser;
            RecordingHandler h;
            auto bytes = std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size());
            parser.advance(h, bytes.first(cut));
            parser.advance(h, bytes.subspan(cut));
            EXPECT_EQ(h.actions, GetParam().actions) << "cut at " << cut;
        }
    }

    // Some rules to read from the table: values above 65535 are cut to it, leading zeros do not
    // count, and an empty parameter is 0, so 65536;00012;; starts as 65535;12;0. Too many
    // parameters still lead to a dispatch, marked as ignored, while a misplaced marker drops the
    // sequence. Literals are split where the next character would be taken as a hex digit of the
    // escape.
    const ParseCase parse_cases[] = {
        { "Text", "ab", { "print U+0061;U+0062;" } },
        { "Controls", "a\r\n\x07", { "print U+0061;", "exec 0d", "exec 0a", "exec 07" } },
        { "Utf8", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", { "print U+00E9;U+4E2D;U+1F600;" } },
        { "InvalidUtf8", "\xff\xc3(\xe4\xb8", { "print U+FFFD;U+FFFD;U+0028;" } },
        { "OverlongUtf8", "\xe0\x80\xaf", { "print U+FFFD;" } },
        { "SurrogateUtf8", "\xed\xa0\x80", { "print U+FFFD;" } },
        { "EncodedC1Dropped",
            "\xc2\x9b"
            "a",
            { "print U+0061;" } },
        { "CsiParams", "\x1b[1;22;333m", { "csi [1;22;333]m" } },
        { "CsiEmptyParams", "\x1b[;5H", { "csi [0;5]H" } },
        { "CsiNoParams", "\x1b[H", { "csi []H" } },
        { "CsiPrivate", "\x1b[?1049h", { "csi ?[1049]h" } },
        { "CsiSubParams", "\x1b[38:2::1:2:3m", { "csi [38:2:0:1:2:3]m" } },
        { "CsiIntermediate", "\x1b[2 q", { "csi  [2]q" } },
        { "CsiHugeParameterSaturates", "\x1b[99999999999A", { "csi [65535]A" } },
        { "CsiParamsOfEveryLength", "\x1b[1234567;65535;65536;00012;12345678;7;;42:9mabcdefgh",
            { "csi [65535;65535;65535;12;65535;7;0;42:9]m",
                "print U+0061;U+0062;U+0063;U+0064;U+0065;U+0066;U+0067;U+0068;" } },
        { "CsiAfterTextAndUtf8", "ab\x1b[2;3H\xc3\xa9x\x1b[?1$p\x1b[5;7r",
            { "print U+0061;U+0062;", "csi [2;3]H", "print U+00E9;U+0078;", "csi ?$[1]p",
                "csi [5;7]r" } },
        { "Utf8InvalidWithBytesAfterIt", "\xf4\x90\x80\x80\xed\xa0\x80\xc0\xafzzzz",
            { "print U+FFFD;U+FFFD;U+FFFD;U+FFFD;U+007A;U+007A;U+007A;U+007A;" } },
        { "CsiTooManyParamsIgnored", "\x1b[" + std::string(40, ';') + "m",
            { "csi [0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0]m ignored" } },
        { "CsiControlInside", "\x1b[1\n;2H", { "exec 0a", "csi [1;2]H" } },
        { "CsiCancelled",
            "\x1b[12\x18"
            "a",
            { "print U+0061;" } },
        { "CsiMisplacedMarkerIgnored", "\x1b[1?hX", { "print U+0058;" } },
        { "EscDispatch",
            "\x1b"
            "7\x1b(0",
            { "esc []7", "esc ([]0" } },
        { "EscRestartsSequence", "\x1b[1\x1b[2J", { "csi [2]J" } },
        { "OscBell", "\x1b]0;title\x07", { "osc <0> <title> bel" } },
        { "OscSt", "\x1b]2;a;b\x1b\\", { "osc <2> <a> <b> st" } },
        { "OscUtf8", "\x1b]2;\xc3\xa9\x07", { "osc <2> <\xc3\xa9> bel" } },
        { "OscEndedByEscape", "\x1b]2;x\x1b[1m", { "osc <2> <x> st", "csi [1]m" } },
        { "Dcs", "\x1bP1$qm\x1b\\", { "hook $[1]q", "put m", "unhook" } },
        { "ApcIgnored", "\x1b_Gf=100;AAAA\x1b\\b", { "print U+0062;" } },
        { "DelIgnored",
            "a\x7f"
            "b",
            { "print U+0061;U+0062;" } },
    };

    INSTANTIATE_TEST_SUITE_P(Sequences, ParserTable, ::testing::ValuesIn(parse_cases),
        [](const auto& p) { return std::string(p.param.name); });

    TEST(Parser, OversizedOscIsDroppedAndBufferReleased)
    {
        Parser parser;
        RecordingHandler h;
        // A hundred bytes over the limit. The text after the BEL shows that the parser still looks
        // for the end of a string it has given up on.
        std::string big = "\x1b]52;c;" + std::string(Parser::MAX_OSC + 100, 'A') + "\x07ok";
        parser.advance(h, std::span(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
        // The whole string is dropped, not cut to the limit, so there is no osc line at all.
        EXPECT_EQ(h.actions, std::vector<std::string> { "print U+006F;U+006B;" });
        // The next OSC after the dropped one works again.
        std::string next = "\x1b]0;t\x07";
        parser.advance(h, std::span(reinterpret_cast<const uint8_t*>(next.data()), next.size()));
        // The handler still holds the earlier print, so only the newest action is compared.
        EXPECT_EQ(h.actions.back(), "osc <0> <t> bel");
    }

    TEST(Parser, StopsWhenHandlerYields)
    {
        Parser parser;
        std::string in = "\x1b[5nrest";
        // The method is not virtual and merely hides the one in the base. It is called because
        // advance works with the handler's own type, so the object must be passed as Yielding.
        struct Yielding : RecordingHandler {
            void csi_dispatch(const Params& p, const Intermediates& i, bool ig, uint8_t f)
            {
                RecordingHandler::csi_dispatch(p, i, ig, f);
                yield = true;
            }
        } y;
        size_t used
            = parser.advance(y, std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size()));
        // The escape, the bracket, the 5 and the n were used. "rest" is left for the caller to
        // pass in again.
        EXPECT_EQ(used, 4u);
    }

} // namespace
} // namespace terminal::core
