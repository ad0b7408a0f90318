#include "tarvo-core/sftp/folder_transfer.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/runtime/coroutine_frames.hpp"
#include "tarvo-core/sftp/detail/copy.hpp"
#include "tarvo-core/sftp/detail/put_many.hpp"
#include "tarvo-core/sftp/folder_report.hpp"
#include "tarvo-core/sftp/listing.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/local_io.hpp"
#include "tarvo-core/sftp/local_walk.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/sftp/remote_file.hpp"
#include "tarvo-core/ssh/exec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace tarvo_core::sftp {

using namespace protocol::mode;
using protocol::open_flag::CREAT;
using protocol::open_flag::READ;
using protocol::open_flag::TRUNC;
using protocol::open_flag::WRITE;
using ssh::error::Error;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
    {
        return a > std::numeric_limits<std::uint64_t>::max() - b
            ? std::numeric_limits<std::uint64_t>::max()
            : a + b;
    }

    std::string trim_slashes(std::string path)
    {
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        return path;
    }

    std::string remote_parent_of(const std::string& path)
    {
        const auto slash = path.rfind('/');
        return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }

    /// Closes the file of an open sent ahead that will not be used.
    asio::awaitable<void> drop_open(SftpSession& session, const std::shared_ptr<PendingReply>& open)
    {
        if (!open)
            co_return;
        auto file = co_await RemoteFile::opened(session, open);
        if (file)
            (*file)->close_detached();
    }

    /// A new file's rename from its staging name, sent without waiting for the answer.
    struct PendingPut {
        std::shared_ptr<PendingReply> reply;
        std::string staging;
        std::string target;
        /// The file's path below the folder, and whether its size changed while it was read.
        std::string relative;
        bool changed = false;
    };

    /// The answer of the rename sent ahead, if any. Nothing when it went through, or when the
    /// server refused it: the file is then named as not copied and its staging file goes. The
    /// failure's text when the transfer cannot go on.
    asio::awaitable<std::optional<std::string>> settle_put(
        SftpSession& session, std::optional<PendingPut>& put, FolderReport& report)
    {
        if (!put)
            co_return std::nullopt;
        const PendingPut sent = std::move(*put);
        put.reset();
        auto renamed = status_only(co_await sent.reply->wait());
        if (renamed) {
            if (sent.changed)
                report.changed(sent.relative);
            report.copied();
            co_return std::nullopt;
        }
        std::string text = not_renamed_text(sent.staging, sent.target, renamed.error().text());
        if (!renamed.error().is_status())
            co_return text;
        auto removing = session.remove_cleanup(sent.staging);
        auto removed = co_await removing->wait();
        (void)removed;
        report.not_copied(sent.relative, std::move(text));
        co_return std::nullopt;
    }

    /// Whether `relative` lies inside one of `folders` (paths below the same root).
    bool inside_any(const std::set<std::string>& folders, const std::string& relative)
    {
        if (folders.empty())
            return false;
        for (auto slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1))
            if (folders.contains(relative.substr(0, slash)))
                return true;
        return false;
    }

    /// Removes what an upload wrote under a staging name for a file it now skips.
    asio::awaitable<void> drop_staging(SftpSession& session, const std::optional<std::string>& path)
    {
        if (!path)
            co_return;
        auto removing = session.remove_cleanup(*path);
        auto removed = co_await removing->wait();
        (void)removed;
    }

    struct RemoteFileItem {
        std::string path;
        /// Made from the listed names by `local::path_for_entry`, so inside dest.
        std::string local;
        /// The path below the folder, as the note names it.
        std::string relative;
        std::optional<std::uint64_t> size;
    };

} // namespace

Result<std::string, Error> check_upload_dir(const std::string& local)
{
    TRY(local::guard_local_path(local, false));
    const auto last = local::split_last(local);
    if (!last || !last->plain || last->last.empty() || !tarvo_base::utf8::is_valid(last->last))
        return std::string("folder");
    return last->last;
}

asio::awaitable<VoidResult> upload_dir(TransferContext& context, const std::string& local,
    const std::string& remote_parent, const std::string& name, bool overwrite)
{
    SftpSession& session = *context.session;
    const std::string target = fmt::format("{}/{}", trim_slashes(remote_parent), name);
    if (!overwrite) {
        auto existing = co_await session.stat(target);
        if (existing)
            co_return fail(Error { Error::DestinationExists { target } });
    }
    if (!context.sink)
        co_return fail(Error::not_connected());
    Transfer transfer = Transfer::begin(name, context.registry, context.sink, context.id,
        TransferKind::Upload, context.on_cancel());
    transfer.emit(0, 0, TransferState::Running);

    const std::atomic<bool>& cancel = *transfer.cancel_flag();
    auto walking = [&] { return local::walk_tree(local, cancel); };
    local::TreeWalk walk = co_await runtime::run_blocking(walking);
    if (walk.error)
        co_return fail(transfer.fail(0, walk.total, *walk.error));
    if (walk.cancelled)
        co_return fail(transfer.cancelled_error(0, walk.total));
    const std::uint64_t total = walk.total;
    FolderReport& report = walk.report;

    // Folders this transfer made itself were empty: nothing in them needs looking up.
    std::set<std::string> fresh;
    // Folders the server refused to make, by relative path: nothing below them is sent.
    std::set<std::string> not_made;
    auto made = co_await session.mkdir(target, {});
    if (made) // an existing target is no error
        fresh.insert(target);
    std::stable_sort(
        walk.folders.begin(), walk.folders.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
        });
    for (const std::string& folder : walk.folders) {
        if (transfer.cancel_requested())
            co_return fail(transfer.cancelled_error(0, total));
        if (inside_any(not_made, folder))
            continue;
        const std::string path = fmt::format("{}/{}", target, folder);
        if (!fresh.contains(remote_parent_of(path))) {
            auto existing = co_await session.stat(path);
            if (existing && existing->permissions && (*existing->permissions & TYPE_MASK) == FOLDER)
                continue;
        }
        auto created = co_await session.mkdir(path, {});
        if (!created) {
            std::string text = fmt::format("mkdir {}: {}", path, created.error().text());
            if (!created.error().is_status())
                co_return fail(transfer.fail(0, total, std::move(text)));
            not_made.insert(folder);
            report.not_copied(folder, std::move(text));
            continue;
        }
        fresh.insert(path);
    }
    if (walk.files.empty()) {
        transfer.emit(0, 0, report.state(), report.note());
        co_return VoidResult {};
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    std::uint64_t done = 0;
    // The next local file, opened and read while the current one's close goes out.
    std::shared_ptr<LocalPrefetch> ahead;
    // The buffer the next prefetch reads into: the one the last file was read into.
    std::vector<char> spare;
    // The last new file's rename to its final name, answered with the next file's open.
    std::optional<PendingPut> putting;
    // A small file new in a folder this transfer made goes up with others in flight.
    auto remote_of
        = [&](std::size_t at) { return fmt::format("{}/{}", target, walk.files[at].relative); };
    auto pipelined = [&](std::size_t at) {
        return walk.files[at].size <= detail::PIPELINED_FILE_MAX
            && fresh.contains(remote_parent_of(remote_of(at)));
    };
    for (std::size_t at = 0; at < walk.files.size(); ++at) {
        const local::WalkedFile& item = walk.files[at];
        if (transfer.cancel_requested())
            co_return fail(transfer.cancelled_error(done, total));
        if (inside_any(not_made, item.relative))
            continue;
        if (pipelined(at)) {
            std::vector<detail::PutItem> run;
            for (; at < walk.files.size() && pipelined(at); ++at)
                run.push_back({ walk.files[at].path, remote_of(at), walk.files[at].relative,
                    walk.files[at].size });
            --at;
            if (const auto not_put = co_await settle_put(session, putting, report))
                co_return fail(transfer.fail(done, total, *not_put));
            detail::PutMany many { &transfer, &session, &done, total, &report };
            if (auto ended = co_await detail::put_many(many, run))
                co_return fail(std::move(*ended));
            continue;
        }
        const std::string remote = remote_of(at);
        IoResult<LocalFile> source = fail(std::string());
        if (auto next = std::exchange(ahead, nullptr)) {
            source = co_await next->take(buffer);
            spare = next->spare();
        } else
            source = co_await LocalFile::open_and_fill(item.path, buffer);
        if (!source) {
            report.not_copied(item.relative,
                fmt::format("open {}: {}", local::quote_path(item.path), source.error()));
            continue;
        }
        Staging staging = fresh_staging(remote);
        if (!fresh.contains(remote_parent_of(remote)))
            staging = co_await plan_staging(session, remote);
        const std::string& written = staging.path ? *staging.path : remote;
        // A target written in place is opened only after the rename before it went through;
        // a staging file's open goes out together with that rename.
        std::optional<std::string> not_put;
        if (!staging.path)
            not_put = co_await settle_put(session, putting, report);
        std::shared_ptr<PendingReply> opening;
        if (!not_put) {
            opening = RemoteFile::send_open(session, written, WRITE | CREAT | TRUNC);
            not_put = co_await settle_put(session, putting, report);
        }
        if (not_put) {
            if (opening) {
                co_await drop_open(session, opening);
                // Also after a cancel, which may have cut the rename's wait.
                auto removing = session.remove_cleanup(written);
                auto removed = co_await removing->wait();
                (void)removed;
            }
            co_return fail(transfer.fail(done, total, *not_put));
        }
        auto opened = co_await RemoteFile::opened(session, opening);
        if (!opened && staging.path)
            detail::undo_cut_open(session, opened.error(), written);
        if (!opened) {
            std::string text = fmt::format("open remote {}: {}", remote, opened.error().text());
            if (!opened.error().is_status())
                co_return fail(transfer.fail(done, total, std::move(text)));
            report.not_copied(item.relative, std::move(text));
            continue;
        }
        RemoteFile& file = **opened;
        detail::UpCopy copy { &transfer, &session, &*source, &file, buffer, &done, total,
            staging.path.value_or(std::string()),
            fmt::format("read {}: ", local::quote_path(item.path)),
            fmt::format("write {}: ", remote), true };
        if (auto ended = co_await detail::copy_up(copy))
            co_return fail(std::move(*ended));
        if (copy.skipped) {
            report.not_copied(item.relative, std::move(*copy.skipped));
            continue;
        }
        if (at + 1 < walk.files.size() && !pipelined(at + 1)) {
            spare.resize(buffer.size()); // zeroed once, then handed from file to file
            ahead = LocalPrefetch::start(walk.files[at + 1].path, std::move(spare));
        }
        auto closed = co_await file.close();
        if (!closed && transfer.cancel_requested()) {
            auto cancelled = co_await detail::cancel_up(copy);
            co_return fail(std::move(cancelled));
        }
        if (!closed) {
            std::string text = fmt::format("close {}: {}", remote, closed.error().text());
            if (!closed.error().is_status())
                co_return fail(transfer.fail(done, total, std::move(text)));
            co_await drop_staging(session, staging.path);
            report.not_copied(item.relative, std::move(text));
            continue;
        }
        const bool changed = copy.read != item.size;
        if (staging.path && !staging.target_existed) {
            putting = PendingPut { session.send_rename(*staging.path, remote), *staging.path,
                remote, item.relative, changed };
            continue;
        }
        auto swapped = co_await put_staged(session, staging, remote);
        if (!swapped && is_connection_lost(swapped.error()))
            co_return fail(transfer.fail(done, total, swapped.error().text()));
        if (!swapped) {
            // The message says where the whole upload is: nothing is removed.
            report.not_copied(item.relative, swapped.error().text());
            continue;
        }
        if (changed)
            report.changed(item.relative);
        report.copied();
    }
    const auto not_put = co_await settle_put(session, putting, report);
    if (not_put)
        co_return fail(transfer.fail(done, total, *not_put));
    transfer.emit(done, total, report.state(), report.note());
    co_return VoidResult {};
}

Result<std::pair<std::string, std::string>, Error> check_download_dir(
    const std::string& remote, const std::string& local_parent, bool overwrite)
{
    const std::string name = remote_basename(remote, "folder");
    if (!local::is_safe_dir_entry_name(name))
        return fail(Error::message(
            fmt::format("Refusing to download a folder whose name isn't a safe local filename: {}",
                local::quote_path(name))));
    if (local_parent.empty() || !local_parent.starts_with('/'))
        return fail(Error::message(
            fmt::format("The folder to download into isn't a full path: {}", local_parent)));
    const std::string dest = local::path_for_entry(local_parent, name).value_or(local_parent);
    TRY(local::guard_local_path(dest, true));
    if (struct stat st {}; !overwrite && ::stat(dest.c_str(), &st) == 0)
        return fail(Error { Error::DestinationExists { local::path_text(dest) } });
    return std::pair { name, dest };
}

asio::awaitable<VoidResult> download_dir(TransferContext& context, const std::string& remote,
    const std::string& dest, const std::string& name)
{
    if (!context.sink)
        co_return fail(Error::not_connected());
    SftpSession& session = *context.session;
    Transfer transfer = Transfer::begin(name, context.registry, context.sink, context.id,
        TransferKind::Download, context.on_cancel());
    transfer.emit(0, 0, TransferState::Running);

    // Remote folders to read, each with the local folder its entries go to.
    const std::string root = trim_slashes(remote);
    std::vector<std::pair<std::string, std::string>> stack { { root, dest } };
    std::vector<RemoteFileItem> files;
    std::uint64_t total = 0;
    FolderReport report;
    // Named as found below the folder being downloaded.
    auto relative_of = [&](const std::string& path) {
        return path.starts_with(root + "/") ? path.substr(root.size() + 1) : path;
    };
    while (!stack.empty()) {
        const std::pair<std::string, std::string> next = std::move(stack.back());
        stack.pop_back();
        const std::string& folder = next.first;
        const std::string& local_folder = next.second;
        if (transfer.cancel_requested())
            co_return fail(transfer.cancelled_error(0, total));
        auto names = co_await session.read_dir(folder);
        if (!names) {
            std::string text = fmt::format("read_dir {}: {}", folder, names.error().text());
            // A subfolder the server refuses to list is left out; the rest goes on.
            if (folder == root || !names.error().is_status())
                co_return fail(transfer.fail(0, total, std::move(text)));
            report.not_copied(relative_of(folder), std::move(text));
            continue;
        }
        const std::string base = trim_slashes(folder);
        for (const NameEntry& entry : *names) {
            if (entry.filename == "." || entry.filename == "..")
                continue;
            auto local = local::path_for_entry(local_folder, entry.filename);
            const std::string path = fmt::format("{}/{}", base, entry.filename);
            if (!local) {
                report.bad_name();
                continue;
            }
            if (!entry.attrs.permissions)
                continue;
            const auto type = *entry.attrs.permissions & TYPE_MASK;
            if (type == REGULAR) {
                total = saturating_add(total, entry.attrs.size.value_or(0));
                files.push_back({ path, std::move(*local), relative_of(path), entry.attrs.size });
            } else if (type == FOLDER) {
                stack.emplace_back(path, std::move(*local));
            } else {
                report.link_or_special(relative_of(path));
            }
        }
    }
    std::error_code ec;
    if (files.empty()) {
        std::filesystem::create_directories(dest, ec);
        transfer.emit(0, 0, report.state(), report.note());
        co_return VoidResult {};
    }
    std::filesystem::create_directories(dest, ec);
    if (ec)
        co_return fail(transfer.fail(0, total, fmt::format("create {}: {}", dest, ec.message())));

    std::vector<char> buffer(COPY_BUFFER_SIZE);
    std::uint64_t done = 0;
    std::set<std::string> made_folders; // local parents this transfer already made
    // The open of the next file, sent while the current one was closed and renamed.
    std::shared_ptr<PendingReply> prefetched;
    for (std::size_t at = 0; at < files.size(); ++at) {
        const RemoteFileItem& item = files[at];
        std::shared_ptr<PendingReply> opening = std::exchange(prefetched, nullptr);
        if (transfer.cancel_requested()) {
            co_await drop_open(session, opening);
            co_return fail(transfer.cancelled_error(done, total));
        }
        const std::string& local = item.local;
        const std::string parent = std::filesystem::path(local).parent_path().string();
        // The parent and the staging file are made while the server answers the open; a
        // failed open removes the staging file again.
        const std::string staging = part_path(local);
        // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
        const std::string make_folder = made_folders.contains(parent) ? std::string() : parent;
        if (!opening)
            opening = RemoteFile::send_open(session, item.path, READ);
        auto target = co_await LocalFile::create_staging(make_folder, staging);
        auto opened = co_await RemoteFile::opened(session, opening);
        if (!opened) {
            if (target) {
                target = fail(LocalFile::CreateError {}); // closes the staging file
                co_await remove_quietly(staging);
            }
            std::string text = fmt::format("open {}: {}", item.path, opened.error().text());
            if (!opened.error().is_status())
                co_return fail(transfer.fail(done, total, std::move(text)));
            report.not_copied(item.relative, std::move(text));
            continue;
        }
        RemoteFile& file = **opened;
        if (item.size)
            file.expect_size(*item.size);
        if (!target) {
            // The name or its folder cannot be made here (too long, refused, no access).
            file.close_detached();
            report.not_copied(item.relative,
                target.error().at_folder
                    ? fmt::format("mkdir {}: {}", parent, target.error().text)
                    : fmt::format("create {}: {}", local, target.error().text));
            continue;
        }
        made_folders.insert(parent);
        detail::DownCopy copy { &transfer, &file, &*target, buffer, &done, total, staging, local,
            fmt::format("read {}: ", item.path), fmt::format("write {}: ", local),
            fmt::format("flush {}: ", local), fmt::format("move {} into place: ", local), {},
            true };
        copy.before_finish = [&] {
            // Only a read-only open goes ahead: nothing of the next file is made before this
            // one is in place.
            if (at + 1 < files.size() && !transfer.cancel_requested())
                prefetched = RemoteFile::send_open(session, files[at + 1].path, READ);
        };
        if (auto ended = co_await detail::copy_down(copy)) {
            const auto unused = std::exchange(prefetched, nullptr);
            co_await drop_open(session, unused);
            co_return fail(std::move(*ended));
        }
        if (copy.skipped) {
            report.not_copied(item.relative, std::move(*copy.skipped));
            continue;
        }
        if (item.size && *item.size != copy.read)
            report.changed(item.relative);
        report.copied();
    }
    transfer.emit(done, total, report.state(), report.note());
    co_return VoidResult {};
}

} // namespace tarvo_core::sftp
