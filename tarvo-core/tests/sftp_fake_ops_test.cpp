// The engine's operations against the SFTP protocol fake, for what sshd cannot send: names
// holding "/" or NUL, "..", a server without posix-rename, missing attributes, a staging
// file whose owner differs, status codes, and the removal's limits and pacing.

#include "sftp_fake.hpp"

#include "tarvo-core/sftp/entry_ops.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/folder_transfer.hpp"
#include "tarvo-core/sftp/listing.hpp"
#include "tarvo-core/sftp/remove.hpp"

#include <filesystem>
#include <fstream>

namespace {

using namespace sftp_fake;
using proto::PacketType;
using sftp::TransferState;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Keeps a copy of every progress report the engine emits, so a test can look at the final one
// after the operation returns. The mutex is there because emit may run on a different thread from
// the test that reads.
class Events final : public tarvo_core::ssh::EventSink {
public:
    void emit(tarvo_core::ssh::CoreEvent event) override
    {
        std::lock_guard lock(mutex);
        // get_if gives null for the other event kinds, which are dropped. The progress is copied
        // out through the pointer, so a later change to the engine's own object can't alter what
        // was seen.
        if (auto* t = std::get_if<tarvo_core::ssh::event::TransferProgressEvent>(&event))
            seen.push_back(*t->progress);
    }
    // Returns a copy taken under the lock. With no events yet it gives a default progress, since
    // back() on an empty vector is undefined.
    sftp::TransferProgress last()
    {
        std::lock_guard lock(mutex);
        return seen.empty() ? sftp::TransferProgress {} : seen.back();
    }
    std::mutex mutex;
    std::vector<sftp::TransferProgress> seen;
};

// A temporary folder that lives as long as the test's scope, giving each test its own empty place
// for downloads and for files to upload.
struct LocalDir {
    LocalDir()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string and holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "torvane-fake-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~LocalDir()
    {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Plain text joining, so a name may hold subfolders, as in local / "site/ok.txt". The result
    // is a string, which the engine calls take directly.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// What one test needs: the fake server with its session, an event recorder, and a transfer context
// tied to both. Members initialise in declaration order, so fake and events must stay above
// context, which reads them.
struct Ops {
    FakeSession fake;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    // The session pointer is taken here, before a test calls start(), so start() must keep using
    // the same session object or the context would point at the wrong one.
    sftp::TransferContext context { fake.session.get(), events,
        std::make_shared<sftp::TransferRegistry>(), tarvo_core::model::SessionId::new_v4(),
        nullptr };
};

// Builds one listing row. The mode carries the POSIX type bits as well as the permissions: 040755
// is a folder, 0100644 a regular file, 0120777 a symbolic link. Passing nullopt leaves the type
// unknown to the client.
proto::NameEntry entry(std::string name, std::optional<std::uint32_t> mode, std::uint64_t size = 1)
{
    proto::NameEntry e { std::move(name), "", {} };
    e.attrs.permissions = mode;
    e.attrs.size = size;
    return e;
}

TEST(SftpFakeOps, AListingKeepsOddNamesAndFollowsLinksWithinLimits)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/real");
    ops.fake.server.add_link("/srv/to-real", "/srv/real");
    // A raw listing is sent as it stands, so it can hold names with no node behind them. The s
    // suffix on the NUL name keeps the bytes after the NUL; a plain literal would be cut there.
    ops.fake.server.raw_listings["/srv"] = {
        entry(".", 040755),
        entry("..", 040755),
        entry("", 0100644),
        entry("a/b", 0100644),
        entry("nul\0x"s, 0100644),
        entry("no-mode", std::nullopt, 5),
        entry("to-real", 0120777),
        entry("to-denied", 0120777),
    };
    // Stat follows links, so refusing it for this path makes the link's target unreadable while
    // its own row still arrives. The link must then stay in the result, marked broken, and not
    // fail the whole listing.
    ops.fake.server.hook = [](const Request& r) {
        if (r.type == PacketType::Stat && r.path == "/srv/to-denied")
            return Action::raw(status_packet(r.id, 3, "Permission denied"));
        return Action::normal();
    };
    ASSERT_TRUE(ops.fake.start());
    // Results come in two layers: the outer one says whether run() got an answer at all, the inner
    // one whether the operation succeeded. The outer must be checked before the inner is touched.
    auto listed = run(sftp::list_dir(*ops.fake.session, "/srv"));
    ASSERT_TRUE(listed && listed->has_value()) << listed->error().text();
    const auto& entries = listed->value().second;
    ASSERT_EQ(entries.size(), 6u); // "." and ".." skipped, the empty name kept
    EXPECT_EQ(entries[0].name, "to-real"); // a link to a folder sorts with the folders
    EXPECT_TRUE(entries[0].is_dir);
    bool saw_empty = false;
    for (const auto& e : entries) {
        saw_empty = saw_empty || e.name.empty();
        if (e.name == "no-mode") {
            EXPECT_FALSE(e.is_dir);
            EXPECT_FALSE(e.is_symlink);
            EXPECT_EQ(e.size, 5u);
        }
        if (e.name == "to-denied") {
            EXPECT_TRUE(e.broken_link);
        }
        // The slash inside the name is neither split nor escaped; the path is the folder, a slash
        // and the name as the server sent it.
        if (e.name == "a/b") {
            EXPECT_EQ(e.path, "/srv/a/b");
        }
    }
    EXPECT_TRUE(saw_empty);
}

TEST(SftpFakeOps, AFolderDownloadSkipsNamesThatCannotBeLocalAndSaysSo)
{
    // The first pass lists one unusable name and the second adds another, which covers the
    // singular and plural wording of the note. The ".." row adds nothing to the count: pass one
    // has both "a/b" and "..", yet reports 1 item.
    for (int bad : { 1, 2 }) {
        Ops ops;
        ops.fake.server.add_dir("/srv");
        ops.fake.server.add_dir("/srv/site");
        ops.fake.server.add_file("/srv/site/ok.txt", "ok");
        std::vector<proto::NameEntry> listing = { entry("ok.txt", 0100644, 2),
            entry("a/b", 0100644), entry("..", 040755), entry("link", 0120777) };
        if (bad == 2)
            listing.push_back(entry("n\0ul"s, 0100644));
        ops.fake.server.raw_listings["/srv/site"] = listing;
        ASSERT_TRUE(ops.fake.start());
        LocalDir local;
        auto checked = sftp::check_download_dir("/srv/site", local.path, false);
        ASSERT_TRUE(checked.has_value()) << checked.error().text();
        // The checked pair holds the display name first and the local target second, the reverse
        // of the order download_dir takes them. Later tests pass local / "site" and "site" by
        // hand.
        auto got
            = run(sftp::download_dir(ops.context, "/srv/site", checked->second, checked->first));
        ASSERT_TRUE(got && got->has_value()) << got->error().text();
        std::ifstream in(local / "site/ok.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ok");
        const auto done = ops.events->last();
        // Skipped names and links still leave the state Done, with the note in error. A file that
        // was tried and failed gives Partial instead, as the next test shows.
        EXPECT_EQ(done.state, TransferState::Done);
        // The note names the skipped link and counts the names that can't be files here.
        EXPECT_EQ(done.error,
            "1 item skipped: links and special files aren't copied (link); "s
                + (bad == 1 ? "1 item skipped: its name isn't a valid file name on this computer"
                            : "2 items skipped: their names aren't valid file names on this "
                              "computer"));
    }
}

// A file whose staging file cannot be made is left out and named; the files after it still
// come, and no handle stays open on the server.
TEST(SftpFakeOps, AFolderDownloadSkipsAFileItCannotWriteAndLeavesNoHandleOpen)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/site");
    // Each file is 5000 copies of its own letter, so a short download or content from the wrong
    // file shows up in the comparison.
    for (const char* name : { "a", "b", "c" })
        ops.fake.server.add_file(std::string("/srv/site/") + name, std::string(5000, *name));
    ASSERT_TRUE(ops.fake.start());
    LocalDir local;
    fs::create_directories(local / "site");
    // The staging name is the final name plus ".part", and here it is already taken by a link to a
    // path that doesn't exist. Opening it through the link would create "elsewhere", which is
    // checked below.
    fs::create_symlink(local / "elsewhere", local / "site/b.part"); // not written through
    auto got = run(sftp::download_dir(ops.context, "/srv/site", local / "site", "site"));
    ASSERT_TRUE(got && got->has_value()) << got->error().text();
    const auto done = ops.events->last();
    EXPECT_EQ(done.state, TransferState::Partial);
    ASSERT_TRUE(done.error);
    // Only the start is compared, because the text after the last colon is the reason for the
    // failed create and may differ between systems.
    EXPECT_TRUE(done.error->starts_with(
        "1 item couldn't be copied (b): create " + (local / "site/b") + ": "))
        << *done.error;
    EXPECT_FALSE(fs::exists(local / "elsewhere"));
    EXPECT_FALSE(fs::exists(local / "site/b"));
    for (const char* name : { "a", "c" }) {
        std::ifstream in(local / (std::string("site/") + name));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(5000, *name));
    }
    // A close request may reach the server after the download has returned, so the count is polled
    // for up to five seconds. If handles remain then, the check after the loop fails.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ops.fake.server.open_handles() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ops.fake.server.open_handles(), 0u);
}

TEST(SftpFakeOps, AFolderOfOnlySubfoldersEndsDoneWithNothing)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/site");
    ops.fake.server.add_dir("/srv/site/sub");
    ASSERT_TRUE(ops.fake.start());
    LocalDir local;
    auto got = run(sftp::download_dir(ops.context, "/srv/site", local / "site", "site"));
    ASSERT_TRUE(got && got->has_value());
    // The local folder is made even when there is no file to put in it. The download doesn't go
    // into subfolders, so "sub" is neither created nor counted, and both totals stay 0.
    EXPECT_TRUE(fs::is_directory(local / "site"));
    EXPECT_FALSE(fs::exists(local / "site/sub"));
    EXPECT_EQ(ops.events->last().done, 0u);
    EXPECT_EQ(ops.events->last().total, 0u);
}

TEST(SftpFakeOps, WithoutPosixRenameTheSwapRemovesThenRenames)
{
    Ops ops;
    // Replacing the extension list leaves out posix-rename. A plain SFTP rename isn't expected to
    // overwrite an existing file, so the old one has to be removed first, hence one Remove and one
    // Rename below.
    ops.fake.server.extensions = { { "limits@openssh.com", "1" } };
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_file("/srv/app.js", "old", 0600);
    ASSERT_TRUE(ops.fake.start());
    LocalDir local;
    std::ofstream(local / "app.js") << "new";
    auto got = run(sftp::upload_file(ops.context, local / "app.js", "/srv/app.js", true));
    ASSERT_TRUE(got && got->has_value()) << got->error().text();
    EXPECT_EQ(ops.fake.server.node("/srv/app.js")->data, "new");
    // The old file's 0600 must carry over to the new one; otherwise replacing a private file could
    // make it readable to others.
    EXPECT_EQ(ops.fake.server.node("/srv/app.js")->mode, 0600u);
    EXPECT_FALSE(ops.fake.server.exists("/srv/app.js.part"));
    EXPECT_EQ(ops.fake.server.count(PacketType::Remove), 1u);
    EXPECT_EQ(ops.fake.server.count(PacketType::Rename), 1u);
}

TEST(SftpFakeOps, AFailedSwapKeepsTheCompleteStagingFile)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_file("/srv/app.js", "old");
    // Refuses just the final swap, after all the data has arrived. The engine must not fall back
    // to removing the target here: the old file stays whole and the error tells the user where the
    // new one is.
    ops.fake.server.hook = [](const Request& r) {
        if (r.type == PacketType::Extended && r.extension == "posix-rename@openssh.com")
            return Action::raw(status_packet(r.id, 3, "Permission denied"));
        return Action::normal();
    };
    ASSERT_TRUE(ops.fake.start());
    LocalDir local;
    std::ofstream(local / "app.js") << "new";
    auto got = run(sftp::upload_file(ops.context, local / "app.js", "/srv/app.js", true));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().text(),
        "the upload is complete at /srv/app.js.part but could not replace "
        "/srv/app.js: Permission denied");
    EXPECT_EQ(ops.fake.server.node("/srv/app.js.part")->data, "new");
    EXPECT_EQ(ops.fake.server.node("/srv/app.js")->data, "old");
}

TEST(SftpFakeOps, StagingIsAbandonedWhenTheOwnerWouldChangeOrTheModeCannotBeSet)
{
    // Swapping a staging file in gives the target that file's owner and mode. When either can't be
    // matched to the original, staged_upload returns an empty result, and the half-made ".part"
    // must not be left behind.
    for (int variant : { 0, 1 }) {
        Ops ops;
        ops.fake.server.add_dir("/srv");
        ops.fake.server.add_file("/srv/f", "old");
        if (variant == 0)
            ops.fake.server.creator_uid = 0; // files the client makes get another owner
        else
            ops.fake.server.hook = [](const Request& r) {
                // Code 8 is the protocol's "operation unsupported", so the mode of the new staging
                // file can't be set.
                return r.type == PacketType::Setstat
                    ? Action::raw(status_packet(r.id, 8, "Operation unsupported"))
                    : Action::normal();
            };
        ASSERT_TRUE(ops.fake.start());
        auto staging = run(sftp::staged_upload(*ops.fake.session, "/srv/f"));
        ASSERT_TRUE(staging);
        EXPECT_FALSE(*staging);
        EXPECT_FALSE(ops.fake.server.exists("/srv/f.part")); // created, then removed
    }
}

TEST(SftpFakeOps, StampsCompareAbsentMembersOnlyWithAbsentOnes)
{
    Ops ops;
    ops.fake.server.add_file("/home/fake/a", "12345");
    ops.fake.server.nodes["/home/fake/a"].omit_mtime = true;
    ASSERT_TRUE(ops.fake.start());
    auto stamp = run(sftp::file_stamp(*ops.fake.session, "/home/fake/a"));
    ASSERT_TRUE(stamp && stamp->has_value());
    // The size 5 is the length of "12345". An absent time is not the same as time 0, so a server
    // that omits it can't be mistaken for one reporting 1970.
    EXPECT_EQ(stamp->value(), (sftp::Stamp { 5, std::nullopt }));
    EXPECT_NE(stamp->value(), (sftp::Stamp { 5, 0 }));
}

TEST(SftpFakeOps, RenameBuildsTheParentChainFromTheRootAndIgnoresExistsFailures)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_file("/srv/a.txt", "a");
    ASSERT_TRUE(ops.fake.start());
    // A server that says the folder exists while it makes it.
    ops.fake.server.hook = [&](const Request& r) {
        if (r.type == PacketType::Mkdir && r.path == "/srv/new") {
            // The folder appears and the request still fails, as when another client makes it
            // first. Code 4 is the general failure, so the text alone says why.
            ops.fake.server.nodes["/srv/new"] = FakeServer::dir_node();
            return Action::raw(status_packet(r.id, 4, "File already EXISTS"));
        }
        return Action::normal();
    };
    auto moved = run(sftp::rename_entry(*ops.fake.session, "/srv/a.txt", "/srv/new/deep/a.txt"));
    ASSERT_TRUE(moved && moved->has_value()) << moved->error().text();
    EXPECT_TRUE(ops.fake.server.exists("/srv/new/deep/a.txt"));
    std::vector<std::string> stats;
    for (const auto& r : ops.fake.server.log())
        if (r.type == PacketType::Stat)
            stats.push_back(r.path);
    // The direct parent is asked about first. As it is missing, the walk starts at the top: /srv
    // exists, /srv/new and then /srv/new/deep are found missing and made, which gives four Stat
    // requests.
    EXPECT_EQ(
        stats, (std::vector<std::string> { "/srv/new/deep", "/srv", "/srv/new", "/srv/new/deep" }));

    // A target without a slash has no parent chain to build, so the failure comes from the rename
    // itself and names both paths.
    auto bare = run(sftp::rename_entry(*ops.fake.session, "/srv/missing", "plain"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->error().text(), "rename '/srv/missing' -> 'plain': No such file");
}

TEST(SftpFakeOps, RemovalSparesFoldersAboveANameThatCannotBeUsedSafely)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/tree");
    ops.fake.server.add_dir("/srv/tree/sub");
    ops.fake.server.add_file("/srv/tree/sub/ok", "x");
    ops.fake.server.add_file("/srv/tree/sub/fine", "x");
    // The bad name stands between two good ones, so "fine" shows that removal carries on past it.
    // In the error the name is quoted with its backslashes doubled.
    ops.fake.server.raw_listings["/srv/tree/sub"]
        = { entry("ok", 0100644), entry("a\\..\\b", 0100644), entry("fine", 0100644) };
    ASSERT_TRUE(ops.fake.start());
    std::atomic<bool> cancel { false };
    std::vector<std::uint64_t> counts;
    auto got = run(sftp::remove::remove_tree(
        ops.fake.session, "/srv/tree", cancel, [&](std::uint64_t n) { counts.push_back(n); }));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error(),
        "/srv/tree/sub: the server listed a name that cannot be used safely: \"a\\\\..\\\\b\"");
    EXPECT_TRUE(ops.fake.server.exists("/srv/tree"));
    EXPECT_TRUE(ops.fake.server.exists("/srv/tree/sub"));
    EXPECT_FALSE(ops.fake.server.exists("/srv/tree/sub/ok"));
    EXPECT_FALSE(ops.fake.server.exists("/srv/tree/sub/fine"));
    // The callback gets a running total: "ok" and "fine" make 2. The two folders aren't counted
    // because they were kept.
    EXPECT_EQ(counts.back(), 2u);
}

TEST(SftpFakeOps, RemovalRunsSixteenJobsAtMostAndCountsEveryEntry)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/tree");
    for (int d = 0; d < 10; ++d) {
        ops.fake.server.add_dir("/srv/tree/d" + std::to_string(d));
        for (int f = 0; f < 100; ++f)
            ops.fake.server.add_file(
                "/srv/tree/d" + std::to_string(d) + "/f" + std::to_string(f), "");
    }
    ops.fake.server.add_dir("/srv/empty");
    ASSERT_TRUE(ops.fake.start());
    std::atomic<bool> cancel { false };
    std::uint64_t removed = 0;
    auto got = run(sftp::remove::remove_tree(
        ops.fake.session, "/srv/tree", cancel, [&](std::uint64_t n) { removed = n; }));
    ASSERT_TRUE(got && got->has_value()) << got->error();
    // 1000 files, 10 subfolders and the top folder make 1011; folders count as entries too.
    EXPECT_EQ(removed, 10u * 100u + 10u + 1u);
    // The upper bound is the job limit; the lower one shows that removals really overlap and
    // aren't sent one by one.
    EXPECT_LE(ops.fake.server.max_batch(PacketType::Remove), 16u);
    EXPECT_GE(ops.fake.server.max_batch(PacketType::Remove), 2u);
    EXPECT_FALSE(ops.fake.server.exists("/srv/tree"));

    // An empty folder goes with one request.
    const std::size_t before = ops.fake.server.log().size();
    auto empty = run(
        sftp::remove::remove_tree(ops.fake.session, "/srv/empty", cancel, [](std::uint64_t) {}));
    ASSERT_TRUE(empty && empty->has_value());
    // One more request leaves no room for a listing, so the folder's own removal must be tried
    // before its contents are read.
    EXPECT_EQ(ops.fake.server.log().size(), before + 1);
}

TEST(SftpFakeOps, ACancelledRemovalStartsNothingNewAndSaysCancelled)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/tree");
    for (int f = 0; f < 500; ++f)
        ops.fake.server.add_file("/srv/tree/f" + std::to_string(f), "");
    ASSERT_TRUE(ops.fake.start());
    std::atomic<bool> cancel { false };
    auto got = run(
        sftp::remove::remove_tree(ops.fake.session, "/srv/tree", cancel, [&](std::uint64_t n) {
            if (n == 20)
                cancel = true;
        }));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error(), "cancelled");
    // The folder must survive because most of its 500 files are still there; a removal that
    // ignored the flag would go far past the bound of 36 requests.
    EXPECT_TRUE(ops.fake.server.exists("/srv/tree"));
    // Jobs already running finish; no new one starts after the flag.
    EXPECT_LE(ops.fake.server.count(PacketType::Remove), 20u + 16u);
}

TEST(SftpFakeOps, AConnectionFailureStopsTheRemovalWithTheFirstFatalText)
{
    Ops ops;
    ops.fake.server.add_dir("/srv");
    ops.fake.server.add_dir("/srv/tree");
    for (int f = 0; f < 100; ++f)
        ops.fake.server.add_file("/srv/tree/f" + std::to_string(f), "");
    std::atomic<int> removes { 0 };
    ops.fake.server.hook = [&](const Request& r) {
        // Comparing with exactly 10 cuts the connection once, midway through 100 files, while
        // other removals may be waiting for answers.
        if (r.type == PacketType::Remove && ++removes == 10)
            ops.fake.driver.cut();
        return Action::normal();
    };
    ASSERT_TRUE(ops.fake.start());
    std::atomic<bool> cancel { false };
    auto got = run(
        sftp::remove::remove_tree(ops.fake.session, "/srv/tree", cancel, [](std::uint64_t) {}));
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    // The file number is left open because removals overlap, and which of them reports the lost
    // channel first isn't fixed.
    EXPECT_TRUE(got->error().starts_with("remove /srv/tree/f")) << got->error();
    EXPECT_NE(got->error().find("SFTP channel closed"), std::string::npos) << got->error();
}

TEST(SftpFakeOps, RemovalEventsWaitFourHundredMillisecondsThenComeEveryTwoHundred)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Times are passed in, so no sleeping is needed. A true answer also moves the next due time:
    // after the one at 400 ms, 599 is 199 ms later and too soon, while 600 is due.
    sftp::remove::Pacer pacer(start);
    EXPECT_FALSE(pacer.due(start + 10ms));
    EXPECT_FALSE(pacer.due(start + 399ms));
    EXPECT_TRUE(pacer.due(start + 400ms));
    EXPECT_FALSE(pacer.due(start + 599ms));
    EXPECT_TRUE(pacer.due(start + 600ms));
    EXPECT_FALSE(pacer.due(start - 1ms)); // a clock that reads earlier sends nothing
}

TEST(SftpFakeOps, AFileListedWithoutSizeDownloadsWithTotalZero)
{
    Ops ops;
    ops.fake.server.add_file("/home/fake/nosize", "payload");
    ops.fake.server.nodes["/home/fake/nosize"].omit_size = true;
    ASSERT_TRUE(ops.fake.start());
    LocalDir local;
    auto got = run(sftp::download_file(ops.context, "/home/fake/nosize", local / "nosize"));
    ASSERT_TRUE(got && got->has_value()) << got->error().text();
    // With no size from the server the total stays 0, which must not be taken for an empty file:
    // all 7 bytes of "payload" still arrive and are counted.
    EXPECT_EQ(ops.events->last().total, 0u);
    EXPECT_EQ(ops.events->last().done, 7u);
}

} // namespace
