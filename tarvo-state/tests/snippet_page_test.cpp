/*
 * Pins down how stored snippets become list sections, how a drop or a draft changes a snippet, and
 * how a script reaches its hosts. The functions take and return plain values, so the tests need no
 * window, shell or saved vault. Sections carry a target, either a category or an optional group,
 * and the move tests pass the same two kinds. The run tests follow a script from the plan for its
 * targets, through the text typed or queued, to the line reported for a host. Ids are made afresh
 * in each test, so expected values are built from them.
 */
#include "tarvo-core/model/codecs.hpp"
#include "tarvo-state/snippets/snippet_page.hpp"

#include <gtest/gtest.h>

namespace {

namespace sp = tarvo_state::snippet_page;
namespace model = tarvo_core::model;
using tarvo_core::zemry::CategoryId;

// The fields are filled by position, so a change to their order in model::Snippet has to be
// followed here. Each call makes a new id.
model::Snippet snippet(const std::string& name, const std::string& script,
    std::optional<model::GroupId> group = {}, std::optional<std::string> category = {})
{
    return { model::SnippetId::new_v4(), name, script, {}, group, category };
}

// The pointers lead into the caller's vector, which has to outlive the result and must not grow
// meanwhile.
std::vector<const model::Snippet*> refs(const std::vector<model::Snippet>& all)
{
    std::vector<const model::Snippet*> out;
    for (const auto& s : all)
        out.push_back(&s);
    return out;
}

// Writes each section as its key and size, such as "git:2", so one comparison checks order, keys
// and counts.
std::vector<std::string> keys_of(const std::vector<sp::SnippetSection>& sections)
{
    std::vector<std::string> out;
    for (const auto& s : sections)
        out.push_back(s.key + ":" + std::to_string(s.snippets.size()));
    return out;
}

TEST(SnippetList, CategorySectionsAndDragTargets)
{
    // The first three are sorted by their script. The last has "db" set by hand, and that decides
    // its section.
    std::vector<model::Snippet> all = { snippet("status", "git status"), snippet("ps", "docker ps"),
        snippet("pull", "git pull"), snippet("odd", "frobnicate --now", {}, "db") };
    tarvo_core::zemry::Learner learner;
    auto sections = sp::list_sections({}, refs(all), learner, false, false);
    // Sections do not follow the order of the snippets: "git status" comes first above, yet
    // "containers" leads. Categories without snippets are left out.
    EXPECT_EQ(keys_of(sections), (std::vector<std::string> { "containers:1", "git:2", "db:1" }));
    EXPECT_EQ(sections[1].title, "Git");
    EXPECT_EQ(sections[1].color, "#f0915a");
    EXPECT_EQ(sections[1].target, sp::MoveTarget { CategoryId::Git });
    auto dragging = sp::list_sections({}, refs(all), learner, false, true);
    EXPECT_EQ(dragging.size(), 10u); // every category is a drop target while dragging
    EXPECT_EQ(dragging.back().key, "misc");
}

TEST(SnippetList, GroupSectionsUngroupedLastEmptyGroupsOnlyWhileDragging)
{
    model::Group ops { model::GroupId::new_v4(), "Ops", "#223344", 0 };
    model::Group spare { model::GroupId::new_v4(), "Spare", "", 1 };
    // The group of "c" is not in the list passed below, so it counts as ungrouped along with "b".
    std::vector<model::Snippet> all = { snippet("a", "uptime", ops.id), snippet("b", "df -h"),
        snippet("c", "free -m", model::GroupId::new_v4()) };
    auto sections = sp::list_sections({ ops, spare }, refs(all), {}, true, false);
    EXPECT_EQ(keys_of(sections),
        (std::vector<std::string> { model::to_db(ops.id) + ":1", "ungrouped:2" }));
    // An optional group without a value is the target that takes a snippet out of its group.
    EXPECT_EQ(sections[1].target, sp::MoveTarget { std::optional<model::GroupId>() });
    EXPECT_EQ(sections[1].color, "#8c98a6");
    auto dragging = sp::list_sections({ ops, spare }, refs(all), {}, true, true);
    // Empty groups are added after "ungrouped", so the sections already shown keep their order
    // when a drag begins.
    EXPECT_EQ(keys_of(dragging),
        (std::vector<std::string> {
            model::to_db(ops.id) + ":1", "ungrouped:2", model::to_db(spare.id) + ":0" }));
    // No "Ungrouped" section appears for a drag when every snippet has a group.
    std::vector<model::Snippet> grouped = { snippet("a", "uptime", ops.id) };
    EXPECT_EQ(keys_of(sp::list_sections({ ops, spare }, refs(grouped), {}, true, true)),
        (std::vector<std::string> { model::to_db(ops.id) + ":1", model::to_db(spare.id) + ":0" }));
}

TEST(SnippetList, BarTextsAndBadges)
{
    // Zero takes the plural; only exactly one takes the singular.
    EXPECT_EQ(sp::zemry_bar_text(0, 0),
        "Zemry sorted 0 snippets into 0 categories on this computer. Drag "
        "a snippet onto another category to move it.");
    EXPECT_EQ(sp::zemry_bar_text(1, 1),
        "Zemry sorted 1 snippet into 1 category on this computer. Drag a "
        "snippet onto another category to move it.");
    EXPECT_EQ(sp::undo_label(1), "Undo 1 move");
    EXPECT_EQ(sp::undo_label(3), "Undo 3 moves");
    std::vector<model::Snippet> all
        = { snippet("a", "x", {}, "git"), snippet("b", "y"), snippet("c", "z", {}, "db") };
    // Counts the snippets with a category set by hand, here "a" and "c".
    EXPECT_EQ(sp::override_count(all), 2u);

    model::Host kept;
    kept.id = model::HostId::new_v4();
    auto s = snippet("s", "uptime\r\nw");
    s.targets = { kept.id, model::HostId::new_v4() };
    // Only targets that still exist are counted, so one of the two is left.
    EXPECT_EQ(sp::host_badge(s, { kept }), "1 host");
    s.targets = { model::HostId::new_v4() };
    // When no target is left there is no badge, rather than one saying "0 hosts".
    EXPECT_EQ(sp::host_badge(s, { kept }), std::nullopt);
    // The carriage return goes only as part of a line ending; alone, as in "one\r", it stays. A
    // script that begins with a newline has an empty first line.
    EXPECT_EQ(sp::first_line("uptime\r\nw"), "uptime");
    EXPECT_EQ(sp::first_line("\nsecond"), "");
    EXPECT_EQ(sp::first_line("one\r"), "one\r");
}

TEST(SnippetMoves, DropsOnCategoriesAndGroups)
{
    // The script would be sorted under Git, but "db" is set by hand, so the drop on Git has
    // something to clear.
    auto s = snippet("status", "git status", {}, "db");
    // Onto the classifier's own category: back to automatic, still a move to learn.
    auto natural = sp::move_snippet(s, { CategoryId::Git }, true);
    ASSERT_TRUE(natural.write);
    EXPECT_EQ(natural.write->category_override, std::nullopt);
    EXPECT_EQ(natural.record, CategoryId::Git);
    // Another category is stored as its text key. With the last argument false nothing is recorded
    // for learning, though the snippet is still written.
    auto other = sp::move_snippet(s, { CategoryId::Media }, false);
    ASSERT_TRUE(other.write);
    EXPECT_EQ(other.write->category_override, "media");
    EXPECT_EQ(other.record, std::nullopt);

    auto g = model::GroupId::new_v4();
    // A drop that changes nothing gives no snippet to write, so the caller has to check before
    // using it.
    EXPECT_FALSE(
        sp::move_snippet(s, { std::optional<model::GroupId>() }, true).write); // same group
    auto into = sp::move_snippet(s, { std::optional<model::GroupId>(g) }, true);
    ASSERT_TRUE(into.write);
    EXPECT_EQ(into.write->group, g);
    // A move between groups says nothing about the category, so none is recorded even with the
    // last argument true.
    EXPECT_EQ(into.record, std::nullopt);
    // Starts from the snippet just written, as the original never had a group to leave.
    auto out = sp::move_snippet(*into.write, { std::optional<model::GroupId>() }, true);
    ASSERT_TRUE(out.write);
    EXPECT_EQ(out.write->group, std::nullopt);
}

TEST(SnippetDraft, SavingRules)
{
    struct Case {
        std::string name, script;
        // No stored value means that the draft is not saved.
        std::optional<std::string> stored_name, stored_script;
    } cases[] = {
        { "", "uptime\nw\n\n  ", "uptime", "uptime\nw" },
        { "   ", "\nls", "", "\nls" },
        { "  Disk  ", "df -h", "Disk", "df -h" },
        { "x", " \n\t", std::nullopt, std::nullopt },
        { "", std::string(45, 'a'), std::string(40, 'a'), std::string(45, 'a') },
    };
    for (const auto& c : cases) {
        sp::Draft d;
        d.name = c.name;
        d.script = c.script;
        auto saved = sp::snippet_of_draft(d);
        // Asserted before the values are read, since both optionals have to agree on whether there
        // is anything to compare.
        ASSERT_EQ(saved.has_value(), c.stored_script.has_value()) << c.script;
        if (!saved)
            continue;
        EXPECT_EQ(saved->snippet.name, *c.stored_name);
        EXPECT_EQ(saved->snippet.script, *c.stored_script);
        EXPECT_TRUE(saved->is_new);
    }
    sp::Draft existing;
    existing.existing = model::SnippetId::new_v4();
    existing.script = "make";
    existing.category = CategoryId::Git;
    existing.targets = { model::HostId::new_v4() };
    auto saved = sp::snippet_of_draft(existing);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->is_new);
    // Keeping the id makes the save replace the stored snippet instead of adding a second one.
    EXPECT_EQ(saved->snippet.id, *existing.existing);
    EXPECT_EQ(saved->snippet.category_override, "git");
    EXPECT_EQ(saved->snippet.targets, existing.targets);

    EXPECT_EQ(sp::suggestion("", ""), "Zemry suggests Other");
    EXPECT_EQ(sp::suggestion("s", "git status"), "Zemry suggests Git");
    // A blank script is reported first, even with two targets chosen, and the button is off.
    EXPECT_EQ(sp::run_button(2, " "), (sp::RunButton { "Add a script to run", false }));
    EXPECT_EQ(sp::run_button(0, "x").label, "Add a target to run");
    EXPECT_EQ(sp::run_button(1, "x").label, "Run on 1 host");
    EXPECT_EQ(sp::run_button(3, "x"), (sp::RunButton { "Run on 3 hosts", true }));
    std::vector<model::HostId> targets;
    auto h = model::HostId::new_v4();
    sp::add_target(targets, h);
    // Adding the same host again changes nothing, so a script is not planned twice for it.
    sp::add_target(targets, h);
    EXPECT_EQ(targets.size(), 1u);
}

TEST(SnippetRun, PlanPerTarget)
{
    auto host = [](const char* name) {
        model::Host h;
        h.id = model::HostId::new_v4();
        h.name = name;
        return h;
    };
    std::vector<model::Host> hosts = { host("a"), host("b"), host("c"), host("d"), host("e") };
    using K = sp::RunTab::Kind;
    // After the kind and host come two flags: failed, then ready.
    std::vector<sp::RunTab> tabs = {
        { K::Other, {}, false, false }, { K::Ssh, hosts[0].id, false, true }, // a: ready
        { K::Ssh, hosts[0].id, false, true }, // a again: not the first
        { K::Ssh, hosts[1].id, false, false }, // b: connecting
        { K::Ssh, hosts[2].id, true, false }, // c: failed
        { K::Serial, hosts[3].id, false, false }, // d: a serial console
    };
    auto gone = model::HostId::new_v4();
    // Six targets give five steps in the order given, as the deleted host is skipped without an
    // entry.
    auto plan = sp::plan_run(
        { hosts[0].id, gone, hosts[1].id, hosts[2].id, hosts[3].id, hosts[4].id }, hosts, tabs);
    ASSERT_EQ(plan.size(), 5u);
    EXPECT_EQ(plan[0].step, sp::RunStep::Write);
    // The index counts all tabs, including the one of another kind at 0. Host "a" has ready tabs
    // at 1 and 2, and the first is used.
    EXPECT_EQ(plan[0].tab, 1u);
    EXPECT_EQ(plan[1].name, "b");
    // A tab still connecting is reused by queueing the script on it, so no second connection is
    // opened.
    EXPECT_EQ(plan[1].step, sp::RunStep::Queue);
    EXPECT_EQ(plan[1].tab, 3u);
    // A new tab is opened in the three remaining cases: "c" has only a failed tab, "d" only a
    // serial console and "e" none.
    EXPECT_EQ(plan[2].step, sp::RunStep::Open);
    EXPECT_EQ(plan[3].step, sp::RunStep::Open);
    EXPECT_EQ(plan[4].step, sp::RunStep::Open);
    EXPECT_TRUE(sp::plan_run({ gone }, hosts, tabs).empty());
}

TEST(SnippetRun, TypedAndQueuedTexts)
{
    // Blank ends are cut and exactly one newline is added, so the last line is run too and no
    // empty prompts follow.
    EXPECT_EQ(sp::typed_text("uptime\n\n  \t"), "uptime\n");
    EXPECT_EQ(sp::typed_text("a\nb"), "a\nb\n");
    EXPECT_EQ(sp::queued_text(std::nullopt, false, "one  \n"), "one");
    // Queued text has no final newline. A second script goes on a new line after the waiting one,
    // or replaces it when the flag is true.
    EXPECT_EQ(sp::queued_text(std::string("one"), false, "two\n"), "one\ntwo");
    EXPECT_EQ(sp::queued_text(std::string("one"), true, "two"), "two");
}

TEST(SnippetRun, EachHostsLineSaysWhereItsScriptStands)
{
    struct Case {
        sp::RunOutcome outcome;
        std::string reason;
        std::string text;
        bool failed;
    };
    // Only Failed brings a reason of its own, which is added after "not run."; the other outcomes
    // have fixed texts. The flag is true exactly for the lines that say the script was not run.
    const std::vector<Case> cases {
        { sp::RunOutcome::Sent, "", "web: sent.", false },
        { sp::RunOutcome::Connecting, "",
            "web: connecting; the script is typed when its shell opens.", false },
        { sp::RunOutcome::WaitingHostKey, "", "web: waiting for you to accept its host key.",
            false },
        { sp::RunOutcome::WaitingLogin, "", "web: waiting for you to answer its login.", false },
        { sp::RunOutcome::Failed, "Host key rejected by user.",
            "web: not run. Host key rejected by user.", true },
        { sp::RunOutcome::Ended, "", "web: not run, the session ended before its shell opened.",
            true },
        { sp::RunOutcome::Closed, "", "web: not run, its tab was closed.", true },
        { sp::RunOutcome::NoShell, "", "web: not run, it opens without an SSH shell.", true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sp::run_line_text({ "web", c.outcome, c.reason }), c.text);
        EXPECT_EQ(sp::run_line_failed(c.outcome), c.failed) << c.text;
    }
}

TEST(SnippetHistory, Texts)
{
    EXPECT_EQ(sp::history_summary(0),
        "No shell history was found: nothing in ~/.zsh_history, ~/.bash_history or fish's "
        "history.");
    EXPECT_EQ(sp::history_summary(1),
        "1 command from zsh, bash and fish on this computer, most typed first. "
        "Each ticked one becomes a snippet; Zemry sorts them.");
    // Only the beginning is compared, since the rest is covered by the case of one command.
    EXPECT_TRUE(sp::history_summary(3).starts_with("3 commands from"));
    // A command of several lines shows its first line and an ellipsis, so each row stays one line
    // high.
    EXPECT_EQ(sp::history_row_text("for x\ndo y\ndone"), "for x \u2026");
    EXPECT_EQ(sp::history_row_text("git status"), "git status");
    EXPECT_EQ(sp::import_notice(1), "Imported 1 snippet from your shell history.");
    EXPECT_EQ(sp::import_notice(3), "Imported 3 snippets from your shell history.");
    // The name is the first line cut to 40 characters, while the script keeps all 50 and the
    // second line. No category is set, so the snippet is left to automatic sorting.
    auto s = sp::snippet_of_command(std::string(50, 'x') + "\nsecond");
    EXPECT_EQ(s.name, std::string(40, 'x'));
    EXPECT_EQ(s.script, std::string(50, 'x') + "\nsecond");
    EXPECT_TRUE(s.targets.empty());
    EXPECT_EQ(s.category_override, std::nullopt);
}

} // namespace
