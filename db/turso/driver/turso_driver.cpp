/*
 * Checks Turso URLs, turns form values into profiles and back, and opens connections. Text from
 * the form and from a stored profile goes through the same validate_url, so a profile that was not
 * built by build_config is still checked on opening. Opening starts an I/O worker, builds the
 * database handle on it and gives both to the connection; connecting and testing then send SELECT
 * 1 to see that the server answers. Both hook the profile's abort to a shared flag before they
 * open, so that the flag is already in the client options when the first request goes out.
 */
#include "db/turso/driver/turso_driver.hpp"

#include "db/core/connection/abort.hpp"
#include "db/core/core/text.hpp"
#include "db/turso/driver/errors.hpp"
#include "db/turso/driver/metadata.hpp"

namespace tarvo_db_turso::driver {

namespace drv = tarvo_db_core::driver;
using core::DbError;
using core::FormattedError;
using tarvo_base::fail;

namespace {

    // The message carries only the reason and not the URL, so a password typed into the URL is not
    // repeated in the error.
    DbError invalid_url(const char* reason)
    {
        return DbError::invalid_profile(std::string("Invalid Turso URL: ") + reason);
    }

    /// Every code point up to U+0020, U+007F..U+009F and Unicode white space.
    bool has_space_or_control(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();) {
            const auto [c, n] = tarvo_db_core::text::decode_utf8(text, i);
            if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || tarvo_db_core::text::is_white_space(c))
                return true;
            // A decode that reports length 0 still advances one byte; without this the loop would
            // not end on such input.
            i += n ? n : 1;
        }
        return false;
    }

} // namespace

const drv::DriverMetadata& turso_metadata()
{
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "turso";
        m.name = "TursoDB";
        m.description = "Remote Turso / libSQL database over HTTP";
        m.uri_scheme = "libsql";
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        using W = drv::WhereOperator;
        q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::Like, W::Null, W::In,
            W::NotIn, W::Contains, W::Overlap, W::And, W::Or, W::Not };
        q.parameter_limit = 32766;
        q.supports_explain = q.supports_transactions = q.supports_multiple_statements = true;
        m.query = std::move(q);
        m.capabilities = turso_capabilities;
        m.limits = drv::EngineLimits { 32766, 0, 1'000'000'000, 0 };
        m.cloud_based = true;
        drv::TransactionSupport t;
        t.isolation_levels = { 1 };
        t.default_isolation = 1;
        m.transactions = t;
        return m;
    }();
    return metadata;
}

DbResult<std::string_view> validate_url(std::string_view url)
{
    const auto trimmed = tarvo_db_core::text::trim_white_space(url);
    const auto sep = trimmed.find("://");
    if (sep == std::string_view::npos)
        return fail(invalid_url("expected a scheme such as libsql:// or https://"));
    const auto scheme = tarvo_db_core::text::ascii_lower(trimmed.substr(0, sep));
    if (scheme != "libsql" && scheme != "turso" && scheme != "https" && scheme != "http")
        return fail(invalid_url("scheme must be libsql, turso, https or http"));
    const auto rest = trimmed.substr(sep + 3);
    const auto slash = rest.find('/');
    const auto host = rest.substr(0, slash);
    if (host.empty())
        return fail(invalid_url("host is missing"));
    if (host.find('@') != std::string_view::npos)
        return fail(
            invalid_url("credentials are not allowed in the URL; use the Auth Token field"));
    if (rest.find_first_of("?#") != std::string_view::npos)
        return fail(invalid_url("query strings and fragments are not allowed"));
    if (has_space_or_control(trimmed))
        return fail(invalid_url("URL contains whitespace or control characters"));
    if (slash != std::string_view::npos && rest.substr(slash) != "/")
        return fail(invalid_url("a path is not allowed; point at the database host only"));
    // Still the caller's text, case and trailing slash included: only a copy of the scheme was
    // lowered for comparison. The view dies with the buffer behind `url`.
    return trimmed;
}

std::optional<std::string> url_of(const core::ConnectionProfile& profile)
{
    // No value means another driver's profile, an empty string a Turso profile without the option;
    // open reports the two differently.
    if (profile.config.kind != core::DriverKind::Turso)
        return std::nullopt;
    const auto it = profile.config.options.find("url");
    return it == profile.config.options.end() ? std::string() : it->second;
}

const drv::DriverMetadata& TursoDriver::metadata() const
{
    return turso_metadata();
}

const drv::DriverFormDef& TursoDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        auto url = drv::field("url", "URL", drv::FormFieldKind::of(drv::FormFieldKindTag::Text),
            "libsql://my-database-my-org.turso.io");
        url.required = true;
        auto token = drv::field(
            "password", "Auth Token", drv::FormFieldKind::of(drv::FormFieldKindTag::Password), "");
        drv::FormSection section { "Connection", { std::move(url), std::move(token) }, 3 };
        return drv::DriverFormDef { { drv::FormTab { "main", "Main", { std::move(section) } } } };
    }();
    return form;
}

DbResult<core::ConnectionProfile> TursoDriver::build_config(const core::FormValues& values) const
{
    const auto it = values.find("url");
    // A missing key and a blank value both end up empty, so both get the "required" message
    // instead of the scheme error.
    const auto url = it == values.end() ? std::string_view()
                                        : tarvo_db_core::text::trim_white_space(it->second);
    if (url.empty())
        return fail(DbError::invalid_profile("Database URL is required"));
    TRY(validate_url(url));
    // The token from the form's "password" field is not copied into the profile: it reaches the
    // driver separately, as the token argument when connecting.
    core::ConnectionProfile profile;
    profile.config.kind = core::DriverKind::Turso;
    profile.config.options["url"] = std::string(url);
    return profile;
}

core::FormValues TursoDriver::extract_values(const core::ConnectionProfile& profile) const
{
    const auto url = url_of(profile);
    if (!url)
        return {};
    return { { "url", *url } };
}

DbResult<std::unique_ptr<connection::TursoConnection>> TursoDriver::open(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* token,
    connection::ClientOptions options)
{
    const auto configured = url_of(profile);
    if (!configured)
        return fail(DbError::invalid_profile("Profile is not a Turso configuration"));
    const auto url = TRY(validate_url(*configured));
    std::optional<tarvo_base::SecretString> bearer;
    // A null or blank token leaves bearer empty; otherwise the white space around it is cut.
    if (token)
        if (const auto t = tarvo_db_core::text::trim_white_space(token->expose()); !t.empty())
            bearer.emplace(t);
    std::string reason;
    auto worker = connection::Worker::start(reason);
    if (!worker)
        return fail(DbError::connection(
            FormattedError::create("Failed to start Turso I/O runtime: " + reason)));
    // The job may borrow locals because block_on waits for it; `url` is a view into `configured`,
    // which must live until then.
    auto database = worker->block_on(
        [&] { return connection::Database::make(url, std::move(bearer), options); });
    if (!database)
        return fail(connection::map_sdk_error(database.error()));
    return std::make_unique<connection::TursoConnection>(
        std::move(*database), std::move(worker), true);
}

DbResult<std::unique_ptr<core::Connection>> TursoDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* token,
    const tarvo_base::SecretString*) const
{
    // Shared because the abort hook, the client options and the request stop of the returned
    // connection all use the one flag.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto stopping
        = tarvo_db_core::connection::on_abort(profile.abort, [stop] { stop->store(true); });
    connection::ClientOptions options;
    options.abort = stop;
    auto connection = TRY(open(profile, token, options));
    TRY(connection->run("SELECT 1"));
    // The connect's flag then stops a cancelled statement's request.
    connection->stop_requests_with(tarvo_db_core::connection::RequestStop::make(stop));
    return std::unique_ptr<core::Connection>(std::move(connection));
}

DbResult<void> TursoDriver::test_connection(const core::ConnectionProfile& profile) const
{
    // A cancelled test stops its request itself, the connection closed.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto stopping
        = tarvo_db_core::connection::on_abort(profile.abort, [stop] { stop->store(true); });
    connection::ClientOptions options;
    options.abort = stop;
    auto connection = TRY(open(profile, nullptr, options));
    auto probe = connection->run("SELECT 1");
    // Closed before the probe is judged, so both outcomes end the connection. A probe error wins;
    // an error from close is returned only when the probe succeeded.
    auto closed = connection->close();
    if (!probe)
        return fail(std::move(probe.error()));
    return closed;
}

} // namespace tarvo_db_turso::driver
