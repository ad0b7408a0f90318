#include "tarvo-state/snippets/snippets.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::snippets;
namespace model = tarvo_core::model;

Snippet snippet(
    std::string name, std::string script, std::optional<std::string> override_key = std::nullopt)
{
    Snippet s;
    s.id = model::SnippetId::new_v4();
    s.name = std::move(name);
    s.script = std::move(script);
    s.category_override = std::move(override_key);
    return s;
}

TEST(Snippets, PasteText)
{
    const std::pair<const char*, const char*> cases[] = {
        { "cd /srv  \n\n   \n  make", "cd /srv &&   make" },
        { "cd /srv  \r\n\r\n   \r\n  make", "cd /srv &&   make" },
        { "\n  \n", "" },
        { "", "" },
        { "one\u3000", "one" },
    };
    for (const auto& [script, text] : cases)
        EXPECT_EQ(paste_text(script), text) << script;
}

TEST(Snippets, SearchAndDefaultNames)
{
    EXPECT_TRUE(snippet_matches(snippet("list", "docker ps"), "  DOCKER "));
    EXPECT_FALSE(snippet_matches(snippet("list", "docker ps"), "git"));
    EXPECT_TRUE(snippet_matches(snippet("x", "y"), " "));
    EXPECT_EQ(default_name(std::string(60, 'a')), std::string(40, 'a'));
    EXPECT_EQ(default_name("\nls"), "");
    EXPECT_EQ(default_name(""), "Snippet");
    EXPECT_EQ(default_name("  ls -la\r\nmore"), "  ls -la");
    EXPECT_EQ(default_name(std::string(45, 'e') + "\u00E9"), std::string(40, 'e'));
    std::string accents;
    for (int i = 0; i < 41; ++i)
        accents += "\u00E9";
    EXPECT_EQ(default_name(accents).size(), 80u); // 40 characters of two bytes
}

TEST(Snippets, CategoriesByOverrideMovesVotesAndRules)
{
    Learner learner;
    auto moved = snippet("deploy", "docker compose up", "git");
    learner.moves[moved.id] = CategoryId::Containers;
    EXPECT_EQ(category_of(moved, learner), CategoryId::Git);
    moved.category_override = "not-a-category";
    EXPECT_EQ(category_of(moved, learner), CategoryId::Containers);

    auto voted = snippet("frobnicate", "frobnicate --all");
    auto tokens = tarvo_core::zemry::leading_tokens(voted.name, voted.script);
    ASSERT_FALSE(tokens.empty());
    learner.weights[tokens[0]][CategoryId::Git] = 3;
    learner.weights[tokens[0]][CategoryId::Containers] = 3;
    EXPECT_EQ(
        category_of(voted, learner), CategoryId::Containers); // ties go to the earlier category

    auto plain = snippet("status", "git status");
    EXPECT_EQ(category_of(plain, Learner {}), tarvo_core::zemry::classify("status", "git status"));

    EXPECT_EQ(category_sections({}, Learner {}, true).size(), 10u);
    EXPECT_TRUE(category_sections({}, Learner {}, false).empty());
    auto a = snippet("a", "x", "net");
    auto b = snippet("b", "x", "access");
    auto sections = category_sections({ &a, &b }, Learner {}, false);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "Access & keys");
    EXPECT_EQ(sections[1].title, "Downloads");
}

TEST(Snippets, HistoryRowsSkipRepeats)
{
    auto host = model::HostId::new_v4();
    auto row = [](std::string command, std::optional<model::HostId> id) {
        model::CommandHistory h;
        h.command = std::move(command);
        h.host_id = id;
        return h;
    };
    std::vector<std::string> typed { "git status", "ls", "git log", "git status" };
    std::vector<model::CommandHistory> saved { row("git status", host), row("git pull", host),
        row("git pull", host), row("git fetch", std::nullopt), row("ls", host) };
    auto rows = history_rows(typed, saved, host, " GIT ");
    EXPECT_EQ(rows.terminal, (std::vector<std::string> { "git status", "git log" }));
    EXPECT_EQ(rows.saved, (std::vector<std::string> { "git pull" }));
    auto local = history_rows({}, saved, std::nullopt, "");
    EXPECT_EQ(local.saved, (std::vector<std::string> { "git fetch" }));
}

TEST(Snippets, UntargetedHostsAndGroupSections)
{
    std::vector<model::Host> hosts(3);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        hosts[i].id = model::HostId::new_v4();
        hosts[i].name = "h" + std::to_string(i);
    }
    auto left = untargeted_hosts(hosts, { hosts[1].id }, "H");
    EXPECT_EQ(left, (std::vector<const model::Host*> { &hosts[0], &hosts[2] }));

    std::vector<model::Group> groups { { model::GroupId::new_v4(), "G", "#fff", 0 } };
    auto a = snippet("a", "x");
    a.group = groups[0].id;
    auto b = snippet("b", "x");
    auto sections = group_sections(groups, { &b, &a });
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].group, &groups[0]);
    EXPECT_EQ(sections[1].group, nullptr);
}

// The RUN ON chips of the inspector and the hosts offered beside them.
TEST(Snippets, TargetChipsAndOfferedHosts)
{
    model::Group ops { model::GroupId::new_v4(), "Ops", "#223344", 0 };
    model::Group blank { model::GroupId::new_v4(), "Blank", "", 1 };
    std::vector<model::Host> hosts(10);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        hosts[i].id = model::HostId::new_v4();
        hosts[i].name = "web-" + std::to_string(i);
        hosts[i].addr = "10.0.0." + std::to_string(i);
    }
    hosts[0].group = ops.id;
    hosts[1].group = blank.id;
    hosts[2].group = model::GroupId::new_v4(); // a group the vault no longer has
    const std::vector<model::HostId> targets
        = { hosts[2].id, model::HostId::new_v4(), hosts[0].id, hosts[1].id, hosts[3].id };

    EXPECT_EQ(target_chips(targets, hosts, { ops, blank }),
        (std::vector<TargetChip> { { hosts[2].id, "web-2", "#8c98a6" },
            { hosts[0].id, "web-0", "#223344" }, { hosts[1].id, "web-1", "" },
            { hosts[3].id, "web-3", "#8c98a6" } }));

    const struct {
        std::vector<model::HostId> targets;
        std::string search;
        bool field;
        std::string offered; // the hosts' numbers
    } cases[] = {
        { {}, "", true, "0123456" }, // ten left: seven offered, the field shows
        { targets, "", false, "456789" }, // six left
        { { hosts[0].id, hosts[1].id }, "", true, "2345678" }, // eight left
        { { hosts[0].id, hosts[1].id }, "web-9", true, "9" },
        { {}, "10.0.0.5", true, "5" },
        { {}, "nothing", true, "" },
    };
    for (const auto& c : cases) {
        const auto offer = target_offer(hosts, c.targets, c.search);
        std::string offered;
        for (const auto* h : offer.hosts)
            offered += h->name.substr(4);
        EXPECT_EQ(offer.search, c.field) << c.search << " " << c.targets.size();
        EXPECT_EQ(offered, c.offered) << c.search << " " << c.targets.size();
    }
}

} // namespace
