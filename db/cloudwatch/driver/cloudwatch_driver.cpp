/*
 * Turns form values and saved profiles into CloudWatchSettings and credentials, and opens or tests
 * a connection with them. A profile passes through profile_config, then through service_settings
 * once for each service, since the AWS tools can set a different endpoint for each;
 * clients_settings joins the two and checks the region. credentials_for then chooses the keys, and
 * a probe call must succeed before connect_with_secrets hands out a connection. The probe listens
 * to the profile's abort, while the clients kept afterwards do not.
 */
#include "db/cloudwatch/driver/cloudwatch_driver.hpp"

#include "db/cloudwatch/driver/connection.hpp"
#include "db/core/connection/abort.hpp"
#include "db/core/driver/form.hpp"
#include "tarvo-aws/endpoints.hpp"
#include "tarvo-base/text.hpp"

#include <atomic>

namespace tarvo_db_cloudwatch::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    // Blank input and missing input are made the same thing here: "  eu-west-1 " gives
    // "eu-west-1", and "   " gives nothing. Both lookups below rely on it, so a field of spaces
    // acts as an unset one.
    std::optional<std::string> nonblank(std::string_view s)
    {
        auto t = tarvo_base::text::trim(s);
        if (t.empty())
            return std::nullopt;
        return std::string(t);
    }

    std::optional<std::string> value_of(const core::FormValues& values, const char* key)
    {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : nonblank(it->second);
    }

    std::optional<std::string> option_of(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        return it == p.config.options.end() ? std::nullopt : nonblank(it->second);
    }

    /// The placeholder keys of a local endpoint (an emulator on this machine).
    constexpr std::string_view local_key = "test";

} // namespace

const drv::DriverFormDef& cloudwatch_form()
{
    // Built on first use and then shared by reference; the language makes that first
    // initialisation thread-safe.
    static const drv::DriverFormDef form = [] {
        auto region = drv::field("region", "Region", FormFieldKind::of(K::Text), "us-east-1");
        region.required = true;
        auto profile = drv::field("profile", "Profile", FormFieldKind::of(K::AwsProfile), "");
        auto endpoint = drv::field(
            "endpoint", "Endpoint Override", FormFieldKind::of(K::Text), "http://localhost:4566");
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab {
            "main", "Main", { drv::FormSection { "AWS", { region, profile, endpoint }, 5 } } });
        return f;
    }();
    return form;
}

core::DbResult<CloudWatchSettings> profile_config(const core::ConnectionProfile& profile)
{
    if (profile.config.kind != core::DriverKind::CloudWatch)
        return tarvo_base::fail(
            core::DbError::invalid_profile("Expected CloudWatch Logs configuration"));
    CloudWatchSettings s;
    s.region = nonblank(profile.config.region).value_or("");
    if (s.region.empty())
        return tarvo_base::fail(core::DbError::invalid_profile("AWS Region is required"));
    s.profile = option_of(profile, "profile");
    // endpoint_configured stays false here: an endpoint taken from the profile is the connection's
    // own, and credentials_for and clients_settings treat it differently from one found in the
    // environment.
    s.endpoint = nonblank(profile.config.endpoint);
    return s;
}

tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials_for(
    const CloudWatchSettings& settings, const std::optional<std::string>& access_key_id,
    const tarvo_base::SecretString* secret, const tarvo_aws::Environment& env)
{
    // Both halves are needed; an access key without its secret, or the reverse, falls through to
    // the other sources instead of signing with half a pair.
    if (access_key_id && secret) {
        tarvo_aws::Credentials c;
        c.access_key_id = *access_key_id;
        c.secret_access_key = *secret;
        return c;
    }
    tarvo_aws::Credentials placeholder;
    placeholder.access_key_id = std::string(local_key);
    placeholder.secret_access_key = tarvo_base::SecretString(local_key);
    // A named profile turns the placeholder off altogether, even for localhost, since its keys
    // were asked for by name.
    const bool local
        = settings.endpoint && is_local_endpoint(*settings.endpoint) && !settings.profile;
    // Keys the user gave win over the placeholder of a local endpoint.
    if (local && !settings.endpoint_configured
        && (!env("AWS_ACCESS_KEY_ID") || !env("AWS_SECRET_ACCESS_KEY")))
        return placeholder;
    tarvo_aws::CredentialSettings cs;
    cs.profile = settings.profile;
    // An endpoint set for the AWS tools signs with their keys, as they do.
    auto loaded = tarvo_aws::load_credentials(cs, env);
    // A configured local endpoint reaches the placeholder after the chain has failed, whereas a
    // local override without both environment keys got it above with the chain not asked. With
    // both keys set, a local override gets the chain's result, error included.
    if (!loaded && local && settings.endpoint_configured)
        return placeholder;
    return loaded;
}

CloudWatchSettings service_settings(
    CloudWatchSettings settings, AwsService service, const tarvo_aws::Environment& env)
{
    // The connection's own endpoint serves both services, so the lookup is skipped for either of
    // them.
    if (settings.endpoint)
        return settings;
    const char* id = service == AwsService::Logs ? "CloudWatch Logs" : "CloudWatch";
    if (auto found = tarvo_aws::configured_endpoint(id, settings.profile, env)) {
        settings.endpoint = std::move(found->url);
        settings.endpoint_configured = true;
    }
    return settings;
}

std::optional<std::string> endpoint_in_use(
    const core::ConnectionProfile& profile, const tarvo_aws::Environment& env)
{
    // A profile that profile_config refuses gives no endpoint, the same answer as for one that
    // uses the public address, so a caller cannot tell the two apart here.
    auto settings = profile_config(profile);
    if (!settings)
        return std::nullopt;
    return service_settings(std::move(*settings), AwsService::Logs, env).endpoint;
}

namespace {

    // The settings of the two clients; a region that cannot make the Logs address is refused.
    core::DbResult<std::pair<CloudWatchSettings, CloudWatchSettings>> clients_settings(
        const core::ConnectionProfile& profile, const tarvo_aws::Environment& env)
    {
        // The same settings are resolved once for each service, so the two results can differ in
        // endpoint and endpoint_configured but share region and profile.
        const auto settings = TRY(profile_config(profile));
        auto logs = service_settings(settings, AwsService::Logs, env);
        // Only an endpoint of the connection's own frees the region from being a region name.
        if (!logs.endpoint || logs.endpoint_configured)
            if (auto problem = tarvo_aws::region_problem(logs.region))
                return tarvo_base::fail(core::DbError::invalid_profile(*problem));
        return std::pair { std::move(logs), service_settings(settings, AwsService::Metrics, env) };
    }

} // namespace

const drv::DriverMetadata& CloudWatchDriver::metadata() const
{
    return cloudwatch_metadata();
}

const drv::DriverFormDef& CloudWatchDriver::form_definition() const
{
    return cloudwatch_form();
}

core::DbResult<core::ConnectionProfile> CloudWatchDriver::build_config(
    const core::FormValues& values) const
{
    const auto region = value_of(values, "region");
    if (!region)
        return tarvo_base::fail(core::DbError::invalid_profile("AWS Region is required"));
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::CloudWatch;
    p.config.region = *region;
    // Blank optional values are left out of the profile rather than stored empty, so option_of
    // later finds no key for them.
    if (auto v = value_of(values, "profile"))
        p.config.options["profile"] = *v;
    if (auto v = value_of(values, "endpoint"))
        p.config.endpoint = *v;
    if (auto v = value_of(values, "access_key_id"))
        p.config.options["access_key_id"] = *v;
    return p;
}

// The reverse of build_config: the three form fields come back even when empty, while
// access_key_id, which cloudwatch_form does not offer as a field, appears just when the profile
// has one. A profile of another kind gives an empty map.
core::FormValues CloudWatchDriver::extract_values(const core::ConnectionProfile& profile) const
{
    if (profile.config.kind != core::DriverKind::CloudWatch)
        return {};
    core::FormValues out { { "region", profile.config.region },
        { "profile", option_of(profile, "profile").value_or("") },
        { "endpoint", profile.config.endpoint } };
    if (auto key = option_of(profile, "access_key_id"))
        out["access_key_id"] = *key;
    return out;
}

namespace {

    // Transport options whose abort flag the profile's connect abort sets while it lives.
    struct Stoppable {
        tarvo_base::http::Options options;
        tarvo_db_core::connection::ConnectAbort::Registration registration;
    };

    Stoppable stoppable(const core::ConnectionProfile& profile)
    {
        // The flag is shared by the transport options and the abort callback, so it stays valid
        // for whichever of them lives longer. The caller has to keep the returned object for as
        // long as the request runs, which is why both functions below hold it in a local.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        Stoppable out;
        out.options.abort = stop;
        out.registration
            = tarvo_db_core::connection::on_abort(profile.abort, [stop] { stop->store(true); });
        return out;
    }

} // namespace

core::DbResult<std::unique_ptr<core::Connection>> CloudWatchDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    const auto env = tarvo_aws::process_environment();
    auto [logs_settings, metrics_settings] = TRY(clients_settings(profile, env));
    // The Logs settings decide the credentials for both clients, so Logs and metrics sign with the
    // same keys even if their endpoints differ.
    auto credentials
        = credentials_for(logs_settings, option_of(profile, "access_key_id"), password, env);
    auto metrics = std::make_shared<const ServiceClient>(std::move(metrics_settings), credentials,
        tarvo_base::http::Options {}, AwsService::Metrics);
    // The probe is the connect's request: a cancelled connect stops it, its connection closed.
    // The client kept afterwards is a second one, which no abort reaches.
    {
        const auto stopping = stoppable(profile);
        // The probe gets copies; logs_settings and credentials are moved from only below, once it
        // is done. Moving them sooner would leave the lasting client with emptied values.
        const ServiceClient probe(logs_settings, credentials, stopping.options);
        TRY(probe_connection(probe));
    }
    auto logs
        = std::make_shared<const ServiceClient>(std::move(logs_settings), std::move(credentials));
    return std::unique_ptr<core::Connection>(
        std::make_unique<CloudWatchConnection>(std::move(logs), std::move(metrics)));
}

core::DbResult<void> CloudWatchDriver::test_connection(const core::ConnectionProfile& profile) const
{
    const auto env = tarvo_aws::process_environment();
    auto settings = TRY(clients_settings(profile, env)).first;
    // No secret is at hand in a test, so credentials_for skips its static key branch and goes on
    // to the local placeholder, the named profile or the default chain.
    auto credentials = credentials_for(settings, std::nullopt, nullptr, env);
    const auto stopping = stoppable(profile);
    const ServiceClient logs(std::move(settings), std::move(credentials), stopping.options);
    return probe_connection(logs);
}

} // namespace tarvo_db_cloudwatch::driver
