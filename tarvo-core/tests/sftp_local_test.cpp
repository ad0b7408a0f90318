// Files of this computer: the local listing and its order, the path policy and the two
// guards, removal, renaming, copying, and the rules for names from a server. Real files in
// a temporary folder; HOME points there, since the tests may run as root.

#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/local_walk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace local = tarvo_core::sftp::local;

// Gives each test an empty folder of its own, made in SetUp and deleted in TearDown, and points
// HOME at it. HOME belongs to the whole process, so these tests must not run beside each other in
// threads, and the old value has to be put back before the next test reads it.
class SftpLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable string and root is taken from it after the call.
        std::string pattern = (fs::temp_directory_path() / "torvane-local-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        const char* home = std::getenv("HOME");
        // Copied before setenv runs, because the pointer from getenv may no longer hold once the
        // variable changes.
        old_home = home ? home : "";
        ::setenv("HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("HOME", old_home.c_str(), 1);
        // With an error code remove_all reports trouble instead of throwing, so a leftover that
        // can't be deleted doesn't fail a test that has already passed.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string at(const std::string& name) const { return root + "/" + name; }
    void touch(const std::string& name, const std::string& data = "")
    {
        // The unnamed stream is closed at the end of this statement, so the data is in the file
        // before the next line of a test looks at it. An existing file is cut to nothing first.
        std::ofstream(at(name)) << data;
    }
    // Takes any result type that tests as true on success and has error().text(). Success gives an
    // empty string, so comparing with an expected refusal also fails when the call wrongly
    // succeeds.
    std::string error_of(const auto& result)
    {
        return result ? std::string() : result.error().text();
    }

    std::string root;
    std::string old_home;
};

// The folder "c" has to stand before the file "A", which an order by name alone would not give:
// folders form the first group and names are sorted within each group.
TEST_F(SftpLocal, ListingPutsFoldersFirstThenNamesWithoutCase)
{
    touch("b");
    touch("A");
    fs::create_directory(at("c"));
    fs::create_directory(at("a"));
    auto listed = local::local_list_dir(root);
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    std::vector<std::string> names;
    for (const auto& e : listed->second)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string> { "a", "c", "A", "b" }));
    // The listing returns the folder's path with links resolved, and the paths of its entries are
    // built on that. Comparing with root itself would fail where the temporary folder is reached
    // through a link.
    EXPECT_EQ(listed->first, fs::canonical(root).string());
    EXPECT_EQ(listed->second[0].path, fs::canonical(root).string() + "/a");
}

// An entry for a link takes its kind and size from the target and still says that it is a link.
// With no target to ask, the link describes itself.
TEST_F(SftpLocal, LinksListAsTheirTargetsOrAsBroken)
{
    fs::create_directory(at("dir"));
    touch("file", std::string(77, 'x'));
    fs::create_symlink(at("dir"), at("to-dir"));
    fs::create_symlink(at("file"), at("to-file"));
    fs::create_symlink(at("nothing"), at("dangling"));
    auto listed = local::local_list_dir(root);
    ASSERT_TRUE(listed.has_value());
    auto find = [&](const std::string& name) {
        for (const auto& e : listed->second)
            if (e.name == name)
                return e;
        return tarvo_core::sftp::LocalFileEntry {};
    };
    EXPECT_TRUE(find("to-dir").is_dir);
    EXPECT_TRUE(find("to-dir").is_symlink);
    // 77 is the length of the target's data. The link's own size would be the length of the path
    // it holds.
    EXPECT_EQ(find("to-file").size, 77u);
    const auto dangling = find("dangling");
    EXPECT_TRUE(dangling.is_symlink);
    EXPECT_TRUE(dangling.broken_link);
    EXPECT_FALSE(dangling.is_dir);
    EXPECT_EQ(dangling.size, at("nothing").size()); // the link's own size: its target text
}

TEST_F(SftpLocal, ListingErrorsAndTheHomeFolder)
{
    touch("plain");
    // A relative path is refused rather than resolved against the working folder, and the message
    // repeats it as given.
    EXPECT_EQ(error_of(local::local_list_dir("docs")), "Not a full path: docs");
    EXPECT_EQ(error_of(local::local_list_dir(at("plain"))), "Path is not a directory");
    EXPECT_EQ(
        error_of(local::local_list_dir(at("missing"))), "Invalid path: No such file or directory");
    // An empty path stands for the home folder. The listing returns it resolved, while
    // local_home_dir gives HOME back as it is set, hence the two different expected values.
    auto home = local::local_list_dir("");
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->first, fs::canonical(root).string());
    EXPECT_EQ(*local::local_home_dir(), root);
}

// System folders match without regard to case and by whole components: "/ETC/passwd" falls under
// "/etc", but "/etcetera" and "/usr2" merely begin with the same letters. Under "/var" the log
// folder is refused while "/var/lib/x" passes. Messages quote the path as it came in, with its
// case and trailing slash, so a caller can show them unchanged.
TEST_F(SftpLocal, ThePolicyRefusesSystemAndAutoRunPaths)
{
    struct Case {
        const char* path;
        const char* refusal; // nullptr: accepted
    };
    const Case cases[] = {
        { "/etc", "Refusing operation on system path: /etc" },
        { "/etc/", "Refusing operation on system path: /etc/" },
        { "/ETC/passwd", "Refusing operation on system path: /ETC/passwd" },
        { "/usr/local/share/x", "Refusing operation on system path: /usr/local/share/x" },
        { "/var/log", "Refusing operation on system path: /var/log" },
        { "/root/x", "Refusing operation on system path: /root/x" },
        { "/etcetera", nullptr },
        { "/usr2", nullptr },
        { "/var/lib/x", nullptr },
        { "/home/u/.config/autostart/app.desktop",
            "Refusing operation on auto-run / persistence path: "
            "/home/u/.config/autostart/app.desktop" },
        { "/home/u/Library/LaunchAgents/x.plist",
            "Refusing operation on auto-run / persistence path: "
            "/home/u/Library/LaunchAgents/x.plist" },
        { "\\\\?\\C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\x",
            "Refusing operation on auto-run / persistence path: "
            "\\\\?\\C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\x" },
        { "/", "Refusing to operate on filesystem root: /" },
        { "", "Refusing to operate on filesystem root: " },
    };
    // The path goes into each failure message, since the loop would otherwise not tell which row
    // failed.
    for (const Case& c : cases) {
        auto got = local::check_local_path_policy(c.path);
        if (c.refusal)
            EXPECT_EQ(error_of(got), c.refusal) << c.path;
        else
            EXPECT_TRUE(got.has_value()) << c.path;
    }
}

// The second argument of both guards says whether a missing target is acceptable. Here the link
// exists, so the answers differ through the target alone: one guard resolves it to "/etc" and
// refuses, the other looks at the link's place in the temporary folder and accepts. Operations
// that act on the link itself, such as removal, need the second kind.
TEST_F(SftpLocal, TheFollowingGuardJudgesALinkByItsTargetTheOtherByItsPlace)
{
    fs::create_symlink("/etc", at("l"));
    EXPECT_EQ(error_of(local::guard_local_path(at("l"), false)),
        "Refusing operation on system path: /etc");
    auto own = local::guard_local_path_nofollow(at("l"), true);
    ASSERT_TRUE(own.has_value()) << own.error().text();
    ASSERT_TRUE(local::local_remove(at("l")).has_value());
    // symlink_status looks at the link itself. A plain exists() would follow it and say nothing
    // about whether the link is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("l"))));
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST_F(SftpLocal, TheGuardAllowsAMissingTargetOnlyInAFolderThatExists)
{
    // For a new file the guard resolves the parent and appends the last name, so the returned path
    // is the real place where the file will be created.
    auto fresh = local::guard_local_path(at("new.txt"), true);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(*fresh, fs::canonical(root).string() + "/new.txt");
    EXPECT_EQ(error_of(local::guard_local_path(at("missing/new.txt"), true)),
        "Invalid parent directory: No such file or directory");
    EXPECT_EQ(error_of(local::guard_local_path(at("new.txt"), false)),
        "Invalid path: No such file or directory");
    // Nothing named "dir" exists here, so the parent can't be resolved, and the ".." behind it
    // doesn't get a chance to lead back to root.
    EXPECT_EQ(error_of(local::guard_local_path(at("dir/.."), true)),
        "Invalid parent directory: No such file or directory");
    // The guard that doesn't follow links needs a folder part and a plain last name. "bare" has no
    // folder, and ".." names a place above rather than an entry.
    EXPECT_EQ(error_of(local::guard_local_path_nofollow("bare", false)), "Invalid path: bare");
    EXPECT_EQ(
        error_of(local::guard_local_path_nofollow(at(".."), false)), "Invalid path: " + at(".."));
}

TEST_F(SftpLocal, RemovingAndRenamingEntries)
{
    fs::create_directories(at("tree/sub"));
    touch("tree/sub/f");
    // A link back to the tree that holds it: a removal that followed links would go round in it
    // instead of deleting the link as an entry.
    fs::create_symlink(at("tree"), at("tree/sub/loop"));
    ASSERT_TRUE(local::local_remove(at("tree")).has_value());
    EXPECT_FALSE(fs::exists(at("tree")));
    // Removing something that is already gone is an error, so callers that don't mind a missing
    // entry have to handle this result.
    EXPECT_EQ(error_of(local::local_remove(at("tree"))), "Invalid path: No such file or directory");

    // The guard resolves the destination's folder, so it must exist already.
    touch("a.txt", "a");
    EXPECT_EQ(error_of(local::local_rename(at("a.txt"), at("deep/er/b.txt"))),
        "Invalid parent directory: No such file or directory");
    fs::create_directories(at("deep/er"));
    // The same call moves an entry to another folder and gives it a new name. The destination is
    // the full new path, not the folder to put it in.
    ASSERT_TRUE(local::local_rename(at("a.txt"), at("deep/er/b.txt")).has_value());
    std::ifstream moved(at("deep/er/b.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "a");
    touch("c.txt", "c");
    // Unlike copy_into, a rename takes no replace flag: an existing file at the destination is
    // overwritten without a question.
    ASSERT_TRUE(local::local_rename(at("c.txt"), at("deep/er/b.txt")).has_value()); // replaces
    EXPECT_EQ(error_of(local::local_rename(at("gone"), at("x"))),
        "Invalid path: No such file or directory");
}

TEST_F(SftpLocal, CopyingATreeKeepsLinksAsLinks)
{
    fs::create_directories(at("src/sub"));
    touch("src/sub/f", "content");
    ::chmod(at("src/sub/f").c_str(), 0751);
    // The target is relative and missing, so this link can be copied only by its text. Opening it,
    // or resolving it to a full path, would fail or change what is compared below.
    fs::create_symlink("does-not-exist", at("src/sub/link"));
    fs::create_directories(at("outside"));
    touch("outside/kept", "kept");
    fs::create_symlink(at("outside"), at("src/out"));
    // copy_tree returns an error value that is true on failure, the reverse of local_remove and
    // copy_into, whose results are true on success.
    ASSERT_FALSE(local::copy_tree(at("src"), at("dst")));
    EXPECT_TRUE(fs::is_symlink(at("dst/sub/link")));
    EXPECT_EQ(fs::read_symlink(at("dst/sub/link")), "does-not-exist");
    EXPECT_TRUE(fs::is_symlink(at("dst/out"))) << "a linked folder is not walked";
    struct stat st { };
    ::stat(at("dst/sub/f").c_str(), &st);
    // 0751 is not what a newly created file gets by default, so it shows that the permission bits
    // were carried over from the source.
    EXPECT_EQ(st.st_mode & 0777, 0751u);
    EXPECT_TRUE(local::copy_tree(at("absent"), at("x")));
    // Removing the copy removes its links, not what they lead to.
    ASSERT_TRUE(local::local_remove(at("dst")));
    EXPECT_FALSE(fs::exists(at("dst")));
    EXPECT_TRUE(fs::exists(at("outside/kept")));
}

// The walk of a folder upload sends folders and regular files only: a link to a file, one to a
// folder (here to "/", whose walk would never end) and a pipe are named in the note and never
// followed.
TEST_F(SftpLocal, TheUploadWalkSkipsLinksAndSpecialFilesAndNamesThem)
{
    // Paths in the result are relative to the walked folder, which is itself not listed:
    // "tree/sub/deeper/inner.txt" comes back as "sub/deeper/inner.txt", and the folders are "sub"
    // and "sub/deeper".
    fs::create_directories(at("tree/sub/deeper"));
    touch("tree/normal.txt", "12345");
    touch("tree/sub/deeper/inner.txt", "ab");
    fs::create_symlink("/", at("tree/root"));
    fs::create_symlink("/etc/hostname", at("tree/sub/hostlink"));
    // Opening a pipe for reading waits until something writes to it, so a walk or upload that
    // treated it as a file could hang here.
    ASSERT_EQ(::mkfifo(at("tree/pipe").c_str(), 0600), 0);
    // The flag asks for cancelling, whatever its name suggests: false lets the walk run to its
    // end.
    const std::atomic<bool> go_on { false };
    const auto walk = local::walk_tree(at("tree"), go_on);
    ASSERT_FALSE(walk.error);
    EXPECT_FALSE(walk.cancelled);
    std::set<std::string> files;
    for (const auto& f : walk.files)
        files.insert(f.relative);
    // Both sides are sets because a directory is read in no fixed order.
    EXPECT_EQ(files, (std::set<std::string> { "normal.txt", "sub/deeper/inner.txt" }));
    EXPECT_EQ(std::set<std::string>(walk.folders.begin(), walk.folders.end()),
        (std::set<std::string> { "sub", "sub/deeper" }));
    // The sum of the regular files' sizes, 5 for "12345" and 2 for "ab". The skipped entries add
    // nothing, so progress measured against it can reach the end.
    EXPECT_EQ(walk.total, 7u);
    EXPECT_EQ(walk.report.state(), tarvo_core::sftp::TransferState::Done);
    const auto note = walk.report.note().value_or("");
    // The three are the two links and the pipe. The start of the note is compared apart from the
    // names, since their order follows the directory's.
    EXPECT_TRUE(note.starts_with("3 items skipped: links and special files aren't copied ("))
        << note;
    for (const char* name : { "root", "sub/hostlink", "pipe" })
        EXPECT_NE(note.find(name), std::string::npos) << name << " in " << note;
    // A cancel before the walk starts reads nothing.
    const std::atomic<bool> stop { true };
    const auto cancelled = local::walk_tree(at("tree"), stop);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.files.empty());
}

// The arguments are the source, the folder to copy into, the name to use there and whether an
// existing entry may be replaced.
TEST_F(SftpLocal, CopyingIntoAFolderRefusesItselfAndAsksBeforeReplacing)
{
    fs::create_directories(at("src/dir"));
    touch("src/dir/a.txt", "new");
    fs::create_directories(at("dest/dir"));
    touch("dest/dir/old.txt", "old");
    auto exists = local::copy_into(at("src/dir"), at("dest"), "dir", false);
    ASSERT_FALSE(exists);
    // The refusal is an error type of its own, so a caller can recognise it without reading the
    // text, ask the user and call again with true.
    EXPECT_TRUE(std::holds_alternative<tarvo_core::ssh::error::Error::DestinationExists>(
        exists.error().value()));
    EXPECT_TRUE(fs::exists(at("dest/dir/old.txt"))) << "nothing is touched without replacing";
    ASSERT_TRUE(local::copy_into(at("src/dir"), at("dest"), "dir", true));
    EXPECT_TRUE(fs::exists(at("dest/dir/a.txt")));
    EXPECT_FALSE(fs::exists(at("dest/dir/old.txt"))) << "the old folder is replaced, not merged";
    std::size_t left = 0;
    // Adds one for any entry not named "dir". A copy is first built under another name in the
    // destination folder, and that entry must be gone after the swap.
    for (const auto& e : fs::directory_iterator(at("dest")))
        left += e.path().filename() != "dir";
    EXPECT_EQ(left, 0u) << "no staging entry remains";
    // The destination lies inside the source, so a copy would meet its own output. No
    // "src/dir/src" exists, so the refusal comes from this check and not from an entry in the way.
    auto into_itself = local::copy_into(at("src"), at("src/dir"), "src", false);
    ASSERT_FALSE(into_itself);
    EXPECT_EQ(into_itself.error().text(), root + "/src is already there.");
    // A single file works too, and the name given decides what the copy is called, not the
    // source's own name.
    ASSERT_TRUE(local::copy_into(at("src/dir/a.txt"), at("dest"), "copy.txt", false));
}

// The byte 0xff can't occur in UTF-8. The name for display gets U+FFFD in its place, three bytes,
// while the path keeps the raw byte. Operations must therefore start from the path: one rebuilt
// from the shown name would point to a file that doesn't exist.
TEST_F(SftpLocal, NamesThatAreNotUtf8AreShownReplacedAndActedOnAsTheyAre)
{
    const std::string bad = "bad\xff.txt";
    touch(bad, "x");
    auto listed = local::local_list_dir(root);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->second.size(), 1u);
    EXPECT_EQ(listed->second[0].name, "bad\xef\xbf\xbd.txt");
    EXPECT_EQ(listed->second[0].path, at(bad));
    auto guarded = local::guard_local_path_nofollow(listed->second[0].path, true);
    ASSERT_TRUE(guarded) << guarded.error().text();
    ASSERT_TRUE(local::local_remove(*guarded));
    EXPECT_FALSE(fs::exists(at(bad)));
}

TEST_F(SftpLocal, AReplacingCopyThatFailsKeepsTheOldEntry)
{
    // A named pipe cannot be copied: the copy fails halfway through the folder.
    fs::create_directories(at("src"));
    touch("src/a.txt", "new");
    ASSERT_EQ(::mkfifo(at("src/pipe").c_str(), 0600), 0);
    fs::create_directories(at("dest/src"));
    touch("dest/src/old.txt", "old");
    // Replacing is allowed here, yet the old folder may give way only after the new copy is
    // complete. The pipe stops the copy before that point.
    auto failed = local::copy_into(at("src"), at("dest"), "src", true);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text().starts_with("Failed to copy " + root + "/src: "))
        << failed.error().text();
    EXPECT_TRUE(fs::exists(at("dest/src/old.txt")));
    EXPECT_FALSE(fs::exists(at("dest/src/a.txt")));
    std::size_t entries = 0;
    // Counts whatever is in the destination: the one entry expected is the old "src", so a
    // half-built copy beside it would make two.
    for (const auto& e : fs::directory_iterator(at("dest"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "the staging copy is removed";
}

TEST(SftpLocalNames, ServerNamesAndTheSkippedNote)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the string. Without it the last name would end at
    // "nul" and count as an ordinary one.
    for (const std::string& bad : { ""s, "."s, ".."s, "a/b"s, "nul\0x"s })
        EXPECT_FALSE(local::is_safe_dir_entry_name(bad)) << bad;
    // A backslash is an ordinary character in a POSIX file name, and just "." and ".." are
    // special, not longer runs of dots or names that start with one.
    for (const std::string& good : { "a\\b"s, "..."s, ".profile"s, "naïve"s })
        EXPECT_TRUE(local::is_safe_dir_entry_name(good)) << good;
    // Zero gives no note at all rather than an empty one, so a caller can tell that there is
    // nothing to show.
    EXPECT_FALSE(local::skipped_names_note(0));
    EXPECT_EQ(local::skipped_names_note(1),
        "1 item skipped: its name isn't a valid file name on this computer");
    EXPECT_EQ(local::skipped_names_note(2),
        "2 items skipped: their names aren't valid file names on this computer");
}

// The note of a folder transfer: one clause per kind of item left out, each counted with its
// first three items named (long names cut), and the state it gives the transfer.
TEST(SftpFolderReport, TheNoteNamesWhatWasLeftOutAndTheStateSaysWhetherAllWent)
{
    using tarvo_core::sftp::FolderReport;
    using tarvo_core::sftp::TransferState;
    FolderReport none;
    EXPECT_FALSE(none.note());
    EXPECT_EQ(none.state(), TransferState::Done);

    FolderReport links;
    // Five items, three named: the rest appear as "and 2 more", so the note stays short however
    // many links a folder holds.
    for (const char* name : { "x", "y", "z", "w", "v" })
        links.link_or_special(name);
    EXPECT_EQ(links.note(),
        "5 items skipped: links and special files aren't copied (x, y, z and 2 more)");
    EXPECT_EQ(links.state(), TransferState::Done) << "skipping links is the rule, not a fault";

    FolderReport mixed;
    const std::string long_name(1024, 'k');
    // The second argument is the reason. Both failed items are named, but the reason is given for
    // the first alone.
    mixed.not_copied("dl/" + long_name, "create /home/u/dl/kkk: File name too long");
    mixed.not_copied("locked.txt", "open /srv/locked.txt: Permission denied");
    mixed.changed("grew.log");
    mixed.bad_name();
    EXPECT_EQ(mixed.state(), TransferState::Partial);
    // A shown name is cut after 60 characters, here the 3 of "dl/" and 57 of the 1024 letters, and
    // the ellipsis comes on top of them.
    const std::string cut = "dl/" + std::string(57, 'k') + "…";
    EXPECT_EQ(mixed.note(),
        "2 items couldn't be copied (" + cut
            + ", locked.txt). The first: create /home/u/dl/kkk: File name too long; "
              "1 file changed while it was copied (grew.log): its copy holds what was read; "
              "1 item skipped: its name isn't a valid file name on this computer");
    // One success sets the run of failures back to zero, although the two failed items stay in the
    // note and the state.
    mixed.copied();
    EXPECT_EQ(mixed.failures_in_a_row(), 0u);

    // A file that changed is enough for Partial even when no copy failed, since its copy may not
    // match the file at either moment.
    FolderReport changed;
    changed.changed("a");
    EXPECT_EQ(changed.state(), TransferState::Partial);
    EXPECT_EQ(tarvo_core::sftp::changed_while_copied_text(838860800, 104857600),
        "It changed while it was copied: 838,860,800 bytes at the start, 104,857,600 at the "
        "end. The copy holds the 104,857,600 bytes that were read.");
}

// Trailing slashes and a final "." are dropped and repeated slashes count as one, so "//x//y"
// splits into "/x" and "y". A lone "." or a final ".." is kept as the last part but marked not
// plain: it doesn't name an entry that could be created or renamed. An empty parent means that the
// path had no folder part.
TEST(SftpLocalNames, LastComponentsAndQuotedForms)
{
    struct Case {
        const char* path;
        const char* parent;
        const char* last;
        bool plain;
    };
    for (const Case c : { Case { "/home/u/site/", "/home/u", "site", true },
             Case { "/home/u/site/.", "/home/u", "site", true },
             Case { "/home/u/..", "/home/u", "..", false }, Case { ".", "", ".", false },
             Case { "a.txt", "", "a.txt", true }, Case { "//x//y", "/x", "y", true } }) {
        auto got = local::split_last(c.path);
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(got->parent, c.parent) << c.path;
        EXPECT_EQ(got->last, c.last) << c.path;
        EXPECT_EQ(got->plain, c.plain) << c.path;
    }
    // The root and the empty path have no last component, so there is no result.
    EXPECT_FALSE(local::split_last("/"));
    EXPECT_FALSE(local::split_last(""));
    using namespace std::string_literals;
    // The quoted form escapes quotes, backslashes and control characters but leaves readable
    // letters such as é alone. A byte that isn't valid UTF-8 appears as its hex value, so
    // different names stay different in a message.
    EXPECT_EQ(local::quote_path("a\"b\\c\td\n\0é\x01"s), "\"a\\\"b\\\\c\\td\\n\\0é\\u{1}\"");
    EXPECT_EQ(local::quote_path("bad\xff"), "\"bad\\xff\"");
}

} // namespace
