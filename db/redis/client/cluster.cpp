/*
 * Routes Redis commands to the nodes of a cluster by hash slot. The settings are checked first,
 * then connect() asks a seed for the slot layout, which must be in place before keyed commands can
 * find their owner. After that a command's key gives a slot, the slot table gives an index into
 * the node list, and that node's connection is opened on first use. MOVED and ASK replies and
 * broken connections lead back to the layout refresh, so the table follows the cluster as it
 * changes. The lock guards the node list and its connection pointers, which interrupt() walks.
 */
#include "db/redis/client/cluster.hpp"

#include "db/core/core/text.hpp"

#include <algorithm>
#include <charconv>

namespace tarvo_db_redis::client {

namespace {

    // Counts attempts in request(), where the single I/O retry uses one up too. Once they are
    // spent, the redirect error itself is returned as the reply.
    constexpr int max_redirects = 5;

    // CRC16/XMODEM, the checksum of the cluster's key slots.
    constexpr std::array<std::uint16_t, 256> crc16_table = [] {
        std::array<std::uint16_t, 256> t {};
        for (unsigned i = 0; i < 256; ++i) {
            // Each entry is the CRC of one byte, worked out bit by bit at compile time. For i = 1
            // the value 0x0100 shifts up to 0x8000 after seven steps, and the eighth shifts the
            // top bit out and leaves 0x1021.
            std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            t[i] = crc;
        }
        return t;
    }();

    std::uint16_t crc16(std::string_view s)
    {
        std::uint16_t crc = 0;
        // The bytes must be read as unsigned, or those from 0x80 up would be sign-extended. The
        // input "123456789" gives 0x31C3.
        for (unsigned char c : s)
            crc = static_cast<std::uint16_t>((crc << 8) ^ crc16_table[((crc >> 8) ^ c) & 0xFF]);
        return crc;
    }

    ClientError config_error(const char* text)
    {
        return ClientError::of(ErrorKind::InvalidClientConfig, text);
    }

    // Lets load_slots() skip a malformed range instead of reading a number from a value of another
    // kind.
    std::optional<std::int64_t> integer_of(const Value& v)
    {
        if (v.kind == ValueKind::Integer)
            return v.integer;
        return std::nullopt;
    }

    // "MOVED 3999 127.0.0.1:6381" or "ASK ...": the target's host and port.
    std::optional<std::pair<std::string, std::uint16_t>> redirect_target(const Value& reply)
    {
        const auto detail = reply.error_detail();
        if (!detail)
            return std::nullopt;
        const auto space = detail->find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        const auto address = detail->substr(space + 1);
        // The last colon is the separator, so an IPv6 host keeps its own colons: "::1:6381" splits
        // into "::1" and 6381.
        const auto colon = address.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        std::uint16_t port = 0;
        const auto p = address.substr(colon + 1);
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        // The whole rest must be a number that fits 16 bits. An empty port, trailing characters or
        // 70000 all mean no target, and the caller then hands the redirect reply back unchanged.
        if (ec != std::errc() || end != p.data() + p.size())
            return std::nullopt;
        return std::make_pair(std::string(address.substr(0, colon)), port);
    }

    bool same_password(const ConnectionInfo& a, const ConnectionInfo& b)
    {
        if (a.password.has_value() != b.password.has_value())
            return false;
        // Presence was compared above, so if a has a password here, b has one too.
        return !a.password || a.password->expose() == b.password->expose();
    }

} // namespace

std::uint16_t key_slot(std::string_view key)
{
    // Only the text between the first '{' and the next '}' is hashed, which lets related keys
    // share a slot: "{user1}.a" and "{user1}.b" both hash "user1". With no closing brace, or with
    // nothing between them as in "{}x", the whole key counts.
    if (const auto open = key.find('{'); open != std::string_view::npos) {
        const auto close = key.find('}', open + 1);
        if (close != std::string_view::npos && close > open + 1)
            key = key.substr(open + 1, close - open - 1);
    }
    // 16383 is 0x3FFF, so the mask is the remainder by the 16384 slots. A CRC of 0x31C3 is slot
    // 12739.
    return static_cast<std::uint16_t>(crc16(key) & 16383);
}

// Returns the position of the one argument that decides the slot, or nothing when the command
// names no key. Further keys are not looked at. Names are compared in upper case, so "get" and
// "GET" route alike.
std::optional<std::size_t> routing_key_index(const Command& command)
{
    if (command.empty())
        return std::nullopt;
    const std::string name = tarvo_db_core::text::ascii_upper(command[0]);
    static const char* const keyless[] = { "PING", "ECHO", "INFO", "DBSIZE", "SCAN", "KEYS",
        "RANDOMKEY", "FLUSHDB", "FLUSHALL", "CLUSTER", "CONFIG", "CLIENT", "COMMAND", "TIME",
        "LASTSAVE", "SAVE", "BGSAVE", "BGREWRITEAOF", "ROLE", "SELECT", "AUTH", "HELLO", "ACL",
        "SCRIPT", "FUNCTION", "SLOWLOG", "LATENCY", "MODULE", "DEBUG", "MONITOR", "QUIT", "RESET",
        "SWAPDB", "WAIT", "READONLY", "READWRITE", "PUBLISH", "SUBSCRIBE", "PSUBSCRIBE",
        "UNSUBSCRIBE", "PUNSUBSCRIBE", "PUBSUB", "MULTI", "EXEC", "DISCARD", "UNWATCH", "SHUTDOWN",
        "REPLICAOF", "SLAVEOF", "FAILOVER", "LOLWUT", "ASKING" };
    for (const char* k : keyless)
        if (name == k)
            return std::nullopt;
    if (name == "EVAL" || name == "EVALSHA" || name == "EVAL_RO" || name == "EVALSHA_RO"
        || name == "FCALL" || name == "FCALL_RO") {
        // The layout is name, script or function, key count, then keys. "EVAL s 1 k" gives index
        // 3, while a count of "0" means there is no key to route by.
        if (command.size() < 4 || command[2] == "0")
            return std::nullopt;
        return 3;
    }
    if (name == "XREAD" || name == "XREADGROUP") {
        // Options may come before the keyword, so it has to be searched for: "XREAD COUNT 2
        // STREAMS s 0" finds it at 3 and returns 4. The bound i + 1 < size means the returned
        // index always exists.
        for (std::size_t i = 1; i + 1 < command.size(); ++i)
            if (tarvo_db_core::text::ascii_upper(command[i]) == "STREAMS")
                return i + 1;
        return std::nullopt;
    }
    // A subcommand sits at index 1 here, so the key is one place later, as in "OBJECT ENCODING k".
    if (name == "XGROUP" || name == "XINFO" || name == "OBJECT" || name == "MEMORY")
        return command.size() > 2 ? std::optional<std::size_t>(2) : std::nullopt;
    return command.size() > 1 ? std::optional<std::size_t>(1) : std::nullopt;
}

ClusterClient::ClusterClient(ClusterSettings settings)
    : settings_(std::move(settings))
{
    // The list must not be empty, which build() checks beforehand. The first seed supplies every
    // connection option not overridden below, and nodes found later are opened with the same
    // options on database 0.
    template_ = settings_.seeds.front();
    template_.db = 0;
    if (settings_.username)
        template_.username = settings_.username;
    if (settings_.password)
        template_.password = settings_.password;
    if (settings_.verified_tls) {
        template_.tls = true;
        template_.insecure = false;
        template_.certificates = settings_.verified_tls;
    }
}

// Checks the settings without opening a connection; connect() does that. As the first seed becomes
// the template for all nodes, differences in credentials, protocol or TLS would be lost silently,
// so they are refused here. A password or username set for the whole cluster replaces the seeds'
// own, which is why those checks are then skipped.
ClientResult<std::unique_ptr<ClusterClient>> ClusterClient::build(ClusterSettings settings)
{
    if (settings.seeds.empty())
        return tarvo_base::fail(config_error("Initial nodes can't be empty."));
    const auto& first = settings.seeds.front();
    for (const auto& seed : settings.seeds) {
        if (seed.address == ConnectionInfo::Address::Unix)
            return tarvo_base::fail(config_error("This library cannot use unix socket because "
                                                 "Redis's cluster command returns only cluster's "
                                                 "IP and port."));
        if (!settings.password && !same_password(seed, first))
            return tarvo_base::fail(
                config_error("Cannot use different password among initial nodes."));
        if (!settings.username && seed.username != first.username)
            return tarvo_base::fail(
                config_error("Cannot use different username among initial nodes."));
        if (seed.protocol != first.protocol)
            return tarvo_base::fail(
                config_error("Cannot use different protocol among initial nodes."));
        if (!settings.verified_tls && first.tls && (!seed.tls || seed.insecure != first.insecure))
            return tarvo_base::fail(
                config_error("Cannot use different TLS modes among initial nodes."));
    }
    return std::unique_ptr<ClusterClient>(new ClusterClient(std::move(settings)));
}

ConnectionInfo ClusterClient::node_info(const std::string& host, std::uint16_t port) const
{
    ConnectionInfo info = template_;
    info.host = host;
    info.port = port;
    return info;
}

// Finds a node by "host:port" or registers it without connecting. Entries are never removed from
// the list, so an index stays valid in the slot table and in callers even after the node's
// connection is dropped.
std::size_t ClusterClient::node_index(const std::string& host, std::uint16_t port)
{
    const std::string address = host + ":" + std::to_string(port);
    if (auto it = by_address_.find(address); it != by_address_.end())
        return it->second;
    std::lock_guard lock(nodes_lock_);
    nodes_.push_back({ host, port, nullptr });
    by_address_[address] = nodes_.size() - 1;
    return nodes_.size() - 1;
}

// Opens the node's connection if it has none. The returned pointer is borrowed: the node owns the
// connection, and drop() ends its life.
ClientResult<Connection*> ClusterClient::connection_of(std::size_t node)
{
    auto& n = nodes_[node];
    if (!n.connection) {
        // Opening happens outside the lock, so a slow connect does not hold up interrupt(). Only
        // storing the pointer needs the lock.
        auto opened = Connection::open(node_info(n.host, n.port));
        if (!opened)
            return tarvo_base::fail(std::move(opened.error()));
        std::lock_guard lock(nodes_lock_);
        n.connection = std::move(*opened);
    }
    // Set on every call, so limits changed since the connection was opened also reach it.
    n.connection->set_bulk_limit(bulk_limit_);
    n.connection->set_element_limit(element_limit_);
    return n.connection.get();
}

void ClusterClient::drop(std::size_t node)
{
    // Declared outside the locked block, so the connection is destroyed after the lock is
    // released. The node keeps its index, and the next connection_of() opens it afresh.
    std::unique_ptr<Connection> gone;
    {
        std::lock_guard lock(nodes_lock_);
        gone = std::move(nodes_[node].connection);
    }
}

ClientResult<void> ClusterClient::load_slots(Connection& from, const std::string& asked_host)
{
    const auto reply = TRY(from.request({ "CLUSTER", "SLOTS" }));
    if (reply.is_error())
        return tarvo_base::fail(
            ClientError::of(ErrorKind::ResponseError, "Slot refresh error.: " + reply.text));
    if (reply.kind != ValueKind::Array)
        return tarvo_base::fail(
            ClientError::of(ErrorKind::ParseError, "Slot refresh error.: unexpected reply"));
    // The new table is built aside and copied over at the end, so a failed request or an unusable
    // reply leaves the old layout in force. UINT32_MAX marks a slot without a known owner.
    std::array<std::uint32_t, 16384> slots {};
    slots.fill(UINT32_MAX);
    for (const auto& range : reply.elements) {
        // A range is start, end, master and then any replicas, which are not used. Ranges that
        // don't fit this shape are skipped one by one, without giving up the rest.
        if (range.kind != ValueKind::Array || range.elements.size() < 3)
            continue;
        const auto start = integer_of(range.elements[0]);
        const auto end = integer_of(range.elements[1]);
        const auto& master = range.elements[2];
        if (!start || !end || master.kind != ValueKind::Array || master.elements.size() < 2)
            continue;
        std::string host = master.elements[0].text;
        const auto port = integer_of(master.elements[1]);
        if (!port || *port < 0 || *port > 65535 || host == "?")
            continue;
        // An empty host means the node that was asked, so the name it was reached by is used.
        if (host.empty())
            host = asked_host;
        const auto index = node_index(host, static_cast<std::uint16_t>(*port));
        // Both ends are inclusive and clamped to the table, so numbers from the server cannot
        // write outside it. A range of 0 to 5460 fills 5461 entries.
        for (std::int64_t s = std::max<std::int64_t>(*start, 0);
             s <= std::min<std::int64_t>(*end, 16383); ++s)
            slots[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(index);
    }
    slots_ = slots;
    have_slots_ = true;
    return {};
}

ClientResult<void> ClusterClient::connect()
{
    for (const auto& seed : settings_.seeds) {
        const auto index = node_index(seed.host, seed.port);
        auto conn = connection_of(index);
        if (!conn) {
            // Credentials are shared by all seeds, so a rejected login ends the search at once.
            // Other failures to open move on to the next seed.
            if (conn.error().kind == ErrorKind::AuthenticationFailed)
                return tarvo_base::fail(std::move(conn.error()));
            continue;
        }
        auto loaded = load_slots(**conn, seed.host);
        if (loaded)
            return {};
        return tarvo_base::fail(std::move(loaded.error()));
    }
    return tarvo_base::fail(
        ClientError::io_error(IoKind::NotConnected, "It failed to check startup nodes."));
}

// Asks the known nodes in order until one delivers a layout. Unlike connect(), it goes on to the
// next node when the slot query fails, and drops that connection so it is opened anew next time.
// Only errors from opening are remembered for the caller; otherwise the general message is
// returned.
ClientResult<void> ClusterClient::refresh_slots()
{
    std::optional<ClientError> last;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        auto conn = connection_of(i);
        if (!conn) {
            last = std::move(conn.error());
            continue;
        }
        if (load_slots(**conn, nodes_[i].host))
            return {};
        drop(i);
    }
    return tarvo_base::fail(last.value_or(
        ClientError::io_error(IoKind::NotConnected, "It failed to check startup nodes.")));
}

std::size_t ClusterClient::node_for(const Command& command) const
{
    const auto key = routing_key_index(command);
    // Commands without a key go to the owner of slot 0. A slot without an owner falls back to node
    // 0, the first one registered, whose reply can then redirect the command.
    const std::uint16_t slot = key ? key_slot(command[*key]) : 0;
    const auto node = slots_[slot];
    return node == UINT32_MAX ? 0 : node;
}

ClientResult<Value> ClusterClient::request_at(std::size_t node, const Command& command, bool asking)
{
    auto* conn = TRY(connection_of(node));
    if (!asking)
        return conn->request(command);
    // ASKING holds only for the next command on the same connection, so both travel in one
    // pipeline. The first reply belongs to ASKING and is discarded.
    auto replies = TRY(conn->pipeline({ { "ASKING" }, command }));
    return std::move(replies[1]);
}

ClientResult<Value> ClusterClient::request(const Command& command)
{
    std::optional<std::size_t> asking;
    bool retried_io = false;
    for (int attempt = 0;; ++attempt) {
        const std::size_t node = asking ? *asking : node_for(command);
        auto reply = request_at(node, command, asking.has_value());
        // An ASK target serves one attempt only, since the slot still belongs to its old owner.
        // The next attempt follows the slot table again unless another ASK arrives.
        asking.reset();
        if (!reply) {
            // Only a broken connection is retried, and only once per request. If the layout can't
            // be reloaded either, the caller gets the original error and not the one from the
            // refresh.
            if (reply.error().kind != ErrorKind::Io || retried_io)
                return reply;
            // The node went away: learn the layout again and try once more.
            retried_io = true;
            drop(node);
            if (!refresh_slots())
                return reply;
            continue;
        }
        if (attempt < max_redirects && reply->is_error()) {
            const auto code = reply->error_code();
            if (code == "MOVED" || code == "ASK") {
                if (const auto target = redirect_target(*reply)) {
                    // Registered before the refresh, so refresh_slots() can also ask the target
                    // for the layout.
                    const auto to = node_index(target->first, target->second);
                    if (code == "ASK") {
                        asking = to;
                    } else if (!refresh_slots()) {
                        // With no fresh layout, only the slot named in the reply is moved. In
                        // "MOVED 3999 host:6381" parsing stops at the space and gives 3999, and
                        // the mask keeps the index inside the table.
                        const auto detail = reply->error_detail();
                        std::uint16_t slot = 0;
                        std::from_chars(detail->data(), detail->data() + detail->size(), slot);
                        slots_[slot & 16383] = static_cast<std::uint32_t>(to);
                    }
                    continue;
                }
            }
        }
        return reply;
    }
}

// Sends one batch per node and returns the replies in the order of the commands. Order is kept
// among commands for the same node, not across nodes. If one batch fails the whole call fails,
// though batches sent before it have already run. Redirected commands are repeated through
// request(), after all the batches.
ClientResult<std::vector<Value>> ClusterClient::pipeline(const std::vector<Command>& commands)
{
    std::vector<Value> replies(commands.size());
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < commands.size(); ++i)
        groups[node_for(commands[i])].push_back(i);
    for (const auto& [node, indexes] : groups) {
        std::vector<Command> batch;
        batch.reserve(indexes.size());
        for (auto i : indexes)
            batch.push_back(commands[i]);
        auto* conn = TRY(connection_of(node));
        auto got = conn->pipeline(batch);
        if (!got) {
            // The batch is not sent again; dropping the node and reloading the layout only
            // prepares later calls.
            drop(node);
            (void)refresh_slots();
            return tarvo_base::fail(std::move(got.error()));
        }
        // Puts each reply back in its command's place. If commands 0 and 2 went to this node, its
        // replies 0 and 1 land in positions 0 and 2.
        for (std::size_t j = 0; j < indexes.size(); ++j)
            replies[indexes[j]] = std::move((*got)[j]);
    }
    // Commands redirected because the layout changed go again, one at a time.
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (replies[i].is_error()
            && (replies[i].error_code() == "MOVED" || replies[i].error_code() == "ASK"))
            replies[i] = TRY(request(commands[i]));
    return replies;
}

// Addresses one node directly, without slot routing, redirects or a retry. An address not seen
// before is registered and opened.
ClientResult<Value> ClusterClient::request_node(
    const std::string& host, std::uint16_t port, const Command& command)
{
    const auto node = node_index(host, port);
    auto* conn = TRY(connection_of(node));
    auto reply = conn->request(command);
    // A broken connection is dropped so that the next call opens a new one; the error still goes
    // to the caller.
    if (!reply && reply.error().kind == ErrorKind::Io)
        drop(node);
    return reply;
}

void ClusterClient::interrupt()
{
    // drop() and connection_of() change the pointers under this lock, so a connection can't be
    // taken away between the check and the call.
    std::lock_guard lock(nodes_lock_);
    for (auto& n : nodes_)
        if (n.connection)
            n.connection->interrupt();
}

} // namespace tarvo_db_redis::client
