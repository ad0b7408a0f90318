/*
 * Turns an encrypted vault file into an open Vault, makes new vault files, and maps profile names
 * to files under the data directory. Opening claims the file, waits for its pending saves, reads
 * it, derives the key, decrypts, inflates into memory that SQLite takes over, and ends in
 * finish_open. Creating runs the creation script in an empty database and joins the same path at
 * finish_open. Building a profile path and listing profiles share one name check, so both accept
 * the same names.
 */
#include "tarvo-core/vault/open.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/file_io.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-core/vault/claim.hpp"
#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/schema.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo_core::vault {

using tarvo_base::fail;
using tarvo_base::SecretBytes;

namespace {

    constexpr std::size_t MIN_PASSWORD_CHARS = 8;

    // The size at opening is a first guess, and only a read of 0 bytes ends the loop. A file of
    // 100,000 bytes fills the buffer in full, the buffer doubles to 200,000, the next read returns
    // 0 and the result is cut back to 100,000.
    Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path)
    {
        // A FIFO, a socket or a device at the path is refused before anything waits on it.
        auto opened = tarvo_base::file_io::open_regular(path);
        if (!opened)
            return fail(VaultError::io("cannot read", path, opened.error()));
        // Read straight into the bytes, sized by the file and grown if it grows meanwhile.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened->size()));
        std::size_t used = 0;
        for (;;) {
            // A full buffer must grow before the read, because a read with no room would return 0
            // and pass for the end of the file. The 65536 minimum also covers a reported size of
            // 0, which doubling would leave at 0.
            if (used == bytes.size())
                bytes.resize(std::max<std::size_t>(65536, bytes.size() * 2));
            ssize_t n = ::read(opened->fd(), bytes.data() + used, bytes.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(VaultError::io_errno("cannot read", path, errno));
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(used);
        return bytes;
    }

    // A database image in memory SQLite allocates, so that the connection can take it over
    // without a copy; wiped and freed unless it was handed over.
    class SqliteImage : public InflateTarget {
    public:
        SqliteImage() = default;
        SqliteImage(const SqliteImage&) = delete;
        SqliteImage& operator=(const SqliteImage&) = delete;
        // The pointer is null once hand_over has run, so this acts only on an image that was
        // abandoned on the way, such as after a failed inflation.
        ~SqliteImage() override
        {
            if (data_ != nullptr) {
                tarvo_base::wipe(data_, size_);
                sqlite3_free(data_);
            }
        }
        // Allocates afresh and copies the first `kept` bytes, which must not exceed the old size.
        // A realloc could release the old block with database contents still in it; here it is
        // wiped first. When allocation fails the old buffer stays in place and is still owned.
        std::uint8_t* grow(std::size_t size, std::size_t kept) override
        {
            // SQLite's allocator returns null for 0 bytes, which would look like running out of
            // memory, so at least one byte is asked for.
            auto* bigger
                = static_cast<std::uint8_t*>(sqlite3_malloc64(std::max<std::size_t>(size, 1)));
            if (bigger == nullptr)
                return nullptr;
            if (kept > 0)
                std::memcpy(bigger, data_, kept);
            if (data_ != nullptr) {
                tarvo_base::wipe(data_, size_);
                sqlite3_free(data_);
            }
            data_ = bigger;
            size_ = size;
            return bigger;
        }
        /// The image of `size` bytes becomes `conn`'s main database, which frees it on close.
        Result<Connection> hand_over(Connection conn, std::size_t size)
        {
            // load_image does not call grow for an empty image, so a one-byte buffer is made here
            // and passed on with a length of 0.
            if (data_ == nullptr && grow(1, 0) == nullptr)
                return fail(VaultError::sqlite_code(SQLITE_NOMEM));
            // SQLite frees the buffer itself (FREEONCLOSE), also when deserialize fails.
            int rc = sqlite3_deserialize(conn.get(), "main", std::exchange(data_, nullptr),
                static_cast<sqlite3_int64>(size),
                static_cast<sqlite3_int64>(std::max<std::size_t>(size_, 1)),
                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
            // Reset only after the call, which needs the old value as the buffer's capacity. The
            // pointer was already nulled in the argument list, so the destructor leaves SQLite's
            // memory alone.
            size_ = 0;
            if (rc != SQLITE_OK)
                return fail(VaultError::sqlite(conn.get()));
            return conn;
        }

    private:
        std::uint8_t* data_ = nullptr;
        std::size_t size_ = 0;
    };

    // Compares without regard to ASCII case: "con" and "Com1" are reserved, while "COM10" has five
    // characters and passes.
    bool is_reserved_windows_name(std::string_view name)
    {
        std::string upper(name);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
            return true;
        return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))
            && upper[3] >= '0' && upper[3] <= '9';
    }

} // namespace

// The caller's bytes are copied, since the connection will free its buffer with SQLite's allocator
// and cannot adopt a borrowed span.
Result<Connection> load_image(std::span<const std::uint8_t> image)
{
    Connection conn = TRY(Connection::open_memory());
    SqliteImage buffer;
    if (!image.empty()) {
        std::uint8_t* room = buffer.grow(image.size(), 0);
        if (room == nullptr)
            return fail(VaultError::sqlite_code(SQLITE_NOMEM));
        std::memcpy(room, image.data(), image.size());
    }
    return buffer.hand_over(std::move(conn), image.size());
}

Result<Connection> load_compressed(std::span<const std::uint8_t> compressed)
{
    Connection conn = TRY(Connection::open_memory());
    SqliteImage buffer;
    // The inflated length can be smaller than the buffer, so it is passed on separately: 5,000
    // bytes in a buffer of 8,192 give a database of 5,000 with the rest as room.
    const std::size_t size = TRY(decompress_into(compressed, buffer));
    return buffer.hand_over(std::move(conn), size);
}

Result<VaultPtr> open_inner(
    const std::filesystem::path& path, std::string_view password, std::string node_id, bool persist)
{
    // A vault opened to be changed is held first, so that the file read is the one the saves
    // compare against and no other program writes it meanwhile.
    std::shared_ptr<VaultClaim> claim;
    // Without `persist` the claim stays null, and a read-only open goes ahead without holding the
    // file.
    if (persist)
        claim = TRY(VaultClaim::take(path));
    // A save of this file still under way (a vault of it locked a moment ago) would land after
    // this read: the file is read once it is whole.
    if (!drain_saves_of(path, WRITES_BEFORE_OPEN_BOUND))
        return fail(VaultError::msg("the vault file is still being written by this program; "
                                    "try again in a moment"));
    std::vector<std::uint8_t> file = TRY(read_file(path));
    // The claim is given the exact bytes just read, before anything is decoded from them.
    if (claim)
        claim->note(path, file);
    Envelope envelope = TRY(parse_envelope(file));
    SecretBytes key = TRY(derive_key(password, envelope.salt));
    SecretBytes plain = TRY(decrypt_with_key(envelope.body, envelope.nonce, key.span()));
    Connection conn = TRY(load_compressed(plain.span()));
    // SQLite now holds the inflated image, so the decrypted bytes are dropped before the migration
    // runs.
    plain.clear();
    // The salt stays with the key derived from it, and the key is moved, so `key` must not be used
    // after this.
    Keys keys { std::move(key), envelope.salt };
    return finish_open(
        std::move(conn), std::move(keys), path, std::move(node_id), persist, std::move(claim));
}

// The cheap refusals come first, so a taken path or a short password costs no key derivation and
// creates no directory. The file itself appears through the save, after the database is complete.
Result<VaultPtr> create(
    const std::filesystem::path& path, std::string_view password, std::string node_id)
{
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link whose target is gone also counts as
    // something existing here.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return fail(VaultError::msg("a profile already exists at " + path.string()));
    // Counts characters rather than bytes, so letters that take several bytes do not make a
    // password look longer.
    if (count_chars(password) < MIN_PASSWORD_CHARS)
        return fail(VaultError::msg("choose a master password of at least 8 characters; it "
                                    "protects every saved credential"));
    std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent, and there is no directory to create.
    if (!parent.empty()) {
        error = tarvo_base::create_private_dir(parent);
        if (error)
            return fail(VaultError::io("cannot create", parent, error));
    }
    std::shared_ptr<VaultClaim> claim = TRY(VaultClaim::take(path));
    Keys keys;
    keys.salt = random_salt();
    keys.key = TRY(derive_key(password, keys.salt));
    Connection conn = TRY(Connection::open_memory());
    // The script leaves the database at schema version 6; finish_open takes it on to the current
    // version.
    TRY(exec(conn.get(), CREATION_SCRIPT));
    VaultPtr vault = TRY(finish_open(
        std::move(conn), std::move(keys), path, std::move(node_id), true, std::move(claim)));
    // finish_open saves only if something changed, so this call makes certain the file is written.
    // If it fails, the caller gets the error and no vault.
    TRY(vault->save());
    return vault;
}

// Judges the trimmed name but does not return it, so callers must trim for themselves. Dots and
// separators are refused, which keeps an accepted name a single path component.
Result<void> validate_profile_name(std::string_view name)
{
    std::string_view trimmed = tarvo_base::text::trim(name);
    if (trimmed.empty())
        return fail(VaultError::msg("profile name cannot be empty"));
    // The size is in bytes, which equals characters for every name that passes the ASCII check
    // below.
    if (trimmed.size() > 32)
        return fail(VaultError::msg("profile name too long (max 32 characters)"));
    bool allowed = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_';
    });
    if (!allowed)
        return fail(VaultError::msg("profile name may only contain letters, numbers, '-' and '_'"));
    if (is_reserved_windows_name(trimmed))
        return fail(
            VaultError::msg("'" + std::string(trimmed) + "' is a reserved name on Windows"));
    return {};
}

Result<std::filesystem::path> profile_path(
    const std::filesystem::path& data_dir, std::string_view name)
{
    TRY(validate_profile_name(name));
    // Trimmed again to match what was validated: " work " becomes profiles/work.torvane.
    std::string file(tarvo_base::text::trim(name));
    file += ".";
    file += VAULT_EXTENSION;
    return data_dir / "profiles" / file;
}

Result<std::vector<std::string>> list_profiles(const std::filesystem::path& data_dir)
{
    std::filesystem::path dir = data_dir / "profiles";
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    if (error) {
        // Before the first profile is made the directory may not exist, which means no profiles
        // rather than an error.
        if (error == std::errc::no_such_file_or_directory)
            return std::vector<std::string> {};
        return fail(VaultError::io("cannot list", dir, error));
    }
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::filesystem::path file = it->path().filename();
        // A name beginning with its only dot has no extension, as "filename.extension()" says.
        if (file.extension() != ".torvane")
            continue;
        std::string stem = file.stem().string();
        // Files whose stem could not be a profile name are skipped silently: "work.bak.torvane"
        // has the stem "work.bak", refused for its dot.
        if (stem.empty() || !validate_profile_name(stem))
            continue;
        names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string device_node_id(const std::filesystem::path& data_dir)
{
    std::filesystem::path file = data_dir / "sync_device.json";
    {
        // The inner scope closes the stream before the same file is written below. Anything other
        // than an object with a non-empty string `node_id` falls through to a new id.
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::string text(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            nlohmann::json json = tarvo_base::json_bounded::parse(text);
            if (json.is_object()) {
                auto found = json.find("node_id");
                if (found != json.end() && found->is_string() && !found->get<std::string>().empty())
                    return found->get<std::string>();
            }
        }
    }
    // Eight random bytes make an id of 16 hex digits. It is returned whether or not storing it
    // succeeds.
    std::array<std::uint8_t, 8> bytes;
    random_bytes(bytes);
    std::string node = to_hex(bytes);
    (void)tarvo_base::create_private_dir(data_dir);
    (void)tarvo_base::file_io::write_file(file, nlohmann::json { { "node_id", node } }.dump());
    return node;
}

} // namespace tarvo_core::vault
