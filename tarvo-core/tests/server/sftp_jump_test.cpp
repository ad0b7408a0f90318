// Transfers through a jump host on the real sshd pair: uploads as large and as many as the
// Files view sends arrive whole through the jump hop's tunnel, and a cancel ends a transfer
// whose server has stopped answering (its sshd stopped with SIGSTOP) at once, for every kind
// of transfer, directly and through the jump host.

#include "sftp_fixture.hpp"

#include <functional>
#include <future>

namespace {

using namespace sftp_test;
using sftp::TransferState;

/// The newest transfer of `run` once it is running and has moved at least `after` bytes.
std::optional<sftp::TransferProgress> running_past(
    SftpRun& run, std::uint64_t after, std::chrono::seconds limit = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto t = run.last_transfer();
            t && t->state == TransferState::Running && t->done >= after)
            return t;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(SftpJump, ALargeFileAndAFolderOfManyFilesGoUpWholeThroughAJumpHost)
{
    SSH_TEST_SERVERS(servers);
    SftpRun run(servers);
    run.through_jump = true;
    ASSERT_TRUE(run.connect());
    TempDir dir("jump");

    write_pattern(dir / "big.bin", 64ULL << 20, 21);
    fs::create_directory(dir / "up");
    auto up = coro_run::run(
        run.manager->sftp_upload_file(run.id, dir / "big.bin", dir / "up/big.bin", false), 300s);
    ASSERT_TRUE(up);
    ASSERT_TRUE(up->has_value()) << up->error().text();
    EXPECT_EQ(sha256_of(dir / "up/big.bin"), sha256_of(dir / "big.bin"));
    EXPECT_EQ(run.last_transfer()->state, TransferState::Done);

    // The Files view's folder: 299 small files of assorted sizes and one of 64 MiB.
    fs::create_directory(dir / "tree");
    for (int i = 0; i < 299; ++i)
        write_pattern(dir / ("tree/f" + std::to_string(i) + ".bin"),
            static_cast<std::uint64_t>(1 + i * 997 % 70000), static_cast<unsigned>(i));
    fs::copy_file(dir / "big.bin", dir / "tree/large.bin");
    fs::create_directory(dir / "dest");
    auto folder = coro_run::run(
        run.manager->sftp_upload_dir(run.id, dir / "tree", dir / "dest", false), 300s);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->has_value()) << folder->error().text();
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir / "tree")) {
        const std::string name = entry.path().filename().string();
        ASSERT_EQ(sha256_of(dir / ("dest/tree/" + name)), sha256_of(entry.path().string())) << name;
        ++files;
    }
    EXPECT_EQ(files, 300u);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir / "dest/tree"), fs::directory_iterator()), 300);

    // The same chain carries the file back.
    fs::create_directory(dir / "back");
    auto down = coro_run::run(
        run.manager->sftp_download_file(run.id, dir / "up/big.bin", dir / "back/big.bin", false),
        300s);
    ASSERT_TRUE(down);
    ASSERT_TRUE(down->has_value()) << down->error().text();
    EXPECT_EQ(sha256_of(dir / "back/big.bin"), sha256_of(dir / "big.bin"));
}

/// One way of moving the big file (or the folder holding it) into a folder, as the Files view
/// starts it. The paths live as long as the transfer: its coroutines keep references.
struct Paths {
    std::string big;
    std::string tree;
    std::string dest;
    std::string target; // dest/big.bin
    std::string doomed; // dest/doomed
};
struct Move {
    const char* name;
    std::function<asio::awaitable<sftp::VoidResult>(SftpRun&, const Paths&)> start;
    /// What its progress shows once it is well under way: bytes, or entries for a removal.
    std::uint64_t under_way = 1 << 20;
    /// A removal of the folder `doomed`, made full of files first.
    bool removal = false;
};

/// Regular files left below `folder`.
std::size_t files_below(const std::string& folder)
{
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

TEST(SftpJump, CancelEndsAStalledTransferAtOnceDirectAndThroughAJumpHost)
{
    SSH_TEST_SERVERS(servers);
    TempDir dir("stall");
    write_pattern(dir / "big.bin", 256ULL << 20, 22);
    fs::create_directory(dir / "tree");
    fs::create_hard_link(dir / "big.bin", dir / "tree/big.bin");
    const std::vector<Move> moves = {
        { "file upload",
            [](SftpRun& r, const Paths& p) {
                return r.manager->sftp_upload_file(r.id, p.big, p.target, false);
            } },
        { "file download",
            [](SftpRun& r, const Paths& p) {
                return r.manager->sftp_download_file(r.id, p.big, p.target, false);
            } },
        { "folder upload",
            [](SftpRun& r, const Paths& p) {
                return r.manager->sftp_upload_dir(r.id, p.tree, p.dest, false);
            } },
        { "folder removal",
            [](SftpRun& r, const Paths& p) { return r.manager->sftp_remove_dir(r.id, p.doomed); },
            200, true },
    };
    for (const bool jump : { false, true })
        for (const Move& move : moves) {
            const std::string route = jump ? "through the jump host" : "direct";
            SCOPED_TRACE(route + ", " + move.name);
            SftpRun run(servers);
            run.through_jump = jump;
            ASSERT_TRUE(run.connect());
            const std::string dest = dir / (route + " " + move.name);
            fs::create_directory(dest);
            const Paths paths { dir / "big.bin", dir / "tree", dest, dest + "/big.bin",
                dest + "/doomed" };
            if (move.removal)
                for (int d = 0; d < 30; ++d) {
                    const std::string folder = paths.doomed + "/d" + std::to_string(d);
                    fs::create_directories(folder);
                    for (int f = 0; f < 1000; ++f)
                        std::ofstream(folder + "/f" + std::to_string(f));
                }
            auto moving = std::async(
                std::launch::async, [&] { return coro_run::run(move.start(run, paths), 300s); });
            auto started = running_past(run, move.under_way);
            ASSERT_TRUE(started);
            // The server the session talks to stops: the transfer stalls with requests in flight.
            const std::uint16_t served = jump ? servers.jump_port : servers.port;
            signal_serving_sshd(served, SIGSTOP);
            std::this_thread::sleep_for(1s);
            const auto stalled = run.last_transfer()->done;
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(run.last_transfer()->done, stalled) << "the transfer did not stall";
            run.manager->cancel_transfer(started->id);
            const bool ended = moving.wait_for(5s) == std::future_status::ready;
            signal_serving_sshd(served, SIGCONT);
            ASSERT_TRUE(ended) << "the cancel did not end the stalled transfer";
            auto result = moving.get();
            ASSERT_TRUE(result);
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().text(), "cancelled");
            EXPECT_EQ(run.last_transfer()->state, TransferState::Cancelled);
            // Once the server answers again, the session works, no file of an upload stays and
            // a removal removes no more.
            auto listed = coro_run::run(run.manager->sftp_list_dir(run.id, dest), 60s);
            ASSERT_TRUE(listed);
            ASSERT_TRUE(listed->has_value()) << listed->error().text();
            if (move.removal) {
                const auto left = files_below(dest);
                std::this_thread::sleep_for(300ms);
                EXPECT_GT(left, 0u);
                EXPECT_EQ(files_below(dest), left);
                continue;
            }
            for (int i = 0; i < 100 && files_below(dest) != 0; ++i)
                std::this_thread::sleep_for(50ms);
            EXPECT_EQ(files_below(dest), 0u);
        }
}

} // namespace
