/*
 * Follows a vault file from creation through reopening, and checks that bad paths, passwords,
 * names and contents are refused. Each test works in its own temporary directory, and whole file
 * contents are compared to tell whether a call wrote anything. Most error checks compare the full
 * message, so rewording one in the vault code means changing it here too. The profile tests cover
 * the mapping from names to files, the listing, and the node id stored in the data directory.
 */
#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace tv = tarvo_core::vault;
using namespace vault_test;

TEST(VaultCreate, RefusesExistingPathBeforeLookingAtThePassword)
{
    TempDir dir;
    // A directory with the vault's name makes the path taken just as a file does.
    std::filesystem::create_directories(dir / "profiles" / "taken.torvane");
    write_bytes(dir / "file.torvane", std::vector<std::uint8_t> { 1 });
    for (auto path : { dir / "profiles" / "taken.torvane", dir / "file.torvane" }) {
        // The password has five characters and would be refused as well, so getting the message
        // about the path shows which check comes first.
        auto created = tv::create(path, "short", "n");
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().message(), "a profile already exists at " + path.string());
    }
}

TEST(VaultCreate, PasswordNeedsEightCharactersNotBytes)
{
    TempDir dir;
    auto refused = tv::create(dir / "profiles" / "a.torvane", "sevench", "n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
        "choose a master password of at least 8 characters; it protects every saved credential");
    // A refused password must leave no trace, not even the profiles folder that a successful
    // create makes.
    EXPECT_FALSE(std::filesystem::exists(dir / "profiles"));

    // Eight two-byte letters; the missing profiles folder is made.
    auto path = dir / "profiles" / "b.torvane";
    auto created = tv::create(path, "ÄÖÜäöüßé", "node-1");
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_TRUE((*created)->persist);
    // The mask keeps the permission bits and drops anything else status reports; what remains must
    // be read and write for the owner alone, 0600.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto reopened = tv::open_inner(path, "ÄÖÜäöüßé", "node-1", true);
    ASSERT_TRUE(reopened) << reopened.error().message();
    auto version = (*reopened)->read([](sqlite3* db) -> tv::Result<std::string> {
        return query_text(db, "SELECT value FROM schema_meta WHERE key='schema_version'");
    });
    EXPECT_EQ(version.value(), "7");

    // Every table of the current schema with its number of columns; no others.
    std::map<std::string, std::int64_t> expected = { { "folders", 9 }, { "ssh_keys", 11 },
        { "credentials", 10 }, { "servers", 39 }, { "commands", 9 }, { "notes", 7 },
        { "known_hosts", 6 }, { "monitor_configs", 8 }, { "monitor_settings", 2 },
        { "schema_meta", 2 }, { "cmd_history", 6 }, { "sync_tombstones", 3 }, { "sync_flags", 2 },
        { "sync_meta", 2 }, { "forward_rules", 11 }, { "snippet_targets", 2 },
        { "session_logs", 7 }, { "workspaces", 7 }, { "databases", 10 } };
    auto tables = (*reopened)->read([](sqlite3* db)
                                        -> tv::Result<std::map<std::string, std::int64_t>> {
        std::map<std::string, std::int64_t> out;
        auto st = TRY(tv::Statement::prepare(db,
            "SELECT m.name, (SELECT count(*) FROM pragma_table_info(m.name)) FROM sqlite_master m "
            "WHERE m.type = 'table' AND m.name <> 'sqlite_sequence'"));
        while (TRY(st.step()))
            out[st.column_text(0)] = st.column_int(1);
        return out;
    });
    EXPECT_EQ(tables.value(), expected);
}

TEST(VaultOpen, WrongPasswordMissingFileAndGarbageAreReportedAndNothingChanges)
{
    TempDir dir;
    auto path = dir / "v.torvane";
    // The vault returned by create is dropped at the end of this statement, so the opens below
    // work from the file.
    ASSERT_TRUE(tv::create(path, PASSWORD, "n"));
    const auto before = read_bytes(path);
    auto wrong = tv::open_inner(path, "wrong password", "n", true);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "wrong password or corrupted vault");
    // The open was allowed to save, so this also shows that a failed attempt does not rewrite the
    // file.
    EXPECT_EQ(read_bytes(path), before);

    auto missing = tv::open_inner(dir / "none.torvane", PASSWORD, "n", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
        "cannot read " + (dir / "none.torvane").string() + ": No such file or directory");

    // A FIFO at the vault's path is refused, not waited on for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.torvane").c_str(), 0600), 0);
    auto fifo = tv::open_inner(dir / "pipe.torvane", PASSWORD, "n", true);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message(),
        "cannot read " + (dir / "pipe.torvane").string() + ": Not a regular file");

    // Six bytes that are no vault give a format error instead of the password message, so the two
    // cases stay distinguishable to the user.
    write_bytes(dir / "text.torvane", std::vector<std::uint8_t> { 'h', 'e', 'l', 'l', 'o', '!' });
    EXPECT_EQ(tv::open_inner(dir / "text.torvane", PASSWORD, "n", true).error().message(),
        "vault format: not a vault file");
}

TEST(VaultOpen, AnUpToDateVaultOpensWithoutChangingItAndAMissingTriggerOrIndexIsMadeAgain)
{
    // What a vault of an earlier build may lack: each is made again at the next open, which
    // saves the file once; the open after that writes nothing.
    for (const char* name : { "servers_sync_au", "ix_servers_updated_at" }) {
        // A new directory and vault for each name keep the trigger case and the index case apart.
        TempDir dir;
        const auto path = dir / "profiles" / "p.torvane";
        ASSERT_TRUE(tv::create(path, PASSWORD, "node-1"));
        const auto made = read_bytes(path);
        {
            // Nothing of an up-to-date vault needs changing: the open writes nothing.
            auto opened = tv::open_inner(path, PASSWORD, "node-1", true);
            ASSERT_TRUE(opened) << opened.error().message();
            EXPECT_EQ(read_bytes(path), made);
            auto dropped = (*opened)->write([&](sqlite3* db) -> tv::Result<void> {
                // SQL cannot bind the name of an object, so the statement is put together as text;
                // the ix_ prefix tells an index from a trigger.
                const std::string drop
                    = (std::string_view(name).starts_with("ix_") ? "DROP INDEX " : "DROP TRIGGER ")
                    + std::string(name);
                sql(db, drop.c_str());
                return {};
            });
            ASSERT_TRUE(dropped) << dropped.error().message();
        }
        // Read after the inner block has released the vault, so these are the bytes of a file that
        // lacks the object.
        const auto without = read_bytes(path);
        {
            auto opened = tv::open_inner(path, PASSWORD, "node-1", true);
            ASSERT_TRUE(opened) << opened.error().message();
            // sync_triggers_current speaks for the triggers alone, so the count by name is what
            // proves that the index is back.
            auto current = (*opened)->read([&](sqlite3* db) -> tv::Result<bool> {
                return tv::sync_triggers_current(db)
                    && query_int(db,
                           "SELECT count(*) FROM sqlite_schema WHERE name = '" + std::string(name)
                               + "'")
                    == 1;
            });
            EXPECT_TRUE(current.value()) << name;
        }
        const auto remade = read_bytes(path);
        EXPECT_NE(remade, without) << name << " is kept in the file";
        // The repair has to happen once: this third open finds nothing lacking and must leave the
        // bytes as they are.
        ASSERT_TRUE(tv::open_inner(path, PASSWORD, "node-1", true));
        EXPECT_EQ(read_bytes(path), remade) << name;
    }
}

TEST(VaultProfiles, NamesAreValidatedTrimmedAndMapped)
{
    struct Case {
        std::string name;
        std::string error; // empty: valid
    };
    // Trimming covers Unicode spaces such as U+00A0 and U+3000, and 32 characters is the longest
    // valid name. Reserved names match in any letter case and after trimming, and the message
    // quotes the trimmed spelling. COM and LPT are reserved with one digit, 0 included, so COM10,
    // LPT and CONSOLE pass.
    std::vector<Case> cases = {
        { "  work  ", "" },
        { "\u00a0work\u3000", "" },
        { "", "profile name cannot be empty" },
        { "   ", "profile name cannot be empty" },
        { std::string(33, 'a'), "profile name too long (max 32 characters)" },
        { std::string(32, 'a'), "" },
        { "my vault", "profile name may only contain letters, numbers, '-' and '_'" },
        { "ünï", "profile name may only contain letters, numbers, '-' and '_'" },
        { "con", "'con' is a reserved name on Windows" },
        { "Lpt1", "'Lpt1' is a reserved name on Windows" },
        { " COM0 ", "'COM0' is a reserved name on Windows" },
        { "COM10", "" },
        { "LPT", "" },
        { "CONSOLE", "" },
        { "a-b_C9", "" },
    };
    for (const auto& c : cases) {
        auto result = tv::validate_profile_name(c.name);
        if (c.error.empty())
            EXPECT_TRUE(result) << c.name << ": " << result.error().message();
        else
            EXPECT_EQ(result ? std::string("<valid>") : result.error().message(), c.error)
                << c.name;
    }
    // The path is built from the trimmed name, so stray spaces do not lead to a second profile.
    EXPECT_EQ(tv::profile_path("/data", "  work  ").value(),
        std::filesystem::path("/data/profiles/work.torvane"));
    // A slash is not an allowed character, so a name cannot add a directory level to the path.
    EXPECT_FALSE(tv::profile_path("/data", "a/b"));
}

TEST(VaultProfiles, ListingKeepsValidVaultFilesSortedByBytes)
{
    TempDir dir;
    // Before the profiles folder exists the list is empty rather than an error.
    EXPECT_EQ(tv::list_profiles(dir.path()).value(), std::vector<std::string> {});
    std::filesystem::create_directories(dir / "profiles");
    // Files are judged by name: the suffix must match in letter case, so c.TORVANE is left out,
    // and the rest must be a valid profile name, which rules out the space and the empty stem.
    // Their single zero byte shows that the contents play no part.
    for (const char* name : { "b.torvane", "a.torvane", "A.torvane", "notes.txt", "x.torvane.tmp",
             "bad name.torvane", ".torvane", "c.TORVANE" })
        write_bytes(dir / "profiles" / name, std::vector<std::uint8_t> { 0 });
    // A directory is listed too, which agrees with create treating such a path as taken. Sorting
    // by bytes puts A before a.
    std::filesystem::create_directories(dir / "profiles" / "d.torvane");
    EXPECT_EQ(
        tv::list_profiles(dir.path()).value(), (std::vector<std::string> { "A", "a", "b", "d" }));
}

TEST(VaultProfiles, DeviceNodeIdIsKeptOrRemade)
{
    TempDir dir;
    auto file = dir / "sync_device.json";
    auto write_text = [&](std::string_view text) {
        write_bytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    auto read_text = [&] {
        auto bytes = read_bytes(file);
        return std::string(bytes.begin(), bytes.end());
    };

    // A readable, non-empty id is returned and the file stays exactly as it was.
    write_text(R"({"node_id":"abc"})");
    EXPECT_EQ(tv::device_node_id(dir.path()), "abc");
    EXPECT_EQ(read_text(), R"({"node_id":"abc"})");

    // An empty id, a number, text after the JSON object, text that is no JSON and an array are all
    // treated as no id at all.
    for (std::string_view damaged : { R"({"node_id":""})", R"({"node_id":5})",
             R"({"node_id":"abc"} trailing)", "not json", R"(["abc"])" }) {
        write_text(damaged);
        std::string made = tv::device_node_id(dir.path());
        // The replacement is 16 lower-case hexadecimal digits. It is written back to the file, so
        // the next call returns the same id instead of making another one.
        EXPECT_EQ(made.size(), 16u) << damaged;
        EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(read_text(), R"({"node_id":")" + made + R"("})");
        EXPECT_EQ(tv::device_node_id(dir.path()), made);
    }

    // A missing data directory is made.
    auto nested = dir / "deeper" / "data";
    // Two directory levels are missing here, and the second call shows that the id was really
    // stored.
    std::string made = tv::device_node_id(nested);
    EXPECT_EQ(tv::device_node_id(nested), made);
}
