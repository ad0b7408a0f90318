#include "terminal/view/links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal::view {
namespace {

    /// Cells for a text laid out on rows of `columns` cells starting at line 0, one cell per
    /// character.
    std::vector<LinkCell> laid_out(std::string_view text, uint64_t columns)
    {
        std::vector<LinkCell> cells;
        uint64_t i = 0;
        for (size_t b = 0; b < text.size(); ++b) {
            if ((static_cast<unsigned char>(text[b]) & 0xc0) == 0x80)
                continue;
            cells.push_back({ int32_t(i / columns), i % columns });
            ++i;
        }
        return cells;
    }

    std::vector<std::string> urls(std::string_view text)
    {
        std::vector<std::string> out;
        for (const auto& link : links_in_line(text, laid_out(text, 1000)))
            out.push_back(link.url);
        return out;
    }

    TEST(LinkDetection, PatternAndTrimming)
    {
        using V = std::vector<std::string>;
        struct Case {
            const char* text;
            V links;
        };
        const std::vector<Case> cases = {
            { "see https://example.com/a?b=1. now", V { "https://example.com/a?b=1" } },
            { "http://x.org?!:;", V { "http://x.org" } },
            { "(http://x.org/p) done", V { "http://x.org/p" } },
            { "<file:///tmp/a b>", V { "file:///tmp/a" } },
            { "ftp://a", V {} }, // seven bytes
            { "http://a", V { "http://a" } }, // eight bytes
            { "http://a...", V { "http://a" } },
            { "HTTPS://EXAMPLE.COM", V {} },
            { "mailto:someone@example.com", V {} },
            { "a http://one.io,https://two.io'x", V { "http://one.io,https://two.io" } },
            { "http://one.io https://two.io", V { "http://one.io", "https://two.io" } },
            { "\"https://q.io\"", V { "https://q.io" } },
            { "x{http://b.io}y[ftp://c.io]`file://d`",
                V { "http://b.io", "ftp://c.io", "file://d" } },
            { "no links here", V {} },
            { "", V {} },
        };
        for (const auto& c : cases)
            EXPECT_EQ(urls(c.text), c.links) << c.text;
    }

    TEST(LinkDetection, RangesFollowTheCellsOfEachCharacter)
    {
        // A URL wrapping from the last column of one row into the next: two ranges.
        const std::string text = "go http://example.com/xyz";
        auto links = links_in_line(text, laid_out(text, 10));
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].url, "http://example.com/xyz");
        const std::vector<LinkCellRange> expected = { { 3, 10, 0 }, { 0, 10, 1 }, { 0, 5, 2 } };
        EXPECT_EQ(links[0].ranges, expected);

        // Characters before the URL that take several bytes keep the cell map in step.
        const std::string accented = "\xc3\xa9\xc3\xa9 http://ab.cd";
        auto shifted = links_in_line(accented, laid_out(accented, 80));
        ASSERT_EQ(shifted.size(), 1u);
        EXPECT_EQ(shifted[0].ranges, (std::vector<LinkCellRange> { { 3, 15, 0 } }));

        // A character whose cell repeats the range's last column (a wide character's two cells
        // map to one character) is ignored; a gap starts a new range.
        std::vector<LinkCell> cells;
        const std::string gap = "http://abcd";
        for (uint64_t i = 0; i < gap.size(); ++i)
            cells.push_back({ 4, i < 7 ? i : i + 3 });
        auto gapped = links_in_line(gap, cells);
        ASSERT_EQ(gapped.size(), 1u);
        EXPECT_EQ(gapped[0].ranges, (std::vector<LinkCellRange> { { 0, 7, 4 }, { 10, 14, 4 } }));

        // A map shorter than the text drops the link rather than read past it.
        EXPECT_TRUE(links_in_line(gap, laid_out("http://a", 80)).empty());
    }

    TEST(LinkDetection, HoverFindsTheFirstLinkCoveringTheCell)
    {
        const std::string text = "http://one.io http://two.io";
        auto links = links_in_line(text, laid_out(text, 80));
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(link_at(links, 0, 0), 0u);
        EXPECT_EQ(link_at(links, 0, 12), 0u);
        EXPECT_EQ(link_at(links, 0, 13), std::nullopt);
        EXPECT_EQ(link_at(links, 0, 14), 1u);
        EXPECT_EQ(link_at(links, 1, 14), std::nullopt);
    }

} // namespace
} // namespace terminal::view
