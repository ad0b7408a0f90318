// Downloads of the names a server lists, on the real sshd whose SFTP server on one port is
// named_sftp_server.py (it lists the names a test writes beside real files): a name that
// would lead out of the chosen folder is refused in a failed row of its own while the rest of
// the batch goes on, names with control characters land inside the folder under their own
// bytes, and nothing is written anywhere else; opening such an entry is refused the same way.

#include "sftp_fixture.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/sftp/files_service.hpp"
#include "tarvo-core/sftp/local.hpp"

#include <set>

namespace {

using namespace sftp_test;
namespace files = sftp::files;
namespace local = sftp::local;
using sftp::TransferState;

struct Listed {
    std::string name;
    bool folder = false;
    /// Saved inside the chosen folder under its own name (else refused with a failed row).
    bool lands = false;
};

const Listed LISTED[] = {
    { "../x", false, false },
    { "a/../../x", false, false },
    { "/torvane-test-abs", false, false },
    { "../up-dir", true, false },
    { "..", false, false },
    { "esc\x1b[31m", false, true },
    { "line\nbreak", false, true },
    { "bell\x07", false, true },
    { "caf\xe9", false, false },
};

/// The name as a bytes literal of the names file.
std::string escaped(const std::string& name)
{
    std::string out;
    for (const unsigned char c : name)
        out += c < 0x20 || c >= 0x7f ? fmt::format("\\x{:02x}", c) : std::string(1, char(c));
    return out;
}

/// Every path below `root`, relative to it, links not followed.
std::set<std::string> tree_of(const std::string& root)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string());
    return out;
}

files::Recovery recovery_of(SftpRun& run)
{
    files::Recovery r;
    r.manager = run.manager;
    r.targets.push_back({ run.id, ssh::SftpReconnect { run.spec(), run.sink } });
    return r;
}

/// The batch that F5 makes of these entries of a host's pane, into `dest` on this computer.
files::CopyBatch download_batch(
    SftpRun& run, const std::vector<sftp::SftpFileEntry>& entries, const std::string& dest)
{
    files::CopyBatch batch;
    batch.dest_dir = dest;
    batch.source.session = run.id;
    for (const auto& e : entries)
        batch.jobs.push_back({ e.name, e.path, e.is_dir && !e.is_symlink });
    return batch;
}

std::optional<sftp::TransferProgress> row_named(SftpRun& run, const std::string& name)
{
    std::optional<sftp::TransferProgress> found;
    for (const auto& t : run.transfers())
        if (t.name == tarvo_base::text::printable(name) && t.state != TransferState::Running)
            found = t;
    return found;
}

TEST(SftpListedNames, ADownloadWritesOnlyInsideTheChosenFolderAndEachRefusalHasItsRow)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(named_port, "TEST_SSH_NAMED_SFTP_PORT");
    Servers named = servers;
    named.port = static_cast<std::uint16_t>(std::stoi(named_port));
    SftpRun run(named);
    ASSERT_TRUE(run.connect());
    TempDir dir;
    const std::string remote = dir / "remote";
    fs::create_directory(remote);
    write_file(remote + "/real.txt", "real");
    {
        std::ofstream names(remote + "/.listed-names", std::ios::binary);
        for (const auto& l : LISTED)
            names << (l.folder ? "d " : "f ") << escaped(l.name) << "\n";
    }
    // Deep enough that every "../" still lands inside the test's folder, where it is seen.
    const std::string dest = dir / "a/b/dest";
    fs::create_directories(dest);
    auto listing = coro_run::run(run.manager->sftp_list_dir(run.id, remote));
    ASSERT_TRUE(listing && listing->has_value()) << listing->error().text();
    const auto& entries = (*listing)->second;
    // Every name but "..", which a listing never shows, and real.txt.
    ASSERT_EQ(entries.size(), std::size(LISTED));
    auto r = recovery_of(run);

    std::set<std::string> expected { "remote", "remote/real.txt", "remote/.listed-names", "a",
        "a/b", "a/b/dest" };
    // F5 on each entry by itself.
    for (const auto& entry : entries) {
        SCOPED_TRACE(local::quote_path(entry.name));
        files::BatchOutcome out;
        const auto batch = download_batch(run, { entry }, dest);
        ASSERT_TRUE(coro_run::run_void(files::run_batch(&r, &batch, false, &out), 60s));
        const auto* listed = std::find_if(std::begin(LISTED), std::end(LISTED),
            [&](const Listed& l) { return l.name == entry.name; });
        const bool lands
            = entry.name == "real.txt" || (listed != std::end(LISTED) && listed->lands);
        if (lands) {
            EXPECT_FALSE(out.error) << *out.error;
            expected.insert("a/b/dest/" + entry.name);
            const std::string want
                = entry.name == "real.txt" ? "real" : "listed " + entry.name + "\n";
            EXPECT_EQ(file_text(dest + "/" + entry.name), want);
            continue;
        }
        ASSERT_TRUE(out.error);
        const auto row = row_named(run, entry.name);
        ASSERT_TRUE(row) << "no row for the refused name";
        EXPECT_EQ(row->state, TransferState::Failed);
        EXPECT_EQ(row->error, out.error);
        if (entry.name == "caf\xe9")
            EXPECT_TRUE(out.error->starts_with("Refusing a download destination")) << *out.error;
        else
            EXPECT_EQ(*out.error, local::refused_entry_text(entry.name));
    }
    EXPECT_EQ(tree_of(dir.path()), expected);
    EXPECT_FALSE(exists_nofollow("/torvane-test-abs"));

    // All of them as one batch: the refusals do not stop the rest.
    fs::remove_all(dest);
    fs::create_directory(dest);
    const std::size_t rows_before = run.transfers().size();
    files::BatchOutcome out;
    const auto all = download_batch(run, entries, dest);
    ASSERT_TRUE(coro_run::run_void(files::run_batch(&r, &all, false, &out), 60s));
    EXPECT_TRUE(out.error);
    EXPECT_EQ(tree_of(dir.path()), expected);
    std::set<sftp::TransferId> ended;
    const auto rows = run.transfers();
    for (std::size_t i = rows_before; i < rows.size(); ++i)
        if (rows[i].state != TransferState::Running)
            ended.insert(rows[i].id);
    EXPECT_EQ(ended.size(), entries.size()) << "one ended row per entry";

    // Opening such an entry (a temporary copy for the desktop) is refused the same way.
    for (const auto& entry : entries) {
        if (entry.name != "../x" && entry.name != "esc\x1b[31m")
            continue;
        auto opened
            = coro_run::run(run.manager->sftp_download_to_temp(run.id, entry.path, entry.name));
        ASSERT_TRUE(opened);
        if (entry.name == "../x") {
            ASSERT_FALSE(opened->has_value());
            EXPECT_EQ(opened->error().text(),
                "\"../x\" can't be opened here: its name isn't a valid file name on this "
                "computer.");
            continue;
        }
        ASSERT_TRUE(opened->has_value()) << opened->error().text();
        EXPECT_EQ(fs::path(**opened).filename().string(), entry.name);
        EXPECT_EQ(file_text(**opened), "listed " + entry.name + "\n");
        fs::remove_all(fs::path(**opened).parent_path());
    }
}

} // namespace
