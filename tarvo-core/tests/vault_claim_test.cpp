// One writer per vault file: the lock beside the vault (taken by the opens that save, refused
// while another open file holds it, let go with the last vault), and the saves that find the
// file changed outside and write beside it instead of over it.

#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/claim.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sync.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace tv = tarvo_core::vault;
using namespace vault_test;

namespace {

/// The lock file opened and locked apart from the claim: flock locks belong to the open file,
/// so this is what a second program's lock is, without starting one. Empty when it is held.
class OtherLock {
public:
    explicit OtherLock(const std::filesystem::path& lock_file)
        : fd_(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    OtherLock(const OtherLock&) = delete;
    OtherLock& operator=(const OtherLock&) = delete;
    ~OtherLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }
    void write_pid(const std::string& text)
    {
        ASSERT_EQ(::ftruncate(fd_, 0), 0);
        ASSERT_EQ(::pwrite(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    }

private:
    int fd_;
};

std::string read_text(const std::filesystem::path& path)
{
    auto bytes = read_bytes(path);
    return { bytes.begin(), bytes.end() };
}

TEST(VaultClaim, AnOpenThatSavesHoldsTheFileUntilItsLastVaultGoes)
{
    TempDir dir;
    auto path = tv::profile_path(dir.path(), "work").value();
    auto lock_file = tv::lock_path_for(path);
    EXPECT_EQ(lock_file, dir / "profiles" / "work.torvane.lock");

    auto created = tv::create(path, PASSWORD, "n");
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_FALSE(OtherLock(lock_file).held()) << "create holds the file";
    EXPECT_EQ(read_text(lock_file), std::to_string(::getpid()) + "\n");
    created->reset();
    EXPECT_TRUE(OtherLock(lock_file).held()) << "the dropped vault let the file go";

    auto first = tv::open_inner(path, PASSWORD, "n", true);
    ASSERT_TRUE(first) << first.error().message();
    // A second open in the same program shares the hold, as windows share one vault.
    auto second = tv::open_inner(path, PASSWORD, "n", true);
    ASSERT_TRUE(second) << second.error().message();
    first->reset();
    EXPECT_FALSE(OtherLock(lock_file).held()) << "released while a vault of the file is open";
    second->reset();
    EXPECT_TRUE(OtherLock(lock_file).held());

    // The lock file is no profile.
    EXPECT_EQ(tv::list_profiles(dir.path()).value(), std::vector<std::string> { "work" });
}

TEST(VaultClaim, AFileHeldByAnotherProgramIsNotOpenedToBeChanged)
{
    TempDir dir;
    auto path = tv::profile_path(dir.path(), "work").value();
    ASSERT_TRUE(tv::create(path, PASSWORD, "n"));
    const auto before = read_bytes(path);

    struct Case {
        const char* lock_text;
        std::string message;
    };
    const Case cases[] = {
        { "4242\n",
            "This vault is open in another Torvane window (process 4242). Use that window, or "
            "quit it and unlock here again; if it does not respond, end process 4242." },
        // A holder that has not written its id yet.
        { "",
            "This vault is open in another Torvane window. Use that window, or quit it and unlock "
            "here again." },
    };
    for (const auto& c : cases) {
        OtherLock other(tv::lock_path_for(path));
        ASSERT_TRUE(other.held());
        other.write_pid(c.lock_text);
        auto opened = tv::open_inner(path, PASSWORD, "n", true);
        ASSERT_FALSE(opened) << c.lock_text;
        EXPECT_EQ(opened.error().message(), c.message);
        // Reading it (an export, the check of a password) is no write and goes on.
        auto read = tv::open_inner(path, PASSWORD, "import", false);
        EXPECT_TRUE(read) << read.error().message();
        EXPECT_EQ(read_text(tv::lock_path_for(path)), c.lock_text) << "the holder's id is kept";
    }
    EXPECT_EQ(read_bytes(path), before) << "the refused program wrote nothing";

    // A new profile's file held elsewhere is not created either.
    auto fresh = tv::profile_path(dir.path(), "fresh").value();
    OtherLock other(tv::lock_path_for(fresh));
    ASSERT_TRUE(other.held());
    auto made = tv::create(fresh, PASSWORD, "n");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message().rfind("This vault is open in another Torvane window", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

/// A vault over a one-table database with the shared key and the hold on its file, saved once.
tv::VaultPtr make_claimed_vault(const std::filesystem::path& path)
{
    auto conn = tv::Connection::open_memory().value();
    EXPECT_TRUE(tv::exec(conn.get(), "CREATE TABLE t (v TEXT);"));
    auto claim = tv::VaultClaim::take(path);
    EXPECT_TRUE(claim) << claim.error().message();
    auto vault = std::make_shared<tv::Vault>(path, std::move(conn),
        std::make_shared<tv::Hlc>("n", 0), copy_keys(shared_keys()), true, *claim);
    EXPECT_TRUE(vault->save());
    return vault;
}

tv::Result<void> add_row(tv::Vault& vault, std::string_view value)
{
    return vault.write([&](sqlite3* db) -> tv::Result<void> {
        auto st = TRY(tv::Statement::prepare(db, "INSERT INTO t (v) VALUES (?1)"));
        TRY(st.bind_text(1, value));
        return st.run();
    });
}

/// The rows of table t in a vault file, in order, joined by commas.
std::string rows_of(const std::filesystem::path& path)
{
    auto conn = load_with_key(path, shared_keys());
    if (!conn)
        return "<" + conn.error().message() + ">";
    return query_text(conn->get(), "SELECT coalesce(group_concat(v, ','), '') FROM t");
}

TEST(VaultClaim, ASaveKeepsAFileChangedOutsideAndWritesBesideIt)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "profiles");
    auto outside = dir / "outside.torvane";
    // Another vault file, as a restored backup or a synchronised copy is.
    {
        auto other = make_claimed_vault(outside);
        ASSERT_TRUE(add_row(*other, "theirs"));
    }
    const std::string today = tv::local_date_today();

    using Change = std::function<void(const std::filesystem::path&)>;
    struct Case {
        const char* name;
        Change change;
        bool conflict;
    };
    const Case cases[] = {
        { "unchanged", [](const std::filesystem::path&) {}, false },
        { "the same bytes written again",
            [](const std::filesystem::path& p) { write_bytes(p, read_bytes(p)); }, false },
        { "removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, false },
        { "replaced by another vault",
            [&](const std::filesystem::path& p) {
                std::filesystem::copy_file(
                    outside, p, std::filesystem::copy_options::overwrite_existing);
            },
            true },
        { "truncated",
            [](const std::filesystem::path& p) {
                std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
            },
            true },
        // Same size and header: only the tag tells them apart.
        { "its last byte changed",
            [](const std::filesystem::path& p) {
                auto bytes = read_bytes(p);
                bytes.back() ^= 1;
                write_bytes(p, bytes);
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / "profiles" / "work.torvane";
        auto copy = dir / "profiles" / ("work-conflict-" + today + ".torvane");
        std::filesystem::remove(path);
        std::filesystem::remove(copy);
        auto vault = make_claimed_vault(path);
        std::vector<tv::VaultConflict> told;
        vault->on_conflict([&](const tv::VaultConflict& conflict) { told.push_back(conflict); });
        ASSERT_TRUE(add_row(*vault, "mine"));

        c.change(path);
        const bool was_there = std::filesystem::exists(path);
        const auto left = was_there ? read_bytes(path) : std::vector<std::uint8_t> {};
        ASSERT_TRUE(add_row(*vault, "more"));
        if (!c.conflict) {
            EXPECT_EQ(rows_of(path), "mine,more");
            EXPECT_FALSE(std::filesystem::exists(copy));
            EXPECT_TRUE(told.empty());
            continue;
        }
        EXPECT_EQ(read_bytes(path), left) << "the file changed outside is left as it is";
        EXPECT_EQ(rows_of(copy), "mine,more");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].vault_file, path);
        EXPECT_EQ(told[0].copy, copy);
        EXPECT_EQ(told[0].message(),
            "work-conflict-" + today
                + ".torvane keeps this window's vault: work.torvane was changed outside Torvane, "
                  "so it was not overwritten. This window's changes are saved to the copy from "
                  "now on (in "
                + (dir / "profiles").string() + ").");

        // Later saves go to the copy, without a word more.
        ASSERT_TRUE(add_row(*vault, "last"));
        EXPECT_EQ(rows_of(copy), "mine,more,last");
        EXPECT_EQ(read_bytes(path), left);
        EXPECT_EQ(told.size(), 1u);
    }
}

TEST(VaultClaim, ACopyTakesTheFirstFreeNameAndTheQuitCheckKeepsTheSession)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "profiles");
    auto path = dir / "profiles" / "work.torvane";
    const std::string today = tv::local_date_today();
    auto copy = [&](int n) { return tv::conflict_path_for(path, today, n); };
    EXPECT_EQ(copy(1).filename(), "work-conflict-" + today + ".torvane");
    EXPECT_EQ(copy(3).filename(), "work-conflict-" + today + "-3.torvane");
    // Copies of earlier conflicts that day stay where they are.
    write_bytes(copy(1), std::vector<std::uint8_t> { 1 });
    write_bytes(copy(2), std::vector<std::uint8_t> { 2 });

    auto vault = make_claimed_vault(path);
    ASSERT_TRUE(add_row(*vault, "mine"));
    auto kept = vault->keep_if_changed_outside();
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_FALSE(kept->has_value()) << "an unchanged file needs no copy";

    // Replaced after the last save: nothing saves again before the program ends, so the
    // check at quit is what keeps the session's rows.
    write_bytes(path, std::vector<std::uint8_t>(100, 7));
    kept = vault->keep_if_changed_outside();
    ASSERT_TRUE(kept) << kept.error().message();
    ASSERT_TRUE(kept->has_value());
    EXPECT_EQ(**kept, copy(3));
    EXPECT_EQ(rows_of(copy(3)), "mine");
    EXPECT_EQ(read_bytes(path), std::vector<std::uint8_t>(100, 7));
    EXPECT_EQ(read_bytes(copy(1)), std::vector<std::uint8_t> { 1 });
    EXPECT_EQ(read_bytes(copy(2)), std::vector<std::uint8_t> { 2 });
    kept = vault->keep_if_changed_outside();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->has_value()) << "the copy is this session's own file now";
    // The copy is held as the vault is, so that no second program writes it either.
    EXPECT_FALSE(OtherLock(tv::lock_path_for(copy(3))).held());
}

} // namespace
