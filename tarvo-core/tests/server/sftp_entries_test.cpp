// Listings, folder transfers (links and special files skipped and named on both sides, never
// followed), entry operations and tree removal on the real sshd.

#include "sftp_fixture.hpp"

#include "tarvo-core/sftp/files_service.hpp"
#include "tarvo-core/sftp/listing.hpp"

namespace {

using namespace sftp_test;
namespace files = sftp::files;
using sftp::TransferKind;
using sftp::TransferState;

// Keeps the order of the listing, so checks by index on the result test the order the manager
// returned. `listing.first` is the folder's path, `listing.second` its entries.
std::vector<std::string> names_of(const sftp::Listing& listing)
{
    std::vector<std::string> out;
    for (const auto& e : listing.second)
        out.push_back(e.name);
    return out;
}

// Returns a pointer into the listing's own vector, so it is valid only while that listing lives
// and is unchanged. The first match wins, and a name that isn't there gives null.
const sftp::SftpFileEntry* find(const sftp::Listing& listing, const std::string& name)
{
    for (const auto& e : listing.second)
        if (e.name == name)
            return &e;
    return nullptr;
}

TEST(SftpListing, TheStartFolderRootAndSortOrder)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers, servers.pw_user);
    ASSERT_TRUE(run.connect());
    // An empty path asks for the start folder. The listing names it by its full path, which is how
    // the test learns where the session landed.
    auto home = coro_run::run(run.manager->sftp_list_dir(run.id, ""));
    // Two layers are checked here and in the tests below: the outer value says that the run gave
    // an answer at all, the inner one whether the operation succeeded.
    ASSERT_TRUE(home && home->has_value()) << home->error().text();
    EXPECT_EQ(home->value().first, "/home/" + servers.pw_user);

    auto root = coro_run::run(run.manager->sftp_list_dir(run.id, "/"));
    ASSERT_TRUE(root && root->has_value());
    EXPECT_EQ(root->value().first, "/");
    const auto* etc = find(root->value(), "etc");
    ASSERT_NE(etc, nullptr);
    // The join must not double the slash when the folder is the root: "/" and "etc" give "/etc",
    // not "//etc".
    EXPECT_EQ(etc->path, "/etc");
    EXPECT_TRUE(etc->is_dir);

    TempDir dir;
    // Names whose byte order differs from the expected one: by bytes they would come as B, B.TXT,
    // C, a, b.txt, with the capitals ahead.
    for (const char* f : { "B", "a", "C", "b.txt", "B.TXT" })
        write_file(dir / f, "x");
    // "z" sorts after every file by name, so finding it ahead of them shows that the folder rule
    // outranks the name rule.
    fs::create_directory(dir / "z");
    fs::create_directory(dir / ".hidden");
    // The trailing slash is passed on purpose: the listing must come back under the path without
    // it, or the paths of its entries would get a double slash.
    auto listed = coro_run::run(run.manager->sftp_list_dir(run.id, dir.path() + "/"));
    ASSERT_TRUE(listed && listed->has_value());
    EXPECT_EQ(listed->value().first, dir.path());
    const auto names = names_of(listed->value());
    // Folders first; then by lower-cased name; "b.txt" and "B.TXT" keep the server's order.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], ".hidden");
    EXPECT_EQ(names[1], "z");
    EXPECT_EQ(names[2], "a");
    EXPECT_EQ(names[3], "B");
    // Both names are "b.txt" in lower case, so the sort sees a tie. The order in which a server
    // reads a folder isn't fixed, so either order passes.
    EXPECT_TRUE((names[4] == "b.txt" && names[5] == "B.TXT")
        || (names[4] == "B.TXT" && names[5] == "b.txt"));
    EXPECT_EQ(names[6], "C");
    EXPECT_EQ(find(listed->value(), "a")->path, dir / "a");

    // A missing folder is an answer with an error inside, not a run without an answer, hence the
    // two separate asserts.
    auto missing = coro_run::run(run.manager->sftp_list_dir(run.id, dir / "nope"));
    ASSERT_TRUE(missing);
    ASSERT_FALSE(missing->has_value());
    EXPECT_EQ(missing->error().text(), "No such file");
}

TEST(SftpListing, LinksToFoldersFilesAndNothing)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    fs::create_directory(dir / "real-dir");
    write_file(dir / "real-file", std::string(1234, 'f'));
    fs::create_symlink(dir / "real-dir", dir / "to-dir");
    fs::create_symlink(dir / "real-file", dir / "to-file");
    // Nothing named "gone" is ever made, so this link dangles.
    fs::create_symlink(dir / "gone", dir / "to-nothing");
    fs::create_symlink("/dev/null", dir / "to-device");
    auto listed = coro_run::run(run.manager->sftp_list_dir(run.id, dir.path()));
    ASSERT_TRUE(listed && listed->has_value());
    const auto* to_dir = find(listed->value(), "to-dir");
    ASSERT_NE(to_dir, nullptr);
    // `is_dir` speaks of what the link leads to, while `is_symlink` speaks of the entry itself, so
    // both are true for a link to a folder.
    EXPECT_TRUE(to_dir->is_dir);
    EXPECT_TRUE(to_dir->is_symlink);
    EXPECT_FALSE(to_dir->broken_link);
    const auto* to_file = find(listed->value(), "to-file");
    EXPECT_FALSE(to_file->is_dir);
    // An entry for a link mixes two sources: the size is the target's 1234 bytes, while the mode
    // checked next still carries the link type (0120000 under the 0170000 type mask).
    EXPECT_EQ(to_file->size, 1234u);
    EXPECT_EQ(*to_file->permissions & 0170000, 0120000u); // the link's own mode
    const auto* to_nothing = find(listed->value(), "to-nothing");
    // A dangling link stays in the listing and is marked, rather than being left out or failing
    // the whole listing.
    EXPECT_TRUE(to_nothing->broken_link);
    EXPECT_FALSE(to_nothing->is_dir);
    // A link to a character device has the 0o020000 type: not a folder.
    const auto* to_device = find(listed->value(), "to-device");
    EXPECT_FALSE(to_device->is_dir);
    EXPECT_FALSE(to_device->broken_link);
    // Folders (and links to them) sort first.
    EXPECT_TRUE(listed->value().second[0].is_dir);
    // Exactly two entries count as folders, "real-dir" and "to-dir", so the first two places must
    // both be theirs.
    EXPECT_TRUE(listed->value().second[1].is_dir);
}

TEST(SftpListing, AFolderOfFiftyThousandEntriesAndOneOfTwoThousandAndOneLinks)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    fs::create_directory(dir / "many");
    // Each stream is a temporary that closes at the end of its statement, so the loop leaves
    // 50,000 empty files but holds no descriptors open.
    for (int i = 0; i < 50000; ++i)
        std::ofstream(dir / ("many/f" + std::to_string(i)));
    auto many = coro_run::run(run.manager->sftp_list_dir(run.id, dir / "many"), 120s);
    ASSERT_TRUE(many && many->has_value());
    EXPECT_EQ(many->value().second.size(), 50000u);

    fs::create_directory(dir / "links");
    fs::create_directory(dir / "target");
    // One link more than the limit of 2,000. All lead to a real folder, so `is_dir` would be true
    // for any link that was followed.
    for (int i = 0; i < 2001; ++i)
        fs::create_symlink(dir / "target", dir / ("links/l" + std::to_string(i)));
    auto links = coro_run::run(run.manager->sftp_list_dir(run.id, dir / "links"), 120s);
    ASSERT_TRUE(links && links->has_value());
    ASSERT_EQ(links->value().second.size(), 2001u);
    // The limit is all or nothing: with 2,001 links none is followed, not just the one beyond the
    // limit.
    for (const auto& e : links->value().second) {
        EXPECT_TRUE(e.is_symlink);
        EXPECT_FALSE(e.is_dir); // not followed past 2,000
    }
    // Removing one link leaves exactly 2,000, which is still within the limit. The same folder is
    // then listed with every link resolved to a folder.
    fs::remove(dir / "links/l0");
    auto followed = coro_run::run(run.manager->sftp_list_dir(run.id, dir / "links"), 120s);
    ASSERT_TRUE(followed && followed->has_value());
    for (const auto& e : followed->value().second)
        EXPECT_TRUE(e.is_dir);
}

TEST(SftpFolders, ATreeGoesUpAndDownWithEmptyFolders)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir local;
    const std::string site = local / "site";
    fs::create_directories(site + "/a/b/c");
    fs::create_directories(site + "/empty");
    write_file(site + "/index.html", "index");
    write_file(site + "/a/one.txt", "one");
    write_file(site + "/a/b/c/deep.txt", std::string(300000, 'd'));
    TempDir remote("remote");
    // Both paths end in a slash. The new folder's name must still come from the last real step of
    // the source, "site", and land at remote/site.
    auto up = coro_run::run(
        run.manager->sftp_upload_dir(run.id, site + "/", remote.path() + "/", false));
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    const std::string target = remote / "site";
    EXPECT_EQ(file_text(target + "/index.html"), "index");
    EXPECT_EQ(file_text(target + "/a/b/c/deep.txt"), std::string(300000, 'd'));
    // The upload makes folders that hold no files. The download further down differs: it leaves
    // out an empty folder below the root.
    EXPECT_TRUE(fs::is_directory(target + "/empty"));
    auto last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Done);
    EXPECT_EQ(last->name, "site");
    // The total counts file bytes only: 5 for "index", 3 for "one" and 300,000 for the deep file
    // make 300,008. Folders add nothing.
    EXPECT_EQ(last->total, 5u + 3u + 300000u);
    EXPECT_EQ(last->done, last->total);

    // Again with overwrite off: refused; with it on: the files are replaced.
    auto again = coro_run::run(run.manager->sftp_upload_dir(run.id, site, remote.path(), false));
    // Without overwrite the upload is refused as a whole because remote/site exists. The error
    // names that folder, not the first file that would clash.
    ASSERT_TRUE(again);
    ASSERT_FALSE(again->has_value());
    EXPECT_EQ(again->error().text(), "destination exists: " + target);
    // The new text is longer than the old one (9 bytes against 5), so the check below tells a
    // replaced file from one left as it was.
    write_file(site + "/index.html", "index two");
    auto over = coro_run::run(run.manager->sftp_upload_dir(run.id, site, remote.path(), true));
    ASSERT_TRUE(over && over->has_value()) << over->error().text();
    EXPECT_EQ(file_text(target + "/index.html"), "index two");

    // Down again into a new local folder: an empty remote folder below the root is not made.
    fs::create_directory(target + "/only-empty");
    // A fresh local folder, because the download runs with overwrite off.
    TempDir back("back");
    auto down
        = coro_run::run(run.manager->sftp_download_dir(run.id, target + "/", back.path(), false));
    ASSERT_TRUE(down && down->has_value()) << down->error().text();
    EXPECT_EQ(file_text(back / "site/a/b/c/deep.txt"), std::string(300000, 'd'));
    EXPECT_EQ(file_text(back / "site/index.html"), "index two");
    EXPECT_FALSE(exists_nofollow(back / "site/only-empty"));
    // A finished transfer can carry a note about skipped items in `error`, so an empty `error`
    // here means that nothing was skipped.
    EXPECT_FALSE(run.last_transfer()->error.has_value());
}

TEST(SftpFolders, LinksInAFolderAreSkippedAndNamedBothWaysAndNeverFollowed)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir local;
    const std::string site = local / "site";
    fs::create_directories(site);
    // The link targets lie outside "site", so their content can reach the other side only if a
    // link is followed.
    fs::create_directories(local / "shared/deeper");
    write_file(site + "/index.html", "index");
    write_file(local / "outside.txt", "outside");
    write_file(local / "shared/deeper/s.txt", "shared");
    fs::create_symlink(local / "outside.txt", site + "/link-to-file");
    fs::create_symlink(local / "shared", site + "/link-to-dir");
    fs::create_symlink("/", site + "/root"); // its walk would go through the whole machine
    // A relative link to its own folder: a walk that followed it would meet "site" inside "site"
    // again and again.
    fs::create_symlink(".", site + "/loop");
    fs::create_symlink(local / "gone", site + "/broken");
    // Opening a pipe for reading normally blocks until a writer comes, so a copy that treated it
    // as a file would hang.
    ASSERT_EQ(::mkfifo((site + "/pipe").c_str(), 0644), 0);
    TempDir remote("remote");
    auto up = coro_run::run(run.manager->sftp_upload_dir(run.id, site, remote.path(), false), 60s);
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    const std::string target = remote / "site";
    EXPECT_EQ(file_text(target + "/index.html"), "index");
    // The check doesn't follow links, so it also catches a link that was recreated on the host,
    // even a dangling one that a following check would call absent.
    for (const char* gone :
        { "/link-to-file", "/link-to-dir", "/root", "/loop", "/broken", "/pipe" })
        EXPECT_FALSE(exists_nofollow(target + gone)) << gone;
    auto last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Done);
    // Only "index" counts, with its 5 bytes. Skipped items must not enter the total, or the
    // transfer could never reach it.
    EXPECT_EQ(last->total, 5u);
    // The note counts every item it skipped and names the first three.
    ASSERT_TRUE(last->error);
    // Five links and one pipe make 6. Three are named, which leaves "and 3 more". Which three come
    // first depends on the order the folder is read in, so the names aren't compared.
    const std::string upward = *last->error;
    EXPECT_TRUE(upward.starts_with("6 items skipped: links and special files aren't copied ("))
        << upward;
    EXPECT_TRUE(upward.ends_with(" and 3 more)")) << upward;

    // Down again: the host's links and pipe are skipped the same way, with the same note.
    for (const char* name : { "link-to-file", "root", "pipe" })
        fs::rename(site + "/" + name, target + "/" + name);
    TempDir back("back");
    // The target now holds index.html and the three moved items. The rename moved the links
    // themselves, which works because the test reaches the host's files directly on this machine.
    auto down = coro_run::run(run.manager->sftp_download_dir(run.id, target, back.path(), false));
    ASSERT_TRUE(down && down->has_value()) << down->error().text();
    EXPECT_EQ(file_text(back / "site/index.html"), "index");
    for (const char* gone : { "link-to-file", "root", "pipe" })
        EXPECT_FALSE(exists_nofollow(back / (std::string("site/") + gone))) << gone;
    last = run.last_transfer();
    EXPECT_EQ(last->state, TransferState::Done);
    ASSERT_TRUE(last->error);
    EXPECT_TRUE(
        last->error->starts_with("3 items skipped: links and special files aren't copied ("))
        << *last->error;
    // Three skipped items all fit in the note, so each name can be looked for, in whatever order
    // they were met.
    for (const char* name : { "link-to-file", "root", "pipe" })
        EXPECT_NE(last->error->find(name), std::string::npos) << name << ": " << *last->error;
    // Moved back because the steps below need them: the batch sends site/link-to-file, and the
    // last loop sends site/pipe.
    for (const char* name : { "link-to-file", "root", "pipe" })
        fs::rename(target + "/" + name, site + "/" + name);

    // Selected by themselves (decided on this computer as the job runs): the link to a folder
    // uploads the folder, the link to a file the file.
    files::CopyBatch batch;
    batch.dest_dir = remote / "picked";
    batch.dest.session = run.id;
    // The batch's destination folder is made beforehand, on the host's side.
    fs::create_directory(batch.dest_dir);
    batch.jobs = { { "link-to-dir", site + "/link-to-dir", std::nullopt },
        { "link-to-file", site + "/link-to-file", std::nullopt } };
    files::Recovery r;
    r.manager = run.manager;
    files::BatchOutcome out;
    // The coroutine works through pointers to `r`, `batch` and `out`, so all three must outlive
    // it. Finishing isn't success: a failed copy shows in `out.error`, which is checked next.
    ASSERT_TRUE(coro_run::run_void(files::run_batch(&r, &batch, false, &out), 60s));
    EXPECT_FALSE(out.error) << *out.error;
    // The copy takes the link's name but the target's content: shared/deeper/s.txt arrives as
    // link-to-dir/deeper/s.txt.
    EXPECT_EQ(file_text(remote / "picked/link-to-dir/deeper/s.txt"), "shared");
    EXPECT_EQ(file_text(remote / "picked/link-to-file"), "outside");

    // A folder or a pipe sent as a file is refused before anything is made for it on the host
    // (the pipe without waiting for a writer).
    for (const auto& [source, why] : { std::pair { local / "shared", "Is a directory" },
             std::pair { site + "/pipe", "not a regular file" } }) {
        // The 30 s bound turns a blocked open of the pipe into a failed assert instead of a test
        // that hangs.
        auto as_file = coro_run::run(
            run.manager->sftp_upload_file(run.id, source, remote / "as-file", false), 30s);
        ASSERT_TRUE(as_file) << source;
        ASSERT_FALSE(as_file->has_value());
        EXPECT_EQ(as_file->error().text(), std::string("Failed to read local file: ") + why);
        EXPECT_FALSE(exists_nofollow(remote / "as-file"));
        // Neither the final name nor the ".part" name may exist, which shows that the source was
        // checked before the remote file was opened.
        EXPECT_FALSE(exists_nofollow(remote / "as-file.part"));
    }
}

TEST(SftpFolders, WrongSourcesAndDestinationsAreRefusedBeforeAnythingIsMade)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "file.txt", "x");
    fs::create_directory(dir / "remote");
    auto file_as_folder = coro_run::run(
        run.manager->sftp_upload_dir(run.id, dir / "file.txt", dir / "remote", false));
    ASSERT_TRUE(file_as_folder);
    ASSERT_FALSE(file_as_folder->has_value());
    EXPECT_EQ(
        file_as_folder->error().text(), "read_dir \"" + (dir / "file.txt") + "\": Not a directory");
    EXPECT_FALSE(exists_nofollow(dir / "remote/file.txt"));
    // The remote folder exists and is a good source, so the refusal can only come from the
    // relative local path.
    auto relative
        = coro_run::run(run.manager->sftp_download_dir(run.id, dir / "remote", "Downloads", false));
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->error().text(), "The folder to download into isn't a full path: Downloads");
    // The last step of the remote path becomes the name of the local folder. With ".." the
    // download would land in the parent of the chosen folder, so the name is refused.
    auto dots = coro_run::run(
        run.manager->sftp_download_dir(run.id, dir / "remote/..", dir.path(), false));
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->error().text(),
        "Refusing to download a folder whose name isn't a safe local filename: \"..\"");
    // Here the host finds that the source is no folder. Only the start of the message is compared;
    // the reason after the path is left open.
    auto remote_file = coro_run::run(
        run.manager->sftp_download_dir(run.id, dir / "file.txt", dir / "remote", false));
    ASSERT_TRUE(remote_file);
    EXPECT_TRUE(remote_file->error().text().starts_with("read_dir " + (dir / "file.txt") + ": "));
    EXPECT_FALSE(exists_nofollow(dir / "remote/file.txt"));
}

TEST(SftpFolders, CancellingDuringTheWalkCreatesNothing)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir local;
    for (int i = 0; i < 3000; ++i)
        fs::create_directories(local / ("tree/d" + std::to_string(i) + "/e"));
    TempDir remote("remote");
    // A transfer can be cancelled only by its id, so the thread polls until the first one shows
    // up, every 100 µs to catch it while the walk still runs. The deadline makes sure the join
    // below returns.
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto t = run.last_transfer()) {
                run.manager->cancel_transfer(t->id);
                return;
            }
            std::this_thread::sleep_for(100us);
        }
    });
    auto up
        = coro_run::run(run.manager->sftp_upload_dir(run.id, local / "tree", remote.path(), false));
    // Joined before the first assert: a failed assert returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    canceller.join();
    ASSERT_TRUE(up);
    ASSERT_FALSE(up->has_value());
    EXPECT_EQ(up->error().text(), "cancelled");
    EXPECT_EQ(run.last_transfer()->done, 0u);
    // Cancelled before the folders were made (the walk of 6,000 folders outlasts the cancel).
    EXPECT_FALSE(exists_nofollow(remote / "tree/d0"));
}

TEST(SftpEntries, RenameMakesMissingParentsAndPermissionsAreSentAsGiven)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "a.txt", "a");
    // Neither "new" nor "new/deep" exists yet, so the rename has to make both before it can move
    // the file.
    auto moved
        = coro_run::run(run.manager->sftp_rename(run.id, dir / "a.txt", dir / "new/deep/a.txt"));
    ASSERT_TRUE(moved && moved->has_value()) << moved->error().text();
    EXPECT_EQ(file_text(dir / "new/deep/a.txt"), "a");
    write_file(dir / "b.txt", "b");
    // The target exists, so the rename fails rather than replacing it. b.txt must stay where it
    // is, as the steps below go on using it.
    auto onto
        = coro_run::run(run.manager->sftp_rename(run.id, dir / "b.txt", dir / "new/deep/a.txt"));
    ASSERT_TRUE(onto);
    ASSERT_FALSE(onto->has_value());
    EXPECT_EQ(onto->error().text(),
        "rename '" + (dir / "b.txt") + "' -> '" + (dir / "new/deep/a.txt") + "': Failure");

    // The set-user-ID bit must survive: a mode cut down to the nine access bits would arrive as
    // 0755.
    auto suid = coro_run::run(run.manager->sftp_set_permissions(run.id, dir / "b.txt", 04755));
    ASSERT_TRUE(suid && suid->has_value());
    EXPECT_EQ(mode_of(dir / "b.txt") & 07777, 04755u);
    // This mode carries the regular-file type bits (0100000) above the access bits. The file ends
    // up with 0600, which also clears the set-user-ID bit from the step before.
    auto typed = coro_run::run(run.manager->sftp_set_permissions(run.id, dir / "b.txt", 0100600));
    ASSERT_TRUE(typed && typed->has_value());
    EXPECT_EQ(mode_of(dir / "b.txt") & 07777, 0600u);

    auto stamp = coro_run::run(run.manager->sftp_file_stamp(run.id, dir / "b.txt"));
    ASSERT_TRUE(stamp && stamp->has_value());
    EXPECT_EQ(stamp->value().size, 1u);
    // The stamp is compared with the file's own state, read past the server. The time is narrowed
    // to 32 bits, as the stamp holds it.
    struct stat st { };
    ::stat((dir / "b.txt").c_str(), &st);
    EXPECT_EQ(stamp->value().modified, static_cast<std::uint32_t>(st.st_mtime));
    auto removed = coro_run::run(run.manager->sftp_remove_file(run.id, dir / "b.txt"));
    ASSERT_TRUE(removed && removed->has_value());
    EXPECT_FALSE(exists_nofollow(dir / "b.txt"));
    // Removing a file that is already gone is an error, not a silent success.
    auto again = coro_run::run(run.manager->sftp_remove_file(run.id, dir / "b.txt"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->error().text(), "No such file");
}

TEST(SftpRemoval, ATreeOfTenThousandEntriesGoes)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    for (int d = 0; d < 100; ++d) {
        const std::string folder = dir / ("tree/d" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 99; ++f)
            std::ofstream(folder + "/f" + std::to_string(f));
    }
    fs::create_directories(dir / "tree/empty/emptier");
    // The link leads to the folder that holds the tree. A removal that followed it would delete
    // the test's folder and climb back into the tree.
    fs::create_symlink(dir.path(), dir / "tree/link-out");
    auto removed = coro_run::run(run.manager->sftp_remove_dir(run.id, dir / "tree"), 300s);
    ASSERT_TRUE(removed && removed->has_value()) << removed->error().text();
    EXPECT_FALSE(exists_nofollow(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir.path())); // the link was removed, not followed
    auto last = run.last_transfer();
    EXPECT_EQ(last->kind, TransferKind::Removal);
    EXPECT_EQ(last->state, TransferState::Done);
    // Every removed entry counts once: 9,900 files, 100 numbered folders, "empty" and "emptier",
    // the link, and "tree" itself, 10,004 in all.
    EXPECT_EQ(last->done, 100u * 99u + 100u + 2u + 1u + 1u);
    EXPECT_EQ(last->name, "tree");
}

TEST(SftpRemoval, APermissionDeniedSubfolderSparesItsParents)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers, servers.pw_user);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    const std::string tree = dir / "tree";
    fs::create_directories(tree + "/mine/sub");
    fs::create_directories(tree + "/locked");
    write_file(tree + "/mine/sub/x", "x");
    write_file(tree + "/locked/kept", "kept");
    write_file(tree + "/top.txt", "t");
    const uid_t user = uid_of(servers.pw_user);
    // "locked" and its file are left out, so they keep their owner. The empty string stands for
    // the tree itself, which the user must own to remove entries from it.
    for (const char* p : { "", "/mine", "/mine/sub", "/mine/sub/x", "/top.txt" })
        ::chown((tree + p).c_str(), user, user);
    ::chmod((tree + "/locked").c_str(), 0755); // root's, not writable by the user
    // Deleting a file takes write permission on its folder, not on the file. So "kept" is refused
    // because of "locked", and "locked" can't go because it isn't empty.
    auto removed = coro_run::run(run.manager->sftp_remove_dir(run.id, tree), 60s);
    ASSERT_TRUE(removed);
    ASSERT_FALSE(removed->has_value());
    EXPECT_EQ(removed->error().text(), "remove " + tree + "/locked/kept: Permission denied");
    EXPECT_TRUE(exists_nofollow(tree + "/locked/kept"));
    EXPECT_TRUE(exists_nofollow(tree)); // above the refusal: spared
    // A refusal in one branch doesn't end the walk: the sibling folder and the file beside it are
    // still removed, though the job as a whole fails.
    EXPECT_FALSE(exists_nofollow(tree + "/mine"));
    EXPECT_FALSE(exists_nofollow(tree + "/top.txt"));
    EXPECT_EQ(run.last_transfer()->state, TransferState::Failed);
}

TEST(SftpRemoval, TwentyRefusalsStopTheWalk)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers, servers.pw_user);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    const std::string tree = dir / "tree";
    fs::create_directories(tree + "/locked");
    // Sixty files that the user can't remove, well beyond the number of refusals at which the walk
    // gives up.
    for (int i = 0; i < 60; ++i)
        write_file(tree + "/locked/f" + std::to_string(i), "x");
    ::chown(tree.c_str(), uid_of(servers.pw_user), uid_of(servers.pw_user));
    auto removed = coro_run::run(run.manager->sftp_remove_dir(run.id, tree), 60s);
    ASSERT_TRUE(removed);
    ASSERT_FALSE(removed->has_value());
    // Only the start is compared, so the counts and paths in the rest of the message may change
    // without breaking the test.
    EXPECT_TRUE(removed->error().text().starts_with("Stopped after ")) << removed->error().text();
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tree + "/locked"))
        ++left;
    // Every file must still be there: the folder belongs to another user, so no single removal may
    // have worked.
    EXPECT_EQ(left, 60u);
}

TEST(SftpRemoval, PathsThatMustNotGoAreRefusedWithoutARequest)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    // A path as the caller passes it, and the complete error text expected for it.
    struct Case {
        const char* path;
        const char* text;
    };
    // The first three count as the top of the server's files, the empty path and a bare drive name
    // included. The last would resolve to /srv/b, which isn't the top, but a path with such a step
    // is refused without being resolved.
    for (const Case c : {
             Case { "/", "Refusing to delete \"/\": it is the top of the server's files" },
             Case { "", "Refusing to delete \"\": it is the top of the server's files" },
             Case { "C:", "Refusing to delete \"C:\": it is the top of the server's files" },
             Case { "/srv/a/../b",
                 "Refusing to delete \"/srv/a/../b\": the path has a \".\" or \"..\" step" },
         }) {
        // Not even connected: the checks come first.
        auto refused = coro_run::run(run.manager->sftp_remove_dir(run.id, c.path));
        // The refusal arrives as an ordinary error inside the answer, although this session was
        // never connected.
        ASSERT_TRUE(refused);
        ASSERT_FALSE(refused->has_value());
        EXPECT_EQ(refused->error().text(), c.text);
    }
}

} // namespace
