/*
 * Presents S3 as a database driver and leads a connection from form input to an open client.
 * `build_config` turns form values into a stored profile and `extract_values` turns it back;
 * `profile_config` reads that profile into typed settings. `resolve_target` then fills in an
 * endpoint from the environment and checks the region, after which the client is built and probed.
 * The secret key travels beside the profile and is not written into it.
 */
#include "db/s3/driver/s3_driver.hpp"

#include "db/core/driver/form.hpp"
#include "db/s3/driver/connection.hpp"
#include "tarvo-aws/endpoints.hpp"

namespace tarvo_db_s3::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    std::string trim(std::string_view s)
    {
        // Blank text has to be caught here, because the `substr` below relies on both searches
        // finding a character.
        const auto b = s.find_first_not_of(" \t\r\n\f\v");
        if (b == std::string_view::npos)
            return {};
        return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1));
    }

    // Makes blank input the same as no input, so a field holding only spaces does not count as
    // set.
    std::optional<std::string> present(std::string_view s)
    {
        auto t = trim(s);
        if (t.empty())
            return std::nullopt;
        return t;
    }

    std::optional<std::string> option_of(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        if (it == p.config.options.end())
            return std::nullopt;
        return present(it->second);
    }

} // namespace

const drv::DriverMetadata& s3_metadata()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and kept for the
    // rest of the program, so the reference stays valid.
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "s3";
        m.name = "Amazon S3";
        m.description = "AWS S3 and S3-compatible object storage (Cloudflare R2, MinIO)";
        m.uri_scheme = "s3";
        // Bits 4 (a secret is asked for), 59 and 60.
        m.capabilities = (1ull << 4) | (1ull << 59) | (1ull << 60);
        m.cloud_based = true;
        return m;
    }();
    return metadata;
}

const drv::DriverFormDef& s3_form()
{
    // The field ids are the keys that `build_config` reads and `extract_values` writes; renaming
    // one here means renaming it there too.
    static const drv::DriverFormDef form = [] {
        auto region = drv::field("region", "Region", FormFieldKind::of(K::Text), "us-east-1");
        region.required = true;
        auto profile = drv::field("profile", "Profile", FormFieldKind::of(K::AwsProfile), "");
        auto key = drv::field("access_key_id", "Access Key ID", FormFieldKind::of(K::Text),
            "optional — leave blank to use the profile above or the default AWS credential chain");
        // `build_config` does not read this field. Its value is expected through the `password`
        // argument of `connect_with_secrets`.
        auto secret = drv::field("password", "Secret Access Key", FormFieldKind::of(K::Secret), "");
        auto endpoint = drv::field("endpoint", "Endpoint Override", FormFieldKind::of(K::Text),
            "https://<account-id>.r2.cloudflarestorage.com");
        auto path_style = drv::field(
            "path_style", "Force Path-Style Addressing", FormFieldKind::of(K::Toggle), "");
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main",
            { drv::FormSection { "AWS", { region, profile, key, secret }, 5 },
                drv::FormSection { "Endpoint", { endpoint, path_style }, 0 } } });
        return f;
    }();
    return form;
}

core::DbResult<S3ProfileConfig> profile_config(const core::ConnectionProfile& profile)
{
    if (profile.config.kind != core::DriverKind::S3)
        return std::unexpected(core::DbError::invalid_profile("Expected S3 configuration"));
    S3ProfileConfig s;
    // Region is trimmed and checked again although `build_config` does so too, since this function
    // accepts whatever profile it is handed.
    s.region = trim(profile.config.region);
    if (s.region.empty())
        return std::unexpected(core::DbError::invalid_profile("AWS Region is required"));
    s.profile = option_of(profile, "profile");
    s.access_key_id = option_of(profile, "access_key_id");
    s.endpoint = present(profile.config.endpoint);
    auto it = profile.config.options.find("path_style");
    // Only the exact text "true" turns this on; a missing option or other text leaves it off.
    s.path_style = it != profile.config.options.end() && it->second == "true";
    return s;
}

const drv::DriverMetadata& S3Driver::metadata() const
{
    return s3_metadata();
}

const drv::DriverFormDef& S3Driver::form_definition() const
{
    return s3_form();
}

core::DbResult<core::ConnectionProfile> S3Driver::build_config(const core::FormValues& values) const
{
    auto get = [&](const char* key) -> std::string {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    const auto region = trim(get("region"));
    if (region.empty())
        return std::unexpected(core::DbError::invalid_profile("AWS Region is required"));
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::S3;
    p.config.region = region;
    // Blank values are left out of the options altogether, so a stored option has content.
    for (const char* key : { "profile", "access_key_id" })
        if (auto v = present(get(key)))
            p.config.options[key] = *v;
    if (auto v = present(get("endpoint")))
        p.config.endpoint = *v;
    // Off is stored as no entry at all, which `profile_config` reads back as false.
    if (get("path_style") == "true")
        p.config.options["path_style"] = "true";
    return p;
}

core::FormValues S3Driver::extract_values(const core::ConnectionProfile& profile) const
{
    // A profile of another kind yields an empty map and no error.
    if (profile.config.kind != core::DriverKind::S3)
        return {};
    auto option = [&](const char* key) {
        auto it = profile.config.options.find(key);
        return it == profile.config.options.end() ? std::string() : it->second;
    };
    // Options that were not stored come back as empty strings, so the form gets an entry for each
    // field except the secret, which the profile does not hold.
    return { { "region", profile.config.region }, { "profile", option("profile") },
        { "access_key_id", option("access_key_id") }, { "endpoint", profile.config.endpoint },
        { "path_style", option("path_style") == "true" ? "true" : "" } };
}

core::DbResult<S3ProfileConfig> resolve_target(
    S3ProfileConfig settings, const tarvo_aws::Environment& env)
{
    // The endpoint the AWS tools use leaves the addressing as the connection sets it, as an
    // endpoint of its own does. Only an endpoint of the connection's own frees the region
    // from being a region name.
    const bool own_endpoint = settings.endpoint.has_value();
    // The connection's own endpoint wins, and the environment is asked only when there is none.
    // `own_endpoint` has to be taken before this step, which may fill `settings.endpoint` and hide
    // where it came from.
    if (!settings.endpoint)
        if (auto found = tarvo_aws::configured_endpoint("S3", settings.profile, env))
            settings.endpoint = std::move(found->url);
    // With an endpoint of its own, a connection may use a region such as "auto" unchecked. An
    // endpoint found in the environment does not lift the check.
    if (!own_endpoint)
        if (auto problem = tarvo_aws::region_problem(settings.region))
            return std::unexpected(core::DbError::invalid_profile(*problem));
    return settings;
}

core::DbResult<std::unique_ptr<core::Connection>> connect_s3(const S3ProfileConfig& given,
    const tarvo_base::SecretString* secret, tarvo_base::http::Options options,
    const tarvo_aws::Environment& env)
{
    // The resolved settings, not the given ones, go to the client, the probe and the connection,
    // so all three agree on the endpoint.
    const auto settings = TRY(resolve_target(given, env));
    auto client = build_client(settings, secret, std::move(options), env);
    // The probe comes before the connection object exists: if it fails, its error is returned and
    // the client is destroyed here.
    TRY(probe_connection(*client, settings));
    return std::unique_ptr<core::Connection>(
        std::make_unique<S3Connection>(settings, std::move(client)));
}

// The second secret is unnamed and ignored, as S3 needs only the one key.
core::DbResult<std::unique_ptr<core::Connection>> S3Driver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    auto settings = TRY(profile_config(profile));
    return connect_s3(settings, password);
}

core::DbResult<void> S3Driver::test_connection(const core::ConnectionProfile& profile) const
{
    // One environment is passed to both the endpoint lookup and the client, so the two work from
    // the same values.
    const auto env = tarvo_aws::process_environment();
    auto given = TRY(profile_config(profile));
    const auto settings = TRY(resolve_target(std::move(given), env));
    // No secret: the named profile or the default chain decides.
    auto client = build_client(settings, nullptr, {}, env);
    // This is the same probe that `connect_s3` runs, but the client is dropped afterwards and no
    // connection is kept.
    return probe_connection(*client, settings);
}

} // namespace tarvo_db_s3::driver
