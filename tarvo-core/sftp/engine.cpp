#include "tarvo-core/sftp/engine.hpp"

#include <fmt/format.h>

#include <vector>

namespace tarvo_core::sftp {

using tarvo_base::fail;

namespace {

    // Room for the fields around the largest data payload.
    constexpr std::size_t PACKET_OVERHEAD = 1024;

} // namespace

Engine::Engine(ClientSettings settings)
    : settings_(settings)
    , read_size_(settings.plain_io_size)
    , write_size_(settings.plain_io_size)
    , framer_(settings.max_io_size + PACKET_OVERHEAD)
{
}

void Engine::set_wake(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::shared_ptr<Pending<VersionResult>> Engine::send_init()
{
    auto pending = std::make_shared<Pending<VersionResult>>();
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            pending->set(fail(SftpError::closed(end_reason_)));
            return pending;
        }
        version_ = pending;
        version_limit_ = Clock::now() + settings_.request_limit;
        outbound_ += protocol::encode_init();
        wake = wake_;
    }
    if (wake)
        wake();
    return pending;
}

std::shared_ptr<PendingReply> Engine::send(const std::function<std::string(std::uint32_t)>& encode)
{
    return send(encode, settings_.request_limit);
}

std::shared_ptr<PendingReply> Engine::send(
    const std::function<std::string(std::uint32_t)>& encode, std::chrono::milliseconds limit)
{
    auto pending = std::make_shared<PendingReply>();
    std::function<void()> wake;
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (ended_ || close_requested_) {
            pending->set(fail(SftpError::closed(end_reason_)));
            return pending;
        }
        id = next_id_++;
        while (id == 0 || waiting_.contains(id))
            id = next_id_++;
        waiting_.emplace(id, pending);
    }
    // Encoded outside the lock: a write request copies up to a whole chunk of data.
    std::string packet = encode(id);
    if (packet.size() > 4)
        ++sent_[static_cast<unsigned char>(packet[4])];
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return pending; // failed by end() meanwhile
        // Only the first packet of a queue needs a wake: with more queued, the driver has
        // been woken already and takes them all.
        const bool first = outbound_.empty();
        if (first)
            outbound_ = std::move(packet);
        else
            outbound_ += packet;
        if (limit < settings_.request_limit)
            short_limits_.emplace(Clock::now() + limit, id);
        else
            limits_.emplace_back(Clock::now() + settings_.request_limit, id);
        if (first)
            wake = wake_;
    }
    if (wake)
        wake();
    return pending;
}

void Engine::request_close()
{
    close_requested_ = true;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake)
        wake();
}

bool Engine::ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void Engine::set_io_sizes(std::uint32_t read_size, std::uint32_t write_size)
{
    read_size_ = read_size;
    write_size_ = write_size;
}

void Engine::take_outbound(std::string& out)
{
    std::lock_guard lock(mutex_);
    if (out.empty())
        out.swap(outbound_);
    else
        out += outbound_;
    outbound_.clear();
}

bool Engine::has_outbound() const
{
    std::lock_guard lock(mutex_);
    return !outbound_.empty();
}

void Engine::receive(std::string_view bytes)
{
    framer_.feed(bytes);
    for (;;) {
        auto next = framer_.next();
        if (!next) {
            end(fmt::format("the server sent a malformed packet ({})", next.error().what));
            request_close();
            return;
        }
        if (!*next)
            return;
        std::string payload = std::move(**next);
        std::shared_ptr<Pending<VersionResult>> version;
        {
            std::lock_guard lock(mutex_);
            version = std::move(version_);
            version_.reset();
            version_limit_.reset();
        }
        if (version) {
            auto decoded = protocol::decode_version(payload);
            if (!decoded) {
                version->set(fail(SftpError::closed(
                    fmt::format("the server did not start SFTP ({})", decoded.error().what))));
                end("the server did not start SFTP");
                request_close();
                return;
            }
            version->set(std::move(*decoded));
            continue;
        }
        auto reply = protocol::decode_reply(std::move(payload));
        if (!reply) {
            end(fmt::format("the server sent a malformed packet ({})", reply.error().what));
            request_close();
            return;
        }
        deliver(std::move(*reply));
    }
}

void Engine::deliver(protocol::Reply reply)
{
    std::shared_ptr<PendingReply> pending;
    {
        std::lock_guard lock(mutex_);
        auto it = waiting_.find(reply.id);
        if (it == waiting_.end())
            return;
        pending = std::move(it->second);
        waiting_.erase(it);
    }
    pending->set(std::move(reply.body));
}

void Engine::end(std::string why)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
        end_reason_ = why;
    }
    fail_everything(SftpError::closed(std::move(why)));
    ended_signal_.set();
}

void Engine::end_with_connection(std::string why)
{
    connection_lost_ = true;
    end(std::move(why));
}

void Engine::fail_everything(const SftpError& error)
{
    std::map<std::uint32_t, std::shared_ptr<PendingReply>> waiting;
    std::shared_ptr<Pending<VersionResult>> version;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
        limits_.clear();
        short_limits_.clear();
        version = std::move(version_);
        version_.reset();
        outbound_.clear();
    }
    if (version)
        version->set(fail(error));
    for (auto& [id, pending] : waiting)
        pending->set(fail(error));
}

std::optional<Clock::time_point> Engine::expire(Clock::time_point now)
{
    std::vector<std::shared_ptr<PendingReply>> late;
    std::shared_ptr<Pending<VersionResult>> late_version;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(mutex_);
        // Answered requests leave their entries behind; they go as they reach the front.
        while (!limits_.empty()) {
            auto [when, id] = limits_.front();
            auto it = waiting_.find(id);
            if (it == waiting_.end()) {
                limits_.pop_front();
                continue;
            }
            if (when > now) {
                next = when;
                break;
            }
            late.push_back(std::move(it->second));
            waiting_.erase(it);
            limits_.pop_front();
        }
        for (auto it = short_limits_.begin(); it != short_limits_.end();) {
            auto found = waiting_.find(it->second);
            if (found == waiting_.end()) {
                it = short_limits_.erase(it);
                continue;
            }
            if (it->first > now) {
                if (!next || it->first < *next)
                    next = it->first;
                break;
            }
            late.push_back(std::move(found->second));
            waiting_.erase(found);
            it = short_limits_.erase(it);
        }
        if (version_ && version_limit_) {
            if (*version_limit_ <= now) {
                late_version = std::move(version_);
                version_.reset();
                version_limit_.reset();
            } else if (!next || *version_limit_ < *next) {
                next = version_limit_;
            }
        }
    }
    if (late_version)
        late_version->set(fail(SftpError::timeout()));
    for (auto& pending : late)
        pending->set(fail(SftpError::timeout()));
    return next;
}

} // namespace tarvo_core::sftp
