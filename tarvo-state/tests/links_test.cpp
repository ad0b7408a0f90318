/*
 * Exercises the links.json store by calling LinkStore's save, load and read on temporary
 * directories and comparing file bytes, entry counts and errors. Files are either written by save
 * or placed by hand, then read back. The two readers differ on a bad file: load gives an empty
 * store, while read returns an error, which a caller about to change and save the list needs. The
 * last test pins the token hash to known digests.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-state/link/links.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using tarvo_state::links::LinkedApp;
using tarvo_state::links::LinkStore;
using torvane_testing::TempDir;

TEST(LinkStoreFile, EmptyStoreIsWrittenInItsThreeLineLayoutCreatingTheDirectory)
{
    TempDir temp;
    auto dir = temp.path / "a" / "b";
    // Neither directory exists yet, so a missing file loads as the default store; the save below
    // has to create both levels.
    EXPECT_EQ(LinkStore::load(dir), LinkStore {});
    ASSERT_TRUE(LinkStore::save(LinkStore {}, dir));
    // The comparison is byte for byte, so the missing newline after the closing brace is part of
    // the layout.
    EXPECT_EQ(temp.read("a/b/links.json"), "{\n  \"apps\": []\n}");
}

TEST(LinkStoreFile, EntriesRoundTripInTheirKeyOrder)
{
    TempDir temp;
    // The values are picked to stress the round trip: quotes that need escaping, a time too large
    // for 32 bits, and a negative time.
    LinkStore store { { { "c1", "Phone \"A\"", std::string(64, 'a'), "work", 1700000000123 },
        { "c2", "Laptop", std::string(64, 'b'), "home", -5 } } };
    ASSERT_TRUE(LinkStore::save(store, temp.path));
    EXPECT_EQ(LinkStore::load(temp.path), store);
    auto text = temp.read("links.json");
    // Entries are indented by four spaces and their keys by six; the literal is split inside such
    // an indent, two spaces before the break and four after.
    EXPECT_NE(text.find("    {\n      \"client\": \"c1\",\n      \"name\": \"Phone \\\"A\\\"\",\n  "
                        "    \"token_hash\": "),
        std::string::npos);
    EXPECT_NE(text.find("\"vault\": \"work\",\n      \"linked_at_ms\": 1700000000123\n    },"),
        std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

TEST(LinkStoreFile, ReadsOnlyValidFilesWhole)
{
    // Only the inside of an object, without braces, so that a case can append an extra or repeated
    // key before closing it.
    const std::string full
        = R"("client":"c","name":"n","token_hash":"h","vault":"v","linked_at_ms":1)";
    struct Case {
        const char* what;
        std::string text;
        std::size_t apps; // entries loaded; 0 for an invalid file
    };
    // One bad entry costs the whole file. In the array case the outer array stands for the root
    // and its first element for apps, which holds one entry as an array in field order and one as
    // an object, hence 2.
    const Case cases[] = {
        { "complete entry", "{\"apps\":[{" + full + "}]}", 1 },
        { "extra key in entry and root", "{\"x\":1,\"apps\":[{" + full + ",\"extra\":true}]}", 1 },
        { "array forms", R"([[["c","n","h","v",1],{)" + full + "}]]", 2 },
        { "surrounding white space", " \n{\"apps\":[{" + full + "}]}\n ", 1 },
        { "no apps key", R"({"other":1})", 0 },
        { "entry without vault",
            R"({"apps":[{"client":"c","name":"n","token_hash":"h","linked_at_ms":1}]})", 0 },
        { "apps twice", R"({"apps": [], "apps": []})", 0 },
        { "key twice in entry", "{\"apps\":[{" + full + ",\"name\":\"m\"}]}", 0 },
        { "text after the brace", "{\"apps\":[{" + full + "}]} x", 0 },
        { "not utf-8",
            "{\"apps\":[{\"client\":\"\xfe\",\"name\":\"n\",\"token_hash\":\"h\",\"vault\":\"v\","
            "\"linked_at_ms\":1}]}",
            0 },
        { "fractional time",
            "{\"apps\":[{\"client\":\"c\",\"name\":\"n\",\"token_hash\":\"h\",\"vault\":\"v\","
            "\"linked_at_ms\":1.5}]}",
            0 },
    };
    for (const auto& c : cases) {
        TempDir temp;
        temp.write("links.json", c.text);
        EXPECT_EQ(LinkStore::load(temp.path).apps.size(), c.apps) << c.what;
    }
}

// A change of the list must not replace a file it could not read with a shorter list.
TEST(LinkStoreFile, ReadForAChangeTellsAMissingFileFromAnUnreadableOne)
{
    TempDir temp;
    // A missing file is a success with no entries, so the first change can start from an empty
    // list.
    auto missing = LinkStore::read(temp.path);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->apps.empty());

    temp.write("links.json",
        R"({"apps":[{"client":"c","name":"n","token_hash":"h","vault":"v","linked_at_ms":1}]})");
    auto valid = LinkStore::read(temp.path);
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->apps.size(), 1u);

    // A file of zero length counts as unreadable, unlike a missing one.
    for (const char* bad : { "{\"apps\":[{\"client\":1}]}", "not json", "" }) {
        temp.write("links.json", bad);
        auto read = LinkStore::read(temp.path);
        ASSERT_FALSE(read) << bad;
        EXPECT_FALSE(read.error().text.empty());
    }
    std::filesystem::remove(temp.path / "links.json");
    // Something that exists under the name but is no regular file must also give an error and not
    // pass for a missing file.
    std::filesystem::create_directory(temp.path / "links.json");
    EXPECT_FALSE(LinkStore::read(temp.path));
}

TEST(LinkStoreFile, SaveReplacesTheFileThroughASibling)
{
    TempDir temp;
    // A second name of the old file keeps its bytes: the list is never truncated in place.
    temp.write("links.json", "old");
    std::filesystem::create_hard_link(temp.path / "links.json", temp.path / "kept");
    ASSERT_TRUE(LinkStore::save(LinkStore { { { "c", "n", "h", "v", 1 } } }, temp.path));
    EXPECT_EQ(LinkStore::load(temp.path).apps.size(), 1u);
    EXPECT_EQ(temp.read("kept"), "old");
    EXPECT_FALSE(std::filesystem::exists(temp.path / "links.json.new"));
}

TEST(LinkStoreFile, ExtraKeyIsDroppedAtTheNextSave)
{
    TempDir temp;
    temp.write("links.json",
        R"({"apps":[{"client":"c","name":"n","token_hash":"h","vault":"v","linked_at_ms":1,"x":2}]})");
    // The loaded entries have no place for the unknown key, so writing them back loses it while
    // the entry itself survives.
    ASSERT_TRUE(LinkStore::save(LinkStore::load(temp.path), temp.path));
    EXPECT_EQ(temp.read("links.json").find("\"x\""), std::string::npos);
    EXPECT_EQ(LinkStore::load(temp.path).apps.size(), 1u);
}

TEST(LinkStoreFile, SaveIntoAnUnwritableDirectoryFails)
{
    TempDir temp;
    std::filesystem::create_directory(temp.path / "ro");
    std::filesystem::permissions(
        temp.path / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A privileged user can write despite the mode bits, and the expected failures below would
    // then not occur.
    if (::access((temp.path / "ro").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with privileges that ignore permissions";
    EXPECT_FALSE(LinkStore::save(LinkStore {}, temp.path / "ro"));
    // Here the missing subdirectory cannot be created, and that too must come back as a failed
    // save.
    EXPECT_FALSE(LinkStore::save(LinkStore {}, temp.path / "ro" / "sub"));
}

TEST(HashToken, IsLowerHexSha256)
{
    EXPECT_EQ(tarvo_state::links::hash_token("abc"),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(tarvo_state::links::hash_token(""),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_NE(tarvo_state::links::hash_token("Token"), tarvo_state::links::hash_token("token"));
}

} // namespace
