/*
 * Builds the driver's static description: one metadata record and one connection form, each made
 * on first use by a lambda and then shared by reference, and a settings form made afresh for each
 * caller. The form code only describes fields and the conditions under which they show; reading
 * the entered values back happens elsewhere, by the same field ids.
 */
#include "db/mongodb/driver/metadata.hpp"

namespace tarvo_db_mongodb::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

const drv::DriverMetadata& mongodb_metadata()
{
    // The lambda runs once, on the first call, under the language's guard for local statics, so
    // concurrent first callers wait for one finished record. The reference stays valid until
    // program exit.
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "mongodb";
        m.name = "MongoDB";
        m.description = "Document database for modern applications";
        m.uri_scheme = "mongodb";
        m.default_port = 27017;
        m.capabilities = mongodb_capabilities;
        m.ssl_modes = { { "off", "off" }, { "on", "on" }, { "verify", "verify" } };
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::MongoQuery) };
        using W = drv::WhereOperator;
        // Comparison, membership and logical operators only; planning.cpp translates each of these
        // into a filter, the logical ones as nodes that hold child filters.
        q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::In, W::NotIn, W::And,
            W::Or, W::Not };
        q.supports_explain = false;
        q.supports_transactions = false;
        q.supports_multiple_statements = true; // scripts
        m.query = q;
        // A document may be at most 16 MiB; field names have no practical length limit.
        m.limits = drv::EngineLimits { 0, 0, 16u * 1024u * 1024u, 0 };
        drv::TransactionSupport t;
        t.enforces_read_only = true;
        m.transactions = t;
        return m;
    }();
    return metadata;
}

const drv::DriverFormDef& mongodb_form()
{
    static const drv::DriverFormDef form = [] {
        auto use_uri
            = drv::field("use_uri", "Use Connection URI", FormFieldKind::of(K::Toggle), "");
        auto uri = drv::field("uri", "Connection URI", FormFieldKind::of(K::Text),
            "mongodb://host:port or mongodb+srv://...");
        uri.required = true;
        // The "use_uri" toggle swaps two sets of fields: on, it shows "uri" and hides host, port
        // and auth_database; off, the reverse. These conditions refer to the toggle by its id, so
        // renaming that id means changing them too. Database, user and password carry no condition
        // and stay in both modes.
        uri.shown_when_on = "use_uri";
        auto host = drv::field("host", "Host", FormFieldKind::of(K::Text), "localhost");
        host.default_value = "localhost";
        host.required = true;
        host.hidden_when_on = "use_uri";
        auto port = drv::field("port", "Port", FormFieldKind::of(K::Number), "27017");
        // Defaults are text whatever the field kind, here and in the settings form, where a
        // toggle's default is "false".
        port.default_value = "27017";
        port.required = true;
        port.hidden_when_on = "use_uri";
        auto database = drv::field("database", "Database", FormFieldKind::of(K::Text),
            "optional - leave empty to browse all");
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "optional");
        auto password = drv::field("password", "Password", FormFieldKind::of(K::Password), "");
        auto auth = drv::field(
            "auth_database", "Auth Database", FormFieldKind::of(K::Text), "admin (default)");
        auth.hidden_when_on = "use_uri";
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main",
            { drv::FormSection { "Server", { use_uri, uri, host, port, database }, 0 },
                drv::FormSection { "Authentication", { user, password, auth }, 1 } } });
        f.tabs.push_back(drv::ssh_tab());
        return f;
    }();
    return form;
}

std::shared_ptr<const drv::DriverFormDef> mongodb_settings_form()
{
    auto size = drv::field(
        "schema_sample_size", "Schema sample size", FormFieldKind::of(K::Number), "100");
    size.default_value = "100";
    auto system = drv::field(
        "show_system_databases", "Show system databases", FormFieldKind::of(K::Toggle), "");
    system.default_value = "false";
    // A new object on each call, so the caller shares ownership with nobody else and the form
    // lives as long as its pointer.
    auto form = std::make_shared<drv::DriverFormDef>();
    form->tabs.push_back(drv::FormTab {
        "settings", "Settings", { drv::FormSection { "Schema", { size, system }, 8 } } });
    return form;
}

} // namespace tarvo_db_mongodb::driver
