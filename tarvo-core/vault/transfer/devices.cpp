/*
 * Moves vaults between devices through a transfer file. For an export, chosen vaults are opened
 * and read, reduced to what may travel, gathered into a bundle and, once turned into bytes,
 * written to disk. For an import, the file's header is shown first, the passphrase then opens the
 * sealed part, each vault is given a destination, and the import merges them in two phases.
 * Failures come back as results or as text for the user, often with the index of the vault
 * concerned.
 */
#include "tarvo-core/vault/transfer/devices.hpp"

#include "tarvo-base/civil.hpp"
#include "tarvo-base/file_io.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/secure_enclave/reference.hpp"
#include "tarvo-core/vault/open.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tarvo_core::vault::devices {

namespace model = tarvo_core::model;
namespace vault = tarvo_core::vault;
using transfer::Bundle;
using transfer::Transfer;
using transfer::VaultTransfer;

// Opens the vault under the fixed import node id rather than a device's own, since the content is
// only read here. The list of keys left behind starts empty; bundle_of fills it.
tarvo_base::Result<VaultTransfer, vault::VaultError> read_vault(
    const std::filesystem::path& data_dir, std::string_view name, std::string_view password)
{
    auto path = TRY(vault::profile_path(data_dir, name));
    auto opened = TRY(vault::open_inner(path, password, std::string(vault::IMPORT_NODE_ID), false));
    auto data = TRY(tarvo_core::model::VaultData::load(*opened));
    return VaultTransfer { std::string(name), std::nullopt, Transfer::from_data(data), {} };
}

// One vault that fails doesn't stop the others. Each result carries the index it came with,
// because the two output lists no longer line up with the input.
OpenedVaults open_vaults(const std::filesystem::path& data_dir, std::vector<LockedVault> locked)
{
    OpenedVaults out;
    for (auto& [index, name, password] : locked) {
        auto read = read_vault(data_dir, name, password.expose());
        // Clears each password right after its one use, so it doesn't stay in memory while the
        // remaining vaults are opened.
        password.clear();
        if (!read)
            out.failed.emplace_back(index,
                read.error().is<vault::VaultError::WrongPassword>() ? std::string("Wrong password")
                                                                    : read.error().message());
        else
            out.opened.emplace_back(index, std::move(*read));
    }
    return out;
}

// A key held in the Secure Enclave can't leave its device; private_key then holds only a
// reference, which would be useless elsewhere. Such keys are taken out and their names returned,
// and the other keys keep their order.
std::vector<std::string> without_hardware_keys(Transfer& transfer)
{
    std::vector<std::string> left;
    std::vector<model::SshKey> kept;
    kept.reserve(transfer.keys.size());
    for (auto& key : transfer.keys) {
        if (tarvo_core::secure_enclave::parse_reference(key.private_key))
            left.push_back(key.name);
        else
            kept.push_back(std::move(key));
    }
    transfer.keys = std::move(kept);
    return left;
}

// Empties the secret fields but keeps the entries, so names and settings still travel. Credentials
// and hosts that use something other than a password have no password field to empty and are
// skipped.
void strip_secrets(Transfer& transfer)
{
    for (auto& key : transfer.keys) {
        // The bytes are overwritten before clear, because clear only sets the length to zero and
        // leaves the old content in the buffer.
        tarvo_base::wipe(key.private_key.data(), key.private_key.size());
        key.private_key.clear();
        key.passphrase.reset();
    }
    for (auto& credential : transfer.credentials) {
        if (auto* password
            = std::get_if<model::CredentialSecret::Password>(&credential.secret.value))
            password->password.reset();
    }
    for (auto& host : transfer.hosts) {
        if (auto* password = std::get_if<model::HostAuth::Password>(&host.auth.value))
            password->inline_.reset();
    }
    for (auto& database : transfer.databases) {
        database.password.clear();
        database.token.clear();
        database.secret_access_key.clear();
    }
}

// Takes the vaults by value and changes its own copies. Hardware keys are removed even when
// secrets are included.
Bundle bundle_of(std::vector<VaultTransfer> vaults, bool include_secrets, std::string exported_from,
    std::uint64_t exported_at)
{
    for (auto& v : vaults) {
        // Must run before strip_secrets: hardware keys are recognised by the content of
        // private_key, which stripping empties.
        v.left_behind = without_hardware_keys(v.transfer);
        if (!include_secrets)
            strip_secrets(v.transfer);
    }
    Bundle bundle;
    bundle.schema = 1;
    bundle.exported_from = std::move(exported_from);
    bundle.exported_at = exported_at;
    bundle.vaults = std::move(vaults);
    return bundle;
}

bool holds_secrets(std::span<const VaultTransfer> vaults)
{
    for (const auto& v : vaults) {
        for (const auto& k : v.transfer.keys)
            if (!k.private_key.empty())
                return true;
        // A password that is present but empty doesn't count, just as an empty private key
        // doesn't.
        for (const auto& c : v.transfer.credentials)
            if (const auto* p
                = std::get_if<tarvo_core::model::CredentialSecret::Password>(&c.secret.value);
                p && p->password && !p->password->empty())
                return true;
    }
    return false;
}

// Gives the host name without the ".local" ending, so "studio.local" becomes "studio". An empty
// result means the system gave no name. The bytes are made valid UTF-8 because a host name need
// not be.
std::string machine_name()
{
    struct utsname names { };
    if (::uname(&names) != 0)
        return {};
    std::string name = tarvo_base::utf8::to_valid(names.nodename);
    if (name.ends_with(".local"))
        name.resize(name.size() - 6);
    return name;
}

std::uint64_t now_ms()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : std::uint64_t(ms);
}

// The environment is passed in as a function, so a caller can supply its own values. HOME comes
// before USERPROFILE, and a HOME that is set but empty still wins. With neither, the base is an
// empty path and "Downloads" is looked up relative to the working directory.
std::filesystem::path default_export_folder(
    const std::function<std::optional<std::string>(const char*)>& env)
{
    std::filesystem::path base;
    if (auto home = env("HOME"))
        base = *home;
    else if (auto profile = env("USERPROFILE"))
        base = *profile;
    std::filesystem::path downloads = base / "Downloads";
    // The error_code overload doesn't throw; a folder that is missing or can't be examined counts
    // as absent and the base folder is returned.
    std::error_code ec;
    if (std::filesystem::is_directory(downloads, ec))
        return downloads;
    return base;
}

// Whole seconds are enough for a name that shows only the day, so the milliseconds are cut off. No
// time zone offset is added, and the day can differ from the local one near midnight.
std::string suggested_file_name(std::uint64_t exported_at_ms)
{
    auto seconds = std::int64_t(exported_at_ms / 1000);
    auto split = tarvo_base::civil::split_seconds(seconds);
    auto date = tarvo_base::civil::from_days(split.days);
    return fmt::format("Torvane-{:04}-{:02}-{:02}.tvvault", date.year, date.month, date.day);
}

namespace {

    std::string system_text(int error)
    {
        return std::system_category().message(error);
    }

} // namespace

// Writes the bytes unchanged under the Private file mode and returns how many there were. The cast
// only changes the view of the data, not its content.
tarvo_base::Result<std::uint64_t, std::string> write_export(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    auto written = tarvo_base::file_io::write_file(path,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        tarvo_base::file_io::FileMode::Private);
    if (!written)
        return tarvo_base::fail(written.error().text);
    return std::uint64_t(bytes.size());
}

namespace {

    // Reads a file in one of two ways. In full, anything longer than limit is refused. With
    // up_to_header it stops once two newlines have been seen, or cuts at limit, so a large file
    // costs little to inspect. The result can run past the second newline, since whole chunks are
    // kept.
    tarvo_base::Result<std::vector<std::uint8_t>, std::string> read_regular(
        const std::filesystem::path& path, std::uint64_t limit, bool up_to_header)
    {
        namespace file_io = tarvo_base::file_io;
        // A FIFO nobody writes to, a socket or a device is refused before anything waits on it.
        auto file = file_io::open_regular(path);
        if (!file) {
            const std::error_code error = file.error();
            if (error == std::errc::is_a_directory)
                return tarvo_base::fail(std::string("it is a folder"));
            if (error == file_io::not_a_regular_file())
                return tarvo_base::fail(std::string("it is not a regular file"));
            return tarvo_base::fail(system_text(error.value()));
        }
        // Refuses an oversized file before reading it. The check inside the loop is still needed,
        // because a file can grow after it was opened.
        if (!up_to_header && file->size() > limit)
            return tarvo_base::fail(std::string("the file is too large to be a transfer"));
        std::vector<std::uint8_t> out;
        std::array<std::uint8_t, 65536> buffer {};
        std::size_t newlines = 0;
        for (;;) {
            ssize_t n = ::read(file->fd(), buffer.data(), buffer.size());
            if (n < 0) {
                // A signal interrupted the call before any data arrived, so it is simply tried
                // again.
                if (errno == EINTR)
                    continue;
                return tarvo_base::fail(system_text(errno));
            }
            if (n == 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            // Exactly limit bytes are allowed. With a limit of 65536, a first full chunk passes;
            // if it holds fewer than two newlines, the next chunk goes over and the result is cut
            // back to 65536.
            if (out.size() > limit) {
                if (up_to_header) {
                    out.resize(limit);
                    return out;
                }
                return tarvo_base::fail(std::string("the file is too large to be a transfer"));
            }
            if (up_to_header) {
                // The count runs across chunks, so newlines that fall into different reads still
                // add up.
                for (ssize_t i = 0; i < n; ++i)
                    newlines += buffer[std::size_t(i)] == '\n';
                if (newlines >= 2)
                    break;
            }
        }
        return out;
    }

} // namespace

tarvo_base::Result<std::vector<std::uint8_t>, std::string> read_transfer_file(
    const std::filesystem::path& path, std::uint64_t limit)
{
    return read_regular(path, limit, false);
}

// Needs no passphrase, as only the header is returned. The sealed part may be cut short in what
// was read and must not be used from here.
tarvo_base::Result<transfer::FileHeader, std::string> read_header(const std::filesystem::path& path)
{
    auto start = TRY(read_regular(path, 65536, true));
    auto parts = transfer::read_file(start);
    if (!parts)
        return tarvo_base::fail(transfer::not_a_transfer_message(parts.error()));
    return parts->header;
}

namespace {

    // Outcome of the first import phase for one work item, kept at the same position as the item.
    // A new vault has nothing to carry over, because it is created only in the second phase; an
    // existing one brings its open handle and the data to merge into.
    struct ReadyNew { };
    struct ReadyVault {
        vault::VaultPtr vault;
        tarvo_core::model::VaultData data;
        bool into_open = false;
    };
    using Ready = std::variant<ReadyNew, ReadyVault>;

    ImportFailed failed(std::size_t index, std::string message)
    {
        return ImportFailed { index, std::move(message) };
    }

} // namespace

// Imports each item into the open vault, an existing one or a new one. A wrong password or bad
// name found in the first phase ends the import with nothing merged. An error in the second phase
// returns at once with that item's index, and vaults merged before it stay merged.
tarvo_base::Result<ImportDone, ImportFailed> run_import(std::vector<WorkItem> work,
    const std::filesystem::path& data_dir, const std::string& node_id,
    const tarvo_base::SecretString& passphrase, std::optional<OpenTarget> open,
    merge::ConflictChoice on_conflict)
{
    // First phase: every target is opened or checked before anything is written.
    std::vector<Ready> ready;
    ready.reserve(work.size());
    for (const auto& item : work) {
        if (std::holds_alternative<Job::Open>(item.job.target)) {
            if (!open)
                return tarvo_base::fail(failed(item.index, "No vault is open."));
            ready.push_back(ReadyVault { open->vault, open->data, true });
        } else if (const auto* existing = std::get_if<Job::Existing>(&item.job.target)) {
            auto path = vault::profile_path(data_dir, item.vault.name);
            if (!path)
                return tarvo_base::fail(failed(item.index, path.error().message()));
            // Unlike the read for an export, this opens under the device's own node id, since the
            // vault is about to be written.
            auto opened = vault::open_inner(*path, existing->password.expose(), node_id, true);
            if (!opened) {
                if (opened.error().is<vault::VaultError::WrongPassword>())
                    return tarvo_base::fail(failed(item.index, "Wrong password"));
                return tarvo_base::fail(failed(item.index, opened.error().message()));
            }
            auto data = tarvo_core::model::VaultData::load(**opened);
            if (!data)
                return tarvo_base::fail(failed(item.index, data.error().message()));
            ready.push_back(ReadyVault { *opened, std::move(*data), false });
        } else {
            // Only the name is checked now; creating the vault here would leave an empty one
            // behind if a later item failed.
            if (auto valid = vault::validate_profile_name(item.vault.name); !valid)
                return tarvo_base::fail(failed(item.index, valid.error().message()));
            ready.push_back(ReadyNew {});
        }
    }

    // Second phase: one vault after another, each in one transaction and one save.
    ImportDone done;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const WorkItem& item = work[i];
        // For a new vault, data stays as default-constructed, so the plan compares the incoming
        // content with nothing stored.
        ReadyVault target;
        if (std::holds_alternative<ReadyNew>(ready[i])) {
            auto path = vault::profile_path(data_dir, item.vault.name);
            if (!path)
                return tarvo_base::fail(failed(item.index, path.error().message()));
            // A new vault is protected by the passphrase given to the import; existing vaults keep
            // their own password.
            auto created = vault::create(*path, passphrase.expose(), node_id);
            if (!created)
                return tarvo_base::fail(failed(item.index, created.error().message()));
            target.vault = *created;
        } else {
            target = std::move(std::get<ReadyVault>(ready[i]));
        }
        // The variable merge hides the namespace of that name, yet merge::apply below still
        // resolves, because a name before :: is looked up only among namespaces, types and
        // templates.
        auto [merge, report] = merge::plan(target.data, item.vault.transfer, on_conflict);
        if (auto applied = merge::apply(*target.vault, merge); !applied)
            return tarvo_base::fail(failed(item.index, applied.error().message()));
        done.report += report;
        // Stays true once any item went into the open vault, telling the caller that the vault on
        // screen has changed.
        done.into_open = done.into_open || target.into_open;
        ++done.vaults;
    }
    return done;
}

// Collects what can be shown about a file before its passphrase is known. Problems are put into
// the error field as text, so the caller always gets a result. When the file can't be read, size
// keeps its initial value.
FileFacts describe_file(const std::filesystem::path& path)
{
    FileFacts facts;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    auto start = read_regular(path, 65536, true);
    if (!start) {
        facts.error = fmt::format("The file could not be read: {}.", start.error());
        return facts;
    }
    // On failure file_size returns the largest possible number, so ec decides; the fallback is the
    // number of bytes read, at most 65536.
    facts.size = ec ? start->size() : size;
    auto parts = transfer::read_file(*start);
    if (!parts)
        facts.error = transfer::not_a_transfer_message(parts.error());
    else
        facts.header = parts->header;
    return facts;
}

// The file's form is checked before the passphrase is used, so a file of the wrong kind is
// reported as such and not as a passphrase problem.
tarvo_base::Result<Bundle, std::string> unlock_file(
    const std::filesystem::path& path, const tarvo_base::SecretString& passphrase)
{
    auto bytes = TRY(read_transfer_file(path));
    auto parts = transfer::read_file(bytes);
    if (!parts)
        return tarvo_base::fail(transfer::not_a_transfer_message(parts.error()));
    return transfer::open_sealed(parts->sealed, passphrase);
}

// Proposes a target for each vault, in the same order as the input. With "a" open, profiles a, b
// and c, and a recalled password for b, the vaults a, b, c and d give Open, Remembered, Locked and
// New.
std::vector<Destination> destinations(const std::vector<VaultTransfer>& vaults,
    const std::optional<std::string>& open_profile, const std::vector<std::string>& profiles,
    const std::map<std::string, tarvo_base::SecretString>& recalled)
{
    std::vector<Destination> out;
    out.reserve(vaults.size());
    for (const auto& v : vaults) {
        // Tested first, so the open vault never asks for a password. The recalled passwords come
        // last and count only for profiles that exist.
        if (open_profile && *open_profile == v.name)
            out.push_back({ Destination::Open {} });
        else if (std::find(profiles.begin(), profiles.end(), v.name) == profiles.end())
            out.push_back({ Destination::New {} });
        else if (auto it = recalled.find(v.name); it != recalled.end())
            out.push_back({ Destination::Remembered { it->second } });
        else
            out.push_back({ Destination::Locked {} });
    }
    return out;
}

// Returns the first problem, or nullopt if the passphrase can be used. Length comes before the
// comparison, so two equal but short entries are still refused. The number in the message must
// agree with the threshold in strength_of.
std::optional<std::string> export_passphrase_error(
    std::string_view passphrase, std::string_view repeat)
{
    if (transfer::strength_of(passphrase) == transfer::Strength::TooShort)
        return std::string("Use a passphrase of at least 8 characters.");
    if (passphrase != repeat)
        return std::string("The passphrases do not match.");
    return std::nullopt;
}

// Copies count as added. Two vaults with 3 added, 1 copied, 0 updated and 2 skipped give "Imported
// 2 vaults: 4 added, 2 left as they were." The added count appears even when it is zero, the other
// two only when they are not.
std::string report_line(const merge::MergeReport& report, std::size_t vaults)
{
    std::string line = fmt::format("Imported {} vault{}: {} added", vaults, vaults == 1 ? "" : "s",
        report.added + report.copied);
    if (report.updated != 0)
        line += fmt::format(", {} replaced", report.updated);
    if (report.skipped != 0)
        line += fmt::format(", {} left as they were", report.skipped);
    line += '.';
    return line;
}

} // namespace tarvo_core::vault::devices
