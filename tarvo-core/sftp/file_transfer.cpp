/*
 * Moves one regular file in either direction, writing under a staging name where possible and
 * renaming once the content is whole. An upload opens its local source first, then plans the
 * staging, copies, closes the remote handle and puts the file in place; a download opens both ends
 * at once and leaves the move into place to the copy step. Both report through a Transfer, whose
 * last event comes from finish_copy on success or from the failing step. The staging helpers and
 * the download check also stand alone, for callers that copy in other ways.
 */
#include "tarvo-core/sftp/file_transfer.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/runtime/coroutine_frames.hpp"
#include "tarvo-core/sftp/detail/copy.hpp"
#include "tarvo-core/sftp/folder_report.hpp"
#include "tarvo-core/sftp/listing.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/local_io.hpp"
#include "tarvo-core/sftp/remote_file.hpp"
#include "tarvo-core/ssh/exec.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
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

std::string part_path(const std::string& path)
{
    constexpr std::string_view suffix = ".part";
    const auto slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Only the last component counts against the limit. A name of 250 bytes still takes the plain
    // suffix (250 + 5 = 255); one of 251 bytes is shortened.
    if (path.size() - start + suffix.size() <= NAME_BYTES_LIMIT)
        return path + std::string(suffix);
    // The staging name must fit where the name fits: the name's start, cut before a UTF-8
    // character, and a hash of the whole name, which tells such names apart and finds the
    // same staging file again for the same name.
    const std::string_view name = std::string_view(path).substr(start);
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    const std::string tail = fmt::format("~{:08x}{}", hash, suffix);
    // The tail is 1 + 8 + 5 = 14 bytes, which leaves 241 for the name's start. The name has at
    // least 251 bytes here, so name[keep] is in range.
    std::size_t keep = NAME_BYTES_LIMIT - tail.size();
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte. With a two-byte character at 240 and 241, keep drops from 241 to 240 and the
    // whole character is left out.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return path.substr(0, start) + std::string(name.substr(0, keep)) + tail;
}

std::string local_name(const std::string& path, const char* fallback)
{
    const auto last = local::split_last(path);
    if (!last || !last->plain || !tarvo_base::utf8::is_valid(last->last))
        return fallback;
    return last->last;
}

Result<std::string, Error> staging_dir(const std::string& word)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    const std::filesystem::path folder
        = base / fmt::format("torvane-{}-{}", word, model::Uuid::new_v4().json_text());
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    // The base may exist already, but the folder itself must be new: mkdir fails on an existing
    // one, and it sets the private mode at creation rather than afterwards.
    if (!ec && ::mkdir(folder.c_str(), 0700) != 0)
        ec = std::error_code(errno, std::generic_category());
    if (ec)
        return fail(
            Error::message(fmt::format("Failed to create a temporary folder: {}", ec.message())));
    return folder.string();
}

asio::awaitable<Staging> plan_staging(SftpSession& session, const std::string& target, bool replace)
{
    Staging plan;
    // lstat looks at the link itself, so a link to a regular file is not taken for a regular file
    // and replaced by the rename.
    auto own = co_await session.lstat(target);
    if (!own) {
        // Absent (or not to be looked at): the put in place at the end is a rename that
        // refuses to replace anything.
        plan = fresh_staging(target);
        co_return plan;
    }
    plan.target_existed = true;
    if (!replace || !own->permissions || (*own->permissions & TYPE_MASK) != REGULAR)
        co_return plan;
    const std::string staging = part_path(target);
    // The staging file is made here only to learn which owner and group the server gives it. The
    // handle is closed at once; the upload opens the same path again and truncates it.
    auto created = co_await session.open(staging, WRITE | CREAT | TRUNC, {});
    if (!created) {
        detail::undo_cut_open(session, created.error(), staging);
        co_return plan;
    }
    auto closed = co_await session.close_handle(*created);
    (void)closed;
    auto made = co_await session.stat(staging);
    bool usable = made && made->uid == own->uid && made->gid == own->gid;
    if (usable) {
        Attributes mode;
        // The type bits are taken off, so a target of mode 0100644 gives the staging file 0644.
        mode.permissions = *own->permissions & ~TYPE_MASK;
        usable = static_cast<bool>(co_await session.setstat(staging, mode));
    }
    if (!usable) {
        // Also after a cancel, which cut one of the waits above.
        auto removing = session.remove_cleanup(staging);
        // The removal is waited for before the plan falls back to writing in place, and its result
        // does not change that plan.
        auto removed = co_await removing->wait();
        (void)removed;
        co_return plan;
    }
    plan.path = staging;
    co_return plan;
}

Staging fresh_staging(const std::string& target)
{
    return Staging { part_path(target), false };
}

asio::awaitable<std::optional<std::string>> staged_upload(
    SftpSession& session, const std::string& target)
{
    auto plan = co_await plan_staging(session, target);
    co_return plan.path;
}

asio::awaitable<VoidResult> replace_with_staged(
    SftpSession& session, const std::string& staging, const std::string& target)
{
    SftpResult<void> swapped;
    // A posix-rename replaces the target in one step. The plain rename refuses an existing name,
    // so the old file has to go first; if the rename then fails, the staging file is the copy that
    // holds the content, which is why the error names its path.
    if (session.has_posix_rename()) {
        swapped = co_await session.posix_rename(staging, target);
    } else {
        swapped = co_await session.remove(target);
        if (swapped)
            swapped = co_await session.rename(staging, target);
    }
    if (!swapped)
        co_return fail(Error::message(fmt::format("the upload is complete at {} but could not "
                                                  "replace {}: {}",
            staging, target, swapped.error().text())));
    co_return VoidResult {};
}

asio::awaitable<VoidResult> put_staged(
    SftpSession& session, const Staging& plan, const std::string& target)
{
    // Without a staging path the upload went straight into the target, and nothing is left to
    // move.
    if (!plan.path)
        co_return VoidResult {};
    if (plan.target_existed)
        co_return co_await replace_with_staged(session, *plan.path, target);
    auto renamed = co_await session.rename(*plan.path, target);
    if (!renamed)
        co_return fail(
            Error::message(not_renamed_text(*plan.path, target, renamed.error().text())));
    co_return VoidResult {};
}

std::string not_renamed_text(
    const std::string& staging, const std::string& target, const std::string& why)
{
    return fmt::format(
        "the upload is complete at {} but could not be renamed to {}: {}", staging, target, why);
}

void finish_copy(Transfer& transfer, std::uint64_t done, std::uint64_t total,
    std::optional<std::uint64_t> start_size)
{
    // A file of 1000 bytes at the start from which 1200 were read ends as Partial. The return
    // keeps Done from following it, and an unknown start size skips the comparison.
    if (start_size && *start_size != done) {
        transfer.emit(
            done, total, TransferState::Partial, changed_while_copied_text(*start_size, done));
        return;
    }
    transfer.emit(done, total, TransferState::Done);
}

asio::awaitable<VoidResult> upload_file(
    TransferContext& context, const std::string& local, const std::string& remote, bool overwrite)
{
    SftpSession& session = *context.session;
    if (!overwrite) {
        auto existing = co_await session.stat(remote);
        if (existing)
            co_return fail(Error { Error::DestinationExists { remote } });
    }
    auto guarded = local::guard_local_path(local, false);
    if (!guarded)
        co_return fail(std::move(guarded.error()));
    if (!context.sink)
        co_return fail(Error::not_connected());
    std::uint64_t total = 0;
    std::optional<std::uint64_t> start_size;
    // A failed stat leaves the total at 0 and the start size unknown. It does not end the upload:
    // opening the source below reports an unreadable file.
    if (struct stat st {}; ::stat(local.c_str(), &st) == 0)
        start_size = total = static_cast<std::uint64_t>(st.st_size);
    Transfer transfer = Transfer::begin(local_name(local, "file"), context.registry, context.sink,
        context.id, TransferKind::Upload, context.on_cancel());
    transfer.emit(0, total, TransferState::Running);

    std::vector<char> buffer(COPY_BUFFER_SIZE);
    // The source is opened and first read before anything is made on the host, so an unreadable
    // local file leaves no staging file behind.
    auto source = co_await LocalFile::open_and_fill(local, buffer);
    if (!source)
        co_return fail(
            transfer.fail(0, total, fmt::format("Failed to read local file: {}", source.error())));
    const Staging staging = co_await plan_staging(session, remote);
    // This is a reference into staging or to remote, not a copy, so staging must stay alive and
    // unchanged until the copy has ended.
    const std::string& written = staging.path ? *staging.path : remote;
    auto opened = co_await RemoteFile::open(session, written, WRITE | CREAT | TRUNC);
    // Only a staging file may be undone here. Without one, written is the user's own target, which
    // a failed open must not remove.
    if (!opened && staging.path)
        detail::undo_cut_open(session, opened.error(), written);
    if (!opened)
        co_return fail(transfer.fail(
            0, total, fmt::format("Failed to open remote file: {}", opened.error().text())));
    RemoteFile& file = **opened;
    std::uint64_t done = 0;
    // A staging file goes on a cancel; a target written in place stays as it is.
    detail::UpCopy copy { &transfer, &session, &*source, &file, buffer, &done, total,
        staging.path.value_or(std::string()), "read: ", "write: " };
    if (auto ended = co_await detail::copy_up(copy))
        co_return fail(std::move(*ended));
    auto closed = co_await file.close();
    // A cancel can cut the wait for the close as well. Asking for it first makes the transfer end
    // as cancelled, with the same clean-up as a cancel during the copy, and not as a failure.
    if (!closed && transfer.cancel_requested()) {
        auto cancelled = co_await detail::cancel_up(copy);
        co_return fail(std::move(cancelled));
    }
    if (!closed)
        co_return fail(transfer.fail(
            done, total, fmt::format("Failed to close remote file: {}", closed.error().text())));
    // The rename comes only after a successful close, so a file whose last writes or close were
    // refused does not take the target's place.
    auto swapped = co_await put_staged(session, staging, remote);
    if (!swapped)
        co_return fail(transfer.fail(done, total, swapped.error().text()));
    finish_copy(transfer, done, total, start_size);
    co_return VoidResult {};
}

VoidResult check_download_file(const std::string& remote, const std::string& local, bool overwrite)
{
    const auto slash = remote.rfind('/');
    const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
    if (!local::is_safe_dir_entry_name(name))
        return fail(Error::message(fmt::format(
            "\"{}\" can't be saved here: its name isn't a valid file name on this computer.",
            name)));
    const auto last = local::split_last(local);
    // The destination has to end in the very name the remote path ends in: "/srv/a.txt" may go to
    // "/home/u/a.txt" but not to "/home/u/b.txt".
    if (!last || !last->plain || !tarvo_base::utf8::is_valid(last->last) || last->last != name)
        return fail(Error::message(fmt::format(
            "Refusing a download destination that doesn't end in the file's name: {}", local)));
    if (struct stat st {}; !overwrite && ::stat(local.c_str(), &st) == 0)
        return fail(Error { Error::DestinationExists { local } });
    TRY(local::guard_local_path(local, true));
    return {};
}

asio::awaitable<VoidResult> download_file(
    TransferContext& context, const std::string& remote, const std::string& local)
{
    if (!context.sink)
        co_return fail(Error::not_connected());
    SftpSession& session = *context.session;
    std::uint64_t total = 0;
    std::optional<std::uint64_t> known_size;
    // A server that gives no size leaves the total at 0 and known_size empty; the copy still runs,
    // without an expected size and without the comparison at the end.
    if (auto attrs = co_await session.stat(remote); attrs && attrs->size)
        known_size = total = *attrs->size;
    Transfer transfer = Transfer::begin(remote_basename(remote, "file"), context.registry,
        context.sink, context.id, TransferKind::Download, context.on_cancel());
    transfer.emit(0, total, TransferState::Running);

    // The staging file is made while the server answers the open; a failed open removes it.
    const std::string staging = part_path(local);
    const std::string no_folder;
    auto opening = RemoteFile::send_open(session, remote, READ);
    auto target = co_await LocalFile::create_staging(no_folder, staging);
    auto opened = co_await RemoteFile::opened(session, opening);
    if (!opened) {
        if (target) {
            // Assigning the failure destroys the open file, so the staging file is closed before
            // it is removed.
            target = fail(LocalFile::CreateError {}); // closes the staging file
            co_await remove_quietly(staging);
        }
        co_return fail(transfer.fail(
            0, total, fmt::format("Failed to open remote file: {}", opened.error().text())));
    }
    RemoteFile& file = **opened;
    if (known_size)
        file.expect_size(*known_size);
    if (!target) {
        // The remote open succeeded although the local file could not be made, so its handle still
        // has to be given back; the failure is reported without waiting for that.
        file.close_detached();
        co_return fail(transfer.fail(
            0, total, fmt::format("Failed to create local file: {}", target.error().text)));
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    std::uint64_t done = 0;
    detail::DownCopy copy { &transfer, &file, &*target, buffer, &done, total, staging, local,
        "read: ", "write: ", "flush: ", "move into place: ", {} };
    if (auto ended = co_await detail::copy_down(copy))
        co_return fail(std::move(*ended));
    finish_copy(transfer, done, total, known_size);
    co_return VoidResult {};
}

} // namespace tarvo_core::sftp
