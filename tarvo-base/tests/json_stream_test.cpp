/*
 * Drives the streaming JSON reader with a handler that records each callback as a line of text,
 * then compares those lines with the expected ones. The handler's answers steer the reader: a
 * container it enters yields its keys and members, one it declines arrives as a single value.
 * Sample documents are read once whole and again in small pieces, and both ways must give the same
 * events and the same error. Further tests cover the length limit, a stop by the handler and the
 * unescaping of strings.
 */
#include "tarvo-base/json_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace js = tarvo_base::json_stream;

// Writes the events as one line each; enters objects, and arrays only above `whole_from`.
struct Recorder : js::Handler {
    // Depth from which arrays are no longer entered, the outermost container being 0. With 2, the
    // text [[[1]]] gives "0[", "1[", "2 [1]", "1]", "0]".
    int whole_from = 2;
    std::vector<std::string> events;
    bool enter(int depth, bool object) override
    {
        // Declining makes the reader hand the array over through value(), so no opening or closing
        // line is recorded for it.
        if (!object && depth >= whole_from)
            return false;
        events.push_back(std::to_string(depth) + (object ? "{" : "["));
        return true;
    }
    bool leave(int depth, bool object) override
    {
        events.push_back(std::to_string(depth) + (object ? "}" : "]"));
        return true;
    }
    bool key(int depth, std::string_view name) override
    {
        events.push_back(std::to_string(depth) + " key " + std::string(name));
        return true;
    }
    bool value(int depth, std::string_view json) override
    {
        // The text is the source as written, with its quotes, escapes and inner spaces, whereas
        // key() gets a name already unescaped.
        events.push_back(std::to_string(depth) + " " + std::string(json));
        return true;
    }
};

// The events of a text read whole, and read in pieces of every size up to 7 bytes, which cut
// every token and every value taken whole somewhere.
std::vector<std::string> events_of(const std::string& text, std::string* error = nullptr)
{
    std::vector<std::string> whole;
    for (std::size_t piece = 0; piece <= 7; ++piece) {
        // Recorder and reader both carry state, so each piece size starts with new ones. The 8 is
        // the nesting limit that the recursion cases run into.
        Recorder r;
        js::Reader reader(r, 8);
        bool ok = true;
        if (piece == 0)
            ok = reader.feed(text);
        // Piece 0 stands for the whole text in one feed. The test of piece keeps the loop from
        // running then, as a step of 0 would never reach the end.
        for (std::size_t at = 0; piece && at < text.size() && ok; at += piece)
            ok = reader.feed(std::string_view(text).substr(at, piece));
        // A number at the top, such as -12.5e3, has no closing character, so only finish() can
        // tell that it is over.
        ok = ok && reader.finish();
        // The error joins the events, so its wording and position are compared across the piece
        // sizes too.
        if (!ok)
            r.events.push_back("error: " + reader.error());
        if (piece == 0) {
            whole = r.events;
            if (error)
                *error = reader.error();
        } else {
            EXPECT_EQ(r.events, whole) << "in pieces of " << piece << ": " << text;
        }
    }
    return whole;
}

using Events = std::vector<std::string>;

TEST(JsonStream, EnteredContainersGiveKeysAndMembersOtherValuesComeWhole)
{
    // The ] after the escaped quote belongs to the string and must not close the array that is
    // taken whole.
    EXPECT_EQ(events_of(R"({"meta": [["a","Int8"]], "data": [[1, "x\"]y"], [null,{"k":[2]}]],)"
                        "\n \"rows\": 2, \"e\\u00e9\": true}"),
        (Events { "0{", "1 key meta", "1[", "2 [\"a\",\"Int8\"]", "1]", "1 key data", "1[",
            "2 [1, \"x\\\"]y\"]", "2 [null,{\"k\":[2]}]", "1]", "1 key rows", "1 2",
            "1 key e\xC3\xA9", "1 true", "0}" }));
    // Scalars at the top and numbers that end with the input.
    EXPECT_EQ(events_of("-12.5e3"), (Events { "0 -12.5e3" }));
    EXPECT_EQ(events_of(" [ ] "), (Events { "0[", "0]" }));
    EXPECT_EQ(events_of("{}"), (Events { "0{", "0}" }));
    EXPECT_EQ(events_of(R"(["\\", "\ud83d\ude00"])"),
        (Events { "0[", "1 \"\\\\\"", "1 \"\\ud83d\\ude00\"", "0]" }));
}

TEST(JsonStream, MalformedDocumentsAreRefusedWithTheirPlace)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Lines and columns count from 1. An unterminated string is placed at its opening quote
    // (column 6), but input that ends inside an array taken whole is placed at its last character
    // (column 16). The ninth open container breaks the limit: column 9 for the plain arrays,
    // column 35 in the last case, where two objects hold seven arrays.
    const Case cases[] = {
        { "", "unexpected end of input at line 1 column 1" },
        { R"({"a" 1})", "expected ':', found '1' at line 1 column 6" },
        { R"({"a":1,})", "expected a key, found '}' at line 1 column 8" },
        { "[1,\n2 3]", "unexpected '3' at line 2 column 3" },
        { R"([1]])", "unexpected ']' after the document at line 1 column 4" },
        { R"({"a":[1})", "unexpected '}' at line 1 column 8" },
        { R"({"a":"unterminated)", "unexpected end of input at line 1 column 6" },
        { R"([[[[[[[[[1]]]]]]]]])", "recursion limit exceeded at line 1 column 9" },
        { R"({"\x": 1})", "invalid string at line 1 column 2" },
        // Inside arrays taken whole.
        { R"({"a":{"b":[1, 22)", "unexpected end of input at line 1 column 16" },
        { "{\"a\":{\"b\":[1,\n  \"x\", 22 ", "unexpected end of input at line 2 column 10" },
        { R"({"a":{"b":[1, [2, [3, [4, [5, [6, [7]]]]]]]}})",
            "recursion limit exceeded at line 1 column 35" },
    };
    for (const auto& c : cases) {
        std::string error;
        events_of(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A handler's stop ends the reading at once, without a text of the reader's.
// A value that does not end within the limit fails the document there, in whatever pieces it
// comes: a string, a number, or a container taken whole; a value of the limit's length is read.
TEST(JsonStream, AValuePastTheLimitFailsInsteadOfBeingHeld)
{
    struct Case {
        std::string head;
        char fill;
        std::string tail;
    };
    const Case cases[] = {
        { "[\"", 'x', "\"]" },
        { "[1", '2', "]" },
        { "{\"a\":[\"", 'y', "\"]}" },
    };
    for (const auto& c : cases) {
        // Even with their quotes and brackets, 90 fill bytes make values of 92, 91 and 94 bytes,
        // within the limit of 100; 200 go past it.
        for (std::size_t body : { std::size_t(90), std::size_t(200) }) {
            Recorder r;
            // Makes the array of the third case a value taken whole; at the default of 2 it would
            // be entered, and only its string measured.
            r.whole_from = 1;
            js::Reader reader(r, 8, 100);
            const std::string text = c.head + std::string(body, c.fill) + c.tail;
            bool ok = true;
            for (std::size_t at = 0; at < text.size() && ok; at += 7)
                ok = reader.feed(std::string_view(text).substr(at, 7));
            ok = ok && reader.finish();
            EXPECT_EQ(ok, body == 90) << c.head << body;
            EXPECT_EQ(reader.value_too_long(), body == 200) << c.head << body;
            if (body == 200) {
                EXPECT_TRUE(reader.error().starts_with("a value is longer than 100 bytes"))
                    << reader.error();
            }
        }
    }
}

TEST(JsonStream, AHandlerStopsTheReading)
{
    struct Stop : Recorder {
        bool value(int depth, std::string_view json) override
        {
            // Recorded before the stop is returned, so "1 2" is among the events while the 3 and
            // the closing bracket are not.
            Recorder::value(depth, json);
            return json != "2";
        }
    } r;
    js::Reader reader(r);
    EXPECT_FALSE(reader.feed("[1, 2, 3]"));
    EXPECT_EQ(reader.error(), "");
    EXPECT_EQ(r.events, (Events { "0[", "1 1", "1 2" }));
    // The stop is lasting: further input and finish() are refused as well.
    EXPECT_FALSE(reader.feed("4"));
    EXPECT_FALSE(reader.finish());
}

TEST(JsonStream, UnescapeResolvesEscapesAndRefusesBrokenStrings)
{
    std::string out;
    EXPECT_TRUE(js::unescape(R"("a\n\t\/\u00e9\ud83d\ude00")", out));
    EXPECT_EQ(out, "a\n\t/\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(js::unescape(R"("\ud800x")", out));
    EXPECT_EQ(out, "\xEF\xBF\xBDx") << "a lone surrogate becomes the replacement character";
    // In turn: no closing quote, an unknown escape, too few hex digits, and a raw line break
    // inside the string.
    for (const char* bad : { R"("a)", R"("\q")", R"("\u12")", "\"a\nb\"" })
        EXPECT_FALSE(js::unescape(bad, out)) << bad;
}

} // namespace
