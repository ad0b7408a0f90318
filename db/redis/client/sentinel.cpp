/*
 * Finds the current master of a Redis Sentinel group and connects to it. build checks the
 * arguments, and master_connection then walks the sentinel list, calling ask for one sentinel at a
 * time until one gives an address. The result is kept apart in three ways, an address, an unknown
 * name or a failure, because they decide which error the caller sees when the whole walk finds
 * nothing.
 */
#include "db/redis/client/sentinel.hpp"

#include <charconv>

namespace tarvo_db_redis::client {

SentinelClient::SentinelClient(
    std::vector<ConnectionInfo> sentinels, std::string master_name, SentinelNodeSettings node)
    : sentinels_(std::move(sentinels))
    , master_name_(std::move(master_name))
    , node_(std::move(node))
{
}

ClientResult<std::unique_ptr<SentinelClient>> SentinelClient::build(
    std::vector<ConnectionInfo> sentinels, std::string master_name, SentinelNodeSettings node,
    SentinelServerType type)
{
    if (sentinels.empty())
        return tarvo_base::fail(
            ClientError::of(ErrorKind::EmptySentinelList, "No sentinels were given"));
    if (type != SentinelServerType::Master)
        return tarvo_base::fail(ClientError::of(
            ErrorKind::InvalidClientConfig, "Only the master of a sentinel group is reached"));
    return std::unique_ptr<SentinelClient>(
        new SentinelClient(std::move(sentinels), std::move(master_name), std::move(node)));
}

// Opens a connection for this one question and drops it on return. An empty optional means that
// the sentinel answered but does not know the name, which is not an error here.
ClientResult<std::optional<std::pair<std::string, std::uint16_t>>> SentinelClient::ask(
    const ConnectionInfo& sentinel)
{
    auto conn = TRY(Connection::open(sentinel));
    const auto reply = TRY(conn->request({ "SENTINEL", "GET-MASTER-ADDR-BY-NAME", master_name_ }));
    if (reply.is_error())
        return tarvo_base::fail(ClientError::server(reply));
    if (reply.is_nil())
        return std::optional<std::pair<std::string, std::uint16_t>> {};
    if (reply.kind != ValueKind::Array || reply.elements.size() != 2)
        return tarvo_base::fail(ClientError::type_error("a host and a port", reply));
    const auto& port_text = reply.elements[1].text;
    std::uint16_t port = 0;
    // Parsing into 16 bits refuses a port above 65535, and the end check refuses trailing text
    // such as "6379x".
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size())
        return tarvo_base::fail(ClientError::type_error("a port", reply.elements[1]));
    return std::make_optional(std::make_pair(reply.elements[0].text, port));
}

ClientResult<std::unique_ptr<Connection>> SentinelClient::master_connection()
{
    std::optional<ClientError> last;
    bool unknown_name = false;
    for (std::size_t n = 0; n < sentinels_.size(); ++n) {
        // Starts at first_ and wraps around: with three sentinels and first_ at 2, the order is 2,
        // 0, 1.
        const std::size_t i = (first_ + n) % sentinels_.size();
        auto answer = ask(sentinels_[i]);
        if (!answer) {
            last = std::move(answer.error());
            continue;
        }
        if (!*answer) {
            unknown_name = true;
            continue;
        }
        // The walk ends with the first address given. If connecting to that master fails, its
        // error is returned and no further sentinel is asked.
        first_ = i;
        ConnectionInfo master;
        master.host = (*answer)->first;
        master.port = (*answer)->second;
        master.db = node_.db;
        master.username = node_.username;
        master.password = node_.password;
        master.protocol = node_.protocol;
        master.interrupts = node_.interrupts;
        return Connection::open(master);
    }
    // One sentinel that answered without knowing the name outweighs connection failures of the
    // others, so the last failure is reported only if none of them got that far.
    if (unknown_name || !last)
        return tarvo_base::fail(ClientError::of(
            ErrorKind::MasterNameNotFound, "Master with given name not found in sentinel"));
    return tarvo_base::fail(std::move(*last));
}

} // namespace tarvo_db_redis::client
