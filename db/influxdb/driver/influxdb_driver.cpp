/*
 * Turns the connection form into a saved profile and back, and opens connections from such a
 * profile. Form values pass through build_config into the profile's options, database and user;
 * settings_of reads them again at connect time, credentials picks the login from them, and
 * connect_stopping builds the HttpClient and the InfluxConnection. The choice between version 1
 * and 2 runs through all of this and decides which fields are kept and how the login is sent. Both
 * ways of connecting wrap their requests in a stop flag tied to the profile's abort.
 */
#include "db/influxdb/driver/influxdb_driver.hpp"

#include "db/core/connection/abort.hpp"
#include "db/core/driver/form.hpp"
#include "db/influxdb/driver/connection.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <atomic>
#include <utility>

namespace tarvo_db_influxdb::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;
using FE = tarvo_db_core::core::FormattedError;

namespace {

    // A missing key and a blank value look the same to callers, so a field left empty never
    // reaches the profile as an empty option.
    std::optional<std::string> present(const core::FormValues& values, const char* key)
    {
        auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        auto t = std::string(tarvo_base::text::trim(it->second));
        if (t.empty())
            return std::nullopt;
        return t;
    }

    std::optional<std::string> option_of(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        if (it == p.config.options.end() || tarvo_base::text::trim(it->second).empty())
            return std::nullopt;
        return std::string(tarvo_base::text::trim(it->second));
    }

    std::optional<std::string> nonblank(std::string_view s)
    {
        auto t = tarvo_base::text::trim(s);
        if (t.empty())
            return std::nullopt;
        return std::string(t);
    }

    // The profile as connecting needs it, blank values already turned into absent ones.
    // connect_stopping may still change v2, user and org after asking the server, so credentials
    // must be chosen after that.
    struct Settings {
        std::string url;
        std::optional<std::string> database;
        std::optional<std::string> org;
        std::optional<std::string> user;
        bool v2 = true;
        /// The version comes from the server.
        bool detect = false;
    };

    Settings settings_of(const core::ConnectionProfile& p)
    {
        Settings s;
        const auto& c = p.config;
        s.url = option_of(p, "url").value_or("");
        // A profile without the option counts as version 2. Any stored value other than "true"
        // means version 1, which is why build_config writes exactly "true" or "false".
        s.v2 = option_of(p, "use_v2").value_or("true") == "true";
        s.database = nonblank(c.database);
        s.org = option_of(p, "org");
        s.user = nonblank(c.user);
        // Detection can just lower version 2 to version 1; a profile saved as version 1 is taken
        // at its word.
        s.detect = s.v2 && option_of(p, option_version_from_server) == "true";
        return s;
    }

    AuthCreds credentials(const Settings& s, const tarvo_base::SecretString* secret)
    {
        AuthCreds auth;
        // A null secret and an empty one are treated alike.
        const bool has_secret = secret && !secret->empty();
        // Version 2 without a token sends no Authorization header at all.
        if (s.v2) {
            if (has_secret) {
                auth.kind = AuthCreds::Kind::Token;
                auth.secret = *secret;
            }
        } else if (s.user || has_secret) {
            // For version 1 either half is enough: a user alone goes out with an empty password, a
            // password alone with an empty user. With neither, no header is sent.
            auth.kind = AuthCreds::Kind::Basic;
            auth.user = s.user.value_or("");
            if (has_secret)
                auth.secret = *secret;
        }
        return auth;
    }

} // namespace

const drv::DriverFormDef& influxdb_form()
{
    // Built once, on first use, and shared by all callers; the language makes this initialization
    // thread-safe.
    static const drv::DriverFormDef form = [] {
        // The choices are the strings "false" and "true", and the conditions on the fields below
        // compare with these same strings. Changing them means changing those conditions,
        // build_config and secret_field_label as well.
        auto version = drv::field("use_v2", "Version",
            FormFieldKind::select({ { "false", "v1" }, { "true", "v2" } }), "");
        version.default_value = "true";
        version.help = "v2 signs in with an API token and queries with Flux. v1 uses a user and "
                       "password and InfluxQL.";
        auto url = drv::field("url", "URL", FormFieldKind::of(K::Text), "http://localhost:8086");
        url.required = true;
        auto org = drv::when_field_equals(
            drv::field("org", "Organization", FormFieldKind::of(K::Text), "my-org"), "use_v2",
            { "true" });
        // Bucket and database are separate form fields with opposite conditions, yet both are
        // saved in the profile's one database member.
        auto bucket = drv::field(
            "bucket", "Default bucket (optional)", FormFieldKind::of(K::Text), "my-bucket");
        bucket.help = "Pre-selects a bucket in the query editor. Leave blank to choose per-query "
                      "from the dropdown.";
        bucket = drv::when_field_equals(std::move(bucket), "use_v2", { "true" });
        auto database = drv::field(
            "database", "Default database (optional)", FormFieldKind::of(K::Text), "mydb");
        database.help = "Pre-selects a database in the query editor. Leave blank to choose "
                        "per-query from the dropdown.";
        database = drv::when_field_equals(std::move(database), "use_v2", { "false" });
        auto rp = drv::when_field_equals(drv::field("retention_policy", "Retention Policy",
                                             FormFieldKind::of(K::Text), "autogen"),
            "use_v2", { "false" });
        auto user = drv::when_field_equals(
            drv::field("user", "User", FormFieldKind::of(K::Text), "optional"), "use_v2",
            { "false" });
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main",
            { drv::FormSection { "Version", { version }, 6 },
                drv::FormSection { "Connection", { url, org, bucket, database, rp }, 3 },
                drv::FormSection { "Authentication", { user }, 1 } } });
        return f;
    }();
    return form;
}

const drv::DriverMetadata& InfluxDriver::metadata() const
{
    return influxdb_metadata();
}

const drv::DriverFormDef& InfluxDriver::form_definition() const
{
    return influxdb_form();
}

std::optional<std::string> InfluxDriver::secret_field_label(const core::FormValues& values) const
{
    auto it = values.find("use_v2");
    // A form that has no version yet is labelled as version 2, in line with the form's default and
    // with build_config.
    if (it == values.end() || it->second == "1" || it->second == "true")
        return "API Token";
    return "Password";
}

core::DbResult<core::ConnectionProfile> InfluxDriver::build_config(
    const core::FormValues& values) const
{
    const auto url = present(values, "url");
    if (!url)
        return tarvo_base::fail(core::DbError::invalid_profile("URL is required"));
    const auto version = values.find("use_v2");
    // "1" is accepted beside "true" and saved as "true"; anything else, an empty value included,
    // becomes version 1.
    const std::string v = version == values.end()
        ? std::string("true")
        : std::string(tarvo_base::text::trim(version->second));
    const bool v2 = v == "1" || v == "true";
    core::ConnectionProfile p;
    auto& c = p.config;
    c.kind = core::DriverKind::InfluxDB;
    c.options["url"] = *url;
    c.options["use_v2"] = v2 ? "true" : "false";
    // Just the fields of the chosen version are saved. A user typed before switching to version 2
    // is dropped, as is an organization when switching to version 1.
    if (v2) {
        if (auto org = present(values, "org"))
            c.options["org"] = *org;
        c.database = present(values, "bucket").value_or("");
    } else {
        c.database = present(values, "database").value_or("");
        if (auto rp = present(values, "retention_policy"))
            c.options["retention_policy"] = *rp;
        c.user = present(values, "user").value_or("");
    }
    return p;
}

core::FormValues InfluxDriver::extract_values(const core::ConnectionProfile& profile) const
{
    const auto& c = profile.config;
    // A profile of another database kind gives an empty map instead of an error.
    if (c.kind != core::DriverKind::InfluxDB)
        return {};
    core::FormValues out;
    // The address and the version are always filled in, even when the profile lacks them; the
    // other fields appear just when they hold something.
    out["url"] = option_of(profile, "url").value_or("");
    const bool v2 = option_of(profile, "use_v2").value_or("true") == "true";
    out["use_v2"] = v2 ? "true" : "false";
    auto put = [&out](const char* key, std::optional<std::string> v) {
        if (v)
            out[key] = std::move(*v);
    };
    // The reverse of the branch in build_config: the database member goes back to "bucket" or
    // "database" according to the version. A field added there needs its counterpart here.
    if (v2) {
        put("bucket", nonblank(c.database));
        put("org", option_of(profile, "org"));
    } else {
        put("database", nonblank(c.database));
        put("retention_policy", option_of(profile, "retention_policy"));
        put("user", nonblank(c.user));
    }
    return out;
}

namespace {

    // Transport options whose requests stop once the profile's connect abort trips, for as long
    // as the registration lives.
    tarvo_base::http::Options stoppable(const core::ConnectionProfile& profile,
        tarvo_db_core::connection::ConnectAbort::Registration& registration)
    {
        auto options = transport_options();
        // The transport options and the abort callback each own the flag, so it stays valid
        // whichever of them goes first.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        options.abort = stop;
        registration
            = tarvo_db_core::connection::on_abort(profile.abort, [stop] { stop->store(true); });
        return options;
    }

} // namespace

core::DbResult<std::unique_ptr<core::Connection>> InfluxDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    // The registration ends when this function returns. The connection handed out keeps the flag
    // in its transport options, but a later abort of the connect no longer sets it.
    tarvo_db_core::connection::ConnectAbort::Registration stopping;
    return connect_stopping(profile, password, stoppable(profile, stopping));
}

core::DbResult<std::unique_ptr<core::Connection>> InfluxDriver::connect_stopping(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::http::Options& options) const
{
    if (profile.config.kind != core::DriverKind::InfluxDB)
        return tarvo_base::fail(core::DbError::invalid_profile("Expected InfluxDB configuration"));
    // Without detection nothing is sent from here on: a wrong address or login shows at the first
    // request, not at connect.
    auto s = settings_of(profile);
    if (s.detect) {
        // The server's version decides the login: 1.x takes the saved user and password,
        // 2.x a token. /ping needs no login on either.
        HttpClient probe(s.url, {}, options);
        auto answer = probe.get_path("/ping");
        if (!answer)
            return tarvo_base::fail(transport_error(answer.error()));
        if (answer->status >= 400)
            return tarvo_base::fail(core::DbError::connection(
                FE::create(fmt::format("ping failed: HTTP {}", answer->status))));
        // "1.8.10" matches and "2.7.1" does not. An answer without the version header leaves the
        // profile at version 2.
        if (answer->version && answer->version->starts_with("1.")) {
            s.v2 = false;
            // For a detected 1.x server the user name is taken from the organization option,
            // replacing any user already read. With org "admin" and version 1.8.10, user becomes
            // "admin", org becomes absent, and credentials then sends the secret as the Basic
            // password.
            s.user = std::exchange(s.org, std::nullopt);
        }
    }
    auto auth = credentials(s, password);
    HttpClient http(s.url, std::move(auth), options);
    // Version 1 connections are given no organization, even if the profile still holds one.
    return std::unique_ptr<core::Connection>(std::make_unique<InfluxConnection>(
        std::move(http), s.database, s.v2 ? s.org : std::nullopt, s.v2));
}

core::DbResult<void> InfluxDriver::test_connection(const core::ConnectionProfile& profile) const
{
    // The test's requests, the ping too, stop when it is cancelled; a kept connection's do not.
    tarvo_db_core::connection::ConnectAbort::Registration stopping;
    // TRY returns a failed connect at once. The registration is declared before the connection and
    // so outlives it, which keeps the ping below stoppable as well.
    auto connection = TRY(connect_stopping(profile, nullptr, stoppable(profile, stopping)));
    return connection->ping();
}

} // namespace tarvo_db_influxdb::driver
