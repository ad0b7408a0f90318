// The selection reader against the test servers' X server and an owner of the test's own: what
// it takes of plain, INCR and picture offers, and how it ends a read of an owner that never
// answers or offers more than the bound, without taking more than the bound from it.

#include "testing/server_env.hpp"
#include "testing/x11_clipboard_owner.hpp"

#include "ui/x11_selection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using torvane_testing::X11ClipboardOwner;
using ui::x11::SelectionFailure;
using ui::x11::SelectionWant;
using Answer = X11ClipboardOwner::Answer;

class SelectionReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
        setenv("DISPLAY", display.c_str(), 1);
        auto made = ui::x11::SelectionReader::connect();
        ASSERT_TRUE(made) << made.error();
        reader = std::move(*made);
    }
    ui::x11::SelectionOutcome read(SelectionWant want, std::size_t most)
    {
        ui::x11::SelectionLimits limits;
        limits.max_bytes = most;
        limits.answer_timeout = std::chrono::milliseconds(500);
        return reader->read("CLIPBOARD", want, limits);
    }
    std::unique_ptr<ui::x11::SelectionReader> reader;
};

constexpr std::size_t MiB = 1u << 20;

TEST_F(SelectionReader, TakesWhatFitsAndRefusesTheRest)
{
    struct Case {
        const char* name;
        X11ClipboardOwner::Offer offer;
        SelectionWant want;
        std::size_t most;
        std::optional<SelectionFailure> failure;
        const char* target; // none: nothing of the kind wanted
        std::uint64_t bytes;
    };
    const Case cases[] = {
        { "plain text", { Answer::Text, "ssh root@10.0.0.2 \xE2\x80\x94 ok" }, SelectionWant::Text,
            MiB, std::nullopt, "UTF8_STRING", 24 },
        { "INCR within the bound", { Answer::Text, "", 5 * MiB }, SelectionWant::Text, 16 * MiB,
            std::nullopt, "UTF8_STRING", 5 * MiB },
        { "INCR announcing 1 GiB", { Answer::Text, "", 1024 * MiB }, SelectionWant::Text, 64 * 1024,
            SelectionFailure::TooLarge, nullptr, 0 },
        { "INCR hiding 256 MiB", { Answer::Text, "", 256 * MiB, 64 * 1024, true },
            SelectionWant::Text, 16 * MiB, SelectionFailure::TooLarge, nullptr, 0 },
        { "a property past the bound", { Answer::Text, std::string(70000, 'y'), 0, 128 * 1024 },
            SelectionWant::Text, 64 * 1024, SelectionFailure::TooLarge, nullptr, 0 },
        { "a picture, asked for", { Answer::Png, "\x89PNG-bytes" }, SelectionWant::TextOrImage, MiB,
            std::nullopt, "image/png", 10 },
        { "a picture, text asked for", { Answer::Png, "\x89PNG-bytes" }, SelectionWant::Text, MiB,
            std::nullopt, nullptr, 0 },
        { "no answer", { Answer::Never }, SelectionWant::Text, MiB, SelectionFailure::NoAnswer,
            nullptr, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X11ClipboardOwner owner(c.offer);
        ASSERT_TRUE(owner.owns());
        auto out = read(c.want, c.most);
        EXPECT_EQ(out.failure, c.failure);
        EXPECT_EQ(out.target, c.target ? std::optional<std::string>(c.target) : std::nullopt);
        EXPECT_EQ(out.bytes.size(), c.bytes) << out.offered << " sent " << owner.bytes_sent();
        // Never more than the bound and one chunk is taken from the owner.
        EXPECT_LE(owner.bytes_sent(), c.most + c.offer.chunk);
    }
}

TEST_F(SelectionReader, TheBytesOfAnIncrTransferArriveInOrder)
{
    std::string text;
    for (int i = 0; text.size() < 3 * MiB; ++i)
        text += std::to_string(i) + " \xC3\xA9\n";
    X11ClipboardOwner owner({ Answer::Text, text, 0, 100000 });
    auto out = read(SelectionWant::Text, 16 * MiB);
    ASSERT_FALSE(out.failure);
    EXPECT_TRUE(out.bytes == text);
    EXPECT_EQ(out.offered, text.size());
}

TEST_F(SelectionReader, AnEmptySelectionAndTheTextOffered)
{
    {
        // Owned, then given up: no owner at all.
        X11ClipboardOwner owner({ Answer::Text, "gone" });
    }
    auto none = read(SelectionWant::Text, MiB);
    EXPECT_FALSE(none.failure);
    EXPECT_FALSE(none.target);

    X11ClipboardOwner text({ Answer::Text, "x" });
    EXPECT_TRUE(read(SelectionWant::TextOffered, 0).text_offered);
    X11ClipboardOwner picture({ Answer::Png, "p" });
    EXPECT_FALSE(read(SelectionWant::TextOffered, 0).text_offered);
    EXPECT_FALSE(read(SelectionWant::TextOffered, 0).failure);
}

} // namespace
