#pragma once

// A TDS server fake: no SQL Server can run on a Linux test machine, so the driver's logins,
// batches, decodes and cancellation are tested against this one. It answers "encryption not
// supported" in PRELOGIN unless the test gives it a certificate: then a client that asks for
// encryption gets a TLS handshake inside PRELOGIN packets and the whole session over TLS
// after it. It logs in any user whose password the test names, and answers each SQL batch from a
// script of expected texts; a batch outside the script is recorded and answered with an error, so
// the tests see every text the driver sent. A session's batch may block until an ATTENTION arrives
// or another session sends KILL for it. It can listen on a loopback address of its own and answer
// the instance lookup of a SQL Server Browser on UDP port 1434 of that address with its port.
// Threading: accepts on its own thread, one thread per session, the Browser on one more; the
// script and the records are read and written under one lock.

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tds_fake {

/// UTF-8 to UTF-16LE bytes (surrogate pairs for characters beyond the BMP).
inline std::string ucs2(std::string_view s)
{
    std::string out;
    auto put = [&](std::uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        int n = 0;
        if (c >= 0xF0)
            cp = c & 0x07, n = 3;
        else if (c >= 0xE0)
            cp = c & 0x0F, n = 2;
        else if (c >= 0xC0)
            cp = c & 0x1F, n = 1;
        ++i;
        for (int k = 0; k < n && i < s.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

/// UTF-16LE bytes to UTF-8.
inline std::string utf8(std::string_view u)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < u.size(); i += 2) {
        std::uint32_t cp
            = static_cast<unsigned char>(u[i]) | (static_cast<unsigned char>(u[i + 1]) << 8);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < u.size()) {
            std::uint32_t lo = static_cast<unsigned char>(u[i + 2])
                | (static_cast<unsigned char>(u[i + 3]) << 8);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

/// The bytes of a token stream, written little-endian as TDS wants.
struct Bytes {
    std::string b;
    Bytes& u8(unsigned v)
    {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& u64(std::uint64_t v)
    {
        return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
    }
    Bytes& raw(std::string_view s)
    {
        b.append(s);
        return *this;
    }
    /// B_VARCHAR: a character count in one byte, then UTF-16.
    Bytes& bvarchar(std::string_view s)
    {
        auto u = ucs2(s);
        return u8(static_cast<unsigned>(u.size() / 2)).raw(u);
    }
    /// US_VARCHAR: a character count in two bytes, then UTF-16.
    Bytes& usvarchar(std::string_view s)
    {
        auto u = ucs2(s);
        return u16(static_cast<unsigned>(u.size() / 2)).raw(u);
    }
};

/// Latin-1 general collation, code page 1252.
inline const std::string collation_1252 { "\x09\x04\xD0\x00\x34", 5 };

/// One column of a COLMETADATA token: its TYPE_INFO bytes and its name.
struct Column {
    std::string name;
    std::string type_info;
    /// text, ntext and image carry a table name after the type.
    bool has_table_name = false;
};

namespace col {
    inline Column intn(std::string n, unsigned size)
    {
        return { std::move(n), Bytes().u8(0x26).u8(size).b };
    }
    inline Column bitn(std::string n)
    {
        return { std::move(n), Bytes().u8(0x68).u8(1).b };
    }
    inline Column fltn(std::string n, unsigned size)
    {
        return { std::move(n), Bytes().u8(0x6D).u8(size).b };
    }
    inline Column moneyn(std::string n, unsigned size)
    {
        return { std::move(n), Bytes().u8(0x6E).u8(size).b };
    }
    inline Column datetimn(std::string n, unsigned size)
    {
        return { std::move(n), Bytes().u8(0x6F).u8(size).b };
    }
    inline Column decimaln(std::string n, unsigned prec, unsigned scale)
    {
        unsigned len = prec <= 9 ? 5 : prec <= 19 ? 9 : prec <= 28 ? 13 : 17;
        return { std::move(n), Bytes().u8(0x6A).u8(len).u8(prec).u8(scale).b };
    }
    inline Column guid(std::string n)
    {
        return { std::move(n), Bytes().u8(0x24).u8(16).b };
    }
    inline Column varchar(std::string n, unsigned max)
    {
        return { std::move(n), Bytes().u8(0xA7).u16(max).raw(collation_1252).b };
    }
    inline Column nvarchar(std::string n, unsigned max_bytes)
    {
        return { std::move(n), Bytes().u8(0xE7).u16(max_bytes).raw(collation_1252).b };
    }
    inline Column varbinary(std::string n, unsigned max)
    {
        return { std::move(n), Bytes().u8(0xA5).u16(max).b };
    }
    inline Column date(std::string n)
    {
        return { std::move(n), Bytes().u8(0x28).b };
    }
    inline Column time(std::string n, unsigned scale)
    {
        return { std::move(n), Bytes().u8(0x29).u8(scale).b };
    }
    inline Column datetime2(std::string n, unsigned scale)
    {
        return { std::move(n), Bytes().u8(0x2A).u8(scale).b };
    }
    inline Column datetimeoffset(std::string n, unsigned scale)
    {
        return { std::move(n), Bytes().u8(0x2B).u8(scale).b };
    }
    /// nvarchar(max): values travel as PLP chunks.
    inline Column nvarchar_max(std::string n)
    {
        return { std::move(n), Bytes().u8(0xE7).u16(0xFFFF).raw(collation_1252).b };
    }
    inline Column variant(std::string n)
    {
        return { std::move(n), Bytes().u8(0x62).u32(8016).b };
    }
} // namespace col

/// Value encoders of ROW tokens, one per column kind above.
namespace val {
    inline std::string null1()
    {
        return std::string(1, '\0');
    }
    inline std::string null_short()
    {
        return Bytes().u16(0xFFFF).b;
    }
    inline std::string intn(std::int64_t v, unsigned size)
    {
        Bytes b;
        b.u8(size);
        for (unsigned i = 0; i < size; ++i)
            b.u8(static_cast<unsigned>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
        return b.b;
    }
    inline std::string flt8(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return Bytes().u8(8).u64(bits).b;
    }
    inline std::string money8(std::int64_t ten_thousandths)
    {
        auto u = static_cast<std::uint64_t>(ten_thousandths);
        return Bytes()
            .u8(8)
            .u32(static_cast<std::uint32_t>(u >> 32))
            .u32(static_cast<std::uint32_t>(u))
            .b;
    }
    inline std::string datetime(std::int32_t days, std::uint32_t three_hundredths)
    {
        return Bytes().u8(8).u32(static_cast<std::uint32_t>(days)).u32(three_hundredths).b;
    }
    /// A decimal of the column's byte length from its unscaled digits ("-12345").
    inline std::string decimal(std::string digits, unsigned len)
    {
        bool negative = !digits.empty() && digits[0] == '-';
        if (negative)
            digits.erase(0, 1);
        // Unscaled value as little-endian bytes: repeated division of the decimal text by 256.
        std::string le;
        while (!(digits.empty() || digits == "0")) {
            std::string q;
            unsigned rem = 0;
            for (char c : digits) {
                rem = rem * 10 + static_cast<unsigned>(c - '0');
                if (!q.empty() || rem / 256)
                    q.push_back(static_cast<char>('0' + rem / 256));
                rem %= 256;
            }
            le.push_back(static_cast<char>(rem));
            digits = q;
        }
        le.resize(len - 1, '\0');
        return Bytes().u8(len).u8(negative ? 0 : 1).raw(le).b;
    }
    inline std::string guid(const unsigned char (&wire)[16])
    {
        return Bytes().u8(16).raw(std::string_view(reinterpret_cast<const char*>(wire), 16)).b;
    }
    inline std::string varchar(std::string_view bytes)
    {
        return Bytes().u16(static_cast<unsigned>(bytes.size())).raw(bytes).b;
    }
    inline std::string nvarchar(std::string_view text)
    {
        auto u = ucs2(text);
        return Bytes().u16(static_cast<unsigned>(u.size())).raw(u).b;
    }
    inline std::string date(std::uint32_t days)
    {
        return Bytes().u8(3).u8(days & 0xFF).u8((days >> 8) & 0xFF).u8(days >> 16).b;
    }
    inline unsigned time_len(unsigned scale)
    {
        return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
    }
    inline std::string time_bytes(std::uint64_t units, unsigned scale)
    {
        Bytes b;
        for (unsigned i = 0; i < time_len(scale); ++i)
            b.u8(static_cast<unsigned>((units >> (8 * i)) & 0xFF));
        return b.b;
    }
    inline std::string time(std::uint64_t units, unsigned scale)
    {
        return Bytes().u8(time_len(scale)).raw(time_bytes(units, scale)).b;
    }
    inline std::string datetimeoffset(
        std::uint64_t units, unsigned scale, std::uint32_t days, std::int16_t offset_minutes)
    {
        auto t = time_bytes(units, scale);
        return Bytes()
            .u8(static_cast<unsigned>(t.size() + 5))
            .raw(t)
            .u8(days & 0xFF)
            .u8((days >> 8) & 0xFF)
            .u8(days >> 16)
            .u16(static_cast<std::uint16_t>(offset_minutes))
            .b;
    }
    /// A PLP value split into chunks of `chunk` bytes of UTF-16.
    inline std::string plp(std::string_view text, std::size_t chunk)
    {
        auto u = ucs2(text);
        Bytes b;
        b.u64(u.size());
        for (std::size_t i = 0; i < u.size(); i += chunk) {
            auto part = u.substr(i, chunk);
            b.u32(static_cast<std::uint32_t>(part.size())).raw(part);
        }
        return b.u32(0).b;
    }
    inline std::string plp_null()
    {
        return Bytes().u64(~0ull).b;
    }
    inline std::string variant_null()
    {
        return Bytes().u32(0).b;
    }
    /// A sql_variant holding an int.
    inline std::string variant_int(std::int32_t v)
    {
        return Bytes().u32(6).u8(0x38).u8(0).u32(static_cast<std::uint32_t>(v)).b;
    }
} // namespace val

/// A result set: its columns and its rows, each row the concatenated value encodings.
struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::string> rows;
};

/// Token encoders.
inline std::string colmetadata(const std::vector<Column>& cols)
{
    Bytes b;
    b.u8(0x81).u16(static_cast<unsigned>(cols.size()));
    for (const auto& c : cols) {
        b.u32(0).u16(0x0009); // user type; nullable, updatable unknown
        b.raw(c.type_info);
        b.bvarchar(c.name);
    }
    return b.b;
}
inline std::string row(const std::string& values)
{
    return "\xD1" + values;
}
inline std::string done(unsigned status, std::uint64_t count, unsigned token = 0xFD)
{
    return Bytes().u8(token).u16(status).u16(0xC1).u64(count).b;
}
constexpr unsigned done_more = 0x01, done_error = 0x02, done_count = 0x10, done_attn = 0x20;
inline std::string message(unsigned token, std::uint32_t number, unsigned state, unsigned cls,
    std::string_view text, std::string_view proc = {}, std::uint32_t line = 1)
{
    Bytes body;
    body.u32(number).u8(state).u8(cls).usvarchar(text).bvarchar("FAKE").bvarchar(proc).u32(line);
    return Bytes().u8(token).u16(static_cast<unsigned>(body.b.size())).raw(body.b).b;
}
inline std::string error(
    std::uint32_t number, std::string_view text, unsigned cls = 16, unsigned state = 1)
{
    return message(0xAA, number, state, cls, text);
}
inline std::string info(std::uint32_t number, std::string_view text)
{
    return message(0xAB, number, 0, 0, text);
}
inline std::string env_database(std::string_view now, std::string_view before)
{
    Bytes body;
    body.u8(1).bvarchar(now).bvarchar(before);
    return Bytes().u8(0xE3).u16(static_cast<unsigned>(body.b.size())).raw(body.b).b;
}

/// A result set's tokens followed by its DONE (with the count; `more` when others follow).
inline std::string result(const ResultSet& r, bool more = false)
{
    std::string out = colmetadata(r.columns);
    for (const auto& v : r.rows)
        out += row(v);
    return out + done(done_count | (more ? done_more : 0), r.rows.size());
}

/// What a session asks of a batch handler.
class Session;

/// Answers one batch: returns the token stream, or blocks through `Session::wait_interrupt`.
using Handler = std::function<std::string(Session&)>;

class Session {
public:
    int fd = -1;
    int spid = 0;
    std::string database;
    /// The text of the batch being answered.
    std::string batch;
    std::atomic<bool> attention { false };
    std::atomic<bool> killed { false };
    /// The handler asks for the connection to end right after its answer.
    std::atomic<bool> close_after { false };
    std::mutex lock;
    std::condition_variable wake;
    /// The session's TLS once its handshake is done (memory BIOs; the socket is read and
    /// written by the fake itself). `ssl_lock` guards every call on it.
    SSL* ssl = nullptr;
    std::mutex ssl_lock;

    /// Blocks until an ATTENTION arrives or the session is killed, at most `bound`.
    /// True when interrupted.
    bool wait_interrupt(std::chrono::milliseconds bound)
    {
        std::unique_lock l(lock);
        return wake.wait_for(l, bound, [&] { return attention.load() || killed.load(); });
    }
};

class TdsFake {
public:
    /// Listens on a free TCP port of `address`, a loopback address.
    explicit TdsFake(std::string address = "127.0.0.1")
        : address_(std::move(address))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~TdsFake()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        if (browser_.joinable())
            browser_.join();
        if (browser_socket_ >= 0)
            ::close(browser_socket_);
        {
            std::lock_guard l(mutex_);
            for (auto& s : sessions_) {
                s->killed = true;
                s->wake.notify_all();
                ::shutdown(s->fd, SHUT_RDWR);
            }
        }
        for (auto& t : workers_)
            t.join();
        if (tls_)
            SSL_CTX_free(tls_);
    }

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }

    /// Answers Browser lookups of `instance` (case-insensitive, as the server does) on UDP port
    /// 1434 of the fake's address with the fake's TCP port. False when that port is taken.
    bool serve_browser(std::string instance)
    {
        browser_socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(1434);
        ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
        if (::bind(browser_socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        browser_ = std::thread([this, instance = std::move(instance)] { browse(instance); });
        return true;
    }
    /// The instance names the Browser was asked for, in order.
    std::vector<std::string> browser_lookups() const
    {
        std::lock_guard l(mutex_);
        return browser_lookups_;
    }

    /// The password every login must give; others get error 18456.
    void set_password(std::string p)
    {
        std::lock_guard l(mutex_);
        password_ = std::move(p);
    }
    /// Serves TLS with this certificate and key (PEM files) to clients that ask for encryption.
    /// False when OpenSSL refuses them.
    bool set_tls(const std::string& certificate, const std::string& key)
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // TLS 1.2 ends its handshake with the server's flight; 1.3 would send tickets after
        // it, outside the PRELOGIN packets the client still reads them from.
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_chain_file(ctx, certificate.c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            return false;
        }
        std::lock_guard l(mutex_);
        if (tls_)
            SSL_CTX_free(tls_);
        tls_ = ctx;
        return true;
    }

    /// Databases a login may open; any other gets error 4060. Empty: any.
    void set_databases(std::vector<std::string> d)
    {
        std::lock_guard l(mutex_);
        databases_ = std::move(d);
    }
    /// Answers batches whose text is exactly `text`.
    void on(std::string text, Handler h)
    {
        std::lock_guard l(mutex_);
        script_[std::move(text)] = std::move(h);
    }
    /// Answers with a fixed stream.
    void on(std::string text, std::string stream)
    {
        on(std::move(text), [stream = std::move(stream)](Session&) { return stream; });
    }

    /// Answers batches that start with `prefix` (when no exact text matches).
    void on_prefix(std::string prefix, Handler h)
    {
        std::lock_guard l(mutex_);
        prefixes_.emplace_back(std::move(prefix), std::move(h));
    }
    void on_prefix(std::string prefix, std::string stream)
    {
        on_prefix(std::move(prefix), [stream = std::move(stream)](Session&) { return stream; });
    }

    /// Batches the script did not know, in the order they came.
    std::vector<std::string> unexpected() const
    {
        std::lock_guard l(mutex_);
        return unexpected_;
    }
    /// Every batch text, in the order they came.
    std::vector<std::string> batches() const
    {
        std::lock_guard l(mutex_);
        return batches_;
    }
    /// The ENCRYPTION byte of each PRELOGIN, the user, database and application of each LOGIN7.
    struct Login {
        unsigned encryption = 0;
        std::string user, password, database, app;
        /// The session went over TLS.
        bool tls = false;
    };
    std::vector<Login> logins() const
    {
        std::lock_guard l(mutex_);
        return logins_;
    }
    int last_spid() const
    {
        std::lock_guard l(mutex_);
        return next_spid_ - 1;
    }

private:
    static std::string drain(BIO* b)
    {
        std::string out;
        char buf[16384];
        int n;
        while ((n = BIO_read(b, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

    static bool read_full(Session& s, char* p, std::size_t n)
    {
        while (n) {
            if (s.ssl) {
                int r = 0;
                int e = 0;
                {
                    std::lock_guard g(s.ssl_lock);
                    r = SSL_read(s.ssl, p, static_cast<int>(n));
                    e = r > 0 ? 0 : SSL_get_error(s.ssl, r);
                }
                if (r > 0) {
                    p += r;
                    n -= static_cast<std::size_t>(r);
                    continue;
                }
                if (e != SSL_ERROR_WANT_READ)
                    return false;
                char buf[16384];
                const ssize_t k = ::recv(s.fd, buf, sizeof buf, 0);
                if (k <= 0)
                    return false;
                std::lock_guard g(s.ssl_lock);
                BIO_write(SSL_get_rbio(s.ssl), buf, static_cast<int>(k));
                continue;
            }
            ssize_t r = ::recv(s.fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    static void send_raw(Session& s, const std::string& bytes)
    {
        if (!s.ssl) {
            ::send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            return;
        }
        std::string out;
        {
            std::lock_guard g(s.ssl_lock);
            SSL_write(s.ssl, bytes.data(), static_cast<int>(bytes.size()));
            out = drain(SSL_get_wbio(s.ssl));
        }
        ::send(s.fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    // Reads one message (packets up to end-of-message); false at end of stream.
    static bool read_message(Session& s, unsigned& type, std::string& body)
    {
        body.clear();
        for (;;) {
            char h[8];
            if (!read_full(s, h, 8))
                return false;
            type = static_cast<unsigned char>(h[0]);
            unsigned len
                = (static_cast<unsigned char>(h[2]) << 8) | static_cast<unsigned char>(h[3]);
            if (len < 8)
                return false;
            std::string part(len - 8, '\0');
            if (!read_full(s, part.data(), part.size()))
                return false;
            body += part;
            if (h[1] & 0x01)
                return true;
        }
    }

    static void send_message(Session& s, unsigned type, const std::string& body, int spid)
    {
        const std::size_t max = 4096 - 8;
        std::size_t off = 0;
        unsigned id = 1;
        do {
            std::size_t n = std::min(max, body.size() - off);
            bool last = off + n == body.size();
            std::string pkt;
            pkt.push_back(static_cast<char>(type));
            pkt.push_back(last ? 1 : 0);
            pkt.push_back(static_cast<char>((n + 8) >> 8));
            pkt.push_back(static_cast<char>((n + 8) & 0xFF));
            pkt.push_back(static_cast<char>(spid >> 8));
            pkt.push_back(static_cast<char>(spid & 0xFF));
            pkt.push_back(static_cast<char>(id++));
            pkt.push_back(0);
            pkt.append(body, off, n);
            send_raw(s, pkt);
            off += n;
        } while (off < body.size());
    }

    void accept_loop()
    {
        while (!stop_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            auto s = std::make_shared<Session>();
            s->fd = fd;
            std::lock_guard l(mutex_);
            s->spid = next_spid_++;
            sessions_.push_back(s);
            workers_.emplace_back([this, s] { serve(*s); });
        }
    }

    static std::string login_field(const std::string& body, std::size_t at)
    {
        if (at + 4 > body.size())
            return {};
        unsigned off = static_cast<unsigned char>(body[at])
            | (static_cast<unsigned char>(body[at + 1]) << 8);
        unsigned n = static_cast<unsigned char>(body[at + 2])
            | (static_cast<unsigned char>(body[at + 3]) << 8);
        if (off + 2 * n > body.size())
            return {};
        return body.substr(off, 2 * n);
    }

    void serve(Session& s)
    {
        unsigned type = 0;
        std::string body;
        Login login;
        // PRELOGIN: options as (token, offset, length) until 0xFF; ENCRYPTION is token 1.
        if (!read_message(s, type, body) || type != 0x12)
            return finish(s);
        for (std::size_t i = 0; i + 5 <= body.size() && static_cast<unsigned char>(body[i]) != 0xFF;
             i += 5) {
            unsigned off = (static_cast<unsigned char>(body[i + 1]) << 8)
                | static_cast<unsigned char>(body[i + 2]);
            if (body[i] == 1 && off < body.size())
                login.encryption = static_cast<unsigned char>(body[off]);
        }
        SSL_CTX* tls = nullptr;
        {
            std::lock_guard l(mutex_);
            tls = tls_;
        }
        // A client that asks for encryption gets it when the fake has a certificate.
        const bool encrypt = tls && (login.encryption == 1 || login.encryption == 3);
        Bytes pre;
        // VERSION at 11 (6 bytes), ENCRYPTION at 17 (1 byte: on, or not supported), terminator.
        pre.u8(0).u8(0).u8(11).u8(0).u8(6).u8(1).u8(0).u8(17).u8(0).u8(1).u8(0xFF);
        pre.u8(16).u8(0).u16(0x07D0).u16(0).u8(encrypt ? 1 : 2);
        send_message(s, 0x04, pre.b, s.spid);
        if (encrypt && !handshake(s, tls)) {
            std::lock_guard l(mutex_);
            logins_.push_back(login);
            return finish(s);
        }
        login.tls = s.ssl != nullptr;

        if (!read_message(s, type, body) || type != 0x10)
            return finish(s);
        login.user = utf8(login_field(body, 40));
        std::string pw = login_field(body, 44);
        for (auto& c : pw) {
            auto b = static_cast<unsigned char>(c) ^ 0xA5;
            c = static_cast<char>(((b << 4) | (b >> 4)) & 0xFF);
        }
        login.password = utf8(pw);
        login.app = utf8(login_field(body, 48));
        login.database = utf8(login_field(body, 68));
        std::string expected_pw;
        std::vector<std::string> dbs;
        {
            std::lock_guard l(mutex_);
            logins_.push_back(login);
            expected_pw = password_;
            dbs = databases_;
        }
        if (login.password != expected_pw) {
            send_message(s, 0x04,
                message(0xAA, 18456, 1, 14, "Login failed for user '" + login.user + "'.")
                    + done(done_error, 0),
                s.spid);
            return finish(s);
        }
        s.database = login.database.empty() ? "master" : login.database;
        if (!dbs.empty() && std::find(dbs.begin(), dbs.end(), s.database) == dbs.end()) {
            send_message(s, 0x04,
                message(0xAA, 4060, 1, 11,
                    "Cannot open database \"" + s.database
                        + "\" requested by the login. The login failed.")
                    + done(done_error, 0),
                s.spid);
            return finish(s);
        }
        Bytes ack;
        Bytes ackbody;
        ackbody.u8(1)
            .u8(0x74)
            .u8(0)
            .u8(0)
            .u8(4)
            .bvarchar("Microsoft SQL Server")
            .u8(16)
            .u8(0)
            .u8(0x10)
            .u8(0x3E);
        ack.raw(env_database(s.database, "master"));
        Bytes coll;
        coll.u8(7).u8(5).raw(collation_1252).u8(0);
        ack.u8(0xE3).u16(static_cast<unsigned>(coll.b.size())).raw(coll.b);
        Bytes psize;
        psize.u8(4).bvarchar("4096").bvarchar("4096");
        ack.u8(0xE3).u16(static_cast<unsigned>(psize.b.size())).raw(psize.b);
        ack.u8(0xAD).u16(static_cast<unsigned>(ackbody.b.size())).raw(ackbody.b);
        ack.raw(done(0, 0));
        send_message(s, 0x04, ack.b, s.spid);

        std::thread running;
        std::mutex send_lock;
        for (;;) {
            if (!read_message(s, type, body))
                break;
            if (type == 0x06) { // ATTENTION
                {
                    std::lock_guard l(s.lock);
                    s.attention = true;
                }
                s.wake.notify_all();
                if (running.joinable())
                    running.join();
                s.attention = false;
                std::lock_guard g(send_lock);
                send_message(s, 0x04, done(done_attn, 0), s.spid);
                continue;
            }
            if (running.joinable())
                running.join();
            if (type != 0x01) {
                send_message(s, 0x04,
                    error(50000, "fake: unexpected packet type") + done(done_error, 0), s.spid);
                continue;
            }
            // ALL_HEADERS: a total length, then the headers.
            std::uint32_t skip = body.size() >= 4
                ? (static_cast<unsigned char>(body[0]) | (static_cast<unsigned char>(body[1]) << 8)
                    | (static_cast<unsigned char>(body[2]) << 16)
                    | (static_cast<unsigned char>(body[3]) << 24))
                : 0;
            if (skip > body.size() || skip < 4)
                skip = 0;
            std::string text = utf8(std::string_view(body).substr(skip));
            Handler h;
            {
                std::lock_guard l(mutex_);
                batches_.push_back(text);
                if (auto it = script_.find(text); it != script_.end())
                    h = it->second;
                else
                    for (const auto& [prefix, handler] : prefixes_)
                        if (text.rfind(prefix, 0) == 0)
                            h = handler;
                if (h) {
                } else if (text.rfind("KILL ", 0) == 0)
                    h = [this, text](Session&) { return kill(std::atoi(text.c_str() + 5)); };
                else
                    unexpected_.push_back(text);
            }
            if (!h) {
                std::lock_guard g(send_lock);
                send_message(s, 0x04,
                    error(50000, "fake: unexpected batch: " + text) + done(done_error, 0), s.spid);
                continue;
            }
            s.batch = text;
            // The answer is written from a thread of its own so that an ATTENTION can arrive
            // while a blocking handler waits.
            running = std::thread([&s, h, &send_lock] {
                std::string out = h(s);
                if (s.attention)
                    return; // the attention's DONE answers it
                std::lock_guard g(send_lock);
                if (s.killed) {
                    send_message(s, 0x04,
                        error(596,
                            "Cannot continue the execution because the session is in the kill "
                            "state.",
                            21)
                            + done(done_error, 0),
                        s.spid);
                    ::shutdown(s.fd, SHUT_RDWR);
                    return;
                }
                send_message(s, 0x04, out, s.spid);
                if (s.close_after)
                    ::shutdown(s.fd, SHUT_RDWR);
            });
        }
        if (running.joinable()) {
            s.killed = true;
            s.wake.notify_all();
            running.join();
        }
        finish(s);
    }

    // The TLS handshake, its records inside PRELOGIN packets both ways.
    bool handshake(Session& s, SSL_CTX* ctx)
    {
        SSL* ssl = SSL_new(ctx);
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_accept_state(ssl);
        unsigned type = 0;
        std::string body;
        while (!SSL_is_init_finished(ssl)) {
            if (!read_message(s, type, body) || type != 0x12) {
                SSL_free(ssl);
                return false;
            }
            BIO_write(SSL_get_rbio(ssl), body.data(), static_cast<int>(body.size()));
            const int r = SSL_do_handshake(ssl);
            const std::string out = drain(SSL_get_wbio(ssl));
            if (!out.empty())
                send_message(s, 0x12, out, s.spid);
            if (r <= 0 && SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) {
                SSL_free(ssl);
                return false;
            }
        }
        s.ssl = ssl;
        return true;
    }

    static bool same_name(std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    }

    // CLNT_UCAST_INST (0x04, the instance name, a NUL) answered by SVR_RESP (0x05, a 16-bit
    // length, then "key;value;" pairs ending in ";;"); a lookup of another instance gets no
    // answer, as from a server without it.
    void browse(const std::string& instance)
    {
        char buf[1024];
        while (!stop_) {
            pollfd p { browser_socket_, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            sockaddr_in from {};
            socklen_t len = sizeof from;
            const auto n = ::recvfrom(
                browser_socket_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 2 || buf[0] != 0x04)
                continue;
            std::string asked(buf + 1, static_cast<std::size_t>(n - 1));
            asked = asked.substr(0, asked.find('\0'));
            {
                std::lock_guard l(mutex_);
                browser_lookups_.push_back(asked);
            }
            if (!same_name(asked, instance))
                continue;
            const std::string text = "ServerName;FAKE;InstanceName;" + instance
                + ";IsClustered;No;Version;16.0.4135.4;tcp;" + std::to_string(port_) + ";;";
            Bytes reply;
            reply.u8(0x05).u16(static_cast<unsigned>(text.size())).raw(text);
            ::sendto(browser_socket_, reply.b.data(), reply.b.size(), 0,
                reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    std::string kill(int spid)
    {
        std::shared_ptr<Session> target;
        {
            std::lock_guard l(mutex_);
            for (auto& s : sessions_)
                if (s->spid == spid && !s->killed)
                    target = s;
        }
        if (!target)
            return error(6106,
                       "Process ID " + std::to_string(spid) + " is not an active process ID.", 16)
                + done(done_error, 0);
        {
            std::lock_guard l(target->lock);
            target->killed = true;
        }
        target->wake.notify_all();
        return done(0, 0);
    }

    void finish(Session& s)
    {
        ::shutdown(s.fd, SHUT_RDWR);
        std::lock_guard l(s.lock);
        if (s.fd >= 0)
            ::close(s.fd);
        s.fd = -1;
        std::lock_guard g(s.ssl_lock);
        if (s.ssl)
            SSL_free(s.ssl);
        s.ssl = nullptr;
    }

    std::string address_;
    int listener_ = -1;
    int browser_socket_ = -1;
    std::thread browser_;
    std::vector<std::string> browser_lookups_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::map<std::string, Handler> script_;
    std::vector<std::pair<std::string, Handler>> prefixes_;
    std::vector<std::string> unexpected_;
    std::vector<std::string> batches_;
    std::vector<Login> logins_;
    std::string password_ = "Secret1!";
    std::vector<std::string> databases_;
    SSL_CTX* tls_ = nullptr;
    int next_spid_ = 51;
};

} // namespace tds_fake
