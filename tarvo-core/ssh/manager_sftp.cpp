// The SFTP side of the session manager: one SFTP session per SSH session in a table, the
// elevated mode per session, recovery, and the engine's operations addressed by session.
// No table lock is ever held across an await.

#include "tarvo-base/text.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/runtime/coroutine_frames.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/folder_transfer.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/open.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/sftp/remove.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <filesystem>

namespace tarvo_core::ssh {

using error::Error;
using error::Sudo;
using error::SudoFailure;
using model::SessionId;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    using SftpHandle = std::shared_ptr<sftp::SftpSession>;
    using VoidResult = Result<void, Error>;

    bool holds_line_break(const tarvo_base::SecretString& password)
    {
        return password.expose().find_first_of(std::string_view("\0\n\r", 3))
            != std::string_view::npos;
    }

    bool needs_password(const Error& e)
    {
        const auto* sudo = std::get_if<Sudo>(&e.value());
        return sudo && sudo->failure == SudoFailure::NeedsPassword;
    }

} // namespace

// ---- Sessions, modes, recovery -------------------------------------------------------------

asio::awaitable<Result<SftpHandle, Error>> SshManager::get_sftp_session(SessionId session)
{
    {
        std::lock_guard lock(sftp_sessions_mutex_);
        if (auto it = sftp_sessions_.find(session); it != sftp_sessions_.end())
            co_return it->second;
    }
    auto handle = handle_of(session);
    if (!handle)
        co_return fail(std::move(handle.error()));
    std::optional<sftp::elevated::SftpElevation> mode;
    {
        std::lock_guard lock(sftp_modes_mutex_);
        if (auto it = sftp_modes_.find(session); it != sftp_modes_.end())
            mode = it->second;
    }
    const bool opened_elevated = mode.has_value();
    sftp::ClientSettings settings;
    settings.request_limit = timing_.sftp_request_limit;
    sftp::SessionResult opened = fail(Error::not_connected());
    if (opened_elevated)
        opened = co_await sftp::open_elevated_sftp(*handle, *mode, settings);
    else
        opened = co_await sftp::open_normal_sftp(*handle, settings);
    mode.reset(); // the copy of the password is wiped here
    if (!opened)
        co_return fail(std::move(opened.error()));
    SftpHandle fresh = std::move(*opened);
    // A session that loses below is dropped, which closes its channel.
    std::lock_guard lock(sftp_sessions_mutex_);
    {
        std::lock_guard modes(sftp_modes_mutex_);
        if (sftp_modes_.contains(session) != opened_elevated)
            co_return fail(
                Error::message("File access mode changed while opening SFTP; try again"));
    }
    if (auto it = sftp_sessions_.find(session); it != sftp_sessions_.end())
        co_return it->second;
    if (!holds_handle(session, *handle))
        co_return fail(Error::message("Session reconnected while opening SFTP; try again"));
    sftp_sessions_.emplace(session, fresh);
    co_return fresh;
}

void SshManager::set_sftp_mode(SessionId session, std::optional<sftp::elevated::SftpElevation> mode)
{
    SftpHandle dropped;
    {
        std::lock_guard lock(sftp_sessions_mutex_);
        {
            std::lock_guard modes(sftp_modes_mutex_);
            // A replaced or removed entry's password is wiped as the entry goes.
            if (mode)
                sftp_modes_.insert_or_assign(session, std::move(*mode));
            else
                sftp_modes_.erase(session);
        }
        if (auto it = sftp_sessions_.find(session); it != sftp_sessions_.end()) {
            dropped = std::move(it->second);
            sftp_sessions_.erase(it);
        }
    }
    mode.reset();
}

asio::awaitable<void> SshManager::sftp_forget(SessionId session)
{
    SftpHandle forgotten;
    {
        std::lock_guard lock(sftp_sessions_mutex_);
        if (auto it = sftp_sessions_.find(session); it != sftp_sessions_.end()) {
            forgotten = std::move(it->second);
            sftp_sessions_.erase(it);
        }
    }
    if (forgotten)
        co_await forgotten->close();
}

asio::awaitable<bool> SshManager::sftp_recover(SessionId session,
    const std::optional<SftpReconnect>& reconnect, std::chrono::milliseconds wait,
    std::string_view failed_with, std::string* refused)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    bool dialled = false;
    std::string last_failure(failed_with);
    for (;;) {
        co_await sftp_forget(session);
        if (is_connected(session)) {
            // A connection whose transport just died can still look up for a moment: only a
            // channel that opens proves it is back.
            auto probe = co_await get_sftp_session(session);
            if (probe || !sftp::is_connection_lost(probe.error()))
                co_return true;
            // The same failure again over a session that stands is the server's answer, not a
            // lost link: the channel is not opened again and again.
            std::string why = probe.error().text();
            if (why == last_failure && is_connected(session)) {
                if (refused)
                    *refused = std::move(why);
                co_return false;
            }
            last_failure = std::move(why);
            // Dialling again is no change of mode: a root-mode session comes back as root.
            if (reconnect && !dialled)
                disconnect(session, SftpModeFate::Kept);
        }
        if (reconnect && !is_connected(session)) {
            if (dialled)
                co_return false;
            dialled = true;
            // One attempt to its end; it can wait on prompts, so it runs on the blocking pool.
            auto attempt = [&] {
                connect_and_wait(session, reconnect->spec, reconnect->sink);
                return true;
            };
            co_await runtime::run_blocking(attempt);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        timer.expires_after(std::chrono::milliseconds(250));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

void SshManager::cancel_transfer(sftp::TransferId id)
{
    transfers_->cancel(id);
}

// ---- Root mode --------------------------------------------------------------------------

asio::awaitable<Result<sftp::SftpElevationStatus, Error>> SshManager::sftp_set_elevated(
    SessionId session, bool elevate, std::optional<tarvo_base::SecretString>&& password_in)
{
    std::optional<tarvo_base::SecretString> password = std::move(password_in);
    password_in.reset();
    if (!elevate) {
        password.reset();
        set_sftp_mode(session, std::nullopt);
        co_return sftp::SftpElevationStatus {};
    }
    if (password && password->empty())
        password.reset();
    if (password && holds_line_break(*password))
        co_return fail(Error { Sudo { SudoFailure::Other, "the password contains a line break" } });
    auto handle = handle_of(session);
    if (!handle)
        co_return fail(std::move(handle.error()));
    const std::optional<tarvo_base::SecretString> none;
    auto path = co_await sftp::elevated::probe_sudo_sftp(*handle, none);
    bool first_ok = path.has_value();
    if (!path && needs_password(path.error()) && password)
        path = co_await sftp::elevated::probe_sudo_sftp(*handle, password);
    if (!path)
        co_return fail(std::move(path.error()));
    sftp::elevated::SftpElevation mode;
    mode.server_path = *path;
    if (!first_ok)
        mode.password = std::move(password);
    password.reset();
    set_sftp_mode(session, std::move(mode));
    auto opened = co_await get_sftp_session(session);
    if (!opened) {
        set_sftp_mode(session, std::nullopt);
        co_return fail(std::move(opened.error()));
    }
    co_return sftp::SftpElevationStatus { true, first_ok };
}

sftp::SftpElevationStatus SshManager::sftp_elevation_status(SessionId session) const
{
    std::lock_guard lock(sftp_modes_mutex_);
    auto it = sftp_modes_.find(session);
    if (it == sftp_modes_.end())
        return {};
    return { true, !it->second.password.has_value() };
}

// ---- Listing and transfers -------------------------------------------------------------

asio::awaitable<Result<SshManager::SftpTransferSetup, Error>> SshManager::sftp_transfer_setup(
    SessionId session)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    // No sink is no error yet: the transfer reports NotConnected at its own step.
    auto sink = sink_of(session);
    auto watch = std::make_shared<sftp::CancelWatch>();
    SftpTransferSetup setup { sftp::SftpSession::watched(*sftp, watch), {} };
    setup.context = { setup.session.get(), sink ? *sink : nullptr, transfers_, session, watch };
    co_return setup;
}

asio::awaitable<Result<sftp::Listing, Error>> SshManager::sftp_list_dir(
    SessionId session, const std::string& path, std::shared_ptr<sftp::ListingWatch> watch)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    if (!watch)
        co_return co_await sftp::list_dir(**sftp, path);
    if (watch->stopped())
        co_return fail(Error::cancelled());
    auto view = sftp::SftpSession::watched(*sftp, watch->cancel_watch());
    co_return co_await sftp::list_dir(*view, path, watch.get());
}

asio::awaitable<VoidResult> SshManager::sftp_upload_file(
    SessionId session, const std::string& local, const std::string& remote, bool overwrite)
{
    auto setup = co_await sftp_transfer_setup(session);
    if (!setup)
        co_return fail(std::move(setup.error()));
    sftp::TransferContext& context = setup->context;
    co_return co_await sftp::upload_file(context, local, remote, overwrite);
}

asio::awaitable<VoidResult> SshManager::sftp_download_file(
    SessionId session, const std::string& remote, const std::string& local, bool overwrite)
{
    auto checked = sftp::check_download_file(remote, local, overwrite);
    if (!checked)
        co_return fail(std::move(checked.error()));
    auto setup = co_await sftp_transfer_setup(session);
    if (!setup)
        co_return fail(std::move(setup.error()));
    sftp::TransferContext& context = setup->context;
    co_return co_await sftp::download_file(context, remote, local);
}

asio::awaitable<VoidResult> SshManager::sftp_upload_dir(
    SessionId session, const std::string& local, const std::string& remote_parent, bool overwrite)
{
    auto name = sftp::check_upload_dir(local);
    if (!name)
        co_return fail(std::move(name.error()));
    auto setup = co_await sftp_transfer_setup(session);
    if (!setup)
        co_return fail(std::move(setup.error()));
    sftp::TransferContext& context = setup->context;
    co_return co_await sftp::upload_dir(context, local, remote_parent, *name, overwrite);
}

asio::awaitable<VoidResult> SshManager::sftp_download_dir(
    SessionId session, const std::string& remote, const std::string& local_parent, bool overwrite)
{
    auto checked = sftp::check_download_dir(remote, local_parent, overwrite);
    if (!checked)
        co_return fail(std::move(checked.error()));
    auto setup = co_await sftp_transfer_setup(session);
    if (!setup)
        co_return fail(std::move(setup.error()));
    sftp::TransferContext& context = setup->context;
    co_return co_await sftp::download_dir(context, remote, checked->second, checked->first);
}

// ---- Entry operations -------------------------------------------------------------------

asio::awaitable<VoidResult> SshManager::sftp_rename(
    SessionId session, const std::string& from, const std::string& to)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    co_return co_await sftp::rename_entry(**sftp, from, to);
}

asio::awaitable<VoidResult> SshManager::sftp_remove_file(SessionId session, const std::string& path)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    auto removed = co_await (*sftp)->remove(path);
    if (!removed)
        co_return fail(Error::message(removed.error().text()));
    co_return VoidResult {};
}

asio::awaitable<VoidResult> SshManager::sftp_make_dir(SessionId session, const std::string& path)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    auto made = co_await (*sftp)->mkdir(path, sftp::Attributes {});
    if (!made)
        co_return fail(Error::message(fmt::format("mkdir {}: {}", path, made.error().text())));
    co_return VoidResult {};
}

asio::awaitable<VoidResult> SshManager::sftp_set_permissions(
    SessionId session, const std::string& path, std::uint32_t mode)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    co_return co_await sftp::set_permissions(**sftp, path, mode);
}

asio::awaitable<Result<sftp::Stamp, Error>> SshManager::sftp_file_stamp(
    SessionId session, const std::string& path)
{
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    co_return co_await sftp::file_stamp(**sftp, path);
}

asio::awaitable<Result<std::string, Error>> SshManager::sftp_download_to_temp(
    SessionId session, const std::string& remote, const std::string& name)
{
    const std::string entry = name.empty() ? sftp::remote_basename(remote, "") : name;
    if (!sftp::local::is_safe_dir_entry_name(entry))
        co_return fail(Error::message(fmt::format(
            "{} can't be opened here: its name isn't a valid file name on this computer.",
            sftp::local::quote_path(entry))));
    auto folder = sftp::staging_dir("open");
    if (!folder)
        co_return fail(std::move(folder.error()));
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const std::string local = sftp::local::path_for_entry(*folder, entry).value_or(*folder);
    auto downloaded = co_await sftp_download_file(session, remote, local, true);
    if (!downloaded) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        co_return fail(std::move(downloaded.error()));
    }
    co_return local;
}

Error SshManager::sftp_refused_transfer(
    SessionId session, std::string_view name, sftp::TransferKind kind, std::string text)
{
    auto sink = sink_of(session);
    if (!sink)
        return Error::message(std::move(text));
    auto transfer = sftp::Transfer::begin(
        tarvo_base::text::printable(name), transfers_, *sink, session, kind);
    return transfer.fail(0, 0, std::move(text));
}

asio::awaitable<VoidResult> SshManager::sftp_remove_dir(SessionId session, const std::string& path)
{
    if (auto refusal = sftp::remove::refuse(path))
        co_return fail(Error::message(*refusal));
    auto sftp = co_await get_sftp_session(session);
    if (!sftp)
        co_return fail(std::move(sftp.error()));
    sftp::SftpSession& s = **sftp;
    if (!path.starts_with('/')) {
        // A relative path names one entry: no walk, no transfer.
        auto attrs = co_await s.lstat(path);
        const bool link = attrs && attrs->permissions && (*attrs->permissions & 0xA000) == 0xA000;
        sftp::SftpResult<void> removed;
        if (link)
            removed = co_await s.remove(path);
        else
            removed = co_await s.rmdir(path);
        if (!removed)
            co_return fail(Error::message(removed.error().text()));
        co_return VoidResult {};
    }
    auto sink = sink_of(session);
    if (!sink)
        co_return fail(std::move(sink.error()));
    const auto slash = path.rfind('/');
    auto watch = std::make_shared<sftp::CancelWatch>();
    sftp::Transfer transfer = sftp::Transfer::begin(path.substr(slash + 1), transfers_, *sink,
        session, sftp::TransferKind::Removal, [watch] { watch->cancel(); });
    const auto watched = sftp::SftpSession::watched(*sftp, watch);
    std::uint64_t removed = 0;
    sftp::remove::Pacer pacer(std::chrono::steady_clock::now());
    const sftp::remove::ProgressCallback progress = [&](std::uint64_t count) {
        removed = count;
        if (pacer.due(std::chrono::steady_clock::now()))
            transfer.emit(count, 0, sftp::TransferState::Running);
    };
    auto walked
        = co_await sftp::remove::remove_tree(watched, path, *transfer.cancel_flag(), progress);
    if (walked) {
        transfer.emit(removed, 0, sftp::TransferState::Done);
        co_return VoidResult {};
    }
    if (walked.error() == "cancelled")
        co_return fail(transfer.cancelled_error(removed, 0));
    co_return fail(transfer.fail(removed, 0, walked.error()));
}

} // namespace tarvo_core::ssh
