// Transfers on the real sshd that cannot do all that was asked: an item of a folder that the
// receiving side refuses (a path too long for this computer, a file where a folder must go, a
// file the server will not give or take) is named and the rest of the folder goes on; a file
// that shrinks or grows while it is copied says so. Both end partly done, and nothing is left
// under a staging name.

#include "sftp_fixture.hpp"

#include "tarvo-core/sftp/folder_report.hpp"

#include <fmt/format.h>

#include <map>

namespace {

using namespace sftp_test;
using sftp::TransferState;

/// Every regular file below `root` by its path below it, with its digest.
std::map<std::string, std::string> digests_below(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = sha256_of(e.path().string());
    return out;
}

/// Paths below `root` that end in ".part".
std::vector<std::string> staging_below(const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().string().ends_with(".part"))
            out.push_back(e.path().string());
    return out;
}

TEST(SftpPartlyDone, AnItemThisComputerRefusesIsNamedAndTheRestOfTheDownloadComes)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir remote("remote");
    const std::string dl = remote / "dl";
    fs::create_directories(dl + "/sub");
    fs::create_directories(dl + "/blocked");
    write_pattern(dl + "/ok.txt", 70000, 1);
    write_pattern(dl + "/sub/deep.txt", 300000, 2);
    write_pattern(dl + "/blocked/inner.txt", 10, 3);
    write_pattern(dl + "/zlast.txt", 5, 4);
    // A path the host holds that is too long here, below a local folder deeper than its own.
    std::string deep = dl + "/long";
    for (int i = 0; i < 15; ++i)
        deep += "/" + std::string(250, 'n');
    fs::create_directories(deep);
    write_file(deep + "/far.txt", "far");
    TempDir back("back");
    const std::string parent
        = back.path() + "/" + std::string(200, 'p') + "/" + std::string(200, 'q');
    fs::create_directories(parent + "/dl");
    // A file of this computer where the host has a folder.
    write_file(parent + "/dl/blocked", "mine");

    auto down = coro_run::run(run.manager->sftp_download_dir(run.id, dl, parent, true), 120s);
    ASSERT_TRUE(down && down->has_value()) << down->error().text();
    auto last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Partial);
    ASSERT_TRUE(last->error);
    const std::string& note = *last->error;
    EXPECT_TRUE(note.starts_with("2 items couldn't be copied (")) << note;
    EXPECT_NE(note.find("blocked/inner.txt"), std::string::npos) << note;
    EXPECT_NE(note.find("long/nnnn"), std::string::npos) << note;
    EXPECT_NE(note.find("long/" + std::string(55, 'n') + "…)"), std::string::npos)
        << "a long name is cut where the note names it";
    const auto got = digests_below(parent + "/dl");
    for (const char* name : { "ok.txt", "sub/deep.txt", "zlast.txt" })
        EXPECT_EQ(got.at(name), sha256_of(dl + "/" + name)) << name;
    EXPECT_EQ(got.size(), 4u) << "the three, and this computer's own file";
    EXPECT_EQ(file_text(parent + "/dl/blocked"), "mine");
    EXPECT_TRUE(staging_below(back.path()).empty());
    EXPECT_EQ(last->done, 70000u + 300000u + 5u);
}

// As a user without the rights to a file or a folder of the host: that item is named, the rest
// comes down or goes up.
TEST(SftpPartlyDone, AnItemTheServerRefusesIsNamedAndTheRestGoesBothWays)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(users, "TEST_SUDO_USERS");
    SftpRun run(servers, "tvsudo-no");
    ASSERT_TRUE(run.connect());
    TempDir remote("remote");
    const std::string pd = remote / "pd";
    fs::create_directories(pd);
    write_file(pd + "/a-ok.txt", "fine");
    write_file(pd + "/secret.txt", "root only", 0600);
    write_file(pd + "/z-ok.txt", "fine too");
    TempDir back("back");
    ::chmod(pd.c_str(), 0777);
    auto down = coro_run::run(run.manager->sftp_download_dir(run.id, pd, back.path(), false), 60s);
    ASSERT_TRUE(down && down->has_value()) << down->error().text();
    auto last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Partial);
    ASSERT_TRUE(last->error);
    EXPECT_TRUE(last->error->starts_with("1 item couldn't be copied (secret.txt): open "))
        << *last->error;
    EXPECT_NE(last->error->find("Permission denied"), std::string::npos) << *last->error;
    EXPECT_EQ(file_text(back / "pd/a-ok.txt"), "fine");
    EXPECT_EQ(file_text(back / "pd/z-ok.txt"), "fine too");
    EXPECT_FALSE(exists_nofollow(back / "pd/secret.txt"));
    EXPECT_TRUE(staging_below(back.path()).empty());

    // Up into a folder the host keeps closed to this user; the rest of the tree lands.
    TempDir local;
    const std::string site = local / "site";
    fs::create_directories(site + "/locked");
    fs::create_directories(site + "/free");
    write_file(site + "/locked/a.txt", std::string(400000, 'a'));
    write_file(site + "/free/b.txt", "b");
    write_file(site + "/zz.txt", std::string(300000, 'z'));
    fs::create_directories(remote / "site/locked");
    ::chmod((remote / "site").c_str(), 0777);
    ::chmod((remote / "site/locked").c_str(), 0755);
    auto up = coro_run::run(run.manager->sftp_upload_dir(run.id, site, remote.path(), true), 60s);
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Partial);
    ASSERT_TRUE(last->error);
    EXPECT_TRUE(last->error->starts_with("1 item couldn't be copied (locked/a.txt): open remote "))
        << *last->error;
    EXPECT_EQ(file_text(remote / "site/free/b.txt"), "b");
    EXPECT_EQ(file_text(remote / "site/zz.txt"), std::string(300000, 'z'));
    EXPECT_FALSE(exists_nofollow(remote / "site/locked/a.txt"));
    EXPECT_TRUE(staging_below(remote / "site").empty());
}

// The source shrinks or grows between the size taken at the start and the reads: the copy
// holds what was read, under its own name, and the transfer says the file changed.
TEST(SftpPartlyDone, AFileThatShrinksOrGrowsWhileItIsCopiedSaysSo)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    constexpr std::uint64_t start = 1 << 20;
    struct Case {
        bool upload;
        std::uint64_t end;
    };
    for (const Case c : { Case { false, 100 * 1024 }, Case { false, start + 300000 },
             Case { true, 100 * 1024 }, Case { true, start + 300000 } }) {
        SCOPED_TRACE(fmt::format("{} to {}", c.upload ? "upload" : "download", c.end));
        TempDir from("from");
        TempDir to("to");
        const std::string source = from / "data.bin";
        const std::string target = to / "data.bin";
        write_pattern(source, start, 7);
        // The first event of the transfer comes after its size was taken, before any read.
        bool changed = false;
        run.sink->set_hook([&](const ssh::CoreEvent& e) {
            const auto* t = std::get_if<ssh::event::TransferProgressEvent>(&e);
            if (!t || changed || t->progress->state != TransferState::Running)
                return;
            changed = true;
            if (c.end < start)
                fs::resize_file(source, c.end);
            else
                write_pattern(source, c.end, 7); // the same first megabyte, and more
        });
        auto copied = c.upload
            ? coro_run::run(run.manager->sftp_upload_file(run.id, source, target, false), 60s)
            : coro_run::run(run.manager->sftp_download_file(run.id, source, target, false), 60s);
        run.sink->set_hook({});
        ASSERT_TRUE(copied && copied->has_value()) << copied->error().text();
        auto last = run.last_transfer();
        EXPECT_EQ(last->state, TransferState::Partial);
        EXPECT_EQ(last->error, sftp::changed_while_copied_text(start, c.end));
        EXPECT_EQ(last->done, c.end);
        EXPECT_EQ(sha256_of(target), sha256_of(source)) << "the copy holds what was read";
        EXPECT_TRUE(staging_below(to.path()).empty());
    }
}

// In a folder, a file that changed after the folder was read is named among the changed ones.
TEST(SftpPartlyDone, AFileOfAFolderThatChangesWhileTheFolderIsCopiedIsNamed)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    for (bool upload : { false, true }) {
        SCOPED_TRACE(upload ? "upload" : "download");
        TempDir from("from");
        TempDir to("to");
        const std::string tree = from / "tree";
        // The first file takes long enough that a progress event comes while it is copied;
        // the second is changed then, after the walk took its size.
        fs::create_directories(tree);
        write_pattern(tree + "/a-first.bin", 300u << 20, 1);
        write_pattern(tree + "/b-second.txt", 1000, 2);
        bool changed = false;
        run.sink->set_hook([&](const ssh::CoreEvent& e) {
            const auto* t = std::get_if<ssh::event::TransferProgressEvent>(&e);
            if (!t || changed || t->progress->done == 0)
                return;
            changed = true;
            fs::resize_file(tree + "/b-second.txt", 10);
        });
        auto copied = upload
            ? coro_run::run(run.manager->sftp_upload_dir(run.id, tree, to.path(), false), 120s)
            : coro_run::run(run.manager->sftp_download_dir(run.id, tree, to.path(), false), 120s);
        run.sink->set_hook({});
        ASSERT_TRUE(copied && copied->has_value()) << copied->error().text();
        ASSERT_TRUE(changed) << "no progress event came during the first file";
        auto last = run.last_transfer();
        EXPECT_EQ(last->state, TransferState::Partial);
        EXPECT_EQ(last->error,
            "1 file changed while it was copied (b-second.txt): its copy holds what was read");
        EXPECT_EQ(file_text(to / "tree/b-second.txt"), file_text(tree + "/b-second.txt"));
        EXPECT_TRUE(staging_below(to.path()).empty());
    }
}

} // namespace
