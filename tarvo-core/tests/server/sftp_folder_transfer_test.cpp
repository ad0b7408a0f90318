// Folder uploads of many small files, several of them in flight at once, on the real sshd:
// every file lands whole under its name beside the larger ones that go one at a time, a file
// the server refuses is named while the others go on, and a cancel in the middle leaves no
// staging file and no partial file behind.

#include "sftp_fixture.hpp"

#include <fmt/format.h>

#include <map>

namespace {

using namespace sftp_test;
using sftp::TransferState;

/// Every regular file below `root`, by its path below it, with its bytes.
std::map<std::string, std::string> files_below(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = file_text(e.path().string());
    return out;
}

/// The names below `root` that end in ".part" and are not folders.
std::vector<std::string> staging_left(const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory() && e.path().string().ends_with(".part"))
            out.push_back(e.path().string());
    return out;
}

/// `count` files "f0000", "f0001", ... of `size` bytes, each with bytes of its own.
void write_small_files(const std::string& folder, int count, std::size_t size)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string name = fmt::format("f{:04}", i);
        std::string bytes(size, '\0');
        for (std::size_t at = 0; at < size; ++at)
            bytes[at] = static_cast<char>((i * 131 + at * 7) & 0xff);
        write_file(folder + "/" + name, bytes);
    }
}

TEST(SftpFolderUpload, SmallFilesInFlightAndLargeOnesBetweenThemAllLandWhole)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir local;
    const std::string tree = local / "tree";
    write_small_files(tree + "/many", 500, 4096);
    // Sizes around the write request and around the largest file sent in flight, so that
    // runs of small files alternate with files sent one at a time in the same folder.
    const std::size_t sizes[] = { 0, 1, 4095, 32768, 32769, 262143, 262144, 300000, 7, 0 };
    std::uint64_t total = 500u * 4096u;
    fs::create_directories(tree + "/mixed");
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        write_pattern(tree + "/mixed/" + std::to_string(i), sizes[i], unsigned(i + 1));
        total += sizes[i];
    }
    fs::create_directories(tree + "/mixed/empty/deeper");
    TempDir remote("remote");
    auto up = coro_run::run(run.manager->sftp_upload_dir(run.id, tree, remote.path(), false));
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    EXPECT_EQ(files_below(remote / "tree"), files_below(tree));
    EXPECT_TRUE(fs::is_directory(remote / "tree/mixed/empty/deeper"));
    EXPECT_TRUE(staging_left(remote.path()).empty());
    auto last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Done);
    EXPECT_EQ(last->total, total);
    EXPECT_EQ(last->done, total);
}

// A folder named like a file's staging file makes the server refuse that file's open while
// the files after it are in flight: that one file is named as not copied, every other one
// lands whole, and nothing is left under a staging name.
TEST(SftpFolderUpload, AFileTheServerRefusesIsNamedAndEveryOtherFileLandsWhole)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir local;
    const std::string tree = local / "tree";
    write_small_files(tree, 300, 4096);
    // The folders go up before the files and take the two staging names.
    fs::create_directories(tree + "/f0150.part");
    // Also a larger file, sent alone, whose staging name is taken the same way.
    write_pattern(tree + "/zbig", 400000);
    fs::create_directories(tree + "/zbig.part");
    TempDir remote("remote");
    const std::string target = remote / "tree";
    auto up = coro_run::run(run.manager->sftp_upload_dir(run.id, tree, remote.path(), false));
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    auto last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Partial);
    ASSERT_TRUE(last->error);
    EXPECT_TRUE(last->error->starts_with("2 items couldn't be copied (")) << *last->error;
    for (const char* name : { "f0150", "zbig" })
        EXPECT_NE(last->error->find(name), std::string::npos) << name << ": " << *last->error;
    EXPECT_FALSE(exists_nofollow(target + "/f0150"));
    EXPECT_FALSE(exists_nofollow(target + "/zbig"));
    EXPECT_TRUE(staging_left(remote.path()).empty());
    auto sent = files_below(tree);
    sent.erase("f0150");
    sent.erase("zbig");
    EXPECT_EQ(files_below(target), sent);
}

TEST(SftpFolderUpload, CancellingAmongManySmallFilesLeavesOnlyWholeFiles)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir local;
    const std::string tree = local / "tree";
    write_small_files(tree, 10000, 4096);
    TempDir remote("remote");
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto t = run.last_transfer();
            if (t && t->state == TransferState::Running && t->done > 0) {
                run.manager->cancel_transfer(t->id);
                return;
            }
            std::this_thread::sleep_for(100us);
        }
    });
    auto up = coro_run::run(run.manager->sftp_upload_dir(run.id, tree, remote.path(), false), 120s);
    canceller.join();
    ASSERT_TRUE(up);
    ASSERT_FALSE(up->has_value());
    EXPECT_EQ(up->error().text(), "cancelled");
    EXPECT_EQ(run.last_transfer()->state, TransferState::Cancelled);
    EXPECT_TRUE(staging_left(remote.path()).empty());
    const auto sent = files_below(tree);
    const auto landed = files_below(remote / "tree");
    EXPECT_LT(landed.size(), sent.size());
    for (const auto& [name, bytes] : landed) {
        const auto source = sent.find(name);
        ASSERT_NE(source, sent.end()) << name;
        EXPECT_EQ(bytes, source->second) << name;
    }
}

} // namespace
