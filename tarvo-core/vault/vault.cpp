#include "tarvo-core/vault/vault.hpp"

#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_core::vault {

using tarvo_base::fail;
using tarvo_base::SecretBytes;

namespace {

    std::atomic<detail::SaveFaultHook> save_fault_hook { nullptr };

    int injected_fault(detail::SaveStep step)
    {
        auto hook = save_fault_hook.load(std::memory_order_acquire);
        return hook != nullptr ? hook(step) : 0;
    }

    /// Closes a descriptor on every path out of the save.
    class FileDescriptor {
    public:
        explicit FileDescriptor(int fd)
            : fd_(fd)
        {
        }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        ~FileDescriptor() { close(); }
        int get() const { return fd_; }
        int close()
        {
            if (fd_ < 0)
                return 0;
            int rc = ::close(fd_);
            fd_ = -1;
            return rc;
        }

    private:
        int fd_;
    };

    /// The main schema as one image. Without a copy when SQLite holds it contiguously (a
    /// deserialized database); else a wiped copy.
    class SerializedImage {
    public:
        SerializedImage() = default;
        SerializedImage(const SerializedImage&) = delete;
        SerializedImage& operator=(const SerializedImage&) = delete;
        ~SerializedImage() { release(); }

        Result<void> take(sqlite3* db)
        {
            sqlite3_int64 size = 0;
            data_ = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
            if (data_ == nullptr) {
                data_ = sqlite3_serialize(db, "main", &size, 0);
                if (data_ == nullptr)
                    return fail(VaultError::sqlite_code(SQLITE_NOMEM));
                owned_ = true;
            }
            size_ = static_cast<std::size_t>(size);
            return {};
        }
        std::span<const std::uint8_t> span() const { return { data_, size_ }; }
        void release()
        {
            if (owned_ && data_ != nullptr) {
                tarvo_base::wipe(data_, size_);
                sqlite3_free(data_);
            }
            data_ = nullptr;
            owned_ = false;
            size_ = 0;
        }

    private:
        unsigned char* data_ = nullptr;
        std::size_t size_ = 0;
        bool owned_ = false;
    };

    Result<void> write_file(const std::filesystem::path& temp, std::span<const std::uint8_t> bytes)
    {
        using detail::SaveStep;
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);

        int create_fault = injected_fault(SaveStep::Create);
        int raw = create_fault != 0
            ? (errno = create_fault, -1)
            : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (raw < 0)
            return fail(VaultError::io_errno("cannot create", temp, errno));
        FileDescriptor fd(raw);

        std::size_t done = 0;
        while (done < bytes.size()) {
            if (int fault = injected_fault(SaveStep::Write); fault != 0)
                return fail(VaultError::io_errno("cannot write", temp, fault));
            ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(VaultError::io_errno("cannot write", temp, errno));
            if (n == 0)
                return fail(VaultError::io(
                    "cannot write", temp, std::make_error_code(std::errc::io_error)));
            done += static_cast<std::size_t>(n);
        }

        for (;;) {
            if (int fault = injected_fault(SaveStep::Sync); fault != 0)
                return fail(VaultError::io_errno("cannot sync", temp, fault));
            if (::fsync(fd.get()) == 0)
                break;
            if (errno != EINTR)
                return fail(VaultError::io_errno("cannot sync", temp, errno));
        }
        // A failing close after a successful fsync loses nothing; the data is on disk.
        fd.close();
        return {};
    }

    /// Makes the rename itself durable; a failure here cannot lose the previous file.
    void sync_directory(const std::filesystem::path& dir)
    {
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        (void)::fsync(fd);
        ::close(fd);
    }

} // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& vault_path)
{
    std::filesystem::path temp = vault_path;
    temp.replace_extension("torvane.tmp");
    return temp;
}

std::size_t count_chars(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

Vault::Vault(std::filesystem::path vault_path, Connection connection, std::shared_ptr<Hlc> clock,
    Keys key_material, bool persist_flag)
    : path(std::move(vault_path))
    , conn(std::make_shared<PoisonMutex<Connection>>(std::move(connection)))
    , hlc(std::move(clock))
    , keys(std::move(key_material))
    , persist(persist_flag)
{
}

Vault::~Vault() = default;

Result<void> Vault::save()
{
    auto guard = TRY(keys.lock());
    return save_with(*guard);
}

Result<void> Vault::save_with(const Keys& with_keys)
{
    if (!persist)
        return {};
    SecretBytes compressed;
    {
        auto guard = TRY(conn->lock());
        SerializedImage image;
        TRY(image.take(guard->get()));
        // Every reader refuses to inflate past the limit, so such a file could never be opened
        // again; keeping the last good file is the only way not to lose everything.
        if (image.span().size() > MAX_IMAGE_LEN)
            return fail(VaultError::format(
                "the vault has grown past 64 MiB and could not be opened again; it was not saved"));
        compressed = TRY(compress(image.span()));
    } // readers and writers wait only for the serialisation and the compression

    Sealed sealed = TRY(encrypt_with_key(compressed.span(), with_keys.key.span()));
    compressed.clear();
    std::vector<std::uint8_t> file
        = write_vault_blob(with_keys.salt, sealed.nonce, sealed.ciphertext);

    std::filesystem::path temp = temp_path_for(path);
    TRY(write_file(temp, file));
    int rename_fault = injected_fault(detail::SaveStep::Rename);
    if (rename_fault != 0 || ::rename(temp.c_str(), path.c_str()) != 0)
        return fail(VaultError::io_errno(
            "cannot move into place", path, rename_fault != 0 ? rename_fault : errno));
    sync_directory(path.parent_path());
    return {};
}

Result<void> Vault::change_password(std::string_view new_password)
{
    if (count_chars(new_password) < 8)
        return fail(VaultError::msg("choose a master password of at least 8 characters"));
    Keys fresh;
    fresh.salt = random_salt();
    fresh.key = TRY(derive_key(new_password, fresh.salt));
    auto guard = TRY(keys.lock());
    TRY(save_with(fresh));
    *guard = std::move(fresh); // the old key is wiped by SecretBytes' move assignment
    return {};
}

Result<void> Vault::save_unless_batched()
{
    if (batch_depth.load() != 0)
        return {};
    return save();
}

namespace detail {

    void set_save_fault_hook(SaveFaultHook hook)
    {
        save_fault_hook.store(hook, std::memory_order_release);
    }

} // namespace detail

} // namespace tarvo_core::vault
