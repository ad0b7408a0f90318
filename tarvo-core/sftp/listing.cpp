#include "tarvo-core/sftp/listing.hpp"

#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/pending.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include <memory>

namespace tarvo_core::sftp {

using namespace protocol::mode;
using ssh::error::Error;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    bool is_folder_mode(const std::optional<std::uint32_t>& mode)
    {
        return mode && (*mode & TYPE_MASK) == FOLDER;
    }

    void apply_target(SftpFileEntry& entry, const SftpResult<Attributes>& target)
    {
        if (target) {
            // The whole type field decides: a link to a device or socket is no folder.
            entry.is_dir = is_folder_mode(target->permissions);
            if (!entry.is_dir && target->size)
                entry.size = *target->size;
            return;
        }
        if (target.error().is_status())
            entry.broken_link = true;
        // A timeout or a lost channel leaves the link as it was.
    }

    /// Waits for one link check's answer and hands it on with the entry it is for.
    asio::awaitable<void> deliver(std::shared_ptr<PendingReply> pending, std::size_t at,
        std::shared_ptr<Mailbox<std::pair<std::size_t, ReplyResult>>> answered)
    {
        auto reply = co_await pending->wait();
        answered->push({ at, std::move(reply) });
    }

} // namespace

std::string remote_basename(std::string_view path, std::string_view fallback)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(last.empty() ? fallback : last);
}

SftpFileEntry entry_from_name(const std::string& folder, const NameEntry& name)
{
    SftpFileEntry e;
    e.name = name.filename;
    e.path = folder.ends_with('/') ? folder + name.filename : folder + "/" + name.filename;
    e.size = name.attrs.size.value_or(0);
    if (name.attrs.mtime)
        e.modified = *name.attrs.mtime;
    e.permissions = name.attrs.permissions;
    e.is_dir = is_folder_mode(e.permissions);
    e.is_symlink = e.permissions && (*e.permissions & LINK) == LINK;
    return e;
}

asio::awaitable<Result<Listing, Error>> list_dir(
    SftpSession& session, const std::string& path, ListingWatch* watch)
{
    const auto failure = [](const SftpError& e) {
        return e.kind() == SftpError::Kind::Cancelled ? Error::cancelled()
                                                      : Error::message(e.text());
    };
    const std::string asked = path.empty() ? std::string(".") : path;
    auto resolved = co_await session.realpath(asked);
    if (!resolved)
        co_return fail(failure(resolved.error()));
    const std::string folder = std::move(*resolved);
    auto names = co_await session.read_dir(folder, watch ? &watch->counter() : nullptr);
    if (!names)
        co_return fail(failure(names.error()));
    std::vector<SftpFileEntry> entries;
    entries.reserve(names->size());
    std::vector<std::size_t> links;
    for (const NameEntry& name : *names) {
        if (name.filename == "." || name.filename == "..")
            continue;
        entries.push_back(entry_from_name(folder, name));
        if (entries.back().is_symlink)
            links.push_back(entries.size() - 1);
    }
    if (!links.empty() && links.size() <= MAX_LINKS_FOLLOWED) {
        // The checks' answers are taken as they come, and each one answered makes room for
        // the next: a slow target holds only its own place among those in flight.
        using Answered = std::pair<std::size_t, ReplyResult>;
        // Shared with the waiter of each check in flight, which may outlive this listing.
        auto answered = std::make_shared<Mailbox<Answered>>();
        const auto executor = co_await asio::this_coro::executor;
        std::size_t next = 0;
        std::size_t in_flight = 0;
        while (next < links.size() || in_flight > 0) {
            while (next < links.size() && in_flight < LINK_CHECKS_IN_FLIGHT) {
                const std::size_t at = links[next++];
                auto pending = session.send_stat(entries[at].path, LINK_CHECK_LIMIT);
                ++in_flight;
                asio::co_spawn(executor, deliver(std::move(pending), at, answered), asio::detached);
            }
            auto [at, reply] = co_await answered->next();
            --in_flight;
            apply_target(entries[at], attributes_of(std::move(reply)));
        }
    }
    if (watch && watch->stopped())
        co_return fail(Error::cancelled());
    local::sort_listing(entries);
    co_return Listing { folder, std::move(entries) };
}

} // namespace tarvo_core::sftp
