/*
 * Holds what a MongoDB connection needs around its statements: the temporary file joining client
 * certificate and key, access to the locked client, the ping and the cancel calls. A cancel
 * interrupts no server call; it raises an atomic flag shared by the connection and its handles,
 * and a reader of results has to look at it. The id of the running statement has its own lock, so
 * it can be read while another thread holds the client. cleanup_after_cancel lowers the flag
 * again.
 */
#include "db/mongodb/driver/connection.hpp"

#include "db/core/core/traits.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/metadata.hpp"
#include "db/mongodb/driver/reply_stream.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_db_mongodb::driver {

namespace {

    core::DbError pem_failure(const std::string& what)
    {
        return core::DbError::invalid_profile(
            fmt::format("Failed to assemble client certificate PEM for MongoDB TLS: {}", what));
    }

    tarvo_base::Result<std::string, std::string> read_whole(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return tarvo_base::fail(fmt::format("{}: {}", path, std::strerror(errno)));
        std::ostringstream buffer;
        buffer << in.rdbuf();
        // Tests `in`, not `buffer`: inserting an empty file sets the fail bit on `buffer`, and an
        // empty file is returned as an empty string, not as an error.
        if (in.bad())
            return tarvo_base::fail(fmt::format("{}: read failure", path));
        return buffer.str();
    }

} // namespace

CombinedPemFile::CombinedPemFile(CombinedPemFile&& other) noexcept
    : path_(std::move(other.path_))
{
    // A moved-from path has no guaranteed value. Cleared, it tells the destructor of `other` that
    // the file now belongs to this object.
    other.path_.clear();
}

CombinedPemFile& CombinedPemFile::operator=(CombinedPemFile&& other) noexcept
{
    // Without the self check, a self-move would delete the file the object still names. Otherwise
    // the old file goes first, since its path is lost with the assignment.
    if (this != &other) {
        if (!path_.empty())
            ::unlink(path_.c_str());
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

CombinedPemFile::~CombinedPemFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str()); // a file already gone is fine
}

DbResult<CombinedPemFile> assemble_combined_pem(
    const std::string& cert_path, const std::string& key_path)
{
    auto cert = read_whole(cert_path);
    if (!cert)
        return tarvo_base::fail(pem_failure(cert.error()));
    auto key = read_whole(key_path);
    if (!key)
        return tarvo_base::fail(pem_failure(key.error()));
    std::string content = std::move(*cert);
    // Without the line feed, the certificate's END line and the key's BEGIN line would run
    // together into one line.
    if (content.empty() || content.back() != '\n')
        content += '\n';
    content += *key;
    tarvo_base::wipe(key->data(), key->size());
    // Wipes the joined text on every return below, early failures included; declared after
    // `content`, it is destroyed before it.
    struct Wipe {
        std::string& s;
        ~Wipe() { tarvo_base::wipe(s.data(), s.size()); }
    } wipe_content { content };

    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        return tarvo_base::fail(pem_failure(ec.message()));
    const auto path = dir / fmt::format("torvane-mongo-pem-{}.pem", core::new_uuid_v4());
    // O_EXCL refuses a name that already exists, and the mode is given at creation, so the key is
    // at no moment readable by other users.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return tarvo_base::fail(pem_failure(std::strerror(errno)));
    // From here the file exists; dropping `file` removes it again on every failure.
    CombinedPemFile file(path);
    // write may take only part of the data: if 4096 of 5000 bytes go out, the next round starts at
    // offset 4096 with 904 left. An interrupted call is repeated from the same offset.
    std::size_t written = 0;
    while (written < content.size()) {
        const auto n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Copied before close, which may overwrite errno.
            const std::string what = std::strerror(errno);
            ::close(fd);
            return tarvo_base::fail(pem_failure(what));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return tarvo_base::fail(pem_failure(std::strerror(errno)));
    // The umask can take bits away from the mode passed to open; chmod is not subject to it and
    // sets exactly 0600.
    if (::chmod(path.c_str(), 0600) != 0)
        return tarvo_base::fail(pem_failure(std::strerror(errno)));
    return file;
}

DbResult<void> MongoCancelHandle::cancel()
{
    flag_->store(true);
    spdlog::info("{} [CANCEL] MongoDB cancel flag set", log_tag);
    return {};
}

// The flag and the active query are shared pointers, so a cancel handle given out earlier still
// points at a live flag after the connection is gone.
MongoConnection::MongoConnection(Parts parts)
    : client_(std::move(parts.client))
    , display_uri_(std::move(parts.display_uri))
    , database_(std::move(parts.database))
    , pem_file_(std::move(parts.pem_file))
    , settings_(parts.settings)
    , cancel_flag_(std::make_shared<std::atomic<bool>>(false))
    , active_query_(std::make_shared<ActiveQuery>())
{
}

MongoConnection::~MongoConnection() = default;

const tarvo_db_core::driver::DriverMetadata& MongoConnection::metadata() const
{
    return mongodb_metadata();
}

DbResult<ClientGuard> MongoConnection::lock_client() const
{
    auto guard = client_->lock();
    if (!guard)
        return tarvo_base::fail(lock_error());
    // Runs only once the lock is held and before the caller sends anything.
    clear_reply_fault();
    return std::move(*guard);
}

std::optional<std::string> MongoConnection::resolve_database(
    const std::optional<std::string>& requested) const
{
    // An empty name counts as no name, so both fall back to the connection's own database, which
    // may itself be absent.
    if (requested && !requested->empty())
        return requested;
    return database_;
}

DbResult<void> MongoConnection::ping()
{
    auto guard = TRY(lock_client());
    BsonPtr command(BCON_NEW("ping", BCON_INT32(1)));
    bson_error_t error;
    bson_t reply;
    const bool ok = mongoc_client_command_simple(
        guard->handle.get(), "admin", command.get(), nullptr, &reply, &error);
    // The driver initialises `reply` on failure too, so it is destroyed before the result is
    // looked at.
    bson_destroy(&reply);
    if (!ok)
        return tarvo_base::fail(format_mongo_query_error(error));
    return {};
}

std::shared_ptr<core::QueryCancelHandle> MongoConnection::cancel_handle()
{
    return std::make_shared<MongoCancelHandle>(cancel_flag_);
}

std::optional<std::string> MongoConnection::active_query_id() const
{
    std::shared_lock lock(active_query_->lock);
    return active_query_->id;
}

DbResult<void> MongoConnection::cancel_query(const std::string& id)
{
    // Held until the flag is set: whoever changes the id under the exclusive lock has to wait, so
    // the id compared is still the running one. With "q2" running, cancelling "q1" is an error and
    // leaves the flag alone.
    std::shared_lock lock(active_query_->lock);
    if (!active_query_->id) {
        spdlog::debug("{} [CANCEL] Query {} already completed, cancel is a no-op", log_tag, id);
        return {};
    }
    if (*active_query_->id != id)
        return tarvo_base::fail(query_error("No matching active query to cancel"));
    cancel_flag_->store(true);
    spdlog::info("{} [CANCEL] MongoDB cancel requested for query {}", log_tag, id);
    return {};
}

DbResult<void> MongoConnection::cancel_active()
{
    // Set before the lock is taken, so the cancel does not wait for it. The id only decides what
    // is logged.
    cancel_flag_->store(true);
    std::shared_lock lock(active_query_->lock);
    if (active_query_->id)
        spdlog::info("{} [CANCEL] MongoDB cancel requested for active query {}", log_tag,
            *active_query_->id);
    else
        spdlog::debug("{} [CANCEL] No active MongoDB query to cancel", log_tag);
    return {};
}

DbResult<void> MongoConnection::cleanup_after_cancel()
{
    // Reads and clears in one step; a second call finds false and logs nothing.
    if (cancel_flag_->exchange(false))
        spdlog::info("{} [CLEANUP] MongoDB connection cleanup after cancel", log_tag);
    return {};
}

} // namespace tarvo_db_mongodb::driver
