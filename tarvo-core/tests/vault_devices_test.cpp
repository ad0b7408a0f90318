/*
 * Checks how vaults are carried from one computer to another in a transfer file, from the export
 * bundle to the merged result. On the way out, bundle_of picks what may leave, pack_file seals it
 * and write_export puts it on disk; on the way in, describe_file reads the open header,
 * unlock_file needs the passphrase, destinations pairs the vaults with local ones and run_import
 * writes them. The import tests work on real vault files in a temporary folder and count hosts,
 * both in the open vault and on disk, to show what was written. Errors carry the index given with
 * the work item, so a caller can match them to its own list.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/secure_enclave/reference.hpp"
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sys/stat.h>

namespace tarvo_core::vault::devices {
namespace {

    using namespace transfer_test;
    using merge::ConflictChoice;
    using merge::MergeReport;
    using tarvo_base::SecretString;
    using torvane_testing::TempDir;
    using transfer::Transfer;
    using transfer::VaultTransfer;
    namespace vault = tarvo_core::vault;

    // Text between the two reference marks stands where a private key would be. It points to a key
    // held in hardware, so it would be of no use on another computer.
    std::string hardware_key_text()
    {
        return std::string(tarvo_core::secure_enclave::REFERENCE_BEGIN) + "\nLabel: yubi\nAAAA\n"
            + std::string(tarvo_core::secure_enclave::REFERENCE_END) + "\n";
    }

    TEST(ExportBundle, LeavesHardwareKeysBehindAndStripsSecretsWhenAsked)
    {
        VaultTransfer v;
        v.name = "home";
        auto plain = key("plain", "ssh-ed25519 AAAA", "PRIVATE");
        plain.passphrase = "kp";
        // The plain key sits between two hardware keys, so the test sees both that the right one
        // survives and that the names left behind keep their order.
        v.transfer.keys = { key("hw1", "p1", hardware_key_text()), plain,
            key("hw2", "p2", hardware_key_text()) };
        auto c = credential("c", "u", "pw");
        auto by_key = credential("k", "u", std::nullopt);
        by_key.secret.value = m::CredentialSecret::Key { plain.id };
        v.transfer.credentials = { c, by_key };
        auto h = host("h", "a");
        // This host has two sources for its password, a link to a credential and an inline value;
        // stripping secrets has to treat them differently.
        h.auth.value = m::HostAuth::Password { c.id, "inline" };
        v.transfer.hosts = { h };
        auto d = database("d", "db", "pw");
        d.token = "t";
        d.secret_access_key = "s";
        v.transfer.databases = { d };

        // With secrets included the remaining records must come through unchanged, passphrase and
        // tokens too.
        auto with = bundle_of({ v }, true, "studio", 42);
        EXPECT_EQ(with.exported_from, "studio");
        EXPECT_EQ(with.exported_at, 42u);
        ASSERT_EQ(with.vaults[0].transfer.keys.size(), 1u);
        EXPECT_EQ(with.vaults[0].transfer.keys[0], plain);
        EXPECT_EQ(with.vaults[0].left_behind, (std::vector<std::string> { "hw1", "hw2" }));
        EXPECT_EQ(with.vaults[0].transfer.databases[0], d);

        // The braces copy v, so this second bundle starts from the full records and not from what
        // the first call kept.
        auto without = bundle_of({ v }, false, "studio", 42);
        const Transfer& t = without.vaults[0].transfer;
        EXPECT_EQ(t.keys[0].private_key, "");
        EXPECT_EQ(t.keys[0].passphrase, std::nullopt);
        EXPECT_EQ(t.keys[0].public_key, plain.public_key);
        EXPECT_EQ(
            t.credentials[0].secret, (m::CredentialSecret { m::CredentialSecret::Password {} }));
        // A credential that uses a key holds the key's id and no secret of its own, so it passes
        // through whole.
        EXPECT_EQ(t.credentials[1].secret, by_key.secret);
        // The link to the credential stays and the inline password goes, so the host still knows
        // which credential to use after the import.
        EXPECT_EQ(t.hosts[0].auth, (m::HostAuth { m::HostAuth::Password { c.id, std::nullopt } }));
        // The joined text is empty just when all three secrets are empty.
        EXPECT_EQ(
            t.databases[0].password + t.databases[0].token + t.databases[0].secret_access_key, "");
        EXPECT_EQ(t.databases[0].host, "db");
    }

    TEST(ExportFile, DefaultFolderAndName)
    {
        TempDir temp;
        std::filesystem::create_directories(temp.path / "home" / "Downloads");
        std::filesystem::create_directories(temp.path / "bare");
        // A plain file named Downloads: that the name exists is not enough, it has to be a folder,
        // or the home folder is used instead.
        temp.write("file-home/Downloads", "not a folder");
        struct Case {
            std::map<std::string, std::string> env;
            std::filesystem::path expected;
        };
        // The cases cover the fallbacks in turn: Downloads in the home folder, the home folder
        // itself, USERPROFILE where HOME is not set, and an empty path when neither is.
        const Case cases[] = {
            { { { "HOME", (temp.path / "home").string() } }, temp.path / "home" / "Downloads" },
            { { { "HOME", (temp.path / "bare").string() } }, temp.path / "bare" },
            { { { "HOME", (temp.path / "file-home").string() } }, temp.path / "file-home" },
            { { { "USERPROFILE", (temp.path / "home").string() } },
                temp.path / "home" / "Downloads" },
            { {}, "" },
        };
        for (const auto& c : cases) {
            // The variables come from the case's map through this function, so the test neither
            // reads nor changes the environment of the process.
            auto env = [&](const char* name) -> std::optional<std::string> {
                auto it = c.env.find(name);
                return it == c.env.end() ? std::nullopt : std::optional(it->second);
            };
            EXPECT_EQ(default_export_folder(env), c.expected);
        }
        // The time is in milliseconds and the date is in UTC. This value is one millisecond before
        // midnight: 1765843200000 would already be 2025-12-16, so rounding up to whole seconds
        // would give the wrong day.
        EXPECT_EQ(suggested_file_name(1765843199999), "Torvane-2025-12-15.tvvault");
        EXPECT_EQ(suggested_file_name(0), "Torvane-1970-01-01.tvvault");
    }

    TEST(ExportFile, WritesThroughASiblingAndReadsBackOnlyRegularFiles)
    {
        TempDir temp;
        auto path = temp.path / "out.tvvault";
        // A file is already there, so the export has to replace it, and with 1000 new bytes
        // nothing of the old content may remain.
        temp.write("out.tvvault", "old content");
        std::vector<std::uint8_t> bytes(1000, 7);
        auto written = write_export(path, bytes);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, 1000u);
        // The sibling carries the new bytes until they are complete; after a successful write it
        // must not be left lying beside the export.
        EXPECT_FALSE(std::filesystem::exists(temp.path / "out.tvvault.part"));
        auto back = read_transfer_file(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes);

        // A folder that cannot be written keeps the file it holds.
        std::filesystem::create_directories(temp.path / "locked");
        // Mode 0500 lets the folder be entered and listed but not changed, so no sibling can be
        // created in it.
        temp.write("locked/x.tvvault", "keep me");
        ::chmod((temp.path / "locked").c_str(), 0500);
        // Root is not bound by the mode bits and could write here, so the check is left out when
        // the tests run as root.
        if (::geteuid() != 0) {
            EXPECT_FALSE(write_export(temp.path / "locked" / "x.tvvault", bytes));
            EXPECT_EQ(temp.read("locked/x.tvvault"), "keep me");
        }
        ::chmod((temp.path / "locked").c_str(), 0700);

        // Opening a pipe for reading normally waits for a writer, and none comes here. The refusal
        // must therefore come without that wait, or the test would hang.
        ASSERT_EQ(::mkfifo((temp.path / "pipe.tvvault").c_str(), 0600), 0);
        auto fifo = read_transfer_file(temp.path / "pipe.tvvault");
        ASSERT_FALSE(fifo);
        EXPECT_EQ(fifo.error(), "it is not a regular file");
        EXPECT_FALSE(read_header(temp.path / "pipe.tvvault"));
        // A device that never ends: reading until the end of the file would not return.
        EXPECT_FALSE(read_transfer_file("/dev/zero"));
        EXPECT_FALSE(read_transfer_file(temp.path));
        EXPECT_FALSE(read_transfer_file(temp.path / "missing"));
        // The second argument is the largest size accepted. The file has 1000 bytes, so a limit of
        // 999 is just too small.
        EXPECT_THAT(read_transfer_file(path, 999).error(), ::testing::HasSubstr("too large"));

        // What follows the second line is filler and no sealed data, so reading the header must
        // depend on the first two lines alone.
        temp.write("h.tvvault",
            "TVVAULT1\n{\"exported_from\":\"lab\",\"exported_at\":7}\n" + std::string(200000, 'x'));
        auto header = read_header(temp.path / "h.tvvault");
        ASSERT_TRUE(header) << header.error();
        EXPECT_EQ(*header, (transfer::FileHeader { "lab", 7 }));
        // The start of a vault file, not of a transfer. The two formats have to be told apart by
        // their first bytes.
        temp.write("v.torvane", "VIDI\x01" + std::string(60, 'x'));
        auto not_transfer = read_header(temp.path / "v.torvane");
        ASSERT_FALSE(not_transfer);
        EXPECT_EQ(not_transfer.error(),
            "This transfer is not one Torvane can read: not a Torvane export.");
    }

    TEST(ImportReport, Line)
    {
        // The first and third counts are added together, here 3 + 1 = 4 added. Counts of zero are
        // left out of the line, except for the added ones, which are named even when there are
        // none.
        EXPECT_EQ(report_line(MergeReport { 3, 0, 1, 0 }, 1), "Imported 1 vault: 4 added.");
        EXPECT_EQ(report_line(MergeReport { 10, 2, 0, 1 }, 2),
            "Imported 2 vaults: 10 added, 2 replaced, 1 left as they were.");
        EXPECT_EQ(report_line(MergeReport {}, 1), "Imported 1 vault: 0 added.");
    }

    // Three local vaults on a data folder and an import of three vaults into them.
    class ImportRun : public ::testing::Test {
    protected:
        // Creates lab and work with one host in each, so a later count of 1 means that nothing was
        // imported. Their passwords are the name followed by " password".
        void SetUp() override
        {
            for (const char* name : { "lab", "work" }) {
                auto made = vault::create(data / "profiles" / (std::string(name) + ".torvane"),
                    std::string(name) + " password", "node");
                ASSERT_TRUE(made) << made.error().message();
                ASSERT_TRUE(m::insert_host(**made, host(std::string(name) + " host", name)));
                vaults[name] = *made;
            }
            auto lab = tarvo_core::model::VaultData::load(*vaults["lab"]);
            ASSERT_TRUE(lab);
            // The open target pairs the vault with the data loaded from it, as a window holds
            // both, so the data has to be loaded after the host is inserted.
            open = OpenTarget { vaults["lab"], *lab };
            vaults["work"].reset(); // only the window's vault stays open
        }

        // The index goes into the host's name and address, so imported hosts differ from the local
        // ones and from each other and count as added, not as conflicts. The same index comes back
        // in an error.
        WorkItem item(std::size_t index, std::string name, Job job)
        {
            VaultTransfer v;
            v.name = std::move(name);
            v.transfer.hosts
                = { host("imported " + std::to_string(index), "10.0.0." + std::to_string(index)) };
            return WorkItem { index, std::move(v), std::move(job) };
        }

        // Opens the file anew and without the right to save, so the count is what reached the disk
        // and not what an open vault holds in memory. A vault that does not open fails the test
        // and counts as 0 hosts.
        std::size_t hosts_in(const std::string& name, const std::string& password)
        {
            auto v
                = vault::open_inner(data / "profiles" / (name + ".torvane"), password, "t", false);
            EXPECT_TRUE(v) << v.error().message();
            if (!v)
                return 0;
            return tarvo_core::model::VaultData::load(**v)->hosts.size();
        }

        // The order of the members matters: data is built from temp, and since members are
        // destroyed in reverse, the vaults are let go before the folder they live in.
        TempDir temp;
        std::filesystem::path data = temp.path / "data";
        std::map<std::string, vault::VaultPtr> vaults;
        // Empty stands for a program with no vault open, which a test can pass in place of this
        // one.
        std::optional<OpenTarget> open;
        // The passphrase of the transfer file, which also becomes the password of the vaults an
        // import creates.
        SecretString passphrase { "file passphrase" };
    };

    TEST_F(ImportRun, OpensLockedVaultsWithTheirPasswordsAndNamesEachFailure)
    {
        std::vector<LockedVault> locked;
        // The indices 3, 5 and 7 differ from the positions 0, 1 and 2, so a result that gave back
        // the position would be caught.
        locked.push_back({ 3, "work", SecretString("work password") });
        locked.push_back({ 5, "lab", SecretString("not it") });
        locked.push_back({ 7, "gone", SecretString("any") });
        auto result = open_vaults(data, std::move(locked));
        // One vault that fails does not stop the others: the good one is returned and the two bad
        // ones are listed beside it.
        ASSERT_EQ(result.opened.size(), 1u);
        EXPECT_EQ(result.opened[0].first, 3u);
        EXPECT_EQ(result.opened[0].second.name, "work");
        EXPECT_EQ(result.opened[0].second.transfer.hosts.size(), 1u);
        ASSERT_EQ(result.failed.size(), 2u);
        EXPECT_EQ(result.failed[0], (std::pair<std::size_t, std::string> { 5, "Wrong password" }));
        EXPECT_EQ(result.failed[1].first, 7u);
        // There is no file for this name, so the user must be told something other than that the
        // password was wrong.
        EXPECT_NE(result.failed[1].second, "Wrong password");
        EXPECT_FALSE(result.failed[1].second.empty());
    }

    TEST_F(ImportRun, WrongPasswordInTheSecondVaultWritesNothing)
    {
        std::vector<WorkItem> work;
        // The first item is valid and could be written at once. It must wait until the passwords
        // of the later items have been checked, otherwise a failed import would leave half its
        // vaults changed.
        work.push_back(item(0, "lab", Job { Job::Open {} }));
        work.push_back(item(1, "work", Job { Job::Existing { SecretString("not it") } }));
        work.push_back(item(2, "home", Job { Job::New {} }));
        auto result
            = run_import(std::move(work), data, "node", passphrase, open, ConflictChoice::KeepBoth);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().index, 1u);
        EXPECT_EQ(result.error().message, "Wrong password");
        // The open vault is counted twice, in memory here and on disk below, since a change could
        // be in one and not yet in the other.
        EXPECT_EQ(tarvo_core::model::VaultData::load(*vaults["lab"])->hosts.size(), 1u);
        EXPECT_EQ(hosts_in("lab", "lab password"), 1u);
        EXPECT_FALSE(std::filesystem::exists(data / "profiles" / "home.torvane"));
    }

    TEST_F(ImportRun, RefusesBadTargetsBeforeAnyWrite)
    {
        struct Case {
            std::string name;
            Job job;
            bool with_open;
            const char* message;
        };
        // Not const, because the job is moved out of its case below.
        Case cases[] = {
            { "bad name!", Job { Job::New {} }, true,
                "profile name may only contain letters, numbers, '-' and '_'" },
            { "lab", Job { Job::Open {} }, false, "No vault is open." },
        };
        for (auto& c : cases) {
            std::vector<WorkItem> work;
            // A good item comes first, so that an import which checked its targets one at a time
            // would already have written it when the second is refused.
            work.push_back(
                item(0, "work", Job { Job::Existing { SecretString("work password") } }));
            work.push_back(item(1, c.name, std::move(c.job)));
            auto result = run_import(std::move(work), data, "node", passphrase,
                c.with_open ? open : std::nullopt, ConflictChoice::KeepBoth);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().index, 1u);
            EXPECT_THAT(result.error().message, ::testing::HasSubstr(c.message));
            // Still the one host from the set-up: the valid first item was not written.
            EXPECT_EQ(hosts_in("work", "work password"), 1u);
        }
    }

    TEST_F(ImportRun, ImportsIntoOpenExistingAndNewVaults)
    {
        std::vector<WorkItem> work;
        work.push_back(item(0, "lab", Job { Job::Open {} }));
        work.push_back(item(1, "work", Job { Job::Existing { SecretString("work password") } }));
        work.push_back(item(2, "home", Job { Job::New {} }));
        auto result
            = run_import(std::move(work), data, "node", passphrase, open, ConflictChoice::Replace);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->vaults, 3u);
        EXPECT_TRUE(result->into_open);
        // One host from each of the three items. Replace has nothing to act on here, because no
        // imported host matches a local one.
        EXPECT_EQ(result->report, (MergeReport { 3, 0, 0, 0 }));
        // The import changes the vault object the window already holds, so its rows are there
        // without opening the file again; the next check shows they were saved as well.
        EXPECT_EQ(tarvo_core::model::VaultData::load(*vaults["lab"])->hosts.size(), 2u);
        EXPECT_EQ(hosts_in("lab", "lab password"), 2u);
        EXPECT_EQ(hosts_in("work", "work password"), 2u);
        // A new vault opens with the passphrase of the file.
        EXPECT_EQ(hosts_in("home", "file passphrase"), 1u);

        // A profile that appeared meanwhile makes the creation fail; earlier vaults stay done.
        std::vector<WorkItem> again;
        // The vault work goes first and succeeds, home goes second and fails, since the run above
        // has created its file.
        again.push_back(item(3, "work", Job { Job::Existing { SecretString("work password") } }));
        again.push_back(item(4, "home", Job { Job::New {} }));
        auto second
            = run_import(std::move(again), data, "node", passphrase, open, ConflictChoice::Replace);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().index, 4u);
        EXPECT_THAT(second.error().message, ::testing::HasSubstr("a profile already exists"));
        // The host from the set-up, one from the first run and one from this run, 1 + 1 + 1 = 3: a
        // failure while writing does not undo the vaults before it.
        EXPECT_EQ(hosts_in("work", "work password"), 3u);
    }

    TEST(ImportFile, DescribesThenUnlocksTheFile)
    {
        TempDir temp;
        transfer::Bundle bundle;
        bundle.exported_from = "studio";
        bundle.exported_at = 99;
        bundle.vaults.push_back({ "home", std::nullopt, Transfer {}, {} });
        auto file = transfer::pack_file(bundle, SecretString("pass phrase"));
        ASSERT_TRUE(file);
        auto path = temp.path / "x.tvvault";
        ASSERT_TRUE(write_export(path, *file));
        // Has the right extension but the content of a vault, so a check of the name alone would
        // let it through.
        temp.write("vault.tvvault", "VIDI\x01" + std::string(80, 'v'));

        // No passphrase is given here: where the file came from and when it was exported can be
        // read before it is unlocked.
        auto facts = describe_file(path);
        EXPECT_EQ(facts.header, (transfer::FileHeader { "studio", 99 }));
        EXPECT_EQ(facts.error, std::nullopt);
        EXPECT_EQ(facts.size, file->size());
        auto missing = describe_file(temp.path / "gone.tvvault");
        EXPECT_EQ(missing.error, "The file could not be read: No such file or directory.");
        // With no file to measure the size stays 0, and the failure is returned in the facts
        // instead of being thrown or ending the call.
        EXPECT_EQ(missing.size, 0u);
        auto other = describe_file(temp.path / "vault.tvvault");
        EXPECT_EQ(other.header, std::nullopt);
        EXPECT_EQ(other.error, "This transfer is not one Torvane can read: not a Torvane export.");

        // The passphrase is taken as typed. The space at its end is not trimmed, so it counts as
        // another passphrase.
        auto wrong = unlock_file(path, SecretString("pass phrase "));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error(), transfer::WRONG_PASSPHRASE);
        auto opened = unlock_file(path, SecretString("pass phrase"));
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, bundle);

        // A file cut short or with a changed byte is refused like any file that is not a
        // transfer, or, once the sealed part is whole enough to try, as a passphrase that does
        // not open it.
        const std::string whole(file->begin(), file->end());
        // The first line, TVVAULT1 and its line break, takes bytes 0 to 8. Searching from 9 finds
        // the end of the second line, and one past that is the first sealed byte.
        const std::size_t header_end = whole.find('\n', 9) + 1;
        std::string flipped = whole;
        // Counted from the end, so the changed bit falls in the sealed part. The header still
        // reads well, and the damage shows only when the file is unlocked.
        flipped[flipped.size() - 40] ^= 0x04;
        const std::string not_one
            = "This transfer is not one Torvane can read: not a Torvane export.";
        struct Damage {
            std::string name;
            std::string bytes;
            std::optional<std::string> described; // the dialog's error before the passphrase
            std::string unlocked;
        };
        // What is left of the file decides the error. With 60 sealed bytes, more than the 49 a
        // vault envelope needs, decryption is tried and fails as a wrong passphrase. With none,
        // the envelope check fails first. Cutting 5 bytes from the header takes its line break
        // away, so it is not accepted as a transfer at all.
        const Damage damages[] = {
            { "half", whole.substr(0, header_end + 60), std::nullopt,
                std::string(transfer::WRONG_PASSPHRASE) },
            { "header-only", whole.substr(0, header_end), std::nullopt,
                "This transfer is not one Torvane can read: vault format: not a vault file." },
            { "cut-header", whole.substr(0, header_end - 5), not_one, not_one },
            { "flipped", flipped, std::nullopt, std::string(transfer::WRONG_PASSPHRASE) },
        };
        for (const auto& d : damages) {
            temp.write(d.name + ".tvvault", d.bytes);
            const auto damaged = temp.path / (d.name + ".tvvault");
            EXPECT_EQ(describe_file(damaged).error, d.described) << d.name;
            auto refused = unlock_file(damaged, SecretString("pass phrase"));
            ASSERT_FALSE(refused) << d.name;
            EXPECT_EQ(refused.error(), d.unlocked) << d.name;
        }

        std::filesystem::remove(path);
        // The file is read again at each unlock, so one removed after it was described is noticed.
        // The text is the bare system message, without the sentence that describe_file puts around
        // it.
        auto deleted = unlock_file(path, SecretString("pass phrase"));
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), "No such file or directory");
    }

    TEST(ImportFile, DestinationPerVault)
    {
        std::vector<VaultTransfer> vaults(5);
        // The list has one name twice and one that differs from another only in its capital
        // letter.
        const char* names[] = { "lab", "work", "home", "work", "Lab" };
        for (std::size_t i = 0; i < 5; ++i)
            vaults[i].name = names[i];
        std::map<std::string, SecretString> recalled;
        recalled.emplace("lab", SecretString("recalled"));
        // A password remembered for a vault that is not on this computer must not make it count as
        // an existing one.
        recalled.emplace("home", SecretString("no such vault"));
        auto out = destinations(vaults, std::string("lab"), { "lab", "work" }, recalled);
        ASSERT_EQ(out.size(), 5u);
        // The vault lab is open, has a file and has a remembered password; being open comes first,
        // as no password is needed then.
        EXPECT_TRUE(std::holds_alternative<Destination::Open>(out[0].value));
        EXPECT_TRUE(std::holds_alternative<Destination::Locked>(out[1].value));
        EXPECT_TRUE(std::holds_alternative<Destination::New>(out[2].value));
        // Both vaults named work lead to the same local one; the second is not turned into a new
        // vault.
        EXPECT_TRUE(std::holds_alternative<Destination::Locked>(out[3].value));
        // Names are compared with their case, so Lab does not match lab and becomes a new vault.
        EXPECT_TRUE(std::holds_alternative<Destination::New>(out[4].value));
        // The same list with no vault open: the remembered password for lab now decides, and it
        // travels with the destination so that the user need not type it.
        auto remembered = destinations(vaults, std::nullopt, { "lab" }, recalled);
        const auto* r = std::get_if<Destination::Remembered>(&remembered[0].value);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->password.expose(), "recalled");
    }

    TEST(ExportFile, PassphraseChecks)
    {
        struct Case {
            const char* passphrase;
            const char* repeat;
            std::optional<std::string> error;
        };
        // The first case breaks both rules, 5 characters and no match, and shows that the length
        // is reported first. In the second a space at the end is enough to make the two differ.
        const Case cases[] = {
            { "short", "other", "Use a passphrase of at least 8 characters." },
            { "long enough", "long enough ", "The passphrases do not match." },
            { "long enough", "long enough", std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(export_passphrase_error(c.passphrase, c.repeat), c.error) << c.passphrase;
    }

} // namespace
} // namespace tarvo_core::vault::devices
