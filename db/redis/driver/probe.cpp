// Whether the logged-in user may write: the server's access control first (ACL DRYRUN, which
// writes nothing, then whether the server is a read-only replica), and a short-lived key of
// the probe's own only when ACL is unknown or forbidden to this user.

#include "db/redis/driver/probe.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/driver/connection.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_redis::driver {

namespace {

    // Goes through checked first, so that an error reply reaches the caller as a ClientError and
    // is not converted to text like an ordinary answer.
    ClientResult<std::string> text_of(CommandChannel& channel, const Command& command)
    {
        const auto reply = TRY(checked(channel.send(command)));
        return to_text(reply);
    }

} // namespace

bool read_only_replica(std::string_view info)
{
    // Both lines have to be there: a primary fails the first test, and a replica configured to
    // accept writes fails the second.
    bool replica = false, read_only = false;
    for_each_line(info, [&](std::string_view line) {
        replica = replica || line == "role:slave";
        read_only = read_only || line == "slave_read_only:1";
    });
    return replica && read_only;
}

bool classify_acl_command_error(std::string_view text)
{
    const auto t = tarvo_db_core::text::ascii_lower(text);
    // Servers without ACL answer with the first wording, and those that have ACL but lack DRYRUN
    // may answer with the second.
    if (t.find("unknown command") != std::string::npos
        || t.find("unknown subcommand") != std::string::npos)
        return false;
    // NOPERM has to come with "acl" in the text, as when the refusal names the command
    // 'acl|whoami'. It then says that the user may not ask, not that the user may not write.
    if (t.find("noperm") != std::string::npos && t.find("acl") != std::string::npos)
        return false;
    return true;
}

core::WritePrivilege probe_write_privilege_fallback(CommandChannel& channel, const std::string& key)
{
    // NX keeps the SET from overwriting an existing value, and PX 1000 lets the key expire after a
    // second if the DEL never gets through. The key must be the probe's own, because the DEL
    // follows any SET that did not fail.
    auto set = checked(channel.send({ "SET", key, "1", "PX", "1000", "NX" }));
    if (set) {
        auto del = checked(channel.send({ "DEL", key }));
        // A failed delete is logged but does not change the answer, since the SET has already
        // shown that writes are accepted.
        if (!del || !to_i64(*del))
            spdlog::error("{} {}:{} the write probe could not delete its key: {}", log_tag,
                __FILE__, __LINE__, del ? std::string("unexpected reply") : del.error().text());
        return core::WritePrivilege::Writable;
    }
    const auto t = tarvo_db_core::text::ascii_upper(set.error().text());
    if (t.find("NOPERM") != std::string::npos || t.find("READONLY") != std::string::npos)
        return core::WritePrivilege::ReadOnly;
    return core::WritePrivilege::Unknown;
}

DbResult<core::WritePrivilege> RedisConnection::probe_write_privilege()
{
    // A fresh UUID for each call keeps probes that run at the same time away from each other's
    // keys.
    const std::string key = "torvane:privilege-probe:" + core::new_uuid_v4();
    auto answer = with_connection(
        std::nullopt, [&](CommandChannel& channel) -> DbResult<core::WritePrivilege> {
            auto decide = [&](const ClientError& e) {
                return classify_acl_command_error(e.text())
                    ? core::WritePrivilege::Unknown
                    : probe_write_privilege_fallback(channel, key);
            };
            auto user = text_of(channel, { "ACL", "WHOAMI" });
            if (!user)
                return decide(user.error());
            auto dry = text_of(channel, { "ACL", "DRYRUN", *user, "SET", key, "1" });
            if (!dry)
                return decide(dry.error());
            // A denied command is not an error reply here: DRYRUN answers with a text that
            // explains the denial, so anything but "OK" means read-only.
            if (*dry != "OK")
                return core::WritePrivilege::ReadOnly;
            // ACL allows the write, but a read-only replica refuses it all the same.
            if (auto info = text_of(channel, { "INFO", "replication" });
                info && read_only_replica(*info))
                return core::WritePrivilege::ReadOnly;
            return core::WritePrivilege::Writable;
        });
    // A failure to get or use the connection also ends as unknown, so callers have no error to
    // handle.
    return answer ? *answer : core::WritePrivilege::Unknown;
}

} // namespace tarvo_db_redis::driver
