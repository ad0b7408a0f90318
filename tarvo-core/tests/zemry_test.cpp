/*
 * Pins down how snippets are sorted into categories and how a user's corrections are remembered.
 * classify picks a category from title and content by fixed rules, leading_tokens reduces the same
 * two texts to words, and Learner::record_move counts those words per category. The learner's
 * state is then written to JSON and read back, where both the exact output and the range of
 * accepted input matter. Most tests are tables of cases that print the failing input.
 */
#include "tarvo-core/zemry/classifier.hpp"
#include "tarvo-core/zemry/learner.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zm = tarvo_core::zemry;
using zm::CategoryId;

TEST(ZemryCategory, KeysAndJsonNamesRoundTrip)
{
    EXPECT_EQ(zm::parse("db"), CategoryId::Db);
    // Keys match exactly: case, surrounding space, a longer name and the empty string are all
    // refused.
    for (const char* text : { "Git", " git", "database", "" })
        EXPECT_EQ(zm::parse(text), std::nullopt) << text;
    // The ids run from 0 to 9 without gaps, so the cast is valid for each value of i. A category
    // added after them needs a higher bound here.
    for (int i = 0; i < 10; ++i) {
        auto id = static_cast<CategoryId>(i);
        EXPECT_EQ(zm::parse(zm::key(id)), id);
        EXPECT_EQ(zm::from_json_name(zm::json_name(id)), id);
    }
    EXPECT_EQ(zm::json_name(CategoryId::Svc), "Svc");
    EXPECT_EQ(zm::key(CategoryId::Containers), "containers");
}

TEST(ZemryClassify, FirstMatchingRuleWins)
{
    struct Case {
        const char* title;
        const char* content;
        CategoryId expected;
    };
    // Several cases hold words of two categories, to fix which rule wins: "chmod 600 key; git add
    // ." is Access although it also names git. Others show that a bare word may not be enough, as
    // "helm" is Misc while "helm install x" is Containers.
    std::vector<Case> cases = {
        { "Deploy", "git pull", CategoryId::Git },
        { "", "legit only", CategoryId::Misc },
        { "", "docker-compose up", CategoryId::Containers },
        { "", "helm", CategoryId::Misc },
        { "", "helm install x", CategoryId::Containers },
        { "", "SYSTEMCTL reload nginx", CategoryId::Svc },
        { "", "", CategoryId::Misc },
        { "", "docker exec db psql", CategoryId::Containers },
        { "Fix perms", "chmod 600 key; git add .", CategoryId::Access },
        { "", "SELECT * FROM t", CategoryId::Db },
        { "", "selected items", CategoryId::Misc },
        { "", "tail -f /var/log/syslog", CategoryId::Svc },
        { "", "php occ upgrade", CategoryId::Apps },
        { "", "scp a b:", CategoryId::Net },
        { "", "ls -la", CategoryId::Files },
        { "", "ffmpeg -i a.mkv", CategoryId::Media },
        // Word boundaries are Unicode ones: a letter before "git" joins it into one word.
        { "", "égit", CategoryId::Misc },
        { "", "«git» log", CategoryId::Git },
        { "ÜBER", "Git status", CategoryId::Git },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zm::classify(c.title, c.content), c.expected) << c.title << " / " << c.content;
}

TEST(ZemryClassify, ConcurrentFirstUseBuildsOneTable)
{
    std::vector<std::thread> threads;
    // The threads only count mismatches; the main thread checks the total after the joins.
    std::atomic<int> wrong { 0 };
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (zm::classify("", "kubectl get pods") != CategoryId::Containers)
                ++wrong;
        });
    // Each thread must be joined before the vector goes, because destroying a joinable std::thread
    // ends the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(ZemryTokens, FirstUsefulWordOfTitleAndEachLine)
{
    struct Case {
        const char* title;
        const char* content;
        std::vector<std::string> expected;
    };
    // Prefix words such as sudo, nohup and time are skipped, and so is a word that is an absolute
    // path, while "./" is only stripped. Hence "sudo -E /usr/local/bin/backup.sh" yields "-e", the
    // next word after sudo in lower case. Blank lines yield nothing and repeats are kept, so
    // "ls\n\n  \nls\n" gives two tokens.
    std::vector<Case> cases = {
        { "sudo -E /usr/local/bin/backup.sh", "", { "-e" } },
        { "$ ls -la", "", { "ls" } },
        { "NOHUP ./run.sh &", "", { "run.sh" } },
        { "/opt/tool/bin/x --flag", "", { "--flag" } },
        { "sudo time", "", {} },
        { "", "", {} },
        { "Backup", "sudo tar czf /tmp/b.tgz /etc\r\ntime rsync -a a b",
            { "backup", "tar", "rsync" } },
        { "", "ls\n\n  \nls\n", { "ls", "ls" } },
        { "Ünïcode\u3000x", "", { "ünïcode" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zm::leading_tokens(c.title, c.content), c.expected)
            << c.title << " / " << c.content;
}

namespace {

tarvo_core::model::SnippetId snippet_id(const char* text)
{
    // value() throws on text that is not a UUID, so a mistyped id stops the test at once.
    return tarvo_core::model::SnippetId { tarvo_core::model::Uuid::parse(text).value() };
}

} // namespace

TEST(ZemryLearner, RecordMoveAddsAndNeverSubtracts)
{
    zm::Learner learner;
    auto id = snippet_id("0123456789abcdef0123456789abcdef");
    // The title gives "restart" and the content gives "systemctl", as sudo is skipped; each gains
    // 1 for Svc.
    learner.record_move(id, "Restart web", "sudo systemctl restart nginx", CategoryId::Svc);
    EXPECT_EQ(learner.moves.size(), 1u);
    EXPECT_EQ(learner.moves.at(id), CategoryId::Svc);
    EXPECT_EQ(learner.weights.at("restart").at(CategoryId::Svc), 1u);
    EXPECT_EQ(learner.weights.at("systemctl").at(CategoryId::Svc), 1u);

    zm::Learner copy = learner; // independent deep copy
    // The same snippet moves again: its entry in moves is replaced, but the Svc weights earned
    // earlier stay beside the new Misc ones.
    learner.record_move(id, "Restart web", "sudo systemctl restart nginx", CategoryId::Misc);
    EXPECT_EQ(learner.moves.at(id), CategoryId::Misc);
    EXPECT_EQ(learner.weights.at("restart").at(CategoryId::Svc), 1u);
    EXPECT_EQ(learner.weights.at("restart").at(CategoryId::Misc), 1u);
    EXPECT_EQ(copy.moves.at(id), CategoryId::Svc);
    EXPECT_FALSE(copy.weights.at("restart").contains(CategoryId::Misc));

    zm::Learner empty;
    // Without any tokens there is nothing to weigh, yet the move itself is still recorded.
    empty.record_move(id, "", "", CategoryId::Git);
    EXPECT_EQ(empty.moves.size(), 1u);
    EXPECT_TRUE(empty.weights.empty());

    zm::Learner twice;
    twice.record_move(id, "ls", "ls -la\nls", CategoryId::Files);
    // One from the title and one from each of the two content lines make 3.
    EXPECT_EQ(twice.weights.at("ls").at(CategoryId::Files), 3u);
}

TEST(ZemryLearner, JsonRoundTripAndAcceptedForms)
{
    zm::Learner learner;
    learner.record_move(
        snippet_id("0123456789abcdef0123456789abcdef"), "Pull", "git pull", CategoryId::Git);
    std::string json = zm::to_json(learner);
    // The text is compared whole, so order and spelling count: moves before weights, ids with
    // hyphens, tokens sorted ("git" before "pull").
    EXPECT_EQ(json,
        R"({"moves":{"01234567-89ab-cdef-0123-456789abcdef":"Git"},)"
        R"("weights":{"git":{"Git":1},"pull":{"Git":1}}})");
    EXPECT_EQ(zm::learner_from_json(json).value(), learner);

    struct Case {
        const char* text;
        bool ok;
    };
    // Two shapes are accepted, an object with both fields or an array of exactly two elements,
    // moves first. Unknown fields are ignored but a repeated field is refused. Weights are whole
    // numbers from 0 to 4294967295, so 4294967296 fails, and category names are case-sensitive.
    std::vector<Case> cases = {
        { R"({"weights":{},"moves":{},"version":3})", true },
        { R"([{"{01234567-89ab-cdef-0123-456789abcdef}":"Db"},{"t":{"Db":4294967295}}])", true },
        { R"({"moves":{"URN:UUID:01234567-89ab-cdef-0123-456789abcdef":"Net"},"weights":{}})",
            true },
        { R"({"moves":{"0123456789abcdef0123456789abcdef":"Git","0123456789ABCDEF0123456789ABCDEF":"Db"},"weights":{}})",
            true },
        { R"({"moves":{}})", false },
        { R"({"moves":{},"weights":{},"moves":{}})", false },
        { R"([{}])", false },
        { R"([{},{},{}])", false },
        { R"({"moves":{"0123456789abcdef0123456789abcdef":"git"},"weights":{}})", false },
        { R"({"moves":{"not-a-uuid":"Git"},"weights":{}})", false },
        { R"({"moves":{},"weights":{"t":{"Git":-1}}})", false },
        { R"({"moves":{},"weights":{"t":{"Git":1.5}}})", false },
        { R"({"moves":{},"weights":{"t":{"Git":4294967296}}})", false },
        { R"({"moves":{},"weights":{"t":{"Other":1}}})", false },
        { R"("moves")", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zm::learner_from_json(c.text).has_value(), c.ok) << c.text;

    auto missing = zm::learner_from_json(R"({"moves":{}})");
    // The error has to name the field that is absent.
    EXPECT_NE(missing.error().find("weights"), std::string::npos);
    auto repeated = zm::learner_from_json(
        R"({"moves":{"0123456789abcdef0123456789abcdef":"Git","0123456789abcdef0123456789abcdef":"Db"},"weights":{}})");
    EXPECT_EQ(repeated.value().moves.begin()->second, CategoryId::Db)
        << "the last repeated name counts";
}
