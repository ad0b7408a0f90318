/*
 * Changes or reads single remote entries through the session, giving each server refusal back as a
 * message error. The rename is the one operation with several steps: it reads a failure as a
 * possibly missing destination folder, makes the chain, and tries again. The first refusal's text
 * is kept, so the caller sees it when the folder was not the cause.
 */
#include "tarvo-core/sftp/entry_ops.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/sftp/local.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::sftp {

using ssh::error::Error;
using tarvo_base::fail;
using tarvo_base::Result;

std::optional<std::string> rename_parent(const std::string& to)
{
    const auto last = local::split_last(to);
    if (!last)
        return std::nullopt;
    std::string parent = last->parent;
    std::replace(parent.begin(), parent.end(), '\\', '/');
    return parent;
}

asio::awaitable<Result<void, Error>> rename_entry(
    SftpSession& session, const std::string& from, const std::string& to)
{
    auto renamed = co_await session.rename(from, to);
    if (renamed)
        co_return Result<void, Error> {};
    const std::string first = renamed.error().text();
    const auto refused
        = [&] { return Error::message(fmt::format("rename '{}' -> '{}': {}", from, to, first)); };
    const std::optional<std::string> parent = rename_parent(to);
    if (!parent || parent->empty() || *parent == "/")
        co_return fail(refused());
    // The parent is there, so a missing folder did not cause the failure and the first refusal
    // stands.
    if (co_await session.stat(*parent))
        co_return fail(refused());
    std::string prefix = "/";
    for (std::size_t start = 0; start <= parent->size();) {
        // For the parent "/a/b" the segments are "", "a" and "b", so "/a" and then "/a/b" are
        // looked up. Without the min, npos + 1 would wrap to 0 and the loop would start over.
        const auto end = std::min(parent->find('/', start), parent->size());
        const std::string segment = parent->substr(start, end - start);
        start = end + 1;
        if (segment.empty())
            continue;
        if (prefix != "/")
            prefix += '/';
        prefix += segment;
        if (co_await session.stat(prefix))
            continue;
        auto made = co_await session.mkdir(prefix, {});
        // An "exist" failure is passed over, as another client may make the folder after the stat;
        // the second rename then decides.
        if (!made
            && tarvo_base::text::lower(made.error().text()).find("exist") == std::string::npos)
            co_return fail(Error::message(
                fmt::format("create destination parent '{}': {}", prefix, made.error().text())));
    }
    auto again = co_await session.rename(from, to);
    if (!again)
        co_return fail(Error::message(fmt::format(
            "rename '{}' -> '{}' (after creating parent): {}", from, to, again.error().text())));
    co_return Result<void, Error> {};
}

asio::awaitable<Result<void, Error>> set_permissions(
    SftpSession& session, const std::string& path, std::uint32_t mode)
{
    Attributes attrs;
    attrs.permissions = mode;
    auto set = co_await session.setstat(path, attrs);
    if (!set)
        co_return fail(Error::message(set.error().text()));
    co_return Result<void, Error> {};
}

asio::awaitable<Result<Stamp, Error>> file_stamp(SftpSession& session, const std::string& path)
{
    auto attrs = co_await session.stat(path);
    if (!attrs)
        co_return fail(Error::message(attrs.error().text()));
    co_return Stamp { attrs->size, attrs->mtime };
}

} // namespace tarvo_core::sftp
