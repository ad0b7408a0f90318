/*
 * Turns SFTP operations into requests for the shared Engine and their replies into a value or an
 * SftpError. An operation hands a lambda that encodes the packet for a given id to `call`,
 * `call_status` or `call_attrs`; these go through `request`, which refuses or watches it when the
 * session is a transfer's view, and then wait. The send functions stop one step earlier and return
 * the pending reply. `start` must finish before `watched` is used, because a view copies the
 * extension flags found there. `read_dir` chains `opendir`, repeated `readdir` and `close_handle`
 * into one listing.
 */
#include "tarvo-core/sftp/session.hpp"

#include "tarvo-base/co_result.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::sftp {

using protocol::PacketType;
using tarvo_base::fail;

namespace {

    const char* body_name(const protocol::ReplyBody& body)
    {
        // Indexed by the variant's position, so the order must match the alternatives of
        // ReplyBody. An alternative added there needs a name here, or the lookup reads past the
        // array.
        static constexpr const char* NAMES[]
            = { "a status", "a handle", "data", "names", "attributes", "an extended reply" };
        return NAMES[body.index()];
    }

    SftpError unexpected(const protocol::ReplyBody& body)
    {
        return SftpError::unexpected(body_name(body));
    }

    SftpError status_error(const protocol::Status& s)
    {
        return SftpError::status(s.code, s.message);
    }

    bool is_ok(const protocol::ReplyBody& body)
    {
        const auto* s = std::get_if<protocol::Status>(&body);
        return s && s->code == static_cast<std::uint32_t>(protocol::StatusCode::Ok);
    }

    // End of file arrives as a status like any error; `readdir` uses this to tell a finished
    // folder from a failed read.
    bool is_eof(const protocol::ReplyBody& body)
    {
        const auto* s = std::get_if<protocol::Status>(&body);
        return s && s->code == static_cast<std::uint32_t>(protocol::StatusCode::Eof);
    }

} // namespace

SftpResult<void> status_only(ReplyResult reply)
{
    if (!reply)
        return fail(std::move(reply.error()));
    // OK has to be tested before the general status branch, which would turn it into an error with
    // code 0.
    if (is_ok(*reply))
        return {};
    if (const auto* s = std::get_if<protocol::Status>(&*reply))
        return fail(status_error(*s));
    return fail(unexpected(*reply));
}

SftpResult<Attributes> attributes_of(ReplyResult reply)
{
    if (!reply)
        return fail(std::move(reply.error()));
    if (auto* a = std::get_if<protocol::Attrs>(&*reply))
        return std::move(a->attrs);
    // Even an OK status ends up as an error here: the caller asked for attributes and there are
    // none to return.
    if (auto* s = std::get_if<protocol::Status>(&*reply))
        return fail(status_error(*s));
    return fail(unexpected(*reply));
}

// Checking the flag and storing the reply under one lock leaves no gap: a reply is either in the
// list when `cancel` takes it, or it sees the flag and is failed below. It is failed with `true`
// because both callers send the request before they watch it.
void CancelWatch::watch(const std::shared_ptr<PendingReply>& reply)
{
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            // Answered replies are dropped by their waiters; their entries go now and then.
            if (replies_.size() >= 64)
                std::erase_if(replies_, [](const auto& r) { return r.expired(); });
            // Held weakly, so the watch does not keep a reply alive that its waiter dropped. The
            // purge starts at 64 entries: with 60 of 64 expired, 4 stay and this makes 5. With
            // none expired the list simply grows.
            replies_.push_back(reply);
            return;
        }
    }
    reply->set(fail(SftpError::cancelled(true)));
}

// The list is taken out under the lock but the replies are failed after it is released, so code
// woken by `set` can call back into the watch without blocking on its mutex. A second cancel finds
// an empty list and does nothing.
void CancelWatch::cancel()
{
    std::vector<std::weak_ptr<PendingReply>> replies;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        replies.swap(replies_);
    }
    for (const auto& weak : replies)
        if (auto reply = weak.lock())
            reply->set(fail(SftpError::cancelled(true)));
}

bool CancelWatch::cancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

SftpSession::SftpSession(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine))
{
}

// The view shares the engine, and with it the I/O sizes, but its two extension flags are copies
// made now and do not follow later changes.
std::shared_ptr<SftpSession> SftpSession::watched(
    std::shared_ptr<SftpSession> shared, std::shared_ptr<CancelWatch> watch)
{
    auto view = std::make_shared<SftpSession>(shared->engine_);
    view->posix_rename_ = shared->posix_rename_;
    view->limits_ = shared->limits_;
    // Moved only after its engine and flags were read above. A non-null `shared_` is also what
    // marks this object as a view for the destructor.
    view->shared_ = std::move(shared);
    view->watch_ = std::move(watch);
    return view;
}

SftpSession::~SftpSession()
{
    // A view leaves the channel alone; its reference to the original session keeps that one's
    // destructor from running until the last view is gone.
    if (!shared_)
        engine_->request_close();
}

template <typename Encode> std::shared_ptr<PendingReply> SftpSession::request(const Encode& encode)
{
    if (!watch_)
        return engine_->send(encode);
    // Refused requests come back as a reply that is already answered, so callers wait on it as on
    // any other and never get a null pointer from this branch. `false` records that nothing was
    // sent.
    if (watch_->cancelled()) {
        auto refused = std::make_shared<PendingReply>();
        refused->set(fail(SftpError::cancelled(false)));
        return refused;
    }
    auto reply = engine_->send(encode);
    // A cancel may arrive between the check above and this call. The request is out by then, and
    // `watch` fails its reply at once as one that was sent.
    watch_->watch(reply);
    return reply;
}

asio::awaitable<SftpResult<void>> SftpSession::start()
{
    auto pending = engine_->send_init();
    auto version = co_await pending->wait();
    if (!version)
        co_return fail(std::move(version.error()));
    // Only a version above ours is refused; a lower one passes.
    if (version->version != protocol::VERSION && version->version > protocol::VERSION)
        co_return fail(SftpError::unexpected(
            fmt::format("the server speaks SFTP version {}", version->version)));
    posix_rename_ = version->has_extension("posix-rename@openssh.com", "1");
    limits_ = version->has_extension("limits@openssh.com", "1");
    const ClientSettings& settings = engine_->settings();
    // These sizes stand unless the server offers the limits extension and its reply decodes. A
    // status in answer to the limits request is tolerated, while a failed request ends the start.
    std::uint32_t read_size = settings.plain_io_size;
    std::uint32_t write_size = settings.plain_io_size;
    if (limits_) {
        auto reply = co_await call([](std::uint32_t id) { return protocol::encode_limits(id); });
        if (!reply)
            co_return fail(std::move(reply.error()));
        if (const auto* ext = std::get_if<protocol::ExtendedReply>(&*reply)) {
            if (auto limits = protocol::decode_limits(ext->data)) {
                // 0 means "no limit"; every bound is clamped to ours.
                const auto bound = [&](std::uint64_t server, std::uint64_t packet) {
                    // Takes the smallest of our maximum, the server's length limit and its packet
                    // limit less 1024. With a maximum of 262144, no length limit and packets of
                    // 34000, the size is 32976.
                    std::uint64_t size = settings.max_io_size;
                    if (server != 0)
                        size = std::min(size, server);
                    if (packet != 0)
                        size = std::min(size, packet > 1024 ? packet - 1024 : packet);
                    // The floor of 512 catches tiny packet limits: 1025 would leave a size of 1,
                    // whereas 1024 is not reduced at all and stays 1024.
                    return static_cast<std::uint32_t>(std::max<std::uint64_t>(size, 512));
                };
                read_size = bound(limits->max_read_length, limits->max_packet_length);
                write_size = bound(limits->max_write_length, limits->max_packet_length);
            }
        }
    }
    // Reached with or without limits, so the engine gets its sizes on every successful start.
    engine_->set_io_sizes(read_size, write_size);
    co_return SftpResult<void> {};
}

// An asio awaitable starts suspended, so the request is encoded and sent only once the result is
// awaited. The lambda is held by reference and must live until then, which awaiting in the same
// expression ensures.
template <typename Encode> asio::awaitable<ReplyResult> SftpSession::call(const Encode& encode)
{
    auto pending = request(encode);
    co_return co_await pending->wait();
}

template <typename Encode>
asio::awaitable<SftpResult<void>> SftpSession::call_status(const Encode& encode)
{
    auto pending = request(encode);
    auto reply = co_await pending->wait();
    co_return status_only(std::move(reply));
}

template <typename Encode>
asio::awaitable<SftpResult<Attributes>> SftpSession::call_attrs(const Encode& encode)
{
    auto pending = request(encode);
    auto reply = co_await pending->wait();
    co_return attributes_of(std::move(reply));
}

asio::awaitable<SftpResult<std::string>> SftpSession::realpath(const std::string& path)
{
    auto reply = co_await call([&](std::uint32_t id) {
        return protocol::encode_path_request(PacketType::Realpath, id, path);
    });
    if (!reply)
        co_return fail(std::move(reply.error()));
    if (auto* n = std::get_if<protocol::Names>(&*reply)) {
        // Zero names or several are refused, so `front` below always has an entry and no path is
        // picked by chance.
        if (n->entries.size() != 1)
            co_return fail(SftpError::unexpected(
                fmt::format("{} names for one resolved path", n->entries.size())));
        co_return std::move(n->entries.front().filename);
    }
    if (auto* s = std::get_if<protocol::Status>(&*reply))
        co_return fail(status_error(*s));
    co_return fail(unexpected(*reply));
}

asio::awaitable<SftpResult<Attributes>> SftpSession::stat(const std::string& path)
{
    co_return co_await call_attrs([&](std::uint32_t id) {
        return protocol::encode_path_request(PacketType::Stat, id, path);
    });
}

// Describes a symbolic link itself, where `stat` follows it to its target.
asio::awaitable<SftpResult<Attributes>> SftpSession::lstat(const std::string& path)
{
    co_return co_await call_attrs([&](std::uint32_t id) {
        return protocol::encode_path_request(PacketType::Lstat, id, path);
    });
}

asio::awaitable<SftpResult<void>> SftpSession::setstat(
    const std::string& path, const Attributes& attrs)
{
    co_return co_await call_status(
        [&](std::uint32_t id) { return protocol::encode_setstat(id, path, attrs); });
}

asio::awaitable<SftpResult<std::string>> SftpSession::open(
    const std::string& path, std::uint32_t flags, const Attributes& attrs)
{
    auto reply = co_await call(
        [&](std::uint32_t id) { return protocol::encode_open(id, path, flags, attrs); });
    if (!reply)
        co_return fail(std::move(reply.error()));
    if (auto* h = std::get_if<protocol::Handle>(&*reply))
        co_return std::move(h->handle);
    // A status instead of a handle is a failure whatever its code, since there is nothing to read
    // from or close.
    if (auto* s = std::get_if<protocol::Status>(&*reply))
        co_return fail(status_error(*s));
    co_return fail(unexpected(*reply));
}

asio::awaitable<SftpResult<void>> SftpSession::close_handle(const std::string& handle)
{
    co_return co_await call_status([&](std::uint32_t id) {
        return protocol::encode_handle_request(PacketType::Close, id, handle);
    });
}

asio::awaitable<SftpResult<std::string>> SftpSession::opendir(const std::string& path)
{
    auto reply = co_await call([&](std::uint32_t id) {
        return protocol::encode_path_request(PacketType::Opendir, id, path);
    });
    if (!reply)
        co_return fail(std::move(reply.error()));
    if (auto* h = std::get_if<protocol::Handle>(&*reply))
        co_return std::move(h->handle);
    if (auto* s = std::get_if<protocol::Status>(&*reply))
        co_return fail(status_error(*s));
    co_return fail(unexpected(*reply));
}

asio::awaitable<SftpResult<std::vector<NameEntry>>> SftpSession::readdir(const std::string& handle)
{
    auto reply = co_await call([&](std::uint32_t id) {
        return protocol::encode_handle_request(PacketType::Readdir, id, handle);
    });
    if (!reply)
        co_return fail(std::move(reply.error()));
    if (auto* n = std::get_if<protocol::Names>(&*reply)) {
        // An empty list is this method's own sign for the end of the folder. Passing on an empty
        // batch would make a listing look complete when the server never said so.
        if (n->entries.empty())
            co_return fail(SftpError::unexpected("an empty batch of names"));
        co_return std::move(n->entries);
    }
    // Has to come before the general status branch, or every listing would end in an error.
    if (is_eof(*reply))
        co_return std::vector<NameEntry> {};
    if (auto* s = std::get_if<protocol::Status>(&*reply))
        co_return fail(status_error(*s));
    co_return fail(unexpected(*reply));
}

asio::awaitable<SftpResult<std::vector<NameEntry>>> SftpSession::read_dir(
    const std::string& path, std::atomic<std::size_t>* read)
{
    auto opened = co_await opendir(path);
    if (!opened)
        co_return fail(std::move(opened.error()));
    const std::string handle = std::move(*opened);
    std::vector<NameEntry> all;
    for (;;) {
        auto batch = co_await readdir(handle);
        if (!batch) {
            // After a cancel, `close_handle` would be refused by `request` without being sent,
            // hence `send_always`. Waiting would gain nothing, as the watch fails that reply at
            // once.
            if (batch.error().kind() == SftpError::Kind::Cancelled) {
                // The server stops reading only once its handle is closed.
                auto closing = send_always([&](std::uint32_t id) {
                    return protocol::encode_handle_request(PacketType::Close, id, handle);
                });
                (void)closing;
            } else {
                // The result of this close is dropped so that the caller sees the error that broke
                // the listing, not a later one.
                auto ignored = co_await close_handle(handle);
                (void)ignored;
            }
            co_return fail(std::move(batch.error()));
        }
        if (batch->empty())
            break;
        // Tested before appending, so the list never passes the limit: 3,999,950 kept plus a batch
        // of 100 fails, while exactly 4,000,000 is accepted. The names read so far are not
        // returned.
        if (all.size() + batch->size() > MAX_LISTING_ENTRIES) {
            auto ignored = co_await close_handle(handle);
            (void)ignored;
            co_return fail(SftpError::unexpected(
                fmt::format("a folder listing of more than {} entries", MAX_LISTING_ENTRIES)));
        }
        // The long form is never read: only the name and attributes are kept.
        for (NameEntry& name : *batch)
            std::string().swap(name.longname);
        std::move(batch->begin(), batch->end(), std::back_inserter(all));
        // Relaxed order is enough for a bare progress count; a reader must not infer from it that
        // other data is visible.
        if (read)
            read->store(all.size(), std::memory_order_relaxed);
    }
    // A failed close fails the whole listing, although all names were read by then.
    auto closed = co_await close_handle(handle);
    if (!closed)
        co_return fail(std::move(closed.error()));
    co_return all;
}

asio::awaitable<SftpResult<void>> SftpSession::remove(const std::string& path)
{
    co_return co_await call_status([&](std::uint32_t id) {
        return protocol::encode_path_request(PacketType::Remove, id, path);
    });
}

asio::awaitable<SftpResult<void>> SftpSession::mkdir(
    const std::string& path, const Attributes& attrs)
{
    co_return co_await call_status(
        [&](std::uint32_t id) { return protocol::encode_mkdir(id, path, attrs); });
}

// The protocol's request for empty folders; one that still has children is refused by the server
// with a status.
asio::awaitable<SftpResult<void>> SftpSession::rmdir(const std::string& path)
{
    co_return co_await call_status([&](std::uint32_t id) {
        return protocol::encode_path_request(PacketType::Rmdir, id, path);
    });
}

asio::awaitable<SftpResult<void>> SftpSession::rename(
    const std::string& from, const std::string& to)
{
    co_return co_await call_status(
        [&](std::uint32_t id) { return protocol::encode_rename(id, from, to); });
}

// Does not look at `posix_rename_` itself, so a caller has to ask `has_posix_rename` first; a
// server without the extension answers with an error.
asio::awaitable<SftpResult<void>> SftpSession::posix_rename(
    const std::string& from, const std::string& to)
{
    co_return co_await call_status(
        [&](std::uint32_t id) { return protocol::encode_posix_rename(id, from, to); });
}

std::shared_ptr<PendingReply> SftpSession::send_read(
    const std::string& handle, std::uint64_t offset, std::uint32_t length)
{
    return request(
        [&](std::uint32_t id) { return protocol::encode_read(id, handle, offset, length); });
}

// Goes straight to the engine, past the watch: a cancel of the view neither refuses this request
// nor cuts its wait, which only `limit` bounds.
std::shared_ptr<PendingReply> SftpSession::send_stat(
    const std::string& path, std::chrono::milliseconds limit)
{
    // A look with a limit of its own (a quick probe): not a transfer's request.
    return engine_->send(
        [&](std::uint32_t id) { return protocol::encode_path_request(PacketType::Stat, id, path); },
        limit);
}

std::shared_ptr<PendingReply> SftpSession::send_rename(
    const std::string& from, const std::string& to)
{
    // A complete file is put in place even when its transfer is cancelled meanwhile.
    return send_always([&](std::uint32_t id) { return protocol::encode_rename(id, from, to); });
}

// The lambda refers to `data` without copying it, so the bytes must stay valid while this call
// encodes them.
std::shared_ptr<PendingReply> SftpSession::send_write(
    const std::string& handle, std::uint64_t offset, std::string_view data)
{
    return request(
        [&](std::uint32_t id) { return protocol::encode_write(id, handle, offset, data); });
}

std::shared_ptr<PendingReply> SftpSession::send(
    const std::function<std::string(std::uint32_t)>& encode)
{
    return request(encode);
}

std::shared_ptr<PendingReply> SftpSession::send_always(
    const std::function<std::string(std::uint32_t)>& encode)
{
    // Sent without asking whether the view is cancelled. If it is, the `watch` call below fails
    // the reply immediately, but the request is already with the engine.
    auto reply = engine_->send(encode);
    if (watch_)
        watch_->watch(reply);
    return reply;
}

std::shared_ptr<PendingReply> SftpSession::remove_cleanup(const std::string& path)
{
    // Not handed to the watch, which after a cancel would fail the reply at once and hide whether
    // the file was removed.
    return engine_->send(
        [&](std::uint32_t id) {
            return protocol::encode_path_request(PacketType::Remove, id, path);
        },
        CLEANUP_LIMIT);
}

// Acts on the engine that all views share, so closing through a view ends the channel for the
// original session and the other views too.
asio::awaitable<void> SftpSession::close()
{
    engine_->request_close();
    co_await engine_->end_signal().wait();
}

} // namespace tarvo_core::sftp
