/*
 * Opens MySQL and MariaDB sessions through the MariaDB client library and runs SQL text on them.
 * open_session prepares the library, finds the certificate fingerprint to pin where the TLS mode
 * needs one, sets every option and then connects; the handle it returns is what a MysqlClient
 * owns. exec and text_rows read every result of a text before they return, so that the connection
 * is free for the next command. learn_time_zone stores the zone offset and the system zone, and
 * track_session_changes, run by exec after each result, keeps the offset current and notes a
 * changed character set for keep_utf8 to undo.
 */
#include "db/mysql/driver/client.hpp"

#include "db/mysql/driver/login_guard.hpp"
#include "db/mysql/driver/tls_probe.hpp"
#include "tarvo-base/text.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <errmsg.h>
#include <mutex>

namespace tarvo_db_mysql::driver {

namespace {

    // True once the library is set up with the guarded clear-text login plugins.
    bool init_library()
    {
        // call_once makes concurrent first callers wait until the setup is complete. The outcome
        // is kept for the life of the process, so a failed registration is not tried again and
        // every later open_session fails too.
        static std::once_flag once;
        static bool guarded = false;
        std::call_once(once, [] {
            // The library must be initialised before a plugin can be registered with it.
            mysql_library_init(0, nullptr, nullptr);
            guarded = register_login_guard();
        });
        return guarded;
    }

    using tarvo_base::text::ascii_upper;

    void set_flag(MYSQL* m, mysql_option option, bool on)
    {
        // These options are read through a my_bool pointer, so the bool is converted first instead
        // of passing its own address.
        my_bool value = on ? 1 : 0;
        mysql_optionsv(m, option, &value);
    }

    void set_text(MYSQL* m, mysql_option option, const std::string& text)
    {
        // An empty setting is not passed on, which leaves the library's default in place.
        if (!text.empty())
            mysql_optionsv(m, option, text.c_str());
    }

    // The library's TLS settings for a mode. The chain check of VERIFY_CA has already run,
    // so here it only pins the certificate that passed.
    void apply_tls(MYSQL* m, const TlsSettings& tls, const std::string& pin)
    {
        if (tls.mode == TlsMode::Disabled) {
            set_flag(m, MYSQL_OPT_SSL_ENFORCE, false);
            return;
        }
        // Preferred takes this path too: TLS is requested, but the library may still go on in
        // plaintext. For the stricter modes the pin below and the cipher check in open_session
        // rule that out.
        set_flag(m, MYSQL_OPT_SSL_ENFORCE, true);
        set_flag(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, tls.mode == TlsMode::VerifyIdentity);
        mysql_optionsv(m, MARIADB_OPT_TLS_VERSION, "TLSv1.2,TLSv1.3");
        if (tls.mode == TlsMode::VerifyIdentity)
            set_text(m, MYSQL_OPT_SSL_CA, tls.ca_path);
        // A pin also has the library refuse a server without TLS before the login packet.
        if (tls.mode == TlsMode::VerifyCa || tls.mode == TlsMode::Required)
            set_text(m, MARIADB_OPT_TLS_PEER_FP, pin);
        // The client's own certificate and key apply in every mode that uses TLS, whatever is
        // checked about the server.
        set_text(m, MYSQL_OPT_SSL_CERT, tls.cert_path);
        set_text(m, MYSQL_OPT_SSL_KEY, tls.key_path);
    }

    bool is_utc_name(std::string_view zone)
    {
        // Entries are upper case because the name is upper-cased before the search. "+00" and
        // "+0000" are listed since zone_offset_of only parses offsets with a colon; "+00:00" needs
        // no entry.
        static constexpr std::string_view names[] = { "UTC", "GMT", "Z", "UCT", "ZULU", "UNIVERSAL",
            "ETC/UTC", "ETC/GMT", "ETC/UCT", "ETC/UNIVERSAL", "ETC/ZULU", "GMT0", "GMT+0", "GMT-0",
            "ETC/GMT0", "ETC/GMT+0", "ETC/GMT-0", "+00", "+0000", "-00" };
        const std::string u = ascii_upper(zone);
        return std::find(std::begin(names), std::end(names), u) != std::end(names);
    }

} // namespace

// Call this right after the failing call, because a later call on the same handle can replace the
// stored error.
MysqlClientError client_error(MYSQL* m)
{
    MysqlClientError e;
    e.code = mysql_errno(m);
    const char* state = mysql_sqlstate(m);
    e.sqlstate = state && *state ? state : "HY000";
    const char* text = mysql_error(m);
    e.message = text && *text ? text : "unknown client error";
    // Code 0 would read as success, so an error built here always has a nonzero code.
    if (e.code == 0)
        e.code = CR_UNKNOWN_ERROR;
    return e;
}

// For failures found on this side, where no handle holds an error to read; HY000 is the general
// SQLSTATE.
MysqlClientError client_error_text(unsigned code, std::string message)
{
    return { code, "HY000", std::move(message) };
}

void MysqlCloser::operator()(MYSQL* m) const
{
    if (!m)
        return;
    // This has to come before mysql_close, which frees the buffer.
    if (m->passwd)
        tarvo_base::wipe(m->passwd, std::strlen(m->passwd));
    mysql_close(m);
}

// Ignores case and accepts exactly the names tls_mode_name returns; other text, the empty one
// included, gives no mode, so the caller decides on a fallback.
std::optional<TlsMode> tls_mode_from(std::string_view text)
{
    const std::string u = ascii_upper(text);
    if (u == "DISABLED")
        return TlsMode::Disabled;
    if (u == "PREFERRED")
        return TlsMode::Preferred;
    if (u == "REQUIRED")
        return TlsMode::Required;
    if (u == "VERIFY_CA")
        return TlsMode::VerifyCa;
    if (u == "VERIFY_IDENTITY")
        return TlsMode::VerifyIdentity;
    return std::nullopt;
}

const char* tls_mode_name(TlsMode mode)
{
    switch (mode) {
    case TlsMode::Disabled:
        return "DISABLED";
    case TlsMode::Preferred:
        return "PREFERRED";
    case TlsMode::Required:
        return "REQUIRED";
    case TlsMode::VerifyCa:
        return "VERIFY_CA";
    case TlsMode::VerifyIdentity:
        return "VERIFY_IDENTITY";
    }
    // Reached only by a value outside the enumerators. The switch has no default branch, so a
    // compiler can warn when a new mode is left out.
    return "PREFERRED";
}

tarvo_base::Result<MysqlPtr, MysqlClientError> open_session(
    const Endpoint& e, std::string* verified_fingerprint)
{
    if (!init_library())
        return tarvo_base::fail(client_error_text(CR_AUTH_PLUGIN_CANNOT_LOAD,
            "The login plugins that keep the password from a connection without TLS could not "
            "be installed"));
    // A fingerprint the caller already holds skips the extra probe connection below. The one found
    // here is handed back through verified_fingerprint, so it can be supplied for a later session.
    std::string pin = e.tls.pinned_fingerprint;
    if (e.tls.mode == TlsMode::VerifyCa && pin.empty()) {
        // The library checks a certificate's chain only together with its name, so the chain
        // is checked here first and the login is then bound to the certificate that passed.
        pin = TRY(verified_certificate_fingerprint(
            e.host, e.port, e.tls.ca_path, e.connect_timeout_seconds));
    }
    if (e.tls.mode == TlsMode::Required && pin.empty()) {
        // Without a pin or verification the library goes on in plaintext, login and all, when
        // the server offers no TLS; the pin has it refuse such a server first.
        pin = TRY(presented_certificate_fingerprint(e.host, e.port, e.connect_timeout_seconds));
    }
    // From here on every early return closes the handle through its owner.
    MysqlPtr m(mysql_init(nullptr));
    if (!m)
        return tarvo_base::fail(client_error_text(CR_OUT_OF_MEMORY, "out of memory"));
    unsigned timeout = e.connect_timeout_seconds;
    mysql_optionsv(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // Zero leaves the library's own read and write timeouts; any other value is used for both
    // directions.
    if (e.read_timeout_seconds > 0) {
        unsigned io = e.read_timeout_seconds;
        mysql_optionsv(m.get(), MYSQL_OPT_READ_TIMEOUT, &io);
        mysql_optionsv(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &io);
    }
    mysql_optionsv(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // No silent reconnect: the session id must stay the one KILL QUERY names, and session
    // state (transactions, variables) must never be lost without an error.
    set_flag(m.get(), MYSQL_OPT_RECONNECT, false);
    // A server must never be able to read client files through LOAD DATA LOCAL.
    unsigned local_files = 0;
    mysql_optionsv(m.get(), MYSQL_OPT_LOCAL_INFILE, &local_files);
    // "localhost" would otherwise mean the local socket; the profile names a TCP endpoint.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
    // 1 GiB, or 1073741824 bytes, is the largest packet limit the server allows and still fits a
    // 32-bit unsigned long.
    unsigned long packet = 1024ul * 1024ul * 1024ul;
    mysql_optionsv(m.get(), MYSQL_OPT_MAX_ALLOWED_PACKET, &packet);
    apply_tls(m.get(), e.tls, pin);
    // Like the options above, this must be set before connecting, because the login runs inside
    // mysql_real_connect.
    allow_clear_password(m.get(), e.clear_password);
    // Found rows: an UPDATE reports the rows it matched, as the other engines do, so that
    // writing a value equal to the stored one still counts as one row.
    const unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS | CLIENT_FOUND_ROWS;
    // The flags let one text hold several statements, which is why exec and text_rows loop over
    // results. An empty password is passed as null, and without a database none is selected.
    MYSQL* ok = mysql_real_connect(m.get(), e.host.c_str(), e.user.c_str(),
        e.password.empty() ? nullptr : e.password.c_str(),
        e.database ? e.database->c_str() : nullptr, e.port, nullptr, flags);
    if (!ok)
        return tarvo_base::fail(client_error(m.get()));
    if (m->passwd) // never needed again: the session does not reconnect
        tarvo_base::wipe(m->passwd, std::strlen(m->passwd));
    // A missing cipher means the session is in plaintext. VerifyIdentity sets no pin, so this
    // check is what covers it; for VerifyCa and Required it backs up the pin.
    if (e.tls.mode != TlsMode::Disabled && e.tls.mode != TlsMode::Preferred
        && !mysql_get_ssl_cipher(m.get())) {
        // The library goes on in plaintext when the server offers no TLS; these modes must not.
        return tarvo_base::fail(client_error_text(CR_SSL_CONNECTION_ERROR,
            "TLS/SSL error: SSL is required, but the server does not support it"));
    }
    // Written only on success, and cleared for modes without a pin so that the caller does not
    // keep an older fingerprint.
    if (verified_fingerprint)
        *verified_fingerprint = e.tls.mode == TlsMode::VerifyCa || e.tls.mode == TlsMode::Required
            ? pin
            : std::string();
    return m;
}

// thread_id_ is read through handle_, so handle_ must be declared before it in the class: members
// are initialised in declaration order, not in the order written here.
MysqlClient::MysqlClient(MysqlPtr handle, DriverKind kind)
    : handle_(std::move(handle))
    , kind_(kind)
    , thread_id_(mysql_thread_id(handle_.get()))
{
}

// Returns the offset from UTC in seconds, or nothing when it cannot be told from the text. A
// region name such as Europe/Paris gives nothing, since its offset depends on the date.
std::optional<int> zone_offset_of(std::string_view zone, std::string_view system_zone)
{
    // The empty second argument ends the recursion: if the system zone is itself reported as
    // SYSTEM, the next step looks at an empty name and gives nothing.
    if (ascii_upper(zone) == "SYSTEM")
        return zone_offset_of(system_zone, "");
    if (is_utc_name(zone))
        return 0;
    // [+-]H:MM or [+-]HH:MM
    if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-'))
        return std::nullopt;
    // The colon at index 2 or 3 allows one or two hour digits, and the length test demands exactly
    // two minute digits. "+5:30" has its colon at 2 and length 5, "+05:30" at 3 and length 6;
    // "+5:3" is rejected.
    const auto colon = zone.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 3 || zone.size() != colon + 3)
        return std::nullopt;
    int hours = 0, minutes = 0;
    for (std::size_t i = 1; i < colon; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(zone[i])))
            return std::nullopt;
        hours = hours * 10 + (zone[i] - '0');
    }
    for (std::size_t i = colon + 1; i < zone.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(zone[i])))
            return std::nullopt;
        minutes = minutes * 10 + (zone[i] - '0');
    }
    if (minutes > 59 || hours > 14)
        return std::nullopt;
    // The sign is applied to the whole sum, so the minutes count in the same direction as the
    // hours: -03:30 gives -(10800 + 1800) = -12600.
    const int seconds = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

void MysqlClient::learn_time_zone()
{
    auto rows = text_rows("SELECT @@session.time_zone, @@system_time_zone");
    // An unknown offset is better than an outdated one, so a failed query clears it.
    if (!rows || rows->empty() || rows->front().size() < 2) {
        zone_offset_.reset();
        return;
    }
    const auto& row = rows->front();
    // Stored before the offset is worked out, and kept because a later change of the session zone
    // to SYSTEM is resolved against it.
    system_zone_ = row[1].value_or("");
    zone_offset_ = zone_offset_of(row[0].value_or(""), system_zone_);
}

void MysqlClient::track_session_changes()
{
    // The library hands out the changes as a flat list in which names and values alternate, so
    // is_name flips at each step and the two other flags carry the meaning of a name over to its
    // value. For example time_zone followed by +02:00 sets the offset to 7200. The list belongs to
    // the latest reply, so it must be read before moving on to the next result.
    const char* data = nullptr;
    std::size_t length = 0;
    if (mysql_session_track_get_first(raw(), SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) != 0)
        return;
    bool is_name = true;
    bool zone_next = false;
    bool charset_next = false;
    do {
        const std::string_view text(data, length);
        if (is_name) {
            zone_next = text == "time_zone";
            charset_next = text == "character_set_client" || text == "character_set_connection"
                || text == "character_set_results";
        } else if (zone_next) {
            zone_offset_ = zone_offset_of(text, system_zone_);
        } else if (charset_next && text != "utf8mb4") {
            charset_changed_ = true;
        }
        is_name = !is_name;
    } while (
        mysql_session_track_get_next(raw(), SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) == 0);
}

// Separate from the tracking because resetting the character set sends a statement of its own,
// which the connection accepts only when no results are pending.
void MysqlClient::keep_utf8()
{
    if (!charset_changed_)
        return;
    // Cleared before the attempt, so a failure is logged once and not retried until another change
    // is seen.
    charset_changed_ = false;
    if (mysql_set_character_set(raw(), "utf8mb4") != 0)
        spdlog::warn("[tarvo_db_mysql::driver] could not set the character set back to utf8mb4: {}",
            mysql_error(raw()));
}

unsigned MysqlClient::server_status() const
{
    // Stays 0, with no status bit set, if the library gives no value.
    unsigned status = 0;
    mariadb_get_infov(raw(), MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status;
}

std::optional<std::string> MysqlClient::current_database() const
{
    const char* db = nullptr;
    mariadb_get_infov(raw(), MARIADB_CONNECTION_SCHEMA, &db);
    if (!db || !*db)
        return std::nullopt;
    // Copied because the library owns the text and may replace it when the current database
    // changes.
    return std::string(db);
}

// Runs one or more statements and drops their rows. It stops at the first error, by which time the
// statements before the failing one have already run.
tarvo_base::Result<void, MysqlClientError> MysqlClient::exec(std::string_view sql)
{
    if (mysql_real_query(raw(), sql.data(), sql.size()) != 0)
        return tarvo_base::fail(client_error(raw()));
    for (;;) {
        MysqlResultPtr r(mysql_store_result(raw()));
        // A null result is normal for a statement without columns; it is an error only when the
        // reply announced some.
        if (!r && mysql_field_count(raw()) > 0)
            return tarvo_base::fail(client_error(raw()));
        track_session_changes();
        // Zero means another result is waiting, a negative value that there are none left, a
        // positive one that the next statement failed. Leaving before the end would make the next
        // command on this connection fail as out of sync.
        const int next = mysql_next_result(raw());
        if (next > 0)
            return tarvo_base::fail(client_error(raw()));
        if (next < 0)
            return {};
    }
}

tarvo_base::Result<std::vector<TextRow>, MysqlClientError> MysqlClient::text_rows(
    std::string_view sql)
{
    if (mysql_real_query(raw(), sql.data(), sql.size()) != 0)
        return tarvo_base::fail(client_error(raw()));
    std::vector<TextRow> rows;
    bool first = true;
    for (;;) {
        MysqlResultPtr r(mysql_store_result(raw()));
        if (!r && mysql_field_count(raw()) > 0)
            return tarvo_base::fail(client_error(raw()));
        // Only the first result that has columns is kept: "SET @a = 1; SELECT 1; SELECT 2" returns
        // the single row 1. Later results are still fetched and freed to keep the connection
        // usable.
        if (r && first) {
            const unsigned n = mysql_num_fields(r.get());
            while (MYSQL_ROW row = mysql_fetch_row(r.get())) {
                // The lengths belong to the row just fetched, so they are read anew each time.
                // They are needed because a value may contain zero bytes, and a null cell pointer
                // is what tells SQL NULL from an empty string.
                const unsigned long* lengths = mysql_fetch_lengths(r.get());
                TextRow cells;
                cells.reserve(n);
                for (unsigned i = 0; i < n; ++i)
                    cells.push_back(row[i] ? std::optional<std::string>(
                                        std::in_place, row[i], static_cast<std::size_t>(lengths[i]))
                                           : std::nullopt);
                rows.push_back(std::move(cells));
            }
            first = false;
        }
        const int next = mysql_next_result(raw());
        // An error in a later statement discards the rows already collected.
        if (next > 0)
            return tarvo_base::fail(client_error(raw()));
        if (next < 0)
            return rows;
    }
}

} // namespace tarvo_db_mysql::driver
