#include "db/redis/read_only/policy.hpp"

#include "db/core/core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tarvo_db_redis::read_only {

using client::Value;
using client::ValueKind;

namespace {

    constexpr std::array<std::string_view, 29> denied_commands { "MULTI", "EXEC", "DISCARD",
        "WATCH", "UNWATCH", "EVAL", "EVALSHA", "FCALL", "EVAL_RO", "EVALSHA_RO", "FCALL_RO",
        "PFCOUNT", "SELECT", "SWAPDB", "SUBSCRIBE", "PSUBSCRIBE", "SSUBSCRIBE", "UNSUBSCRIBE",
        "PUNSUBSCRIBE", "SUNSUBSCRIBE", "MONITOR", "SYNC", "PSYNC", "RESET", "HELLO", "AUTH",
        "QUIT", "READONLY", "READWRITE" };
    constexpr std::array<std::string_view, 3> random_member_commands { "HRANDFIELD", "SRANDMEMBER",
        "ZRANDMEMBER" };
    constexpr std::array<std::string_view, 15> container_commands { "ACL", "XINFO", "CLIENT",
        "CONFIG", "MEMORY", "MODULE", "OBJECT", "PUBSUB", "SCRIPT", "XGROUP", "CLUSTER", "COMMAND",
        "LATENCY", "SLOWLOG", "FUNCTION" };
    constexpr std::array<std::string_view, 4> readonly_exempt_commands { "PING", "ECHO", "TIME",
        "INFO" };
    constexpr std::array<std::string_view, 14> harmless_flags { "fast", "stale", "random",
        "loading", "readonly", "noscript", "sentinel", "allow_busy", "movablekeys", "skip_monitor",
        "skip_slowlog", "sort_for_script", "allow_cross_slot", "no_mandatory_keys" };

    template <std::size_t N>
    bool in(const std::array<std::string_view, N>& table, std::string_view s)
    {
        return std::find(table.begin(), table.end(), s) != table.end();
    }

    using tarvo_db_core::text::ascii_lower;
    using tarvo_db_core::text::ascii_upper;

    core::DbError shape_error()
    {
        return core::DbError::not_supported(
            "Redis: read-only enforcement needs COMMAND INFO, whose reply this server does not "
            "give in the expected shape; the request was rejected before execution");
    }

} // namespace

core::DbError refusal(std::string_view display_name, std::string_view reason)
{
    return core::DbError::query(core::FormattedError::create(
        fmt::format("Redis: `{}` is refused in a read-only request because {}; nothing was sent "
                    "to the server",
            display_name, reason)));
}

std::optional<std::optional<CommandInfo>> parse_command_info(const Value& reply)
{
    if (reply.kind != ValueKind::Array || reply.elements.size() != 1)
        return std::nullopt;
    const auto& entry = reply.elements[0];
    if (entry.is_nil())
        return std::optional<CommandInfo> {};
    if (entry.kind != ValueKind::Array || entry.elements.size() < 3)
        return std::nullopt;
    const auto& flags = entry.elements[2];
    if (flags.kind != ValueKind::Array && flags.kind != ValueKind::Set)
        return std::nullopt;
    CommandInfo info;
    for (const auto& f : flags.elements) {
        if (f.kind == ValueKind::SimpleString
            || (f.kind == ValueKind::BulkString && tarvo_db_core::text::is_valid_utf8(f.text)))
            info.flags.push_back(ascii_lower(f.text));
        else
            return std::nullopt;
    }
    if (entry.elements.size() >= 10) {
        const auto& subs = entry.elements[9];
        if (subs.kind != ValueKind::Array && subs.kind != ValueKind::Set)
            return std::nullopt;
        info.has_subcommands = !subs.elements.empty();
    }
    return std::optional<CommandInfo>(std::move(info));
}

core::DbResult<std::optional<CommandInfo>> describe_command(
    CommandChannel& channel, std::string_view name)
{
    auto reply = driver::checked(channel.send({ "COMMAND", "INFO", std::string(name) }));
    if (!reply) {
        auto formatted = driver::format_redis_query_error(reply.error());
        if (formatted.kind() == core::DbErrorKind::Connection)
            return tarvo_base::fail(std::move(formatted));
        return tarvo_base::fail(core::DbError::not_supported(
            fmt::format("Redis: read-only enforcement needs COMMAND INFO, which the server "
                        "refused ({}); the request was rejected before execution",
                reply.error().text())));
    }
    auto parsed = parse_command_info(*reply);
    if (!parsed)
        return tarvo_base::fail(shape_error());
    return std::move(*parsed);
}

std::optional<core::DbError> judge_flags(
    std::string_view display_name, const std::vector<std::string>& flags, bool readonly_exempt)
{
    for (const auto& f : flags)
        if (!in(harmless_flags, f))
            return refusal(display_name, fmt::format("the server flags it `{}`", f));
    if (readonly_exempt || std::find(flags.begin(), flags.end(), "readonly") != flags.end())
        return std::nullopt;
    return refusal(display_name, "the server does not flag it `readonly`");
}

std::optional<core::DbError> gate(CommandChannel& channel, const std::vector<std::string>& args)
{
    const std::string name = ascii_upper(args.at(0));
    if (name.find('|') != std::string::npos)
        return refusal(name, "a command name cannot name a subcommand");
    if (in(denied_commands, name))
        return refusal(name,
            "it changes the connection's state, holds the connection, or runs a script that may "
            "write");
    if (in(random_member_commands, name) && args.size() >= 3) {
        const auto count = tarvo_db_core::text::trim_white_space(args[2]);
        if (!count.empty() && count.front() == '-')
            return refusal(
                name, "a negative count returns that many members whatever the key's size");
    }
    auto described = describe_command(channel, name);
    if (!described)
        return std::move(described.error());
    if (!*described)
        return refusal(name, "the server does not describe this command");
    if ((*described)->has_subcommands || in(container_commands, name)) {
        if (args.size() < 2)
            return refusal(name, "the command needs a subcommand");
        const std::string display = name + " " + ascii_upper(args[1]);
        if (args[1].find('|') != std::string::npos)
            return refusal(display, "the subcommand name is not valid");
        auto sub = describe_command(channel, name + "|" + args[1]);
        if (!sub)
            return std::move(sub.error());
        if (!*sub)
            return refusal(display, "the server does not describe this subcommand");
        return judge_flags(display, (*sub)->flags, false);
    }
    return judge_flags(name, (*described)->flags, in(readonly_exempt_commands, name));
}

} // namespace tarvo_db_redis::read_only
