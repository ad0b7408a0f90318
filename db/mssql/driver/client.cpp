#include "db/mssql/driver/client.hpp"

#include "db/mssql/driver/tds_config.hpp"
#include "db/mssql/driver/tds_types.hpp"
#include "tarvo-base/civil.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>
#include <span>
#include <sybdb.h>

namespace tarvo_db_mssql::driver {

namespace {

    constexpr int type_unique = 36; // uniqueidentifier
    constexpr int type_variant = 98;
    constexpr int type_xml = 241;

    // The session a login on this thread is opening: messages of a login arrive before its
    // DBPROCESS exists (or before its user data is set).
    thread_local std::vector<ServerMessage>* login_messages = nullptr;
    thread_local std::optional<TdsError>* login_error = nullptr;

    bool is_io(int dberr)
    {
        return dberr == SYBEREAD || dberr == SYBEWRIT || dberr == SYBECONN;
    }

    TdsSession* session_of(DBPROCESS* proc)
    {
        if (!proc)
            return nullptr;
        return reinterpret_cast<TdsSession*>(dbgetuserdata(proc));
    }

    int message_handler(DBPROCESS* proc, DBINT number, int state, int severity, char* text, char*,
        char* procedure, int line)
    {
        ServerMessage m { number, state, severity, text ? text : "", procedure ? procedure : "",
            line };
        if (auto* s = session_of(proc))
            s->on_message(std::move(m));
        else if (login_messages)
            login_messages->push_back(std::move(m));
        return 0;
    }

    int error_handler(
        DBPROCESS* proc, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr)
    {
        std::string text = dberrstr ? dberrstr : "";
        // db-lib passes 0 as well as DBNOERR for "no system error"; strerror(0) is "Success".
        if (oserr > 0 && oserrstr && *oserrstr)
            text += fmt::format(" ({})", oserrstr);
        if (auto* s = session_of(proc)) {
            s->on_error(severity, dberr, oserr, std::move(text));
        } else if (login_error && !*login_error) {
            TdsError e;
            e.kind = is_io(dberr) ? TdsError::Kind::Io : TdsError::Kind::Other;
            e.text = std::move(text);
            e.client_code = dberr;
            *login_error = std::move(e);
        }
        // A timeout of a login ends it; every other error cancels what runs.
        return INT_CANCEL;
    }

    void init_library()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            dbinit();
            dbsetversion(DBVERSION_74);
            dbmsghandle(message_handler);
            dberrhandle(error_handler);
            // One bound for every login of the process (db-lib keeps one): connect, TLS and
            // login of a listener that never answers end after it.
            dbsetlogintime(static_cast<int>(login_timeout_seconds));
            // Without the settings file, a login that must check the server's certificate is
            // refused (below); the others go on as db-lib's defaults have them.
            if (auto prepared = prepare_tds_configuration(); !prepared)
                spdlog::warn("[tarvo_db_mssql::driver] {}", prepared.error());
        });
    }

    TdsError server_error(const ServerMessage& m)
    {
        return TdsError { TdsError::Kind::Server, m.text, m };
    }

    std::string hex_guid(const unsigned char* b)
    {
        // The first three groups travel little-endian.
        return fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
                           "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
            b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
            b[14], b[15]);
    }

    tarvo_db_core::core::Date date_of(std::int64_t days_since_1970)
    {
        auto d = tarvo_base::civil::from_days(days_since_1970);
        return { static_cast<std::int32_t>(d.year), static_cast<std::uint8_t>(d.month),
            static_cast<std::uint8_t>(d.day) };
    }

    // Days from 1900-01-01 to 1970-01-01.
    constexpr std::int64_t days_1900_to_1970 = 25567;

    // The bytes of the unscaled value of an exact numeric of this precision (1 to 38).
    std::size_t numeric_bytes(int precision)
    {
        unsigned __int128 largest = 1;
        for (int i = 0; i < precision; ++i)
            largest *= 10;
        --largest;
        std::size_t bytes = 0;
        for (; largest != 0; largest >>= 8)
            ++bytes;
        return bytes;
    }

    std::string money_text(std::int64_t ten_thousandths)
    {
        const bool negative = ten_thousandths < 0;
        // The magnitude as unsigned, so that the smallest money value does not overflow.
        std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(ten_thousandths)
                                   : static_cast<std::uint64_t>(ten_thousandths);
        return fmt::format("{}{}.{:04}", negative ? "-" : "", m / 10000, m % 10000);
    }

    Value converted_text(DBPROCESS* proc, int type, const unsigned char* data, int length)
    {
        std::string out(static_cast<std::size_t>(std::max(64, length * 3 + 64)), '\0');
        DBINT n = dbconvert(proc, type, data, length, SYBCHAR, reinterpret_cast<BYTE*>(out.data()),
            static_cast<DBINT>(out.size()));
        if (n < 0)
            return Value::unsupported(fmt::format("type {}", type));
        out.resize(static_cast<std::size_t>(n));
        while (!out.empty() && out.back() == '\0')
            out.pop_back();
        return Value::text(std::move(out));
    }

} // namespace

int tds_check_interrupt(void* proc)
{
    auto* s = session_of(static_cast<DBPROCESS*>(proc));
    return s && s->attention_->load() && !s->attention_sent_ ? TRUE : FALSE;
}

int tds_handle_interrupt(void* proc)
{
    auto* s = session_of(static_cast<DBPROCESS*>(proc));
    if (s)
        s->attention_sent_ = true;
    return INT_CANCEL;
}

std::string type_name_of(int server_type, int max_length, const char* declaration)
{
    switch (server_type) {
    case SYBINTN:
        return max_length == 1 ? "tinyint"
            : max_length == 2  ? "smallint"
            : max_length == 8  ? "bigint"
                               : "int";
    case SYBINT1:
        return "tinyint";
    case SYBINT2:
        return "smallint";
    case SYBINT4:
        return "int";
    case SYBINT8:
        return "bigint";
    case SYBBIT:
    case SYBBITN:
        return "bit";
    case SYBFLTN:
        return max_length == 4 ? "real" : "float";
    case SYBREAL:
        return "real";
    case SYBFLT8:
        return "float";
    case SYBMONEYN:
        return max_length == 4 ? "smallmoney" : "money";
    case SYBMONEY:
        return "money";
    case SYBMONEY4:
        return "smallmoney";
    case SYBDATETIMN:
        return max_length == 4 ? "smalldatetime" : "datetime";
    case SYBDATETIME:
        return "datetime";
    case SYBDATETIME4:
        return "smalldatetime";
    case SYBDECIMAL:
        return "decimal";
    case SYBNUMERIC:
        return "numeric";
    case type_unique:
        return "uniqueidentifier";
    case SYBMSDATE:
        return "date";
    case SYBMSTIME:
        return "time";
    case SYBMSDATETIME2:
        return "datetime2";
    case SYBMSDATETIMEOFFSET:
        return "datetimeoffset";
    case type_variant:
        return "sql_variant";
    case type_xml:
        return "xml";
    default:
        break;
    }
    if (declaration && *declaration) {
        std::string d = declaration;
        return d.substr(0, d.find('('));
    }
    switch (server_type) {
    case SYBVARCHAR:
    case SYBCHAR:
        return "varchar";
    case SYBNVARCHAR:
        return "nvarchar";
    case SYBTEXT:
        return "text";
    case SYBNTEXT:
        return "ntext";
    case SYBIMAGE:
        return "image";
    case SYBBINARY:
    case SYBVARBINARY:
        return "varbinary";
    default:
        return fmt::format("type {}", server_type);
    }
}

std::optional<std::int64_t> parse_integer(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    const bool plus = !s.empty() && s.front() == '+';
    if (plus)
        s.remove_prefix(1);
    std::int64_t v = 0;
    // from_chars takes a "-" itself; a second sign, a bare sign or anything after fails.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || (plus && s.front() == '-'))
        return std::nullopt;
    return v;
}

Value decode_value(
    int type, int length, const unsigned char* data, int scale, tds_dblib_dbprocess* proc)
{
    using tarvo_db_core::core::DateTime;
    using tarvo_db_core::core::Time;
    if (!data || length < 0)
        return Value::null();
    auto copy = [&](auto& v) {
        std::memcpy(&v, data, std::min(sizeof v, static_cast<std::size_t>(length)));
        return v;
    };
    switch (type) {
    case SYBINT1: {
        std::uint8_t v = 0;
        return Value::integer(copy(v));
    }
    case SYBINT2: {
        std::int16_t v = 0;
        return Value::integer(copy(v));
    }
    case SYBINT4: {
        std::int32_t v = 0;
        return Value::integer(copy(v));
    }
    case SYBINT8: {
        std::int64_t v = 0;
        return Value::integer(copy(v));
    }
    case SYBINTN:
        switch (length) {
        case 1:
            return decode_value(SYBINT1, length, data, scale, proc);
        case 2:
            return decode_value(SYBINT2, length, data, scale, proc);
        case 4:
            return decode_value(SYBINT4, length, data, scale, proc);
        default:
            return decode_value(SYBINT8, length, data, scale, proc);
        }
    case SYBBIT:
    case SYBBITN:
        return Value::boolean(length > 0 && data[0] != 0);
    case SYBREAL: {
        float v = 0;
        return Value::floating(copy(v));
    }
    case SYBFLT8: {
        double v = 0;
        return Value::floating(copy(v));
    }
    case SYBFLTN:
        return decode_value(length == 4 ? SYBREAL : SYBFLT8, length, data, scale, proc);
    case SYBMONEY: {
        // Decimal, not a double: a double loses the fourth decimal above about 900 billion.
        DBMONEY m {};
        copy(m);
        const auto v = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32) | m.mnylow);
        return Value::decimal(money_text(v));
    }
    case SYBMONEY4: {
        DBMONEY4 m {};
        return Value::decimal(money_text(copy(m).mny4));
    }
    case SYBMONEYN:
        return decode_value(length == 4 ? SYBMONEY4 : SYBMONEY, length, data, scale, proc);
    case SYBDATETIME: {
        DBDATETIME d {};
        copy(d);
        // A day has 25,920,000 ticks; anything past it is no time of day.
        if (d.dttime < 0 || d.dttime >= 25'920'000)
            return Value::unsupported("datetime");
        // 1/300 s ticks, rounded to the millisecond as the server shows them (.997).
        const std::uint64_t ms = (static_cast<std::uint64_t>(d.dttime) * 10 + 1) / 3;
        return Value::date_time(DateTime { date_of(d.dtdays - days_1900_to_1970),
            Time { static_cast<std::uint32_t>(ms / 1000),
                static_cast<std::uint32_t>(ms % 1000) * 1'000'000u } });
    }
    case SYBDATETIME4: {
        DBDATETIME4 d {};
        copy(d);
        if (d.minutes >= 1440)
            return Value::unsupported("smalldatetime");
        return Value::date_time(
            DateTime { date_of(d.days - days_1900_to_1970), Time { d.minutes * 60u, 0 } });
    }
    case SYBDATETIMN:
        return decode_value(length == 4 ? SYBDATETIME4 : SYBDATETIME, length, data, scale, proc);
    case SYBMSDATE:
    case SYBMSTIME:
    case SYBMSDATETIME2:
    case SYBMSDATETIMEOFFSET: {
        DBDATETIMEALL a {};
        copy(a);
        // Past a day of 100 ns ticks, or an offset beyond ±14:00, the bytes are no value.
        if (a.time >= 864'000'000'000ull || a.offset < -840 || a.offset > 840)
            return Value::unsupported(type_name_of(type, length, nullptr));
        // Days since 1900-01-01, negative before it.
        const auto date = date_of(static_cast<std::int64_t>(a.date) - days_1900_to_1970);
        const std::uint64_t ticks = a.time; // 100 ns
        const Time time { static_cast<std::uint32_t>(ticks / 10'000'000u),
            static_cast<std::uint32_t>(ticks % 10'000'000u) * 100u };
        if (type == SYBMSDATE)
            return Value::date(date);
        if (type == SYBMSTIME)
            return Value::time(time);
        if (type == SYBMSDATETIME2)
            return Value::date_time(DateTime { date, time });
        // The offset is kept in the text: a DateTime is an instant without zone.
        std::string frac = fmt::format("{:07}", ticks % 10'000'000u);
        const int digits = std::clamp(scale, 0, 7);
        frac.resize(static_cast<std::size_t>(digits));
        const int off = a.offset;
        const int local_minutes = static_cast<int>(ticks / 600'000'000u) + off;
        // The stored time is UTC; the local wall time is that plus the offset.
        std::int64_t day = static_cast<std::int64_t>(a.date) - days_1900_to_1970;
        int minutes = local_minutes;
        if (minutes < 0)
            minutes += 1440, --day;
        else if (minutes >= 1440)
            minutes -= 1440, ++day;
        const auto ld = date_of(day);
        const unsigned seconds = static_cast<unsigned>((ticks / 10'000'000u) % 60u);
        return Value::text(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}{} {}{:02}:{:02}",
            ld.year, ld.month, ld.day, minutes / 60, minutes % 60, seconds, digits ? "." : "", frac,
            off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60));
    }
    case type_unique:
        if (length != 16)
            return Value::unsupported("uniqueidentifier");
        return Value::text(hex_guid(data));
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBTEXT:
    case SYBNVARCHAR:
    case SYBNTEXT:
    case type_xml:
        return Value::text(std::string(reinterpret_cast<const char*>(data), length));
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE:
        return Value::bytes(std::vector<std::uint8_t>(data, data + length));
    case SYBDECIMAL:
    case SYBNUMERIC: {
        // The library reads the digits its precision names: a short or foreign value is
        // copied into a whole one first, and a precision SQL Server cannot have is refused.
        DBNUMERIC n {};
        copy(n);
        const char* name = type == SYBDECIMAL ? "decimal" : "numeric";
        if (n.precision < 1 || n.precision > 38 || n.scale > n.precision)
            return Value::unsupported(name);
        // db-lib keeps the sign in the first byte (1: below zero), then the unscaled value
        // most significant byte first, in as many bytes as the precision needs.
        const auto text = exact_numeric_text(n.array[0] == 1,
            std::span<const std::uint8_t>(n.array + 1, numeric_bytes(n.precision)), n.scale);
        return text ? Value::decimal(*text) : Value::unsupported(name);
    }
    default:
        return converted_text(proc, type, data, length);
    }
}

TdsSession::TdsSession(tds_dblib_dbprocess* proc)
    : proc_(proc)
{
    dbsetuserdata(proc_, reinterpret_cast<BYTE*>(this));
    dbsetinterrupt(proc_, tds_check_interrupt, tds_handle_interrupt);
}

TdsSession::~TdsSession()
{
    if (proc_) {
        dbsetuserdata(proc_, nullptr);
        dbclose(proc_);
    }
}

void TdsSession::on_message(ServerMessage m)
{
    messages_.push_back(std::move(m));
}

void TdsSession::on_error(int severity, int dberr, int, std::string text)
{
    // A value the library cannot convert is shown as unsupported; the batch goes on.
    if (client_error_ || decoding_)
        return;
    TdsError e;
    (void)severity;
    e.kind = is_io(dberr) ? TdsError::Kind::Io : TdsError::Kind::Other;
    e.text = std::move(text);
    client_error_ = std::move(e);
}

void TdsSession::close_broken()
{
    spdlog::warn("[tarvo_db_mssql::driver] Closing a connection whose reply could not be read: {}",
        client_error_ ? client_error_->text : "");
    dbclose(proc_);
    proc_ = nullptr;
    client_error_ = TdsError { TdsError::Kind::Io,
        "The server's reply could not be read; the connection was closed", {} };
}

bool TdsSession::dead() const
{
    return proc_ == nullptr || dbdead(proc_);
}

TdsError TdsSession::take_error(std::string fallback)
{
    for (const auto& m : messages_)
        if (m.severity > 10)
            return server_error(m);
    if (client_error_)
        return *client_error_;
    return TdsError { TdsError::Kind::Other, std::move(fallback), std::nullopt };
}

TdsResult<std::unique_ptr<TdsSession>> TdsSession::open(const LoginSettings& s)
{
    if (s.encryption == Encryption::Prefer) {
        // TLS when the server offers it, any certificate accepted; a server that offers none,
        // or whose handshake fails, is logged into in the clear. A refused login, a network
        // failure or a time-out is the answer as it stands.
        LoginSettings tls = s;
        tls.encryption = Encryption::On;
        tls.trust_server_certificate = true;
        auto first = open(tls);
        if (first || first.error().server || first.error().client_code != SYBEFCON)
            return first;
        if (!s.allow_cleartext_password)
            return tarvo_base::fail(TdsError { TdsError::Kind::Other,
                "The server offered no TLS (or its TLS handshake failed), and a SQL Server login "
                "without TLS carries the password as plain text, so it was not sent. Turn on "
                "\"Password in clear text\" for this connection to log in without TLS",
                std::nullopt, first.error().client_code });
        LoginSettings plain = s;
        plain.encryption = Encryption::Off;
        return open(plain);
    }
    init_library();
    struct LoginFree {
        void operator()(LOGINREC* l) const { dbloginfree(l); }
    };
    std::unique_ptr<LOGINREC, LoginFree> login(dblogin());
    if (!login)
        return tarvo_base::fail(
            TdsError { TdsError::Kind::Other, "Out of memory building the login", {} });
    DBSETLUSER(login.get(), s.user.c_str());
    DBSETLPWD(login.get(), s.password.c_str());
    DBSETLAPP(login.get(), s.application.c_str());
    DBSETLCHARSET(login.get(), "UTF-8");
    DBSETLVERSION(login.get(), DBVERSION_74);
    if (s.database && !s.database->empty())
        DBSETLDBNAME(login.get(), s.database->c_str());
    if (s.encryption != Encryption::Off)
        DBSETLENCRYPT(login.get(), TRUE);
    if (s.read_only_intent)
        DBSETLREADONLY(login.get(), TRUE);
    const std::string address = s.instance ? fmt::format("{}\\{}", s.host, *s.instance)
                                           : fmt::format("{}:{}", s.host, s.port);
    std::string server = address;
    // The encryption level and the certificate rule reach db-lib through a server section of
    // its settings file, written for this login alone.
    std::optional<TdsServerSection> section;
    if (tds_configuration_ready()) {
        auto added = TdsServerSection::add(s);
        if (!added)
            return tarvo_base::fail(TdsError { TdsError::Kind::Other, added.error(), {} });
        section.emplace(std::move(*added));
        server = section->name();
    } else if (s.encryption != Encryption::Off && !s.trust_server_certificate) {
        return tarvo_base::fail(TdsError { TdsError::Kind::Other,
            "The server's certificate cannot be checked: db-lib's settings file was not prepared",
            {} });
    }
    std::vector<ServerMessage> messages;
    std::optional<TdsError> error;
    login_messages = &messages;
    login_error = &error;
    DBPROCESS* proc = nullptr;
    proc = tdsdbopen(login.get(), server.c_str(), 0);
    login_messages = nullptr;
    login_error = nullptr;
    if (!proc) {
        for (const auto& m : messages)
            if (m.severity > 10)
                return tarvo_base::fail(server_error(m));
        TdsError e
            = error ? std::move(*error) : TdsError { TdsError::Kind::Other, "Login failed", {} };
        if (section) {
            // The library names the section; the user knows the server by its address.
            for (auto at = e.text.find(section->name()); at != std::string::npos;
                 at = e.text.find(section->name(), at + address.size()))
                e.text.replace(at, section->name().size(), address);
            // A named instance's port comes from the Browser; without it nothing was reached.
            if (s.instance && e.text.find("unavailable or does not exist") != std::string::npos)
                e.text += fmt::format("; the SQL Server Browser (UDP 1434 on {}) may not know "
                                      "instance {}, or the port it gave refused the connection",
                    s.host, *s.instance);
            else if (s.encryption != Encryption::Off)
                e.text += s.trust_server_certificate
                    ? "; the TLS handshake may have failed"
                    : "; the TLS handshake may have failed, or the server's certificate was not "
                      "signed by a trusted CA for this host name";
        }
        return tarvo_base::fail(std::move(e));
    }
    auto session = std::unique_ptr<TdsSession>(new TdsSession(proc));
    return session;
}

TdsResult<BatchOutput> TdsSession::run(std::string_view sql, const BatchOptions& options)
{
    if (dead())
        return tarvo_base::fail(
            TdsError { TdsError::Kind::Io, "The connection to the server was lost", {} });
    messages_.clear();
    client_error_.reset();
    attention_sent_ = false;
    BatchOutput out;
    const std::string text(sql);
    if (dbcmd(proc_, text.c_str()) == FAIL || dbsqlexec(proc_) == FAIL) {
        auto e = take_error("The batch could not be sent");
        // What the server still sends of a failed batch is drained so that nothing is pending.
        if (!dead() && !attention_sent_)
            dbcancel(proc_);
        out.attention_acknowledged = attention_sent_;
        if (attention_sent_)
            return out;
        return tarvo_base::fail(std::move(e));
    }
    std::uint64_t kept = 0;
    bool first_set = true;
    std::optional<TdsError> failure;
    RETCODE rc;
    while ((rc = dbresults(proc_)) != NO_MORE_RESULTS) {
        if (rc == FAIL) {
            if (dead() || attention_sent_)
                break;
            // A failure the library reports itself (no server message) leaves the reply
            // unread where it could not follow it: reading on would fail the same way forever,
            // so the connection is closed.
            if (client_error_) {
                close_broken();
                break;
            }
            continue;
        }
        BatchResult r;
        const int ncols = dbnumcols(proc_);
        std::vector<int> types(static_cast<std::size_t>(ncols));
        for (int c = 1; c <= ncols; ++c) {
            DBCOL2 info {};
            info.SizeOfStruct = sizeof info;
            dbcolinfo(proc_, CI_REGULAR, c, 0, reinterpret_cast<DBCOL*>(&info));
            ColumnInfo col;
            col.name = info.Name;
            // This db-lib leaves DBCOL2's server fields empty; the type it reports folds
            // INTN into INT1..INT8 by size and every character type into CHAR.
            col.server_type = info.ServerType ? info.ServerType : info.Type;
            col.max_length = info.ServerType ? info.ServerMaxLength : info.MaxLength;
            col.precision = info.Precision;
            col.scale = info.Scale;
            col.nullable = info.Null != 0;
            // The table form of the description carries the type byte as it came.
            DBCOL2 wire {};
            wire.SizeOfStruct = sizeof wire;
            if (dbtablecolinfo(proc_, c, reinterpret_cast<DBCOL*>(&wire)) == SUCCEED) {
                col.wire_type = wire.ServerType;
                col.wire_size = wire.ServerMaxLength;
            }
            col.type_name = col.wire_type
                ? tds_type_name(col.wire_type, col.wire_size)
                : type_name_of(col.server_type, col.max_length, info.ServerTypeDeclaration);
            types[static_cast<std::size_t>(c - 1)] = dbcoltype(proc_, c);
            r.columns.push_back(std::move(col));
        }
        const bool streamed = first_set && ncols > 0 && options.first_result_sink;
        std::vector<query::Row> chunk;
        RETCODE row;
        while (ncols > 0 && (row = dbnextrow(proc_)) != NO_MORE_ROWS) {
            if (row == FAIL)
                break;
            if (row != REG_ROW) // compute rows are not shown
                continue;
            // One budget over the whole batch, the streamed set included.
            const bool keep = !options.row_budget || kept < *options.row_budget;
            if (!keep) {
                r.truncated = true;
                continue;
            }
            decoding_ = true;
            query::Row values;
            values.reserve(static_cast<std::size_t>(ncols));
            for (int c = 1; c <= ncols; ++c) {
                if (types[static_cast<std::size_t>(c - 1)] == type_variant) {
                    // db-lib keeps a sql_variant's base type to itself (and refuses to
                    // convert or bind it), so its value cannot be decoded exactly.
                    values.push_back(dbdata(proc_, c) == nullptr && dbdatlen(proc_, c) == 0
                            ? Value::null()
                            : Value::unsupported("sql_variant"));
                    continue;
                }
                const BYTE* data = dbdata(proc_, c);
                const DBINT len = dbdatlen(proc_, c);
                values.push_back(data == nullptr && len == 0
                        ? Value::null()
                        : decode_value(types[static_cast<std::size_t>(c - 1)], len, data,
                            r.columns[static_cast<std::size_t>(c - 1)].scale, proc_));
            }
            decoding_ = false;
            ++kept;
            if (streamed) {
                chunk.push_back(std::move(values));
                if (chunk.size() >= options.chunk_rows) {
                    if (auto sent = (*options.first_result_sink)(std::move(chunk)); !sent) {
                        failure = TdsError { TdsError::Kind::Other, sent.error(), {} };
                        dbcancel(proc_);
                        break;
                    }
                    chunk.clear();
                }
            } else {
                r.rows.push_back(std::move(values));
            }
        }
        if (streamed && !failure && !chunk.empty())
            if (auto sent = (*options.first_result_sink)(std::move(chunk)); !sent) {
                failure = TdsError { TdsError::Kind::Other, sent.error(), {} };
                dbcancel(proc_);
            }
        if (ncols > 0)
            first_set = false;
        if (dbiscount(proc_))
            r.affected = static_cast<std::uint64_t>(dbcount(proc_));
        if (ncols > 0 || r.affected)
            out.results.push_back(std::move(r));
        if (failure || dead())
            break;
    }
    out.attention_acknowledged = attention_sent_;
    if (failure)
        return tarvo_base::fail(std::move(*failure));
    if (attention_sent_)
        return out;
    for (const auto& m : messages_)
        if (m.severity > 10)
            return tarvo_base::fail(server_error(m));
    if (client_error_)
        return tarvo_base::fail(*client_error_);
    return out;
}

} // namespace tarvo_db_mssql::driver
