/*
 * Turns a stored profile and its password into a live MongoDB connection, and passes form, URI and
 * metadata requests on to their helpers. Connecting takes one of two paths, a full connection
 * string or separate fields with TLS options and an optional certificate; both end in open_client,
 * which creates the client and proves it with a real command. What a connection needs is gathered
 * in one Parts value and moved into the MongoConnection only on success, so a failure on the way
 * releases everything gathered so far.
 */
#include "db/mongodb/driver/mongodb_driver.hpp"

#include "db/core/core/text.hpp"
#include "db/mongodb/driver/config.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/metadata.hpp"
#include "db/mongodb/driver/reply_stream.hpp"
#include "db/mongodb/driver/uri.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_mongodb::driver {

namespace {

    std::string trimmed(const std::string& s)
    {
        return std::string(tarvo_db_core::text::trim_white_space(s));
    }

    // Connection-time failures: authentication failures by code, all else a connection error.
    core::DbError connection_failure(core::FormattedError e)
    {
        // An error without a code counts as a connection error.
        if (e.code && e.code->starts_with("28"))
            return core::DbError::authentication(std::move(e));
        return core::DbError::connection(std::move(e));
    }

    // Wipes a text that held a password once the client has taken its copy.
    struct WipedText {
        std::string text;
        // Runs on every way out of the scope, early error returns included, so the password does
        // not linger in freed memory.
        ~WipedText() { tarvo_base::wipe(text.data(), text.size()); }
    };

    using Formatter = std::function<core::FormattedError(std::string_view)>;

    // Parses, creates the client and probes it by listing the database names.
    DbResult<SharedClient> open_client(const std::string& uri_text, const Formatter& format)
    {
        // libmongoc must be initialised before any other call into it, so this stays first.
        ensure_mongoc_initialised();
        bson_error_t error;
        UriPtr uri(mongoc_uri_new_with_error(uri_text.c_str(), &error));
        if (!uri)
            return tarvo_base::fail(connection_failure(format(error.message)));
        // A name given in the connection string wins; the default only fills a gap.
        if (!mongoc_uri_get_appname(uri.get()))
            mongoc_uri_set_appname(uri.get(), client_app_name);
        // Replies are checked before libmongoc parses them, which needs them uncompressed.
        mongoc_uri_set_compressors(uri.get(), nullptr);
        ClientPtr client(mongoc_client_new_from_uri_with_error(uri.get(), &error));
        if (!client)
            return tarvo_base::fail(connection_failure(format(error.message)));
        // Under version 2 server errors carry their own domain and the server's codes, which keeps
        // them apart from the library's. It is set before the first command so that the probe's
        // errors already follow it.
        mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
        // The reply checks are in place and any earlier fault is cleared before the probe below,
        // the first command sent, so its replies are covered and an old fault cannot be taken for
        // a new one.
        check_replies_of(*client);
        clear_reply_fault();
        // Creating a client does not prove that a server answers: libmongoc connects when a
        // command needs it. Listing the names forces that round trip, so a wrong host or password
        // fails here rather than at the user's first query.
        char** names = mongoc_client_get_database_names_with_opts(client.get(), nullptr, &error);
        if (!names)
            return tarvo_base::fail(connection_failure(format(error.message)));
        // Only the success of the call matters; the list belongs to the caller and has to be
        // freed.
        bson_strfreev(names);
        // A mongoc client may be used by one thread at a time, hence the mutex around the shared
        // one.
        return std::make_shared<tarvo_base::PoisonMutex<MongoClient>>(
            MongoClient { std::move(client) });
    }

} // namespace

const tarvo_db_core::driver::DriverMetadata& MongoDriver::metadata() const
{
    return mongodb_metadata();
}

const tarvo_db_core::driver::DriverFormDef& MongoDriver::form_definition() const
{
    return mongodb_form();
}

core::DbResult<core::ConnectionProfile> MongoDriver::build_config(
    const core::FormValues& values) const
{
    return build_mongo_config(values);
}

core::FormValues MongoDriver::extract_values(const core::ConnectionProfile& profile) const
{
    return extract_mongo_values(profile);
}

std::optional<core::ExportedField> MongoDriver::export_field_transform(
    std::string_view key, const core::FormValues& values) const
{
    auto text = export_uri_without_secret(key, values);
    if (!text)
        return std::nullopt;
    return core::ExportedField { std::move(*text), std::nullopt };
}

std::optional<std::string> MongoDriver::build_uri(
    const core::FormValues& values, std::string_view password) const
{
    return build_form_uri(values, password);
}

std::optional<core::FormValues> MongoDriver::parse_uri(std::string_view uri) const
{
    return parse_form_uri(uri);
}

// Gives a fragment that starts with '&', so it continues an option list and cannot start one. An
// absent mode counts as "off" and gives an empty text; "verify" with a blank CA path and no
// certificate gives "&tls=true".
core::DbResult<std::string> tls_option_text(const std::optional<std::string>& ssl_mode,
    const std::optional<std::string>& ca_file, const std::optional<std::string>& cert_file)
{
    const std::string mode = ssl_mode.value_or("off");
    if (mode == "off")
        return std::string();
    // The file arguments play no part in this mode; only "verify" reads them.
    if (mode == "on")
        return std::string("&tls=true&tlsAllowInvalidCertificates=true");
    if (mode == "verify") {
        std::string out = "&tls=true";
        const std::string ca = ca_file ? trimmed(*ca_file) : std::string();
        // Paths are percent-encoded because a bare '&' in one would end the option early. A path
        // of white space alone counts as not given.
        if (!ca.empty())
            out += "&tlsCAFile=" + percent_encode(ca);
        const std::string cert = cert_file ? trimmed(*cert_file) : std::string();
        if (!cert.empty())
            out += "&tlsCertificateKeyFile=" + percent_encode(cert);
        return out;
    }
    return tarvo_base::fail(
        core::DbError::invalid_profile(fmt::format("Unknown MongoDB SSL mode: '{}'", mode)));
}

core::DbResult<std::unique_ptr<core::Connection>> MongoDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    auto config = mongo_config_of(profile);
    if (!config)
        return tarvo_base::fail(core::DbError::invalid_profile("Expected MongoDB configuration"));
    MongoConnection::Parts parts;
    parts.settings = read_settings(profile);
    parts.database = config->database;

    // In URI mode the TLS options are those of the string itself; the profile's TLS mode and file
    // fields are not read.
    if (config->use_uri) {
        WipedText uri { with_password(config->uri.value_or(""), password, config->user) };
        // Masked before connecting, because the error formatter needs a text it can show; the
        // unmasked one goes only to open_client.
        const std::string masked = core::sanitize_uri(uri.text);
        spdlog::info("{} Connecting to MongoDB with URI", log_tag);
        parts.client = TRY(open_client(uri.text, [&](std::string_view text) {
            return MongoErrorFormatter::format_uri_error(text, masked);
        }));
        parts.display_uri = masked;
        spdlog::info("{} [CONNECT] MongoDB connection established via URI", log_tag);
        return std::unique_ptr<core::Connection>(new MongoConnection(std::move(parts)));
    }

    // A combined file only when both paths are given; otherwise the certificate file must hold
    // the key itself.
    std::optional<std::string> cert_file;
    if (config->client_cert) {
        const std::string cert = trimmed(*config->client_cert);
        const std::string key = config->client_key ? trimmed(*config->client_key) : std::string();
        if (!cert.empty() && !key.empty()) {
            parts.pem_file = TRY(assemble_combined_pem(cert, key));
            // The assembled file is owned by `parts` and moves with it into the connection, so it
            // stays on disk while the connection holds it.
            cert_file = parts.pem_file->path().string();
        } else {
            // Passed on untrimmed, since tls_option_text trims it and drops a blank one.
            cert_file = *config->client_cert;
        }
    }
    // Every failure from here on drops `parts`, which removes the assembled file.
    const auto tls = TRY(tls_option_text(config->ssl_mode, config->ca_file, cert_file));
    // This driver opens no tunnel itself: a tunnel still set in the profile at this point ends the
    // attempt instead of dialling the host directly.
    if (config->ssh_tunnel)
        return tarvo_base::fail(core::DbError::connection(core::FormattedError::create(fmt::format(
            "SSH tunnel through {} was not opened by Torvane", config->ssh_tunnel->host))));
    WipedText uri { build_mongodb_uri(
        config->host, config->port, config->user, password, config->auth_database, tls) };
    spdlog::info("{} Connecting to MongoDB at {}:{}", log_tag, config->host, config->port);
    parts.client = TRY(open_client(uri.text, [&](std::string_view text) {
        return MongoErrorFormatter::format_connection_error(text, config->host, config->port);
    }));
    parts.display_uri = core::sanitize_uri(uri.text);
    spdlog::info("{} [CONNECT] MongoDB connection established", log_tag);
    return std::unique_ptr<core::Connection>(new MongoConnection(std::move(parts)));
}

// Connects without any separate secret, which already runs the probe in open_client, then pings.
// The connection is closed when this returns.
core::DbResult<void> MongoDriver::test_connection(const core::ConnectionProfile& profile) const
{
    auto connection = TRY(connect_with_secrets(profile, nullptr, nullptr));
    return connection->ping();
}

} // namespace tarvo_db_mongodb::driver
