/*
 * Describes the Redis driver to the rest of the program and passes its configuration work on to
 * the functions that do it. The metadata and the connection form are each built on first use and
 * then handed out by reference, while the settings form is a new object on every call. The
 * driver's methods keep no state: they return those records or forward form values, profiles and
 * URIs to the mapping functions. The connection test opens a connection, pings and closes it
 * again.
 */
#include "db/redis/driver/redis_driver.hpp"

#include "db/core/driver/form.hpp"
#include "db/redis/rdb/analyzer.hpp"

namespace tarvo_db_redis::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

const drv::DriverMetadata& redis_metadata()
{
    // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe. The
    // returned reference stays valid until the program's statics are destroyed, so callers need
    // not copy the record.
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "redis";
        m.name = "Redis";
        m.description = "In-memory key-value database";
        m.uri_scheme = "redis";
        m.default_port = 6379;
        // Bits 0, 2, 3, 4, 26, 30 to 42, 53 to 55, 62 and 63.
        m.capabilities = 0xC0E007FFC400001Dull;
        m.ssl_modes = { { "off", "off" }, { "on", "on" }, { "verify", "verify" } };
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::RedisCommands) };
        m.query = q;
        drv::TransactionSupport t;
        t.enforces_read_only = true;
        m.transactions = t;
        return m;
    }();
    return metadata;
}

const drv::DriverFormDef& redis_form()
{
    static const drv::DriverFormDef form = [] {
        auto use_uri
            = drv::field("use_uri", "Use Connection URI", FormFieldKind::of(K::Toggle), "");
        auto uri = drv::field(
            "uri", "Connection URI", FormFieldKind::of(K::Text), "redis://localhost:6379/0");
        uri.required = true;
        // This condition and the hidden_when_on of host, port, database and user form one switch:
        // the toggle shows either the URI or the separate fields. The name must match the toggle's
        // key, "use_uri".
        uri.shown_when_on = "use_uri";
        auto host = drv::field("host", "Host", FormFieldKind::of(K::Text), "localhost");
        host.default_value = "localhost";
        host.required = true;
        host.hidden_when_on = "use_uri";
        auto port = drv::field("port", "Port", FormFieldKind::of(K::Number), "6379");
        port.default_value = "6379";
        port.required = true;
        port.hidden_when_on = "use_uri";
        auto database = drv::field("database", "Database Index", FormFieldKind::of(K::Number), "0");
        database.default_value = "0";
        database.hidden_when_on = "use_uri";
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "optional");
        user.hidden_when_on = "use_uri";
        // The password has no visibility condition, so it stays on the form in both modes. It also
        // travels apart from the other values in build_uri.
        auto password = drv::field("password", "Password", FormFieldKind::of(K::Password), "");
        auto topology = drv::field("topology", "Topology",
            FormFieldKind::select({ { "standalone", "Standalone" }, { "cluster", "Cluster" },
                { "sentinel", "Sentinel" } }),
            "");
        // The default has to be one of the option ids above, not its label. The conditions on the
        // two fields below compare with the same ids, so renaming one means changing them all.
        topology.default_value = "standalone";
        auto nodes
            = drv::when_field_equals(drv::field("additional_nodes", "Additional Nodes",
                                         FormFieldKind::of(K::Text), "host1:6379,host2:6379"),
                "topology", { "cluster", "sentinel" });
        // Shown for Sentinel alone, where the master is looked up by this name; the extra nodes
        // above also serve a cluster and are not marked as required.
        auto master
            = drv::when_field_equals(drv::field("sentinel_master_name", "Sentinel Master Name",
                                         FormFieldKind::of(K::Text), "mymaster"),
                "topology", { "sentinel" });
        master.required = true;
        drv::DriverFormDef f;
        // The fields are copied into the sections here, so their flags and defaults must be set
        // before this point.
        f.tabs.push_back(drv::FormTab { "main", "Main",
            { drv::FormSection { "Server", { use_uri, uri, host, port, database }, 0 },
                drv::FormSection { "Authentication", { user, password }, 1 },
                drv::FormSection { "Topology", { topology, nodes, master }, 7 } } });
        f.tabs.push_back(drv::ssh_tab());
        return f;
    }();
    return form;
}

std::shared_ptr<const drv::DriverFormDef> redis_settings_form()
{
    // Uses one text both as the field's hint and as its default value, so that the two cannot
    // drift apart.
    auto number = [](const char* key, const char* label, const char* value) {
        auto f = drv::field(key, label, FormFieldKind::of(K::Number), value);
        f.default_value = value;
        return f;
    };
    auto delimiter
        = drv::field("key_delimiter", "Key namespace delimiter", FormFieldKind::of(K::Text), ":");
    delimiter.default_value = ":";
    delimiter.help = "Groups keys into folders in the key browser's tree view";
    auto flush
        = drv::field("allow_flush", "Allow FLUSHALL / FLUSHDB", FormFieldKind::of(K::Toggle), "");
    // Defaults are text even for a toggle. Flushing the database is therefore off until the user
    // turns it on.
    flush.default_value = "false";
    auto form = std::make_shared<drv::DriverFormDef>();
    form->tabs.push_back(drv::FormTab { "settings", "Settings",
        { drv::FormSection { "Key Scanning",
              { number("scan_batch_size", "Scan batch size", "100"), delimiter,
                  number("stream_preview_limit", "Stream preview limit", "50") },
              0 },
            drv::FormSection { "Safety", { flush }, 0 } } });
    return form;
}

const drv::DriverMetadata& RedisDriver::metadata() const
{
    return redis_metadata();
}

const drv::DriverFormDef& RedisDriver::form_definition() const
{
    return redis_form();
}

// A value that cannot be turned into a configuration returns its error from TRY, before any
// profile is made.
core::DbResult<core::ConnectionProfile> RedisDriver::build_config(
    const core::FormValues& values) const
{
    return to_profile(TRY(build_redis_config(values)));
}

core::FormValues RedisDriver::extract_values(const core::ConnectionProfile& profile) const
{
    return extract_redis_values(profile);
}

std::optional<std::string> RedisDriver::build_uri(
    const core::FormValues& values, std::string_view password) const
{
    return build_redis_uri(values, password);
}

std::optional<core::FormValues> RedisDriver::parse_uri(std::string_view uri) const
{
    return parse_redis_uri(uri);
}

// Connects with the profile alone, as both secret pointers are null. A failed connect returns at
// once, with nothing left to close.
core::DbResult<void> RedisDriver::test_connection(const core::ConnectionProfile& profile) const
{
    auto conn = TRY(connect_with_secrets(profile, nullptr, nullptr));
    // The ping's outcome is kept until after the close, so the connection is closed whether or not
    // the ping succeeded, and a close error cannot hide the result of the test.
    auto pinged = conn->ping();
    (void)conn->close();
    return pinged;
}

// Every call makes a new analyser, so callers do not share one through the driver.
std::shared_ptr<core::DumpAnalyzer> RedisDriver::dump_analyzer() const
{
    return std::make_shared<rdb::RdbAnalyzer>();
}

} // namespace tarvo_db_redis::driver
