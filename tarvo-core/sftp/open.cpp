/*
 * Starts an SFTP client session in two stages: start_channel connects a new Engine to a channel as
 * a ChannelPlan describes, then an SftpSession on that engine runs its start(). Both functions
 * take this path and hand out the session only when both stages succeed. They differ in the plan
 * and in how a failed start is worded.
 */
#include "tarvo-core/sftp/open.hpp"

#include "tarvo-core/sftp/channel_job.hpp"

namespace tarvo_core::sftp {

using ssh::error::Error;
using ssh::error::Sudo;
using ssh::error::SudoFailure;
using tarvo_base::fail;

asio::awaitable<SessionResult> open_normal_sftp(
    const std::shared_ptr<ssh::SessionHandle>& handle, const ClientSettings& settings)
{
    auto engine = std::make_shared<Engine>(settings);
    ChannelPlan plan;
    auto started = co_await start_channel(handle, engine, plan);
    if (!started)
        co_return fail(std::move(started.error()));
    auto session = std::make_shared<SftpSession>(engine);
    auto ready = co_await session->start();
    // Tested before the general case below: a lost connection must come back as not_connected, not
    // as a client failure with some text.
    if (!ready && engine->connection_lost())
        co_return fail(Error::not_connected());
    if (!ready)
        co_return fail(Error::message(ready.error().text()));
    co_return session;
}

asio::awaitable<SessionResult> open_elevated_sftp(const std::shared_ptr<ssh::SessionHandle>& handle,
    const elevated::SftpElevation& elevation, const ClientSettings& settings)
{
    // Checked before the engine and the command exist, so an unusual path ends here with nothing
    // started.
    if (!elevated::is_safe_remote_exec_path(elevation.server_path))
        co_return fail(Error { Sudo { SudoFailure::Other, "unusual sftp-server path" } });
    auto engine = std::make_shared<Engine>(settings);
    ChannelPlan plan;
    plan.command = elevated::elevated_command(elevation);
    plan.ready_marker = std::string(elevated::READY_MARKER);
    // Without a password the plan keeps its default secret_input.
    if (elevation.password)
        plan.secret_input = elevated::secret_line(*elevation.password);
    auto started = co_await start_channel(handle, engine, plan);
    if (!started)
        co_return fail(std::move(started.error()));
    auto session = std::make_shared<SftpSession>(engine);
    auto ready = co_await session->start();
    // A connection that went away is no refusal of sudo.
    if (!ready && engine->connection_lost())
        co_return fail(Error::not_connected());
    if (!ready)
        co_return fail(Error { Sudo { SudoFailure::Other, ready.error().text() } });
    co_return session;
}

} // namespace tarvo_core::sftp
