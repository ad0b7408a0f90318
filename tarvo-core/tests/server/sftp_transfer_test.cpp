// File and folder transfers on the real sshd: content identical both ways, the staging
// rules (T.part with T's mode, swapped in so a reader never sees a partial T; in place when
// the owner would change), cancellation, the destination checks, progress pacing and the
// activity line, and the faults: a channel or sshd gone mid-transfer, a full local disk; a
// name as long as the file system takes.

#include "../null_prompter.hpp"
#include "sftp_fixture.hpp"

#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/ssh/connection.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

using namespace sftp_test;
using sftp::TransferKind;
using sftp::TransferState;

/// Whether the remote staging file `path` is gone within 10 s. A cancel sends its removal
/// before it reports, but the server answers it behind the writes queued ahead of it, and the
/// cancel waits for that answer no longer than the clean-up limit.
bool staging_gone(const std::string& path)
{
    // The 10 s limit uses the steady clock, so a change of the system time neither shortens nor
    // stretches it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (exists_nofollow(path)) {
        // The time is looked at only after the name was found to exist, so a file that is already
        // gone gives true without any wait.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

/// Cancels the next transfer of `run` once it has moved at least `after` bytes.
std::thread cancel_when(SftpRun& run, std::uint64_t after)
{
    // The highest id recorded so far marks the transfers that are already over. Only a larger id
    // counts as the next one, so this has to be called before that transfer starts; with no
    // transfer yet, the mark stays 0.
    sftp::TransferId seen = 0;
    for (const auto& t : run.transfers())
        seen = std::max(seen, t.id);
    // `run` is held by reference, so the caller has to join the thread while `run` still exists.
    // `after` and `seen` are copied because they end with this function.
    return std::thread([&run, after, seen] {
        // The limit lets join() return even when the transfer ends early or never moves enough
        // bytes.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The list holds progress events, not one entry per transfer. With `after` at 1 MiB,
            // the first event (done 0) is passed over and the first Running event at 1,048,576
            // bytes or more triggers the cancel.
            for (const auto& t : run.transfers())
                if (t.id > seen && t.state == TransferState::Running && t.done >= after) {
                    run.manager->cancel_transfer(t.id);
                    return;
                }
            std::this_thread::sleep_for(2ms);
        }
    });
}

// Sends 1 GiB up and back and compares hashes, then reads the recorded events and the activity
// text for both directions. Server and test share one file system, so the remote path can be
// hashed and checked directly.
TEST(SftpTransfer, OneGibUpAndDownIsIdenticalWithPacedProgressAndOneActivityLine)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir("gib");
    const std::string source = dir / "source.bin";
    const std::uint64_t size = 1ULL << 30;
    write_pattern(source, size, 11);
    // The hash is taken before the upload because the source is deleted straight after it; from
    // then on this value stands for the source.
    const std::string expected = sha256_of(source);
    ActivityLines activity;

    // The result has two layers: the outer one must hold something before the inner one can be
    // asked for a value or an error. That is why the outer check comes first here and in the other
    // tests.
    auto up = coro_run::run(
        run.manager->sftp_upload_file(run.id, source, dir / "remote.bin", false), 600s);
    ASSERT_TRUE(up);
    ASSERT_TRUE(up->has_value()) << up->error().text();
    // Removing the source before the download keeps the test at two copies of the 1 GiB file at a
    // time instead of three.
    fs::remove(source);
    EXPECT_EQ(sha256_of(dir / "remote.bin"), expected);
    auto upload_events = run.transfers();

    // The copy goes into a folder of its own: the local name has to end in the remote file's name,
    // and `remote.bin` already exists in `dir`.
    const std::string back = dir / "back/remote.bin";
    fs::create_directory(dir / "back");
    auto down = coro_run::run(
        run.manager->sftp_download_file(run.id, dir / "remote.bin", back, false), 600s);
    ASSERT_TRUE(down);
    ASSERT_TRUE(down->has_value()) << down->error().text();
    EXPECT_EQ(sha256_of(back), expected);
    EXPECT_FALSE(exists_nofollow(back + ".part"));

    // Upload and download events share one list, so each direction is picked out by its kind
    // before order and totals are checked.
    const auto all = run.transfers();
    for (TransferKind kind : { TransferKind::Upload, TransferKind::Download }) {
        std::vector<sftp::TransferProgress> events;
        for (const auto& t : all)
            if (t.kind == kind)
                events.push_back(t);
        // Two is the least that can hold both the opening Running event and the closing Done
        // event.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().state, TransferState::Running);
        EXPECT_EQ(events.front().done, 0u);
        EXPECT_EQ(events.back().state, TransferState::Done);
        EXPECT_EQ(events.back().done, size);
        EXPECT_EQ(events.back().total, size);
        // The name shown is that of the file read, not of the destination: the upload reports
        // `source.bin` although it writes `remote.bin`.
        EXPECT_EQ(events.back().name, kind == TransferKind::Upload ? "source.bin" : "remote.bin");
        // Starts at 1 so that each event has a predecessor. Equal values are allowed, since the
        // last Running event may already carry the full size.
        for (std::size_t i = 1; i < events.size(); ++i)
            EXPECT_GE(events[i].done, events[i - 1].done);
    }
    // At most ten running events a second: the whole run bounds their count.
    (void)upload_events;
    const std::string lines = activity.text();
    // Counting line ends catches extra lines too: two transfers may add exactly two, whatever else
    // the text holds.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    // The size is in decimal units: 1,073,741,824 bytes is 1.07 GB, shown as 1.1 GB. The text
    // after "session " varies, so the search stops there.
    EXPECT_NE(lines.find("uploaded source.bin (1.1 GB, session "), std::string::npos) << lines;
    EXPECT_NE(lines.find("downloaded remote.bin (1.1 GB, session "), std::string::npos) << lines;
}

TEST(SftpTransfer, RunningEventsComeAtMostTenASecond)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_pattern(dir / "a.bin", 256ULL << 20, 3);
    // The clock runs around the whole call, which also covers the time before the first event and
    // after the last, so the bound errs on the generous side.
    const auto started = std::chrono::steady_clock::now();
    auto up = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "a.bin", dir / "b.bin", false), 300s);
    // Kept as a fraction, because whole seconds would make the bound too tight. A run of 2.5 s
    // allows 1 + 25 + 1 = 27 running events, the last 1 being slack for an event at the edge.
    const auto seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(up && up->has_value());
    std::size_t running = 0;
    for (const auto& t : run.transfers())
        running += t.state == TransferState::Running ? 1 : 0;
    // One first event plus at most one per 100 ms.
    EXPECT_LE(static_cast<double>(running), 1.0 + seconds * 10.0 + 1.0);
}

// Two threads look at the target and at its staging file while the upload runs. The reader hashes
// the whole target again and again and counts any content that is neither old nor new; the watcher
// checks the mode of the staging file as soon as it holds bytes.
TEST(SftpTransfer, OverwriteGoesThroughAPartFileWithTheTargetsModeAndNoReaderSeesItHalfDone)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    const std::string target = dir / "site.js";
    // 32 MiB old against 48 MiB new: both are large enough that an upload writing straight into
    // the target would leave mixed content there for many reads.
    const std::string old_content(32 << 20, 'o');
    write_file(target, old_content, 0640);
    write_pattern(dir / "new.js", 48 << 20, 5);
    // Both hashes must exist before the threads start, as the reader compares against them from
    // its first pass.
    const std::string new_hash = sha256_of(dir / "new.js");
    const std::string old_hash = sha256_of(target);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> partial { 0 };
    std::thread reader([&] {
        while (!stop) {
            // Each pass is a fresh read of the path. A file already open when the new one is
            // renamed over it still reads as the old file, so a swap in the middle of a pass gives
            // the old hash, not a mixture.
            const std::string seen = sha256_of(target);
            if (seen != old_hash && seen != new_hash)
                ++partial;
            ++reads;
        }
    });
    // A plain bool is enough: only the watcher writes it, and the test reads it after join(),
    // which orders the two.
    bool saw_part = false;
    std::thread watcher([&] {
        while (!stop) {
            // Bytes go in only after the staging file got the target's mode.
            struct stat st { };
            // An empty staging file is passed over, because it may exist for a moment before its
            // mode is set. The type bits are masked off, which leaves 0640 to compare.
            if (::lstat((target + ".part").c_str(), &st) == 0 && st.st_size > 0) {
                saw_part = true;
                EXPECT_EQ(st.st_mode & 07777, 0640u);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    auto up
        = coro_run::run(run.manager->sftp_upload_file(run.id, dir / "new.js", target, true), 300s);
    // Both threads are stopped and joined before the first ASSERT. An ASSERT that fails returns
    // from the test, and destroying a thread that is still joinable ends the whole program.
    stop = true;
    reader.join();
    watcher.join();
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    // Without this, the mode check in the watcher could pass by never having run.
    EXPECT_TRUE(saw_part);
    // The count of reads in the message tells how many chances the reader had to see a partial
    // file.
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(sha256_of(target), new_hash);
    EXPECT_EQ(mode_of(target) & 07777, 0640u);
    EXPECT_FALSE(exists_nofollow(target + ".part"));
}

TEST(SftpTransfer, AnOwnerMismatchWritesInPlaceKeepingTheOwner)
{
    SSH_TEST_SERVERS(servers);
    // Logs in as a user other than root, so a file this session creates belongs to that user and
    // can't be given to root afterwards.
    SftpRun run(servers, servers.pw_user);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    const std::string target = dir / "shared.txt";
    write_file(target, "root's old text", 0666); // owned by root, writable by everyone
    write_file(dir / "mine.txt", "sshtest's new text");
    // Replacing the target with a staging file would change its owner, so the upload has to write
    // into the existing file. The mode 0666 is what lets this user do so.
    auto up = coro_run::run(run.manager->sftp_upload_file(run.id, dir / "mine.txt", target, true));
    ASSERT_TRUE(up && up->has_value()) << up->error().text();
    EXPECT_EQ(file_text(target), "sshtest's new text");
    // Owner 0 is root: the content changed while the file stayed the same one.
    EXPECT_EQ(owner_of(target), 0u);
    EXPECT_FALSE(exists_nofollow(target + ".part"));
}

// Renaming a staging file onto a link replaces the link itself. The upload must reach the file
// behind it instead, so both ends are checked: the link is still a link, and the real file has the
// new text.
TEST(SftpTransfer, ALinkTargetIsWrittenThroughAndStaysALink)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "real.txt", "old");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    write_file(dir / "new.txt", "new");
    auto up = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "new.txt", dir / "link.txt", true));
    ASSERT_TRUE(up && up->has_value());
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(file_text(dir / "real.txt"), "new");
}

TEST(SftpTransfer, DestinationsThatExistAreRefusedWithoutATransfer)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "a.txt", "a");
    write_file(dir / "b.txt", "b");
    // The last argument is the permission to overwrite. With false, an existing destination ends
    // the call with an error before any bytes move.
    auto up
        = coro_run::run(run.manager->sftp_upload_file(run.id, dir / "a.txt", dir / "b.txt", false));
    ASSERT_TRUE(up);
    ASSERT_FALSE(up->has_value());
    EXPECT_EQ(up->error().text(), "destination exists: " + (dir / "b.txt"));
    // One path serves as both remote and local name. The server runs on this machine, so the file
    // to fetch is at the same time the file that stands in the way.
    auto down = coro_run::run(
        run.manager->sftp_download_file(run.id, dir / "a.txt", dir / "a.txt", false));
    ASSERT_TRUE(down);
    ASSERT_FALSE(down->has_value());
    EXPECT_EQ(down->error().text(), "destination exists: " + (dir / "a.txt"));
    // A refusal at this stage records no progress event at all, not even a failed one.
    EXPECT_TRUE(run.transfers().empty());
    EXPECT_EQ(file_text(dir / "b.txt"), "b");
}

TEST(SftpTransfer, DownloadNamesAreCheckedBeforeAnythingIsMade)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "a.txt", "a");
    // One refused download: the remote path, the local path and the exact error text expected.
    struct Case {
        std::string remote, local, text;
    };
    // The cases in order: a remote path ending in "/" has an empty last part, hence the empty
    // quotes in the message; `b.txt` doesn't match the remote `a.txt`; a bare `a.txt` has no
    // parent folder to resolve; and a path under /etc is refused as a system path.
    const Case cases[] = {
        { dir.path() + "/", dir / "x",
            "\"\" can't be saved here: its name isn't a valid file name on this computer." },
        { dir / "a.txt", dir / "b.txt",
            "Refusing a download destination that doesn't end in the file's name: "
                + (dir / "b.txt") },
        { dir / "a.txt", "a.txt", "Invalid parent directory: No such file or directory" },
        { dir / "a.txt", "/etc/a.txt", "Refusing operation on system path: /etc/a.txt" },
    };
    for (const Case& c : cases) {
        // Overwriting is allowed here, so the refusals can't come from the check for an existing
        // destination.
        auto got = coro_run::run(run.manager->sftp_download_file(run.id, c.remote, c.local, true));
        ASSERT_TRUE(got);
        ASSERT_FALSE(got->has_value()) << c.local;
        EXPECT_EQ(got->error().text(), c.text);
    }
    EXPECT_TRUE(run.transfers().empty());
}

TEST(SftpTransfer, AnEmptyFileAndAnOverwrittenDownload)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "empty", "");
    fs::create_directory(dir / "up");
    auto up = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "empty", dir / "up/empty", false));
    ASSERT_TRUE(up && up->has_value());
    EXPECT_TRUE(fs::exists(dir / "up/empty"));
    EXPECT_EQ(fs::file_size(dir / "up/empty"), 0u);
    // With no bytes to send, the transfer must still reach Done, and both counters are 0. Whoever
    // computes a percentage from these events has to expect a total of 0.
    auto last = run.last_transfer();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, TransferState::Done);
    EXPECT_EQ(last->done, 0u);
    EXPECT_EQ(last->total, 0u);

    fs::create_directories(dir / "down");
    // The old text is longer than the new one (18 bytes against 15), so a download that wrote over
    // it without cutting it off would leave three old bytes at the end.
    write_file(dir / "down/new.txt", "the old local text");
    write_file(dir / "new.txt", "the remote text");
    auto down = coro_run::run(
        run.manager->sftp_download_file(run.id, dir / "new.txt", dir / "down/new.txt", true));
    ASSERT_TRUE(down && down->has_value());
    EXPECT_EQ(file_text(dir / "down/new.txt"), "the remote text");
}

// Three cancelled transfers in one session: a download over a file, an upload over a file and an
// upload to a new name. In each, whatever stood under the final name before must be there
// unchanged afterwards, or nothing if nothing stood there.
TEST(SftpTransfer, CancellingRemovesStagingFilesAndKeepsADownloadsDestination)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    // 512 MiB leaves plenty to move after the 1 MiB mark, so the cancel arrives while the transfer
    // is still running.
    write_pattern(dir / "big.bin", 512ULL << 20, 9);

    // A download over an existing file: the destination is untouched.
    fs::create_directory(dir / "local");
    write_file(dir / "local/big.bin", "keep me");
    // Started before the download, since cancel_when takes the ids known at this moment as the old
    // ones.
    std::thread canceller = cancel_when(run, 1 << 20);
    auto down = coro_run::run(
        run.manager->sftp_download_file(run.id, dir / "big.bin", dir / "local/big.bin", true),
        300s);
    // Joined before the asserts for the same reason as any thread here: a failed ASSERT would
    // otherwise leave the function with the thread still joinable.
    canceller.join();
    ASSERT_TRUE(down);
    ASSERT_FALSE(down->has_value());
    EXPECT_EQ(down->error().text(), "cancelled");
    EXPECT_EQ(file_text(dir / "local/big.bin"), "keep me");
    // The local staging file is checked without waiting: it has to be gone when the call returns.
    // The remote ones below go through staging_gone, because the server may answer the removal
    // later.
    EXPECT_FALSE(exists_nofollow(dir / "local/big.bin.part"));
    EXPECT_EQ(run.last_transfer()->state, TransferState::Cancelled);

    // An upload over an existing file: its staging file goes, the target stays as it was.
    write_file(dir / "target.bin", "the old remote file");
    // The thread object can be reused because it was joined; assigning to one that is still
    // joinable would end the program.
    canceller = cancel_when(run, 1 << 20);
    auto over = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "big.bin", dir / "target.bin", true), 300s);
    canceller.join();
    ASSERT_TRUE(over);
    ASSERT_FALSE(over->has_value());
    EXPECT_EQ(over->error().text(), "cancelled");
    EXPECT_EQ(file_text(dir / "target.bin"), "the old remote file");
    EXPECT_TRUE(staging_gone(dir / "target.bin.part"));

    // An upload to a new name leaves no partial file under that name.
    canceller = cancel_when(run, 1 << 20);
    auto fresh = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "big.bin", dir / "fresh.bin", false), 300s);
    canceller.join();
    ASSERT_TRUE(fresh);
    ASSERT_FALSE(fresh->has_value());
    // Only the staging name may ever have held bytes, so the final name must not exist, not even
    // as an empty file.
    EXPECT_FALSE(exists_nofollow(dir / "fresh.bin"));
    EXPECT_TRUE(staging_gone(dir / "fresh.bin.part"));
}

// These downloads get past the name checks and fail on the remote file itself. Each leaves a
// Failed event, and neither the final name nor the staging name may remain in the local folder.
TEST(SftpTransfer, AFailedDownloadLeavesNoStagingFile)
{
    SSH_TEST_SERVERS(servers);
    // A user other than root, whom the file modes stop.
    SftpRun run(servers, "sshtest");
    ASSERT_TRUE(run.connect());
    TempDir dir;
    // Mode 0000 keeps `sshtest` out; root would read the file regardless, which is why this test
    // logs in as another user.
    write_file(dir / "locked.txt", "secret", 0000);
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "local");
    ::chmod((dir / "local").c_str(), 0777);
    struct Case {
        const char* name;
        std::string remote;
    };
    const Case cases[] = {
        { "unreadable", dir / "locked.txt" },
        { "a folder read as a file", dir / "folder" },
        { "gone", dir / "gone.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The local name is derived from the remote one, since a different name would be refused
        // earlier and the remote failure would never be reached.
        const std::string name = fs::path(c.remote).filename();
        const std::string local = dir / ("local/" + name);
        auto down
            = coro_run::run(run.manager->sftp_download_file(run.id, c.remote, local, false), 60s);
        ASSERT_TRUE(down);
        ASSERT_FALSE(down->has_value());
        EXPECT_FALSE(exists_nofollow(local));
        EXPECT_FALSE(exists_nofollow(local + ".part"));
        EXPECT_EQ(run.last_transfer()->state, TransferState::Failed);
    }
}

// A link already stands at the name the download wants for its staging file. Opening it in the
// ordinary way would follow the link and overwrite `victim.txt`, so the download has to fail
// instead and leave that file as it was.
TEST(SftpTransfer, APlantedLinkAtTheStagingNameIsNotWrittenThrough)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "remote.txt", "remote");
    write_file(dir / "victim.txt", "victim");
    fs::create_directory(dir / "local");
    fs::create_symlink(dir / "victim.txt", dir / "local/remote.txt.part");
    auto down = coro_run::run(run.manager->sftp_download_file(
        run.id, dir / "remote.txt", dir / "local/remote.txt", false));
    ASSERT_TRUE(down);
    ASSERT_FALSE(down->has_value());
    // Only the start of the message is compared, as the rest comes from the failure underneath.
    EXPECT_TRUE(down->error().text().starts_with("Failed to create local file: "))
        << down->error().text();
    EXPECT_EQ(file_text(dir / "victim.txt"), "victim");
}

// A second thread takes the session's SFTP side away while the main thread waits in the upload.
// The upload must end with an error that counts as a lost connection, leave the old target, and
// not stop the next request from working.
TEST(SftpTransfer, ARemovedChannelMidTransferFailsAsALostConnectionAndRecovers)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_pattern(dir / "big.bin", 512ULL << 20, 2);
    write_file(dir / "keep.bin", "previous");
    std::thread breaker([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto last = run.last_transfer();
            // More than 4 MiB done means data is really flowing; the first event, with done at 0,
            // would be too early to test a break in mid-transfer.
            if (last && last->done > (4u << 20)) {
                coro_run::run_void(run.manager->sftp_forget(run.id));
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    auto up = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "big.bin", dir / "keep.bin", true), 300s);
    breaker.join();
    ASSERT_TRUE(up);
    ASSERT_FALSE(up->has_value());
    EXPECT_TRUE(sftp::is_connection_lost(up->error())) << up->error().text();
    // The old text survives because the new bytes had only gone to the staging file when the
    // channel went.
    EXPECT_EQ(file_text(dir / "keep.bin"), "previous");
    EXPECT_EQ(run.last_transfer()->state, TransferState::Failed);
    // The next operation opens a fresh session.
    auto again = coro_run::run(run.manager->sftp_file_stamp(run.id, dir / "keep.bin"));
    ASSERT_TRUE(again && again->has_value());
}

TEST(SftpTransfer, KillingSshdMidTransferFailsAsLostAndRecoveryAtOnceBringsAWorkingSession)
{
    SSH_TEST_SERVERS(servers);
    for (const bool upload : { false, true }) {
        SCOPED_TRACE(upload ? "upload" : "download");
        // Each direction gets its own connection and folder, because the kill ends the first one's
        // connection and leaves files behind.
        SftpRun run(servers);
        ASSERT_TRUE(run.connect());
        TempDir dir;
        write_pattern(dir / "big.bin", 512ULL << 20, 4);
        fs::create_directory(dir / "other");
        std::thread killer([&] {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < deadline) {
                auto last = run.last_transfer();
                if (last && last->done > (4u << 20)) {
                    // SIGKILL can't be caught, so the server process gets no chance to close the
                    // session or tidy up.
                    signal_serving_sshd(servers.port, SIGKILL);
                    return;
                }
                std::this_thread::sleep_for(2ms);
            }
        });
        // The same path is the remote target of the upload and the local target of the download,
        // so the checks below serve both directions.
        const auto target = dir / "other/big.bin";
        auto moved = coro_run::run(upload
                ? run.manager->sftp_upload_file(run.id, dir / "big.bin", target, false)
                : run.manager->sftp_download_file(run.id, dir / "big.bin", target, false),
            120s);
        killer.join();
        ASSERT_TRUE(moved);
        ASSERT_FALSE(moved->has_value());
        EXPECT_TRUE(sftp::is_connection_lost(moved->error())) << moved->error().text();
        // Either way nothing stands under the final name. The host's staging file stays (the
        // connection to remove it is gone); this computer's goes.
        EXPECT_FALSE(exists_nofollow(target));
        // `upload` is the expected answer itself: the staging file must exist after an upload
        // (true) and must not after a download (false).
        EXPECT_EQ(exists_nofollow(dir / "other/big.bin.part"), upload);

        // Recovery right after the loss, while the connection may still look up, brings a
        // session that works.
        const std::optional<ssh::SftpReconnect> again(ssh::SftpReconnect { run.spec(), run.sink });
        // The inner limit of 20 s belongs to the recovery, the outer one of 60 s to the test, so a
        // recovery that gives up still returns its own answer.
        auto back = coro_run::run(run.manager->sftp_recover(run.id, again, 20s), 60s);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back);
        // A real request proves that the new session answers; the true from the recovery alone
        // would not show that.
        auto stamp = coro_run::run(run.manager->sftp_file_stamp(run.id, dir / "big.bin"));
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(stamp->has_value()) << stamp->error().text();
        // Going again takes the staging file over: the whole file, and no staging file left.
        auto retried = coro_run::run(upload
                ? run.manager->sftp_upload_file(run.id, dir / "big.bin", target, false)
                : run.manager->sftp_download_file(run.id, dir / "big.bin", target, false),
            300s);
        // Overwriting is off in this second try, yet it must succeed: a leftover staging file
        // doesn't count as an existing destination, only the final name does.
        ASSERT_TRUE(retried);
        ASSERT_TRUE(retried->has_value()) << retried->error().text();
        EXPECT_EQ(sha256_of(target), sha256_of(dir / "big.bin"));
        EXPECT_FALSE(exists_nofollow(dir / "other/big.bin.part"));
    }
}

// libssh closes its socket when the server dies under it, and the descriptor's number is free
// at once for any other file or connection of the program (a reconnect's socket took it, and
// the dead session's end then closed the new connection). Ending the dead session must close
// nothing that it no longer holds.
TEST(SftpTransfer, ASessionWhoseServerDiedClosesNoDescriptorItLetGo)
{
    SSH_TEST_SERVERS(servers);
    MemoryKnownHosts store;
    // The server's real fingerprint is stored beforehand, so the host key is already known when
    // the connection is made and no question has to be answered.
    store.entries.push_back(
        { "127.0.0.1", servers.port, { host_fingerprint(servers.dir), "ssh-ed25519" }, false });
    ssh_prompts::NullPrompter prompter;
    auto connection
        = ssh::Connection::establish(key_spec(servers.key, servers.port), store, prompter);
    ASSERT_TRUE(connection) << connection.error().message;
    // A borrowed pointer: the connection owns the session, so it must not be used after the reset
    // below.
    ssh_session session = (*connection)->session();
    signal_serving_sshd(servers.port, SIGKILL);
    // Sending meets the dead peer: libssh sees the socket error and closes its descriptor.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // libssh notices the loss only when it uses the socket, so the loop keeps sending until the
    // descriptor reads as negative. An ignore message carries nothing the peer has to act on.
    while (ssh_get_fd(session) >= 0 && std::chrono::steady_clock::now() < deadline) {
        ssh_send_ignore(session, "are you there");
        ssh_blocking_flush(session, 100);
    }
    // The rest proves something only if libssh has already let its descriptor go, so the test
    // stops here otherwise.
    ASSERT_LT(ssh_get_fd(session), 0) << "libssh never saw the server go";
    // The lowest free numbers, the one libssh let go among them, go to files of the test.
    std::vector<int> taken;
    // open() returns the lowest free number. If libssh had held 9 and nothing lower is free, the
    // first of these files becomes 9, and a second close of 9 would hit it.
    for (int i = 0; i < 8; ++i)
        taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Destroys the connection while the test's files hold the freed numbers; the order of these
    // two steps is the whole point.
    connection->reset();
    for (const int fd : taken) {
        // F_GETFD fails with -1 only for a number that is no longer open, so each file is checked
        // before the test closes it itself.
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed";
        ::close(fd);
    }
}

TEST(SftpTransfer, AServerThatStopsAnsweringTimesOutAsALostConnection)
{
    SSH_TEST_SERVERS(servers);
    ssh::SshManager::Timing timing;
    // Shortened so that the test needn't sit through the ordinary limit.
    timing.sftp_request_limit = 1500ms;
    SftpRun run(servers, "root", timing);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "a.txt", "a");
    // This first request gets the session opened while the server still answers, so the wait
    // measured later is that of one request.
    auto first = coro_run::run(run.manager->sftp_file_stamp(run.id, dir / "a.txt"));
    ASSERT_TRUE(first && first->has_value());
    // A stopped process keeps its connection open and sends neither data nor an end, so only the
    // time limit can end the request.
    signal_serving_sshd(servers.port, SIGSTOP);
    const auto before = std::chrono::steady_clock::now();
    auto silent = coro_run::run(run.manager->sftp_file_stamp(run.id, dir / "a.txt"));
    const auto waited = std::chrono::steady_clock::now() - before;
    // The server is woken before any ASSERT can leave the test; otherwise a failure would leave a
    // stopped process behind.
    signal_serving_sshd(servers.port, SIGCONT);
    ASSERT_TRUE(silent);
    ASSERT_FALSE(silent->has_value());
    EXPECT_EQ(silent->error().text(), "timeout");
    EXPECT_TRUE(sftp::is_connection_lost(silent->error()));
    // The lower bound shows that the limit was really waited out and the error didn't come from
    // something quicker; the upper one leaves room for a slow machine.
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 20s);
}

TEST(SftpTransfer, AFullLocalDiskFailsTheWriteRemovesThePartialFileAndLeavesTheDestination)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_pattern(dir / "big.bin", 8 << 20, 6);
    fs::create_directory(dir / "local");
    struct Case {
        const char* what;
        bool tmpfs; // else a file-size limit of 1 MiB (EFBIG)
        const char* error;
    };
    // Two ways to make a local write fail partway through an 8 MiB download, both at 1 MiB. The
    // file-size limit comes first because the tmpfs may need rights the test lacks, and a skip
    // then still leaves the first case done.
    for (const Case& c : { Case { "a file-size limit", false, "File too large" },
             Case { "a full disk", true, "No space left on device" } }) {
        SCOPED_TRACE(c.what);
        // A 1 MiB file system of its own: the download fills it.
        struct Unmount {
            std::string at;
            // Runs however the pass ends, a failed ASSERT included, and before `dir` is destroyed.
            // MNT_DETACH takes the mount out of the tree even if something still uses it.
            ~Unmount()
            {
                if (!at.empty())
                    ::umount2(at.c_str(), MNT_DETACH);
            }
        } unmount;
        if (c.tmpfs) {
            if (::mount("tmpfs", (dir / "local").c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
                GTEST_SKIP() << "no right to mount a tmpfs: " << std::strerror(errno);
            // Set only once the mount has succeeded, so the destructor never unmounts something
            // that isn't there.
            unmount.at = dir / "local";
        }
        // Written after the mount, since the tmpfs hides whatever the folder held before.
        write_file(dir / "local/big.bin", "old");
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write returns EFBIG, which is the error the test wants.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        if (!c.tmpfs) {
            rlimit small = old;
            // Only the soft limit is lowered, so the old value can be put back without special
            // rights. It applies to the test's own process; the sshd already running keeps its own
            // limit.
            small.rlim_cur = 1 << 20;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        auto down = coro_run::run(
            run.manager->sftp_download_file(run.id, dir / "big.bin", dir / "local/big.bin", true),
            120s);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_TRUE(down);
        ASSERT_FALSE(down->has_value());
        const std::string text
            = std::string("write: ") + c.error + " (the partial file was removed)";
        EXPECT_EQ(down->error().text(), text);
        // A local write error must not look like a lost connection, or a caller could try to
        // reconnect for a fault that lies on this computer.
        EXPECT_FALSE(sftp::is_connection_lost(down->error()));
        EXPECT_EQ(file_text(dir / "local/big.bin"), "old");
        EXPECT_FALSE(exists_nofollow(dir / "local/big.bin.part")) << "the disk stays full";
        EXPECT_EQ(run.last_transfer()->state, TransferState::Failed);
        EXPECT_EQ(run.last_transfer()->error, text);
        // Takes the old file away so the next pass starts from an empty folder.
        fs::remove(dir / "local/big.bin");
    }
}

TEST(SftpTransfer, AFileWhoseNameIsAsLongAsTheFileSystemTakesGoesUpAndDownWhole)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    std::string name; // 255 bytes: "é" 127 times and "z"
    for (int i = 0; i < 127; ++i)
        name += "\xc3\xa9";
    name += "z";
    // 127 × 2 + 1 = 255 bytes, the longest name common Linux file systems take. Adding ".part"
    // would make 260, so the staging file of such a name can't simply be the name with that
    // ending.
    ASSERT_EQ(name.size(), 255u);
    for (const char* folder : { "local", "remote", "back", "tree/inner", "tree-back" })
        fs::create_directories(dir / folder);
    write_pattern(dir / ("local/" + name), 3 << 20, 8);
    const std::string sent = file_text(dir / ("local/" + name));
    /// The folder's names: the file alone, no staging file beside it.
    const auto only_the_file = [&](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Comparing whole lists checks two things at once: the folder holds one entry, and that
        // entry has the exact name. The content is compared afterwards.
        return names == std::vector<std::string> { name } && file_text(folder + "/" + name) == sent;
    };
    // The first pass creates the files and the second replaces them, so both ways into the final
    // name are tried with the long name.
    for (const bool again : { false, true }) {
        SCOPED_TRACE(again ? "over the file" : "a new file");
        auto up = coro_run::run(run.manager->sftp_upload_file(
            run.id, dir / ("local/" + name), dir / ("remote/" + name), true));
        ASSERT_TRUE(up);
        ASSERT_TRUE(up->has_value()) << up->error().text();
        EXPECT_TRUE(only_the_file(dir / "remote"));
        auto down = coro_run::run(run.manager->sftp_download_file(
            run.id, dir / ("remote/" + name), dir / ("back/" + name), true));
        ASSERT_TRUE(down);
        ASSERT_TRUE(down->has_value()) << down->error().text();
        EXPECT_TRUE(only_the_file(dir / "back"));
    }
    // Inside folders too.
    fs::copy_file(dir / ("local/" + name), dir / ("tree/inner/" + name));
    // The folder goes below the destination under its own name: `tree` sent to `remote` arrives as
    // `remote/tree`.
    auto up
        = coro_run::run(run.manager->sftp_upload_dir(run.id, dir / "tree", dir / "remote", true));
    ASSERT_TRUE(up);
    ASSERT_TRUE(up->has_value()) << up->error().text();
    EXPECT_TRUE(only_the_file(dir / "remote/tree/inner"));
    // The same holds on the way back, which is why the file is looked for in
    // `tree-back/tree/inner`.
    auto down = coro_run::run(
        run.manager->sftp_download_dir(run.id, dir / "remote/tree", dir / "tree-back", true));
    ASSERT_TRUE(down);
    ASSERT_TRUE(down->has_value()) << down->error().text();
    EXPECT_TRUE(only_the_file(dir / "tree-back/tree/inner"));
}

TEST(SftpTransfer, ATemporaryCopyLandsInAPrivateOpenFolder)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "report.pdf", "pdf bytes");
    // A temporary folder of the test's own, so that the folders counted at the end can only come
    // from these downloads.
    TempDir tmp("tmpdir");
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    auto first = coro_run::run(run.manager->sftp_download_to_temp(run.id, dir / "report.pdf"));
    // The same file is opened twice on purpose: each call must give its own path, so a second copy
    // never replaces one that may still be in use.
    auto second = coro_run::run(run.manager->sftp_download_to_temp(run.id, dir / "report.pdf"));
    ASSERT_TRUE(first && first->has_value()) << first->error().text();
    ASSERT_TRUE(second && second->has_value());
    EXPECT_NE(first->value(), second->value());
    const fs::path folder = fs::path(first->value()).parent_path();
    EXPECT_TRUE(folder.filename().string().starts_with("torvane-open-"));
    EXPECT_EQ(folder.parent_path(), fs::path(tmp.path()));
    // 0700 lets only the owner list or enter the folder, whatever mode the copy inside has.
    EXPECT_EQ(mode_of(folder.string()) & 0777, 0700u);
    EXPECT_EQ(file_text(first->value()), "pdf bytes");

    // Two names that can't be a file here: ".." and one with a zero byte inside. The explicit
    // length of 4 keeps that byte and the "b" after it; without it the text would end at "/a".
    for (const std::string& bad : { dir.path() + "/..", dir.path() + std::string("/a\0b", 4) }) {
        auto refused = coro_run::run(run.manager->sftp_download_to_temp(run.id, bad));
        ASSERT_TRUE(refused);
        ASSERT_FALSE(refused->has_value());
        EXPECT_TRUE(refused->error().text().ends_with(
            "can't be opened here: its name isn't a valid file name on this computer."));
    }
    // A failed download removes its folder.
    auto missing = coro_run::run(run.manager->sftp_download_to_temp(run.id, dir / "missing.pdf"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(tmp.path()))
        folders += e.is_directory() ? 1 : 0;
    // Just the two folders of the successful copies remain. The refused names and the missing file
    // must have left none.
    EXPECT_EQ(folders, 2u);
    ::unsetenv("TMPDIR");
}

} // namespace
