#include "tarvo-state/side_panel/side_panel.hpp"

#include <gtest/gtest.h>

namespace {

namespace sp = tarvo_state::side_panel;
namespace model = tarvo_core::model;
using Kind = sp::ListPiece::Kind;

TEST(SidePanel, FirstLineOfAScript)
{
    const std::pair<const char*, const char*> cases[] = {
        { "ls -la\r\nmore", "ls -la" },
        { "ls\nmore", "ls" },
        { "no end\r", "no end\r" }, // a lone carriage return is part of the line
        { "", "" },
    };
    for (const auto& [script, line] : cases)
        EXPECT_EQ(sp::first_line(script), line) << script;
}

// A saved host is named and coloured by its group; a group that is gone leaves the plain colour.
TEST(SidePanel, TheSubjectOfASavedHost)
{
    model::VaultData data;
    model::Group group { model::GroupId::new_v4(), "Prod", "#e0b552", 0 };
    data.groups.push_back(group);
    model::Host grouped, loose, orphan;
    grouped.id = model::HostId::new_v4();
    grouped.name = "db-1";
    grouped.group = group.id;
    loose.id = model::HostId::new_v4();
    loose.name = "lab";
    orphan.id = model::HostId::new_v4();
    orphan.name = "old";
    orphan.group = model::GroupId::new_v4();
    data.hosts = { grouped, loose, orphan };

    EXPECT_EQ(
        sp::saved_subject(&data, grouped.id), (sp::Subject { "db-1", "#e0b552", grouped.id }));
    EXPECT_EQ(sp::saved_subject(&data, loose.id),
        (sp::Subject { "lab", std::string(sp::PLAIN_COLOUR), loose.id }));
    EXPECT_EQ(sp::saved_subject(&data, orphan.id)->colour, sp::PLAIN_COLOUR);
    EXPECT_FALSE(sp::saved_subject(&data, model::HostId::new_v4()));
    EXPECT_FALSE(sp::saved_subject(&data, std::nullopt));
    EXPECT_FALSE(sp::saved_subject(nullptr, grouped.id));
}

// The tab's own theme wins, then the host's, then the default; the offer to save the tab's theme
// on the host shows only when the host has another one (an unknown id counts as the default).
TEST(SidePanel, TheThemeATabShowsAndWhereItComesFrom)
{
    model::Host plain, themed;
    plain.name = "web";
    themed.name = "web";
    themed.theme = "ember";
    struct Case {
        std::optional<std::string> tab;
        const model::Host* host;
        sp::ThemeChoice expected;
    };
    const Case cases[] = {
        { "deep", &plain, { "deep", "This session only", true } },
        { "deep", &themed, { "deep", "This session only", true } },
        { "ember", &themed, { "ember", "This session only", false } },
        { "deep", nullptr, { "deep", "This session only", false } },
        { "no-such-theme", &plain, { "marro", "This session only", true } },
        { std::string(), &themed, { "ember", "From web's host settings", false } },
        { std::nullopt, &themed, { "ember", "From web's host settings", false } },
        { std::nullopt, &plain, { "tide", "Vault default, set in Settings", false } },
        { std::nullopt, nullptr, { "tide", "Vault default, set in Settings", false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp::theme_choice(c.tab, c.host, "tide", "web"), c.expected) << c.tab.value_or(
            "(none)") << " " << (c.host ? c.host->theme.value_or("-") : "no host");
}

TEST(SidePanel, UpAndDownInTheSnippetList)
{
    struct Case {
        std::optional<std::size_t> selected;
        bool down;
        std::size_t rows;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        { std::nullopt, true, 3, 0 },
        { std::nullopt, false, 3, 2 },
        { 0, true, 3, 1 },
        { 2, true, 3, 2 },
        { 0, false, 3, 0 },
        { 2, false, 3, 1 },
        { 5, true, 3, 2 },
        { std::nullopt, true, 0, std::nullopt },
        { 1, false, 0, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp::step_snippet(c.selected, c.down, c.rows), c.expected)
            << c.selected.value_or(99) << (c.down ? " down " : " up ") << c.rows;
}

// Headers 10 high, rows 20: only what meets the band is built, a spacer of the skipped height
// stands between and after; an empty band builds nothing but the spacer.
TEST(SidePanel, OnlyThePiecesInTheBandAreBuilt)
{
    const std::size_t rows[] = { 2, 3 }; // header 0-10, rows 10-30 30-50, header 50-60, rows 60-120
    using P = sp::ListPiece;
    struct Case {
        float from, to;
        std::vector<P> expected;
    };
    const Case cases[] = {
        { 0, 1000,
            { { Kind::Header, 0, 0 }, { Kind::Row, 0, 0, 0, 0 }, { Kind::Row, 0, 0, 1, 1 },
                { Kind::Header, 0, 1 }, { Kind::Row, 0, 1, 0, 2 }, { Kind::Row, 0, 1, 1, 3 },
                { Kind::Row, 0, 1, 2, 4 } } },
        { 35, 65,
            { { Kind::Spacer, 30 }, { Kind::Row, 0, 0, 1, 1 }, { Kind::Header, 0, 1 },
                { Kind::Row, 0, 1, 0, 2 }, { Kind::Spacer, 40 } } },
        { 50, 60, { { Kind::Spacer, 50 }, { Kind::Header, 0, 1 }, { Kind::Spacer, 60 } } },
        { 500, 900, { { Kind::Spacer, 120 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp::shown_pieces(rows, 10, 20, c.from, c.to), c.expected) << c.from;
    EXPECT_TRUE(sp::shown_pieces({}, 10, 20, 0, 100).empty());
    EXPECT_EQ(sp::built_band(300, 100, 2000), (std::pair { 200.0F, 500.0F }));
    EXPECT_EQ(sp::built_band(300, 0, 2000), (std::pair { 0.0F, 2000.0F }));
}

} // namespace
