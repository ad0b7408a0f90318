#include "tarvo-core/vault/vault.hpp"

#include "tarvo-core/vault/claim.hpp"
#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarvo_core::vault {

using tarvo_base::fail;
using tarvo_base::SecretBytes;

namespace {

    std::atomic<detail::SaveFaultHook> save_fault_hook { nullptr };

    thread_local SaveWaitKind this_thread_waits = SaveWaitKind::Waits;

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

    /// The size the main schema's image has, without copying it.
    Result<std::size_t> image_size(sqlite3* db)
    {
        sqlite3_int64 size = 0;
        if (sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY) != nullptr)
            return static_cast<std::size_t>(size);
        auto pages = TRY(Statement::prepare(db, "PRAGMA main.page_count"));
        auto page = TRY(Statement::prepare(db, "PRAGMA main.page_size"));
        const bool counted = TRY(pages.step());
        const bool sized = TRY(page.step());
        if (!counted || !sized)
            return fail(VaultError::msg("the vault's size could not be read"));
        return static_cast<std::size_t>(pages.column_int(0) * page.column_int(0));
    }

    Result<void> refuse_too_large(std::size_t size)
    {
        // Every reader refuses to inflate past the limit, so such a file could never be opened
        // again; keeping the last good file is the only way not to lose everything.
        if (size > MAX_IMAGE_LEN)
            return fail(VaultError::format(
                "the vault has grown past 64 MiB and could not be opened again; it was not saved"));
        return {};
    }

    /// What one save writes: a copy of the database image and of the key it is sealed with.
    /// A save that does not wait leaves the copy to the writer thread: `source` is the
    /// connection it copies the image from when the save starts.
    struct SaveJob {
        SecretBytes image;
        SecretBytes key;
        std::array<std::uint8_t, 16> salt {};
        std::shared_ptr<PoisonMutex<Connection>> source;
        // The hold on the file that guards the write against a file changed outside; null for
        // a vault without one.
        std::shared_ptr<VaultClaim> claim;
        std::function<void(const VaultConflict&)> conflict;
        std::function<void()> settled;
    };

    Result<void> take_image(sqlite3* db, SaveJob& job)
    {
        SerializedImage image;
        TRY(image.take(db));
        TRY(refuse_too_large(image.span().size()));
        job.image = SecretBytes(image.span());
        return {};
    }

    /// Writes the file image through the temporary sibling of `target` and renames it over.
    Result<void> write_into_place(
        const std::filesystem::path& target, std::span<const std::uint8_t> file)
    {
        std::filesystem::path temp = temp_path_for(target);
        // A failed save leaves nothing beside the vault: the temporary file goes with it.
        auto remove_temp = [&temp] {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
        };
        if (auto written = write_file(temp, file); !written) {
            remove_temp();
            return written;
        }
        int rename_fault = injected_fault(detail::SaveStep::Rename);
        if (rename_fault != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
            const int error = rename_fault != 0 ? rename_fault : errno;
            remove_temp();
            return fail(VaultError::io_errno("cannot move into place", target, error));
        }
        sync_directory(target.parent_path());
        return {};
    }

    Result<void> write_job(const std::filesystem::path& path, SaveJob& job)
    {
        SecretBytes compressed = TRY(compress(job.image.span()));
        job.image.clear();
        Sealed sealed = TRY(encrypt_with_key(compressed.span(), job.key.span()));
        compressed.clear();
        std::vector<std::uint8_t> file
            = write_vault_blob(job.salt, sealed.nonce, sealed.ciphertext);

        if (!job.claim)
            return write_into_place(path, file);
        // A file that is no longer the one this program last read or wrote there (another
        // program, a restored backup, a sync tool) is left as it is: the save goes beside it.
        if (job.claim->changed_outside())
            job.claim->divert(local_date_today());
        const std::filesystem::path target = job.claim->target();
        TRY(write_into_place(target, file));
        job.claim->note(target, file);
        if (job.conflict)
            if (auto copy = job.claim->take_unreported())
                job.conflict(VaultConflict { path, *copy });
        return {};
    }

} // namespace

/// The outcome of one queued save, shared by everyone whose save it covers.
struct SaveTicket {
    bool done = false;
    std::optional<VaultError> error;
    /// Set when a caller of `save` waits: it reports the error itself.
    bool waited = false;
    std::function<void(const VaultError&)> report;
    /// What runs once the write ends, however it ended.
    std::function<void()> settled;
};

/// The one writer thread of a vault file: at most one save runs and at most one waits.
/// Threading: thread-safe; the thread owns only the shared queue, so it can outlive the
/// writer when a closing vault stops waiting for it.
class SaveWriter {
public:
    explicit SaveWriter(std::filesystem::path file)
        : q_(std::make_shared<Queue>())
    {
        q_->path = std::move(file);
        thread_ = std::thread([q = q_] { run(*q); });
    }
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;
    ~SaveWriter()
    {
        // A vault dropped by a failure report on the writer thread itself cannot wait for it.
        bool own_thread = thread_.get_id() == std::this_thread::get_id();
        bool drained = !own_thread && drain(DRAIN_BOUND);
        {
            std::lock_guard lock(q_->m);
            q_->stop = true;
        }
        q_->cv.notify_all();
        if (drained)
            thread_.join();
        else
            thread_.detach(); // the thread ends after the write it is in and the queued one
    }

    /// Queues `job`, replacing a save that has not started; the ticket is the replaced one's
    /// when there was one, so that its waiters learn the outcome of the save that covers them.
    std::shared_ptr<SaveTicket> submit(SaveJob job, std::function<void(const VaultError&)> report,
        std::vector<SavedEdit> edits = {})
    {
        std::shared_ptr<SaveTicket> ticket;
        {
            std::lock_guard lock(q_->m);
            for (auto& edit : edits)
                add_edit(q_->pending_edits, std::move(edit));
            if (!q_->pending_ticket)
                q_->pending_ticket = std::make_shared<SaveTicket>();
            ticket = q_->pending_ticket;
            if (job.settled)
                ticket->settled = std::move(job.settled);
            q_->pending = std::move(job);
            if (report)
                ticket->report = std::move(report);
            else
                ticket->waited = true;
        }
        q_->cv.notify_all();
        return ticket;
    }

    Result<void> wait(const std::shared_ptr<SaveTicket>& ticket)
    {
        std::unique_lock lock(q_->m);
        q_->cv.wait(lock, [&] { return ticket->done; });
        if (ticket->error)
            return fail(*ticket->error);
        return {};
    }

    std::vector<SavedEdit> failed_edits() const
    {
        std::lock_guard lock(q_->m);
        return q_->failed_edits;
    }

    bool behind() const
    {
        std::lock_guard lock(q_->m);
        return q_->behind;
    }

    /// A save queued, under way, or promised by a vault that queues it as soon as it can.
    bool busy() const
    {
        std::lock_guard lock(q_->m);
        return q_->pending || q_->running || q_->promised != 0;
    }

    /// A vault will queue a save soon (it waits for its key lock to be let go).
    void promise()
    {
        std::lock_guard lock(q_->m);
        ++q_->promised;
    }
    /// The promised save was queued, or will not be.
    void keep_promise()
    {
        {
            std::lock_guard lock(q_->m);
            --q_->promised;
        }
        q_->cv.notify_all();
    }

    SaveProgress progress() const
    {
        std::lock_guard lock(q_->m);
        if (q_->pending || q_->running || q_->promised != 0)
            return SaveProgress::Saving;
        if (q_->behind)
            return SaveProgress::NotSaved;
        return q_->written_once ? SaveProgress::Saved : SaveProgress::None;
    }

    bool drain(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(q_->m);
        return q_->cv.wait_for(
            lock, bound, [&] { return !q_->pending && !q_->running && q_->promised == 0; });
    }

private:
    struct Queue {
        std::mutex m;
        std::condition_variable cv;
        std::filesystem::path path;
        std::optional<SaveJob> pending;
        std::shared_ptr<SaveTicket> pending_ticket;
        std::vector<SavedEdit> pending_edits; // carried by the pending save
        std::vector<SavedEdit> failed_edits; // carried by failed writes, by no write since
        bool behind = false; // the last write failed
        bool written_once = false; // a write has ended, however
        bool running = false;
        int promised = 0; // saves vaults of this file will queue once their key lock is free
        bool stop = false;
    };

    /// Adds the edit, or renames the one of its key (which keeps its place).
    static void add_edit(std::vector<SavedEdit>& edits, SavedEdit edit)
    {
        for (auto& e : edits)
            if (e.key == edit.key) {
                e.name = std::move(edit.name);
                return;
            }
        edits.push_back(std::move(edit));
    }

    static void run(Queue& q)
    {
        std::unique_lock lock(q.m);
        for (;;) {
            q.cv.wait(lock, [&] { return q.pending || q.stop; });
            if (!q.pending)
                return;
            // A job without its image copies it now, under its connection's lock taken before
            // the queue's (the lock order): no save of that connection is queued between the
            // copy and the write, so the saves still reach the file in the order of their rows.
            std::optional<Result<PoisonMutex<Connection>::Guard>> source;
            if (auto conn = q.pending->source) {
                lock.unlock();
                source.emplace(conn->lock());
                lock.lock();
                if (!q.pending || q.pending->source != conn)
                    continue; // replaced meanwhile: look again
            }
            SaveJob job = std::move(*q.pending);
            q.pending.reset();
            std::vector<SavedEdit> edits = std::exchange(q.pending_edits, {});
            std::shared_ptr<SaveTicket> ticket = std::exchange(q.pending_ticket, nullptr);
            q.running = true;
            lock.unlock();
            Result<void> written;
            if (source) {
                written = *source ? take_image((**source)->get(), job)
                                  : Result<void>(fail(source->error()));
                source.reset();
                job.source.reset();
            }
            if (written)
                written = write_job(q.path, job);
            job = SaveJob {};
            lock.lock();
            if (!written)
                ticket->error = written.error();
            // Each save writes the whole image: one that succeeds carries every edit before it.
            q.behind = !written;
            if (written)
                q.failed_edits.clear();
            else
                for (auto& edit : edits)
                    add_edit(q.failed_edits, std::move(edit));
            std::function<void(const VaultError&)> report
                = (!written && !ticket->waited) ? ticket->report : nullptr;
            std::function<void()> settled = ticket->settled;
            lock.unlock();
            if (report)
                report(written.error());
            lock.lock();
            ticket->done = true;
            q.running = false;
            q.written_once = true;
            q.cv.notify_all();
            if (settled) {
                lock.unlock();
                settled();
                lock.lock();
            }
        }
    }

    std::shared_ptr<Queue> q_;
    std::thread thread_;
};

namespace {

    struct WriterRegistry {
        std::mutex mutex;
        std::map<std::filesystem::path, std::weak_ptr<SaveWriter>> writers;
    };

    WriterRegistry& registry()
    {
        static WriterRegistry* made = new WriterRegistry; // used until the process ends
        return *made;
    }

    std::filesystem::path registry_key(const std::filesystem::path& path)
    {
        std::error_code ignored;
        return std::filesystem::absolute(path, ignored).lexically_normal();
    }

    /// Every Vault open on one file shares its writer, so that no two threads ever write the
    /// file's temporary sibling.
    std::shared_ptr<SaveWriter> writer_for(const std::filesystem::path& path)
    {
        const std::filesystem::path key = registry_key(path);
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto it = r.writers.begin(); it != r.writers.end();)
            it = it->second.expired() ? r.writers.erase(it) : std::next(it);
        if (auto found = r.writers[key].lock())
            return found;
        auto made = std::make_shared<SaveWriter>(path);
        r.writers[key] = made;
        return made;
    }

    std::vector<std::shared_ptr<SaveWriter>> live_writers()
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        std::vector<std::shared_ptr<SaveWriter>> out;
        for (auto& [key, weak] : r.writers)
            if (auto writer = weak.lock())
                out.push_back(std::move(writer));
        return out;
    }

} // namespace

void set_thread_save_wait(SaveWaitKind kind)
{
    this_thread_waits = kind;
}

SaveWaitKind thread_save_wait()
{
    return this_thread_waits;
}

bool saves_in_flight()
{
    auto writers = live_writers();
    return std::any_of(writers.begin(), writers.end(), [](const auto& w) { return w->busy(); });
}

bool drain_all_saves(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& writer : live_writers()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!writer->drain(std::max(left, std::chrono::milliseconds(0))))
            return false;
    }
    return true;
}

bool drain_saves_of(const std::filesystem::path& path, std::chrono::milliseconds bound)
{
    std::shared_ptr<SaveWriter> writer;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto found = r.writers.find(registry_key(path)); found != r.writers.end())
            writer = found->second.lock();
    }
    return !writer || writer->drain(bound);
}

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

std::string VaultConflict::message() const
{
    // The copy's name first: a status line shows the start of the text.
    return fmt::format("{} keeps this window's vault: {} was changed outside Torvane, so it was "
                       "not overwritten. This window's changes are saved to the copy from now "
                       "on (in {}).",
        copy.filename().string(), vault_file.filename().string(),
        vault_file.parent_path().string());
}

Vault::Vault(std::filesystem::path vault_path, Connection connection, std::shared_ptr<Hlc> clock,
    Keys key_material, bool persist_flag, std::shared_ptr<VaultClaim> file_claim)
    : path(std::move(vault_path))
    , conn(std::make_shared<PoisonMutex<Connection>>(std::move(connection)))
    , hlc(std::move(clock))
    , keys(std::move(key_material))
    , persist(persist_flag)
    , claim_(persist_flag ? std::move(file_claim) : nullptr)
    , writer_(persist_flag ? writer_for(path) : nullptr)
{
}

Vault::~Vault()
{
    // The writer waits for its queue when the last vault of it goes: on a thread that never
    // waits, a thread of its own does that waiting.
    if (writer_ && thread_save_wait() == SaveWaitKind::NeverWaits && writer_->busy())
        std::thread([writer = std::move(writer_)]() mutable { writer.reset(); }).detach();
}

Result<void> Vault::save()
{
    if (thread_save_wait() == SaveWaitKind::NeverWaits)
        return save_soon();
    return save_waiting();
}

Result<void> Vault::save_waiting()
{
    Result<void> saved = [&]() -> Result<void> {
        auto guard = TRY(keys.lock());
        return save_with(*guard);
    }();
    let_owed_save_go();
    return saved;
}

Result<std::shared_ptr<SaveTicket>> Vault::queue_save(const Keys& with_keys,
    std::function<void(const VaultError&)> report, std::vector<SavedEdit> edits)
{
    SaveJob job;
    job.key = with_keys.key;
    job.salt = with_keys.salt;
    job.claim = claim_;
    {
        std::lock_guard lock(report_mutex_);
        job.conflict = conflict_report_;
        job.settled = settled_;
    }
    // The copy and the queueing happen under the connection lock, so that saves reach the
    // writer in the order their images were taken.
    auto guard = TRY(conn->lock());
    if (report) {
        // Nobody waits: the writer copies the image when the save starts, so a burst of
        // saves (a keystroke each) copies it once per write, off the caller's thread.
        const std::size_t size = TRY(image_size(guard->get()));
        TRY(refuse_too_large(size));
        job.source = conn;
    } else {
        TRY(take_image(guard->get(), job));
    }
    return writer_->submit(std::move(job), std::move(report), std::move(edits));
}

std::vector<SavedEdit> Vault::unsaved_edits() const
{
    return writer_->failed_edits();
}

bool Vault::behind() const
{
    return writer_->behind();
}

Result<void> Vault::save_soon(std::optional<SavedEdit> edit)
{
    if (!persist)
        return {};
    {
        // Refused now, so that the caller hears of it: such an image could never be opened.
        auto guard = TRY(conn->lock());
        const std::size_t size = TRY(image_size(guard->get()));
        TRY(refuse_too_large(size));
    }
    if (edit) {
        std::lock_guard lock(owed_mutex_);
        owed_edits_.push_back(std::move(*edit));
    }
    // Promised to the writer first, so that no drain ends between now and the queueing.
    writer_->promise();
    if (owed_.exchange(true))
        writer_->keep_promise(); // one owed save carries them all
    return queue_owed_save();
}

Result<void> Vault::queue_owed_save()
{
    while (owed_.load()) {
        // A holder of the key lock may be waiting for the disk: this save is then queued by it,
        // as it lets go (`let_owed_save_go`), with the keys it leaves behind.
        auto held = keys.try_lock();
        if (!held)
            return {};
        if (!*held) {
            if (owed_.exchange(false))
                writer_->keep_promise(); // a poisoned lock saves nothing again
            return tarvo_base::fail(std::move(*held).error());
        }
        auto guard = std::move(**held);
        if (!owed_.exchange(false))
            return {};
        struct Kept {
            SaveWriter& writer;
            ~Kept() { writer.keep_promise(); }
        } kept { *writer_ };
        std::vector<SavedEdit> edits;
        {
            std::lock_guard lock(owed_mutex_);
            edits = std::exchange(owed_edits_, {});
        }
        std::function<void(const VaultError&)> report;
        {
            std::lock_guard lock(report_mutex_);
            report = report_;
        }
        // A save without a handler still must not count as waited for.
        if (!report)
            report = [](const VaultError&) {};
        TRY(queue_save(*guard, std::move(report), std::move(edits)));
    }
    return {};
}

void Vault::let_owed_save_go()
{
    if (!owed_.load())
        return;
    if (auto queued = queue_owed_save(); !queued) {
        std::function<void(const VaultError&)> report;
        {
            std::lock_guard lock(report_mutex_);
            report = report_;
        }
        if (report)
            report(queued.error());
    }
}

SaveProgress Vault::save_progress() const
{
    return writer_ ? writer_->progress() : SaveProgress::None;
}

void Vault::on_settled(std::function<void()> settled)
{
    std::lock_guard lock(report_mutex_);
    settled_ = std::move(settled);
}

void Vault::on_save_failure(std::function<void(const VaultError&)> report)
{
    std::lock_guard lock(report_mutex_);
    report_ = std::move(report);
}

void Vault::on_conflict(std::function<void(const VaultConflict&)> report)
{
    std::lock_guard lock(report_mutex_);
    conflict_report_ = std::move(report);
}

Result<std::optional<std::filesystem::path>> Vault::keep_if_changed_outside()
{
    if (!persist || !claim_ || !claim_->changed_outside())
        return std::optional<std::filesystem::path> {};
    TRY(save_waiting());
    return std::optional<std::filesystem::path> { claim_->target() };
}

bool Vault::drain_saves(std::chrono::milliseconds bound)
{
    return !writer_ || writer_->drain(bound);
}

Result<void> Vault::save_with(const Keys& with_keys)
{
    if (!persist)
        return {};
    auto ticket = TRY(queue_save(with_keys, nullptr));
    return writer_->wait(ticket);
}

Result<void> Vault::change_password(std::string_view new_password)
{
    if (count_chars(new_password) < 8)
        return fail(VaultError::msg("choose a master password of at least 8 characters"));
    Keys fresh;
    fresh.salt = random_salt();
    fresh.key = TRY(derive_key(new_password, fresh.salt));
    Result<void> changed = [&]() -> Result<void> {
        auto guard = TRY(keys.lock());
        TRY(save_with(fresh));
        *guard = std::move(fresh); // the old key is wiped by SecretBytes' move assignment
        return {};
    }();
    // A save asked for meanwhile goes with the keys the file now has.
    let_owed_save_go();
    return changed;
}

Result<Vault::Undo> Vault::take_undo(sqlite3* db)
{
    SerializedImage image;
    TRY(image.take(db));
    Undo undo;
    undo.image = SecretBytes(image.span());
    undo.taken = true;
    return undo;
}

std::int64_t Vault::total_changes(sqlite3* db)
{
    return sqlite3_total_changes64(db);
}

void Vault::roll_back(Undo& undo)
{
    if (!undo.taken)
        return;
    auto guard = conn->lock();
    if (!guard)
        return;
    restore((*guard)->get(), undo);
}

void Vault::restore(sqlite3* db, Undo& undo)
{
    if (!undo.taken || sqlite3_total_changes64(db) != undo.changes)
        return;
    // SQLite owns this buffer (FREEONCLOSE), also when deserialize fails.
    const std::size_t size = undo.image.size();
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(std::max<std::size_t>(size, 1)));
    if (buffer == nullptr)
        return;
    if (size != 0)
        std::memcpy(buffer, undo.image.data(), size);
    undo.image.clear();
    if (sqlite3_deserialize(db, "main", buffer, static_cast<sqlite3_int64>(size),
            static_cast<sqlite3_int64>(std::max<std::size_t>(size, 1)),
            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE)
        == SQLITE_OK)
        // The new main database starts with the pager's defaults: deleted rows are still to
        // be overwritten, as the open set it.
        (void)sqlite3_exec(db, "PRAGMA secure_delete = ON;", nullptr, nullptr, nullptr);
}

Result<void> Vault::fits_in_file(sqlite3* db)
{
    return refuse_too_large(TRY(image_size(db)));
}

Result<void> Vault::save_unless_batched()
{
    if (batching_here())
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
