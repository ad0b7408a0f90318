// Copy batches of the Files view from this computer into a host, on the real sshd: the jobs go
// one after another in list order, each as its own transfer with its own activity line, targets
// that exist are left alone and reported, and a connection lost midway is brought
// back and the files it stopped arrive whole. Between two folders of one host a copy goes
// through a staging folder of this computer, a folder copied into itself is refused, and a
// relay to a session without a connection downloads nothing.

#include "sftp_fixture.hpp"

#include "tarvo-core/sftp/files_service.hpp"

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace sftp_test;
namespace files = sftp::files;
using sftp::TransferState;

files::Recovery recovery_of(SftpRun& run)
{
    files::Recovery r;
    r.manager = run.manager;
    r.targets.push_back({ run.id, ssh::SftpReconnect { run.spec(), run.sink } });
    return r;
}

/// `count` files named f<i>.bin of `size` bytes each in `dir`, each with its own bytes.
files::CopyBatch upload_batch(
    SftpRun& run, const std::string& dir, const std::string& dest, int count, std::uint64_t size)
{
    files::CopyBatch batch;
    batch.dest_dir = dest;
    batch.dest.session = run.id;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        write_pattern(dir + "/" + name, size, static_cast<unsigned>(100 + i));
        batch.jobs.push_back({ name, dir + "/" + name, false });
    }
    return batch;
}

files::BatchOutcome run_batch(files::Recovery& r, const files::CopyBatch& batch, bool overwrite)
{
    files::BatchOutcome out;
    auto ran = coro_run::run_void(files::run_batch(&r, &batch, overwrite, &out), 300s);
    EXPECT_TRUE(ran);
    return out;
}

TEST(SftpBatch, JobsGoUpOneByOneInListOrderAndTargetsThatExistAreLeftAlone)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "dest");
    constexpr int FILES = 40;
    auto batch = upload_batch(run, dir / "src", dir / "dest", FILES, 256u << 10);
    fs::create_directory(dir / "src/folder");
    write_file(dir / "src/folder/inner.txt", "inner");
    // The folder goes in the middle of the list, where it stands.
    batch.jobs.insert(
        batch.jobs.begin() + FILES / 2, { "folder", dir / "src/folder", std::nullopt });
    write_file(dir / "dest/f7.bin", "theirs");
    auto r = recovery_of(run);
    ActivityLines activity;

    const auto out = run_batch(r, batch, false);
    EXPECT_FALSE(out.error) << *out.error;
    ASSERT_EQ(out.conflicts.size(), 1u);
    EXPECT_EQ(out.conflicts.front().name, "f7.bin");
    EXPECT_EQ(file_text(dir / "dest/f7.bin"), "theirs");
    for (int i = 0; i < FILES; ++i) {
        if (i == 7)
            continue;
        const std::string name = "f" + std::to_string(i) + ".bin";
        ASSERT_EQ(sha256_of(dir / ("dest/" + name)), sha256_of(dir / ("src/" + name))) << name;
    }
    EXPECT_EQ(file_text(dir / "dest/folder/inner.txt"), "inner");

    // Every job that went is its own transfer, named after it, and each ended before the next
    // one began: the transfers come in the order of the list and never overlap.
    std::vector<std::string> expected;
    for (const auto& job : batch.jobs)
        if (job.name != "f7.bin")
            expected.push_back(job.name);
    std::vector<std::string> order;
    std::set<sftp::TransferId> ended;
    std::optional<sftp::TransferId> current;
    for (const auto& t : run.transfers()) {
        ASSERT_FALSE(ended.contains(t.id)) << t.name << " moved after it ended";
        if (current != t.id) {
            ASSERT_FALSE(current && !ended.contains(*current))
                << t.name << " began while another transfer ran";
            current = t.id;
            order.push_back(t.name);
        }
        if (t.state != TransferState::Running)
            ended.insert(t.id);
    }
    EXPECT_EQ(order, expected);
    const std::string lines = activity.text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), FILES) << lines;
    EXPECT_NE(lines.find("uploaded f0.bin ("), std::string::npos) << lines;
    EXPECT_EQ(lines.find(" files ("), std::string::npos) << lines;

    // Asked again with overwriting, the one conflict is replaced, under its own name.
    files::CopyBatch again = batch;
    again.jobs = out.conflicts;
    const auto replaced = run_batch(r, again, true);
    EXPECT_FALSE(replaced.error) << *replaced.error;
    EXPECT_TRUE(replaced.conflicts.empty());
    EXPECT_EQ(sha256_of(dir / "dest/f7.bin"), sha256_of(dir / "src/f7.bin"));
    EXPECT_NE(activity.text().find("uploaded f7.bin ("), std::string::npos) << activity.text();
}

TEST(SftpBatch, AConnectionLostMidBatchComesBackAndEveryFileArrivesWhole)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "dest");
    const auto batch = upload_batch(run, dir / "src", dir / "dest", 24, 8u << 20);
    auto r = recovery_of(run);
    std::thread breaker([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Cut early in a file, with some of the batch's files already up.
            auto last = run.last_transfer();
            if (last && last->state == TransferState::Running && last->done < last->total / 2
                && run.transfers().front().id + 3 <= last->id) {
                coro_run::run_void(run.manager->sftp_forget(run.id));
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto out = run_batch(r, batch, false);
    breaker.join();
    EXPECT_FALSE(out.error) << *out.error;
    EXPECT_TRUE(out.conflicts.empty());
    for (const auto& job : batch.jobs)
        ASSERT_EQ(sha256_of(dir / ("dest/" + job.name)), sha256_of(job.path)) << job.name;
    // The first transfer failed with the connection; the batch's files went again after it.
    bool failed = false;
    for (const auto& t : run.transfers())
        failed = failed || t.state == TransferState::Failed;
    EXPECT_TRUE(failed);
}

TEST(SftpBatch, AnUploadCutOffMidwayLeavesNoFileShortUnderItsName)
{
    SSH_TEST_SERVERS(servers);
    for (const bool folder : { false, true }) {
        SCOPED_TRACE(folder ? "a folder" : "files");
        SftpRun run(servers);
        ASSERT_TRUE(run.connect());
        TempDir dir;
        fs::create_directory(dir / "src");
        fs::create_directory(dir / "dest");
        auto batch = upload_batch(run, dir / "src", dir / "dest", 8, 16u << 20);
        if (folder)
            batch.jobs = { { "src", dir / "src", true } };
        // No way back: the work's one session to dial again answers on a port where nothing
        // listens, so what the cut leaves is what stays.
        files::Recovery r;
        r.manager = run.manager;
        r.targets = { { SessionId::new_v4(),
            ssh::SftpReconnect { key_spec(servers.key, 1, "root"), run.sink } } };
        const std::string landed = folder ? dir / "dest/src" : dir / "dest";
        // Whether a file is early in its flight under its staging name: the cut comes then,
        // with most of the file still to go, not in the moment between two files (a file
        // nearly sent could still finish and be renamed before the cut takes effect).
        auto staging = [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(landed, ec)) {
                std::error_code size_ec;
                if (e.path().filename().string().ends_with(".part")
                    && fs::file_size(e.path(), size_ec) < (4u << 20) && !size_ec)
                    return true;
            }
            return false;
        };
        std::thread breaker([&] {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < deadline) {
                auto last = run.last_transfer();
                if (last && last->state == TransferState::Running && staging()) {
                    coro_run::run_void(run.manager->sftp_forget(run.id));
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        const auto out = run_batch(r, batch, false);
        breaker.join();
        ASSERT_TRUE(out.error);
        std::size_t whole = 0;
        std::size_t staged = 0;
        for (const auto& e : fs::directory_iterator(landed)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".part")) {
                ++staged;
                continue;
            }
            ASSERT_EQ(sha256_of(e.path().string()), sha256_of(dir / ("src/" + name))) << name;
            ++whole;
        }
        EXPECT_LT(whole, 8u) << "the cut came before the end";
        EXPECT_GE(staged, 1u) << "the files in flight stay under their staging names";
    }
}

// A folder of the host copied into a folder of the same host: into its own parent, itself or
// one of its own subfolders it is refused before anything moves; elsewhere it arrives through a
// "torvane-relay-…" staging folder of this computer that is gone afterwards. A staging folder
// that cannot be made is reported as a temporary folder.
TEST(SftpBatch, ARelayOnOneHostRefusesAFolderIntoItselfAndLeavesNoStagingFolder)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    const std::string data = dir / "srv/data";
    fs::create_directories(data + "/old");
    write_file(data + "/inner.txt", "inner");
    write_file(data + "/old/kept.txt", "kept");
    fs::create_directory(dir / "opt");
    fs::create_directory(dir / "tmp");
    const std::string tmp = dir / "tmp";
    struct TmpDir {
        std::optional<std::string> old;
        explicit TmpDir(const std::string& value)
        {
            if (const char* t = std::getenv("TMPDIR"))
                old = t;
            ::setenv("TMPDIR", value.c_str(), 1);
        }
        ~TmpDir()
        {
            if (old)
                ::setenv("TMPDIR", old->c_str(), 1);
            else
                ::unsetenv("TMPDIR");
        }
    };
    files::Recovery r;
    r.manager = run.manager;
    auto relay = [&](const std::string& source, const std::string& dest) {
        files::CopyBatch batch;
        batch.dest_dir = dest;
        batch.source.session = run.id;
        batch.dest.session = run.id;
        batch.jobs.push_back({ "data", source, true });
        return run_batch(r, batch, false);
    };
    TmpDir staged(tmp);
    for (const std::string& into : { dir / "srv", dir / "srv/", data, data + "/", data + "/old" }) {
        const auto out = relay(data, into);
        ASSERT_TRUE(out.error) << into;
        EXPECT_EQ(*out.error, "\"data\" is already in that folder.") << into;
    }
    EXPECT_FALSE(fs::exists(data + "/data"));
    // A name this computer cannot hold is refused with its message alone: no transfer row.
    {
        files::CopyBatch batch;
        batch.dest_dir = dir / "opt";
        batch.source.session = run.id;
        batch.dest.session = run.id;
        batch.jobs.push_back({ "..", data + "/..", true });
        const auto out = run_batch(r, batch, false);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error,
            "\"..\" can't be copied through this computer: its name isn't a valid file name "
            "here.");
        EXPECT_TRUE(run.transfers().empty()) << "no row for a refusal";
    }
    EXPECT_FALSE(fs::exists(data + "/old/data"));

    // The names the temporary folder shows while the relay runs (a large file keeps it busy).
    write_pattern(data + "/big.bin", 48u << 20, 9);
    std::atomic<bool> relayed { false };
    std::set<std::string> seen;
    std::thread watcher([&] {
        while (!relayed) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(tmp, ec))
                seen.insert(e.path().filename().string());
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto out = relay(data + "/", dir / "opt");
    relayed = true;
    watcher.join();
    EXPECT_FALSE(out.error) << *out.error;
    EXPECT_EQ(file_text(dir / "opt/data/inner.txt"), "inner");
    EXPECT_EQ(sha256_of(dir / "opt/data/big.bin"), sha256_of(data + "/big.bin"));
    EXPECT_EQ(file_text(dir / "opt/data/old/kept.txt"), "kept");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the staging folder is removed";
    ASSERT_EQ(seen.size(), 1u);
    const std::string name = *seen.begin();
    EXPECT_TRUE(name.starts_with("torvane-relay-")) << name;
    EXPECT_EQ(name.size(), std::string("torvane-relay-").size() + 36) << name;

    // A temporary folder that is a file: nothing can be made under it.
    write_file(dir / "not-a-folder", "x");
    TmpDir broken(dir / "not-a-folder");
    const auto failed = relay(data, dir / "tmp");
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->starts_with("Failed to create a temporary folder: "))
        << *failed.error;
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A relay whose destination has no connection fails with that at once: nothing is downloaded
// into the staging folder first.
TEST(SftpBatch, ARelayToASessionWithoutAConnectionMovesNothing)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_pattern(dir / "big.bin", 4u << 20, 3);
    files::Recovery r;
    r.manager = run.manager;
    files::CopyBatch batch;
    batch.dest_dir = dir / "elsewhere";
    batch.source.session = run.id;
    batch.dest.session = SessionId::new_v4(); // never connected
    batch.jobs.push_back({ "big.bin", dir / "big.bin", false });
    const auto out = run_batch(r, batch, false);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(run.transfers().empty()) << "no download ran";
}

// A download the host refuses gives the batch the transfer's own error, unchanged, and leaves
// nothing on this computer: no file under its name and no staging file.
TEST(SftpBatch, AFailedDownloadKeepsItsOwnErrorAndLeavesNothingBehind)
{
    SSH_TEST_SERVERS(servers);
    // A user other than root, whom the file modes stop.
    SftpRun run(servers, "sshtest");
    ASSERT_TRUE(run.connect());
    TempDir dir;
    write_file(dir / "locked.txt", "secret", 0000);
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "dest");
    ::chmod((dir / "dest").c_str(), 0777);
    auto r = recovery_of(run);
    // The folder is listed as a file: the open succeeds and the first read fails.
    for (const char* name : { "locked.txt", "folder" }) {
        SCOPED_TRACE(name);
        files::CopyBatch batch;
        batch.dest_dir = dir / "dest";
        batch.source.session = run.id;
        batch.jobs.push_back({ name, dir / name, false });
        const auto out = run_batch(r, batch, false);
        ASSERT_TRUE(out.error);
        // Where the transfer had begun, its failed row says what the batch says.
        if (const auto last = run.last_transfer(); last && last->error) {
            EXPECT_EQ(*out.error, *last->error) << "the batch's error is the transfer's";
        }
        EXPECT_FALSE(out.error->starts_with(fmt::format("\"{}\": ", name))) << *out.error;
        EXPECT_TRUE(fs::is_empty(dir / "dest"));
    }
}

} // namespace
