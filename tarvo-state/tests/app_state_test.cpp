#include "tarvo-base/file_writer.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/app/zemry_store.hpp"
#include "tarvo-state/tests/vault_fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <sys/stat.h>

namespace {

using namespace tarvo_state::app_state;
using tarvo_core::zemry::CategoryId;
using tarvo_core::zemry::Learner;

class Snapshot : public tarvo_state::testing::VaultTest { };

TEST_F(Snapshot, EmptyVaultGivesTenEmptyLists)
{
    auto data = VaultData::load(*vault);
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(*data, VaultData {});
}

TEST_F(Snapshot, ReadsRecordsAndFindsTheHostsOfAKey)
{
    model::SshKey key;
    key.id = model::KeyId::new_v4();
    key.name = "deploy";
    ASSERT_TRUE(model::insert_ssh_key(*vault, key));
    model::Host with_key;
    with_key.id = model::HostId::new_v4();
    with_key.name = "a";
    with_key.addr = "a";
    with_key.auth.value = model::HostAuth::Key { key.id };
    model::Host with_password = with_key;
    with_password.id = model::HostId::new_v4();
    with_password.name = "b";
    with_password.auth.value = model::HostAuth::Password { std::nullopt, "pw" };
    ASSERT_TRUE(model::insert_host(*vault, with_key));
    ASSERT_TRUE(model::insert_host(*vault, with_password));

    auto data = VaultData::load(*vault);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->hosts.size(), 2u);
    ASSERT_EQ(data->ssh_keys.size(), 1u);
    auto users = data->hosts_using_key(key.id);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->name, "a");
    EXPECT_TRUE(data->hosts_using_key(model::KeyId::new_v4()).empty());
}

TEST_F(Snapshot, FailedReadIsTheResult)
{
    auto dropped = vault->read([](sqlite3* db) -> tarvo_core::model::Result<void> {
        sqlite3_exec(db, "DROP TABLE commands", nullptr, nullptr, nullptr);
        return {};
    });
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(VaultData::load(*vault));
}

TEST_F(Snapshot, OneHostTakenAfterAWriteGivesWhatAWholeLoadGives)
{
    std::vector<model::Group> groups;
    for (const char* name : { "a", "b" }) {
        groups.push_back({ model::GroupId::new_v4(), name, "#e0b552", 0 });
        ASSERT_TRUE(model::insert_group(*vault, groups.back()));
    }
    auto make = [&](std::string name, std::optional<model::GroupId> group) {
        model::Host h;
        h.id = model::HostId::new_v4();
        h.name = h.addr = std::move(name);
        h.group = group;
        return h;
    };
    // Positions 0..2 in each group and among the ungrouped, interleaved in the listing.
    for (int i = 0; i < 3; ++i)
        for (auto group : { std::optional(groups[0].id), std::optional(groups[1].id),
                 std::optional<model::GroupId>() })
            ASSERT_TRUE(model::insert_host(*vault, make("h" + std::to_string(i), group)));
    auto copy = VaultData::load(*vault).value();

    // Each write, then the row read back into the copy, then the copy beside a fresh load.
    using Write = std::function<model::HostId(const std::vector<model::Host>&)>;
    const std::vector<std::pair<const char*, Write>> writes {
        { "a rename",
            [&](const auto& hosts) {
                auto h = hosts[4];
                h.name = "renamed";
                EXPECT_TRUE(model::update_host(*vault, h));
                return h.id;
            } },
        { "a move to another group, same position",
            [&](const auto& hosts) {
                auto h = hosts[0];
                h.group = groups[1].id;
                EXPECT_TRUE(model::update_host(*vault, h));
                return h.id;
            } },
        { "a reference the vault does not hold, read back as none",
            [&](const auto& hosts) {
                auto h = hosts[2];
                h.auth.value = model::HostAuth::Key { model::KeyId::new_v4() };
                EXPECT_TRUE(model::update_host(*vault, h));
                return h.id;
            } },
        { "a new host in a group",
            [&](const auto&) {
                auto h = make("new in a", groups[0].id);
                EXPECT_TRUE(model::insert_host(*vault, h));
                return h.id;
            } },
        { "a new ungrouped host",
            [&](const auto&) {
                auto h = make("new loose", std::nullopt);
                EXPECT_TRUE(model::insert_host(*vault, h));
                return h.id;
            } },
    };
    for (const auto& [what, write] : writes) {
        auto id = write(copy.hosts);
        auto row = model::host(*vault, id);
        ASSERT_TRUE(row && *row) << what;
        EXPECT_TRUE(copy.apply_host(**row)) << what;
        EXPECT_EQ(copy, VaultData::load(*vault).value()) << what;
    }

    // A row that moved in the order is refused and leaves the copy as it was.
    auto moved = copy.hosts[1];
    moved.position = 7;
    ASSERT_TRUE(model::update_host(*vault, moved));
    auto before = copy;
    EXPECT_FALSE(copy.apply_host(model::host(*vault, moved.id).value().value()));
    EXPECT_EQ(copy, before);
    EXPECT_EQ(model::host(*vault, model::HostId::new_v4()).value(), std::nullopt);
}

Learner sample_learner()
{
    Learner l;
    l.record_move(tarvo_core::model::SnippetId::new_v4(), "deploy", "git pull", CategoryId::Git);
    l.weights["docker"][CategoryId::Containers] = 4294967295U;
    return l;
}

TEST_F(Snapshot, ZemryFileIsWrittenBesideTheVaultAndReadBack)
{
    OpenVault open { "work", vault, {}, sample_learner(), {} };
    open.save_zemry();
    EXPECT_EQ(open.learner, open.saved_learner);
    // Written behind the caller; a load meanwhile reads what it is about to hold.
    EXPECT_EQ(tarvo_state::zemry_store::load(zemry_path(vault->path)), open.learner);
    ASSERT_TRUE(tarvo_base::file_io::FileWriter::shared().drain(std::chrono::seconds(30)));
    EXPECT_TRUE(open.zemry_saved());
    const auto path = temp.path / "profiles" / "work.zemry.json";
    EXPECT_EQ(zemry_path(vault->path), path);
    EXPECT_FALSE(temp.exists("profiles/work.zemry.json.tmp"));
    EXPECT_EQ(tarvo_state::zemry_store::load(path), open.learner);
    EXPECT_EQ(temp.read("profiles/work.zemry.json").substr(0, 14), "{\n  \"moves\": {");

    // A failed save (a FIFO where the file goes, which is never opened) says the learner is not
    // saved, so the next refresh tries again.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    open.learner.weights["ls"][CategoryId::Files] = 1;
    open.save_zemry();
    ASSERT_TRUE(tarvo_base::file_io::FileWriter::shared().drain(std::chrono::seconds(30)));
    EXPECT_FALSE(open.zemry_saved());
}

TEST(ZemryStore, EmptyLearnerLayoutAndUnreadableFiles)
{
    EXPECT_EQ(
        tarvo_state::zemry_store::to_text(Learner {}), "{\n  \"moves\": {},\n  \"weights\": {}\n}");
    torvane_testing::TempDir temp;
    EXPECT_EQ(tarvo_state::zemry_store::load(temp.path / "missing.zemry.json"), Learner {});
    const char* unreadable[] = {
        R"({"moves":{}})",
        R"({"moves":{},"weights":{"git":{"git":1}}})",
        R"({"moves":{"not-a-uuid":"Git"},"weights":{}})",
        R"({"moves":{},"weights":{"git":{"Git":-1}}})",
        R"({"moves":{},"weights":{"git":{"Git":4294967296}}})",
        R"({"moves":{},"weights":{"git":{"Git":1,"Git":2}}})",
        R"({"moves":{},"moves":{},"weights":{}})",
        R"({"moves":{},"weights":{}} [])",
        "",
    };
    for (const char* text : unreadable) {
        temp.write("z.zemry.json", text);
        EXPECT_EQ(tarvo_state::zemry_store::load(temp.path / "z.zemry.json"), Learner {}) << text;
        EXPECT_TRUE(temp.exists("z.zemry.json")); // left in place
    }
    temp.write("z.zemry.json", R"({"extra":1,"weights":{"git":{"Git":3}},"moves":{}})");
    EXPECT_EQ(tarvo_state::zemry_store::load(temp.path / "z.zemry.json")
                  .weights.at("git")
                  .at(CategoryId::Git),
        3u);
}

TEST(GroupColors, CycleSkipsUsedColours)
{
    auto groups = [](std::vector<std::string> colors) {
        std::vector<model::Group> out;
        for (auto& c : colors)
            out.push_back({ model::GroupId::new_v4(), "g", c, 0 });
        return out;
    };
    const std::vector<std::string> all { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0", "#e06c75",
        "#22c7e8", "#f0915a", "#8c98a6" };
    EXPECT_EQ(next_group_color({}), "#e0b552");
    EXPECT_EQ(next_group_color(groups({ "#E0B552", "#4b9fd5" })), "#5fd0a0");
    EXPECT_EQ(next_group_color(groups(all)), "#e0b552");
    auto nine = all;
    nine.push_back("#e0b552");
    EXPECT_EQ(next_group_color(groups(nine)), "#4b9fd5");
}

} // namespace
