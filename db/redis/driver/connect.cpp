// The connect road: settings normalised, then the URI road or the host-field road, each to a
// single server (with topology detection), a cluster or a sentinel-named master. The whole
// road ends within the connect time-out, whatever the server answers or leaves unanswered;
// no retry anywhere: the first failing step ends the attempt and everything opened so far is
// closed with it.

#include "db/core/core/text.hpp"
#include "db/redis/client/cluster.hpp"
#include "db/redis/client/sentinel.hpp"
#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/redis_driver.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_redis::driver {

namespace {

    using Nodes = std::vector<std::pair<std::string, std::uint16_t>>;

    // The normalised input of one connect attempt, filled by `connect_with_secrets` and then only
    // read by both roads. It lives no longer than that call, which matters because it borrows the
    // password.
    struct Extracted {
        RedisConfig config;
        std::string tls_mode;
        RedisTopology topology = RedisTopology::Standalone;
        // Set only when the typed name has something other than blanks, and kept untrimmed.
        // `connect_sentinel` dereferences it without a check, so a Sentinel topology must never
        // reach the roads while this is empty.
        std::optional<std::string> master_name;
        Nodes nodes;
        // Borrowed from the caller of the connect. Null means no password at all, and an empty
        // password is turned into null before it gets here.
        const tarvo_base::SecretString* password = nullptr;
        // Shared by every stream the attempt opens and later by the finished `RedisConnection`, so
        // one call reaches all of them.
        std::shared_ptr<client::InterruptGroup> interrupts;
    };

    // A connect step's outcome: a client error (formatted by the road) or the driver's own.
    using Step = std::variant<ClientError, DbError>;
    // Keeps the two error kinds apart until the end of the road: a `DbError` already has its final
    // wording, while a `ClientError` still needs the host or URI that only the top of the road
    // adds.
    template <typename T> using StepResult = tarvo_base::Result<T, Step>;

    // Wraps a client error as a `Step`, so that steps returning `ClientResult` can be used with
    // TRY inside functions returning `StepResult`.
    template <typename T> StepResult<T> lift(ClientResult<T> r)
    {
        if (!r)
            return tarvo_base::fail(Step(std::move(r.error())));
        // A void result has no value to move out, and `if constexpr` keeps the dereference from
        // being instantiated for it.
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*r);
    }

    bool carries_credentials(std::string_view uri)
    {
        const auto sep = uri.find("://");
        if (sep == std::string_view::npos)
            return false;
        const auto rest = uri.substr(sep + 3);
        return rest.substr(0, rest.find('/')).find('@') != std::string_view::npos;
    }

    // Sends AUTH with the password alone, or with user and password when a non-empty user is
    // given. Without a password nothing is sent, even if a user is set, and the step counts as
    // done.
    ClientResult<void> authenticate(client::Connection& conn,
        const std::optional<std::string>& user, const tarvo_base::SecretString* password)
    {
        if (!password)
            return {};
        Command auth { "AUTH" };
        if (user && !user->empty())
            auth.push_back(*user);
        auth.emplace_back(password->expose());
        auto reply = checked(conn.request(auth));
        // The command holds plain copies of the credentials. They are overwritten before the reply
        // is examined, because the TRY below leaves the function on a refused login and would skip
        // the wipe.
        for (auto& a : auth)
            tarvo_base::wipe(a.data(), a.size());
        const auto r = TRY(std::move(reply));
        // The text itself is not needed; the conversion is there to fail on a reply that is not
        // text.
        TRY(to_text(r));
        return {};
    }

    // Naming the connection is optional: a server that refuses the command only causes a warning,
    // and the connect goes on. That is why nothing is returned for the caller to check.
    void set_client_name(CommandChannel& channel)
    {
        auto named = checked(channel.send({ "CLIENT", "SETNAME", client_name }));
        if (!named && spdlog::should_log(spdlog::level::warn))
            spdlog::warn("{} Redis CLIENT SETNAME failed (server may restrict CLIENT commands): {}",
                log_tag, named.error().text());
    }

    // The last request that must succeed before a connection is handed out, on single, cluster and
    // sentinel-named servers alike.
    ClientResult<void> ping(CommandChannel& channel)
    {
        const auto r = TRY(checked(channel.send({ "PING" })));
        TRY(to_text(r));
        return {};
    }

    enum class Role : std::uint8_t { Master, Replica, Sentinel };

    // Takes the role from the first element of the ROLE reply and ignores the rest. An empty
    // array, a reply of another kind or an unfamiliar name becomes a type error, never a default
    // role.
    ClientResult<Role> read_role(client::Connection& conn)
    {
        const auto r = TRY(checked(conn.request({ "ROLE" })));
        if (r.kind == ValueKind::Array && !r.elements.empty()) {
            const auto name = to_text(r.elements[0]);
            if (name && *name == "master")
                return Role::Master;
            if (name && (*name == "slave" || *name == "replica"))
                return Role::Replica;
            if (name && *name == "sentinel")
                return Role::Sentinel;
        }
        return tarvo_base::fail(ClientError::type_error("a role", r));
    }

    // Asks ROLE first, since that is what tells a sentinel apart, and then INFO for the cluster
    // flag. Master and replica are treated alike here: either may belong to a cluster.
    ClientResult<RedisTopology> detect_topology(client::Connection& conn)
    {
        auto role = read_role(conn);
        if (role && *role == Role::Sentinel)
            return RedisTopology::Sentinel;
        // A server that does not know ROLE is still probed with INFO. Any other failure of ROLE,
        // such as a lost stream, ends the detection with that error. The text is lowered first so
        // that the match does not depend on letter case.
        if (!role
            && tarvo_db_core::text::ascii_lower(role.error().text()).find("unknown command")
                == std::string::npos)
            return tarvo_base::fail(std::move(role.error()));
        const auto info = TRY(checked(conn.request({ "INFO", "cluster" })));
        const auto text = TRY(to_text(info));
        std::optional<RedisTopology> found;
        // Only the first matching line counts. The prefix "cluster_enabled:" is 16 characters
        // long, so "cluster_enabled:1" leaves "1" and means Cluster; any other value means
        // Standalone.
        for_each_line(text, [&](std::string_view line) {
            if (!found && line.starts_with("cluster_enabled:"))
                found = tarvo_db_core::text::trim_white_space(line.substr(16)) == "1"
                    ? RedisTopology::Cluster
                    : RedisTopology::Standalone;
        });
        // A reply without the flag is taken as a standalone server rather than as an error.
        return found.value_or(RedisTopology::Standalone);
    }

    // Every address becomes connection settings through here, so that its stream joins the
    // attempt's interrupt group. An address parsed without this step would escape both the connect
    // time-out and the caller's abort.
    ClientResult<client::ConnectionInfo> info_of(const std::string& address, const Extracted& e)
    {
        auto info = TRY(client::parse_redis_url(address));
        info.interrupts = e.interrupts;
        return info;
    }

    // Yields a value only for the verifying mode. There the result is present even if neither a
    // root nor an identity was given, so an empty set of certificates stays distinct from no
    // verification settings.
    std::optional<client::TlsCertificates> certificates_of(const RedisTlsConfig& tls)
    {
        const auto* verify = std::get_if<RedisTlsVerify>(&tls);
        if (!verify)
            return std::nullopt;
        client::TlsCertificates c;
        c.root_cert = verify->root_pem;
        if (verify->identity) {
            c.client_cert = verify->identity->cert_pem;
            c.client_key = verify->identity->key_pem;
        }
        return c;
    }

    ClientResult<std::unique_ptr<client::ClusterClient>> build_cluster_connection(
        const std::string& base, const Nodes& nodes, const RedisTlsConfig& tls,
        const std::optional<std::string>& user, const tarvo_base::SecretString* password,
        const Extracted& e)
    {
        client::ClusterSettings settings;
        settings.seeds.push_back(TRY(info_of(base, e)));
        for (const auto& [host, port] : nodes)
            settings.seeds.push_back(TRY(info_of(fmt::format("redis://{}:{}/", host, port), e)));
        if (user)
            settings.username = *user;
        if (password)
            settings.password = *password;
        settings.verified_tls = certificates_of(tls);
        auto cluster = TRY(client::ClusterClient::build(std::move(settings)));
        TRY(cluster->connect());
        return cluster;
    }

    // Names and pings through a channel that refers to the client, then gives the client to the
    // transport. The active database is left empty, so a cluster connection reports no "dbN" name,
    // not even "db0".
    StepResult<std::unique_ptr<core::Connection>> finish_cluster(
        std::unique_ptr<client::ClusterClient> cluster, const Extracted& e)
    {
        ClusterChannel channel(*cluster);
        set_client_name(channel);
        TRY(lift(ping(channel)));
        return std::unique_ptr<core::Connection>(std::make_unique<RedisConnection>(
            RedisTransport { ClusterTransport { std::move(cluster) } }, std::nullopt,
            e.interrupts));
    }

    // The base address and the nodes are those of sentinels here, not of data servers. The
    // sentinels are asked for the master of the given name, and database, user and password are
    // set for the node they point to.
    StepResult<std::unique_ptr<core::Connection>> connect_sentinel(const std::string& base,
        const Extracted& e, const std::optional<std::string>& user,
        const tarvo_base::SecretString* password)
    {
        std::vector<client::ConnectionInfo> sentinels;
        for (const auto& address : build_sentinel_node_uris(base, e.nodes))
            sentinels.push_back(TRY(lift(info_of(address, e))));
        client::SentinelNodeSettings node;
        // The node settings need a number, so a missing database becomes 0 here, while the
        // finished connection below keeps the configured value and may report none.
        node.db = e.config.database.value_or(0);
        if (user && !user->empty())
            node.username = *user;
        if (password)
            node.password = *password;
        node.interrupts = e.interrupts;
        auto sentinel = TRY(lift(client::SentinelClient::build(std::move(sentinels), *e.master_name,
            std::move(node), client::SentinelServerType::Master)));
        auto master = TRY(lift(sentinel->master_connection()));
        SingleChannel channel(*master);
        set_client_name(channel);
        TRY(lift(ping(channel)));
        // During a failover the sentinels can still name a server that has already become a
        // replica, where writes would fail. Only a clear replica answer stops the connect; if ROLE
        // itself fails, the successful PING is enough.
        if (auto role = read_role(*master); role && *role == Role::Replica)
            return tarvo_base::fail(Step(
                query_error("Redis Sentinel resolved a replica; failover in progress, retry")));
        // The sentinel client is kept beside the master connection, because `reresolve_master`
        // needs it to look the master up again later.
        SentinelTransport transport;
        transport.sentinel
            = std::make_shared<tarvo_base::PoisonMutex<std::unique_ptr<client::SentinelClient>>>(
                std::move(sentinel));
        transport.master = std::make_shared<LockedConnection>(std::move(master));
        return std::unique_ptr<core::Connection>(std::make_unique<RedisConnection>(
            RedisTransport { std::move(transport) }, e.config.database, e.interrupts));
    }

    // A single connection already opened and authenticated: detection, then the cluster
    // upgrade or SELECT, CLIENT SETNAME and PING.
    StepResult<std::unique_ptr<core::Connection>> finish_single(
        std::unique_ptr<client::Connection> conn, const std::string& seed,
        const RedisTlsConfig& tls, const std::optional<std::string>& user,
        const tarvo_base::SecretString* password, const Extracted& e)
    {
        // The connection must be authenticated by now, as a protected server would refuse the ROLE
        // and INFO requests of the detection.
        const auto topology = TRY(lift(detect_topology(*conn)));
        // A sentinel holds no data and a master name is needed to go further, so the user is told
        // to change the topology instead of being connected to the sentinel.
        if (topology == RedisTopology::Sentinel)
            return tarvo_base::fail(Step(unconfigured_sentinel_topology()));
        if (topology == RedisTopology::Cluster) {
            if (auto valid = validate_cluster_database(e.config.database); !valid)
                return tarvo_base::fail(Step(std::move(valid.error())));
            // The probing connection is closed before the cluster client opens its own streams.
            // The cluster is then built from this one seed, without further nodes.
            conn.reset();
            auto cluster = TRY(lift(build_cluster_connection(seed, {}, tls, user, password, e)));
            return finish_cluster(std::move(cluster), e);
        }
        // SELECT comes before the name and the PING, so an index the server refuses ends the
        // attempt. Without a configured database this step sends no SELECT.
        SingleChannel channel(*conn);
        if (e.config.database)
            TRY(lift(select_db(channel, *e.config.database)));
        set_client_name(channel);
        TRY(lift(ping(channel)));
        return std::unique_ptr<core::Connection>(std::make_unique<RedisConnection>(
            RedisTransport {
                StandaloneTransport { std::make_shared<LockedConnection>(std::move(conn)) } },
            e.config.database, e.interrupts));
    }

    // Credentials written in the URI take precedence as a pair: with an '@' in its authority part,
    // neither the saved user nor the saved password is used. Otherwise both saved values apply.
    StepResult<std::unique_ptr<core::Connection>> uri_road(const Extracted& e)
    {
        const std::string uri = e.config.uri.value_or("");
        const bool credentials = carries_credentials(uri);
        const auto user = credentials ? std::nullopt : e.config.user;
        const auto* password = credentials ? nullptr : e.password;
        switch (e.topology) {
        case RedisTopology::Cluster: {
            if (auto valid = validate_cluster_database(e.config.database); !valid)
                return tarvo_base::fail(Step(std::move(valid.error())));
            // `RedisTlsOff` means only that no certificate settings are added on this road; the
            // scheme of the URI stays part of the seed address.
            auto cluster = TRY(
                lift(build_cluster_connection(uri, e.nodes, RedisTlsOff {}, user, password, e)));
            return finish_cluster(std::move(cluster), e);
        }
        case RedisTopology::Sentinel:
            return connect_sentinel(uri, e, user, password);
        case RedisTopology::Standalone:
            break;
        }
        auto info = TRY(lift(info_of(uri, e)));
        auto conn = TRY(lift(client::Connection::open(info)));
        // With credentials in the URI, a second AUTH is not sent from here.
        if (!credentials)
            TRY(lift(authenticate(*conn, e.config.user, e.password)));
        return finish_single(std::move(conn), uri, RedisTlsOff {}, user, password, e);
    }

    // Turns the host fields into an address and then follows the same three topologies as the URI
    // road. Certificate problems are reported before any stream is opened.
    StepResult<std::unique_ptr<core::Connection>> host_road(const Extracted& e)
    {
        auto tls = redis_ssl_mode_to_config(e.tls_mode, e.config.tls_ca_path,
            e.config.tls_client_cert_path, e.config.tls_client_key_path);
        if (!tls)
            return tarvo_base::fail(Step(std::move(tls.error())));
        const bool plain = std::holds_alternative<RedisTlsOff>(*tls);
        std::string address
            = fmt::format("{}://{}:{}/", plain ? "redis" : "rediss", e.config.host, e.config.port);
        if (std::holds_alternative<RedisTlsInsecure>(*tls))
            address += "#insecure";
        switch (e.topology) {
        case RedisTopology::Cluster: {
            if (auto valid = validate_cluster_database(e.config.database); !valid)
                return tarvo_base::fail(Step(std::move(valid.error())));
            auto cluster = TRY(lift(
                build_cluster_connection(address, e.nodes, *tls, e.config.user, e.password, e)));
            return finish_cluster(std::move(cluster), e);
        }
        case RedisTopology::Sentinel:
            return connect_sentinel(address, e, e.config.user, e.password);
        case RedisTopology::Standalone:
            break;
        }
        auto info = TRY(lift(info_of(address, e)));
        // Must be set before the open below, since the TLS handshake takes place while connecting.
        info.certificates = certificates_of(*tls);
        auto conn = TRY(lift(client::Connection::open(info)));
        TRY(lift(authenticate(*conn, e.config.user, e.password)));
        return finish_single(std::move(conn), address, *tls, e.config.user, e.password, e);
    }

    // A missing or blank text means standalone. Surrounding blanks are dropped but letter case
    // counts: " cluster " is accepted, "Cluster" is refused with an error that quotes it.
    core::DbResult<RedisTopology> parse_topology(const std::optional<std::string>& text)
    {
        const std::string t(text ? tarvo_db_core::text::trim_white_space(*text) : "");
        if (t.empty() || t == "standalone")
            return RedisTopology::Standalone;
        if (t == "cluster")
            return RedisTopology::Cluster;
        if (t == "sentinel")
            return RedisTopology::Sentinel;
        return tarvo_base::fail(DbError::invalid_profile(
            "Unknown Redis topology '" + t + "'; expected 'standalone', 'cluster', or 'sentinel'"));
    }

    std::string lower_text(const ClientError& e)
    {
        return tarvo_db_core::text::ascii_lower(e.text());
    }

} // namespace

// Blank pieces are skipped, so "a:7000, ,b:7001," gives two nodes in their typed order. An empty
// text gives an empty list, and the first piece that cannot be split fails the whole list.
core::DbResult<std::vector<std::pair<std::string, std::uint16_t>>> parse_node_list(
    std::string_view text)
{
    Nodes out;
    while (true) {
        const auto comma = text.find(',');
        const auto piece = tarvo_db_core::text::trim_white_space(text.substr(0, comma));
        if (!piece.empty())
            out.push_back(TRY(split_host_port(piece)));
        // This test has to come before the prefix is removed: npos + 1 wraps to 0, which would
        // remove nothing and read the last piece forever.
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// The base comes first and unchanged, so it keeps its scheme and anything else written in it.
std::vector<std::string> build_sentinel_node_uris(const std::string& base, const Nodes& nodes)
{
    std::vector<std::string> out { base };
    for (const auto& [host, port] : nodes)
        out.push_back(fmt::format("redis://{}:{}/", host, port));
    return out;
}

// No database and database 0 both pass; an index such as 3 is refused before any cluster stream is
// opened.
core::DbResult<void> validate_cluster_database(std::optional<std::uint32_t> database)
{
    if (database && *database != 0)
        return tarvo_base::fail(cluster_database_error(*database));
    return {};
}

DbError unconfigured_sentinel_topology()
{
    return DbError::not_supported(
        "torvane detected a Redis Sentinel deployment at this address. Set this connection's "
        "topology to Sentinel and provide the Sentinel master/service name to connect through "
        "it.");
}

// The order of the tests decides the message, since one error can match several. The text is
// lowered, so "NOAUTH" and "WRONGPASS" from the server are found too.
core::FormattedError RedisErrorFormatter::format_connection_error(
    const ClientError& error, std::string_view host, std::uint16_t port)
{
    const auto text = lower_text(error);
    if (text.find("connection refused") != std::string::npos)
        return core::FormattedError::create(
            fmt::format("Connection refused. Is Redis running at {}:{}?", host, port));
    // Tested before the general "timed out" search because the client's own text is kept here,
    // while the search below replaces it with a fixed sentence.
    if (error.kind == client::ErrorKind::Io && error.io == client::IoKind::TimedOut)
        return core::FormattedError::create("Connection " + error.text());
    if (text.find("timed out") != std::string::npos)
        return core::FormattedError::create("Connection timed out");
    if (text.find("noauth") != std::string::npos || text.find("wrongpass") != std::string::npos)
        return core::FormattedError::create("Authentication failed. Check credentials.");
    return core::FormattedError::create(error.text());
}

// Copies the URI into the message as it is, so the caller must pass it with any password already
// removed.
core::FormattedError RedisErrorFormatter::format_uri_error(
    const ClientError& error, std::string_view uri)
{
    const auto text = lower_text(error);
    if (text.find("connection refused") != std::string::npos)
        return core::FormattedError::create("Connection refused. Check URI: " + std::string(uri));
    if (text.find("noauth") != std::string::npos || text.find("wrongpass") != std::string::npos)
        return core::FormattedError::create("Authentication failed. Check credentials.");
    if (error.kind == client::ErrorKind::Io && error.io == client::IoKind::TimedOut)
        return core::FormattedError::create("Connection " + error.text());
    if (text.find("timed out") != std::string::npos)
        return core::FormattedError::create("Connection timed out");
    return core::FormattedError::create(error.text());
}

// Checks and normalises all settings first, so an invalid profile fails before anything is opened,
// and then runs one of the two roads under a shared deadline.
core::DbResult<std::unique_ptr<core::Connection>> RedisDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    auto config = redis_config_of(profile);
    if (!config)
        return tarvo_base::fail(DbError::invalid_profile("Expected Redis configuration"));
    Extracted e;
    e.config = std::move(*config);
    e.tls_mode = e.config.tls_mode ? *e.config.tls_mode : (e.config.tls_enabled ? "on" : "off");
    e.topology = TRY(parse_topology(e.config.topology));
    // Blanks are trimmed only for the test; the stored name stays as typed.
    if (e.config.sentinel_master_name
        && !tarvo_db_core::text::trim_white_space(*e.config.sentinel_master_name).empty())
        e.master_name = e.config.sentinel_master_name;
    if (e.topology == RedisTopology::Sentinel && !e.master_name)
        return tarvo_base::fail(
            DbError::invalid_profile("Redis Sentinel topology requires a master/service name"));
    if (e.config.additional_nodes)
        e.nodes = TRY(parse_node_list(*e.config.additional_nodes));
    // An empty password is treated like a missing one, so no AUTH with an empty argument is sent.
    e.password = password && !password->empty() ? password : nullptr;
    e.interrupts = std::make_shared<client::InterruptGroup>();
    // This driver opens no tunnel itself. A tunnel setting still present at this point therefore
    // ends the attempt instead of connecting directly past it.
    if (e.config.ssh_tunnel) {
        if (e.config.use_uri)
            return tarvo_base::fail(DbError::invalid_profile(
                "SSH tunnel is not supported when URI mode is enabled for Redis"));
        return tarvo_base::fail(DbError::connection(core::FormattedError::create(
            "SSH tunnel through " + e.config.ssh_tunnel->host + " was not opened by Torvane")));
    }
    // Every wait of the road, on every stream it opens, ends by the connect time-out, or at
    // once when the caller abandons the connect.
    e.interrupts->limit(connect_timeout);
    // The lambda holds its own reference to the group, and the registration stays in scope until
    // the function returns, so an abort can end a wait in either road.
    const auto abandon = tarvo_db_core::connection::on_abort(
        profile.abort, [group = e.interrupts] { group->interrupt_all(); });
    auto connected = e.config.use_uri ? uri_road(e) : host_road(e);
    // The finished connection keeps using this group. If the connect limit stayed on, it would
    // later cut off ordinary commands.
    e.interrupts->unlimit();
    if (connected)
        return std::move(*connected);
    // The driver's own errors are passed on as they are; only client errors get the wording of
    // their road.
    if (auto* own = std::get_if<DbError>(&connected.error()))
        return tarvo_base::fail(std::move(*own));
    const auto& client_error = std::get<ClientError>(connected.error());
    if (e.config.use_uri)
        return tarvo_base::fail(DbError::connection(RedisErrorFormatter::format_uri_error(
            client_error, tarvo_db_core::core::sanitize_uri(e.config.uri.value_or("")))));
    return tarvo_base::fail(DbError::connection(
        RedisErrorFormatter::format_connection_error(client_error, e.config.host, e.config.port)));
}

} // namespace tarvo_db_redis::driver
