/*
 * Fetches the SHA-1 fingerprint of a server's certificate over a short-lived connection of its
 * own. Both public functions lead into certificate_fingerprint, which opens a socket, reads the
 * greeting, checks its TLS flag, sends the short TLS request and only then lets OpenSSL take over
 * the same descriptor. That order is fixed by the protocol, since the server speaks first in plain
 * bytes. Failures travel up as MysqlClientError values, and the socket and OpenSSL objects sit in
 * owners that release them on each early return. No user name or password is sent.
 */
#include "db/mysql/driver/tls_probe.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <errmsg.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarvo_db_mysql::driver {

namespace {

    using Error = MysqlClientError;
    template <typename T> using Res = tarvo_base::Result<T, Error>;

    // Sole owner of a descriptor: it can be moved but not copied, so close runs once for each
    // socket. A value of -1 means nothing is owned.
    struct Fd {
        int fd = -1;
        explicit Fd(int f)
            : fd(f)
        {
        }
        Fd(Fd&& other) noexcept
            : fd(other.fd)
        {
            // Without this reset the moved-from object would close the descriptor that the new
            // owner still uses, for example when open_socket returns its socket.
            other.fd = -1;
        }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    struct CtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    struct X509Free {
        void operator()(X509* x) const { X509_free(x); }
    };

    Error connect_failure(const std::string& host, int err)
    {
        return client_error_text(
            CR_CONN_HOST_ERROR, fmt::format("Can't connect to server on '{}' ({})", host, err));
    }

    Error lost(int err)
    {
        return client_error_text(CR_SERVER_LOST,
            fmt::format("Lost connection to server at 'handshake: reading initial "
                        "communication packet', system error: {}",
                err));
    }

    // Certificate, OpenSSL and missing-TLS failures all share this one error code, so only the
    // text tells them apart.
    Error tls_failure(std::string what)
    {
        return client_error_text(CR_SSL_CONNECTION_ERROR, "TLS/SSL error: " + what);
    }

    // A non-blocking connect bounded by the timeout; afterwards the socket blocks with
    // send and receive timeouts of the same length.
    Res<void> connect_bounded(int fd, const addrinfo* a, const std::string& host, unsigned timeout)
    {
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                return tarvo_base::fail(connect_failure(host, errno));
            // EINPROGRESS means the connect goes on in the background; the socket turns writable
            // once it has succeeded or failed, so poll supplies the time limit that a plain
            // connect lacks.
            pollfd p { fd, POLLOUT, 0 };
            const int ready = ::poll(&p, 1, static_cast<int>(timeout * 1000));
            if (ready == 0)
                return tarvo_base::fail(connect_failure(host, ETIMEDOUT));
            int err = 0;
            socklen_t len = sizeof err;
            // Being writable does not prove success. The outcome of the connect is kept in
            // SO_ERROR, where 0 means connected.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (ready < 0 || err != 0)
                return tarvo_base::fail(connect_failure(host, err ? err : errno));
        }
        fcntl(fd, F_SETFL, flags);
        // These limits apply to each send or receive call, including those OpenSSL makes on this
        // descriptor later, and not to the exchange as a whole.
        timeval tv { static_cast<time_t>(timeout), 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return {};
    }

    // Tries the resolved addresses in resolver order and returns the first that connects. The
    // timeout applies to each address separately, so two silent addresses with a timeout of 10 can
    // take about 20 seconds.
    Res<Fd> open_socket(const std::string& host, std::uint16_t port, unsigned timeout)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
            return tarvo_base::fail(client_error_text(CR_UNKNOWN_HOST,
                fmt::format("Unknown server host '{}' ({})", host, gai_strerror(rc))));
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
        // Reported as it stands only when no address gets as far as a connect attempt; otherwise
        // the error of the last attempt replaces it.
        Error last = connect_failure(host, ECONNREFUSED);
        for (const addrinfo* a = found; a; a = a->ai_next) {
            // The socket belongs to this loop pass, so a failed attempt closes it before the next
            // address is tried. SOCK_CLOEXEC keeps it out of programs started by exec.
            Fd s { ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol) };
            if (s.fd < 0)
                continue;
            auto ok = connect_bounded(s.fd, a, host, timeout);
            if (ok)
                return s;
            last = ok.error();
        }
        return tarvo_base::fail(std::move(last));
    }

    // TCP may deliver a packet in pieces, so this loops until n bytes have arrived. A peer that
    // closes early counts as a reset, and an expired receive timeout, which recv reports as
    // EAGAIN, is turned into ETIMEDOUT.
    Res<void> read_exact(int fd, unsigned char* out, std::size_t n)
    {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r == 0)
                return tarvo_base::fail(lost(ECONNRESET));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return tarvo_base::fail(
                    lost(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno));
            }
            got += static_cast<std::size_t>(r);
        }
        return {};
    }

    // The server's first packet; an error packet (a blocked host, too many connections)
    // becomes that error.
    Res<std::vector<unsigned char>> read_greeting(int fd)
    {
        std::array<unsigned char, 4> header {};
        TRY(read_exact(fd, header.data(), header.size()));
        // The length is three bytes, low byte first: 4A 00 00 gives 74. The fourth header byte is
        // the sequence number and is not checked.
        const std::size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
        // The lower bound makes payload[0] valid below; the upper one limits what a peer that is
        // not a MySQL server can make this allocate.
        if (length == 0 || length > 65536)
            return tarvo_base::fail(lost(EPROTO));
        std::vector<unsigned char> payload(length);
        TRY(read_exact(fd, payload.data(), payload.size()));
        if (payload[0] == 0xFF && payload.size() >= 3) {
            // The error code is two bytes, low byte first: 10 04 gives 0x0410, which is 1040.
            const unsigned code = payload[1] | (payload[2] << 8);
            std::size_t text = 3;
            // A '#' introduces a five-character SQL state, so the message starts at 3 + 1 + 5 = 9;
            // without it the text follows the code directly.
            if (payload.size() > 9 && payload[3] == '#')
                text = 9;
            return tarvo_base::fail(client_error_text(
                code, std::string(payload.begin() + static_cast<long>(text), payload.end())));
        }
        if (payload[0] != 10)
            return tarvo_base::fail(
                client_error_text(CR_VERSION_ERROR, "The server speaks an unknown protocol"));
        return payload;
    }

    // Walks the greeting to the low two bytes of the capability flags, which hold the CLIENT_SSL
    // bit. A greeting too short to reach them counts as offering no TLS.
    bool offers_tls(const std::vector<unsigned char>& greeting)
    {
        std::size_t i = 1;
        while (i < greeting.size() && greeting[i] != 0)
            ++i; // server version
        // With the version "8.0.36" the loop stops at the zero byte at index 7, and adding 14 puts
        // the flags at index 21.
        i += 1 + 4 + 8 + 1; // its end, the thread id, the first scramble part, a filler
        if (i + 2 > greeting.size())
            return false;
        const unsigned capabilities = greeting[i] | (greeting[i + 1] << 8);
        return (capabilities & CLIENT_SSL) != 0;
    }

    // Sends the shortened login packet that asks for TLS: a 4-byte header and 32 bytes of payload,
    // ending before the user name. The bytes not set here stay zero, as the protocol's filler
    // needs.
    Res<void> request_tls(int fd)
    {
        std::array<unsigned char, 36> packet {};
        packet[0] = 32; // payload length, then sequence number 1
        packet[3] = 1;
        const std::uint32_t caps = CLIENT_MYSQL | CLIENT_PROTOCOL_41 | CLIENT_SSL
            | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH;
        for (int b = 0; b < 4; ++b)
            packet[4 + b] = static_cast<unsigned char>((caps >> (8 * b)) & 0xFF);
        // Index 11 is the highest of the four size bytes at 8 to 11, so 0x01 there means
        // 0x01000000, or 16777216.
        packet[4 + 4 + 3] = 0x01; // max packet 16 MiB, little endian
        packet[4 + 8] = 45; // utf8mb4_general_ci
        std::size_t sent = 0;
        while (sent < packet.size()) {
            // MSG_NOSIGNAL makes a closed connection come back as an error instead of raising
            // SIGPIPE, which would end the process by default.
            const ssize_t w = ::send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return tarvo_base::fail(lost(errno ? errno : EPIPE));
            sent += static_cast<std::size_t>(w);
        }
        return {};
    }

    bool is_address(const std::string& host)
    {
        unsigned char buf[16];
        return inet_pton(AF_INET, host.c_str(), buf) == 1
            || inet_pton(AF_INET6, host.c_str(), buf) == 1;
    }

    // Takes the oldest entry from the calling thread's OpenSSL queue. The queue can be empty after
    // a failed handshake, for instance when the peer just closes, hence the fixed text.
    std::string openssl_error()
    {
        const unsigned long e = ERR_get_error();
        if (e == 0)
            return "handshake failed";
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        return buf;
    }

    // Declared ahead because the public functions call it before its definition, which sits in the
    // reopened unnamed namespace below.
    Res<std::string> certificate_fingerprint(const std::string& host, std::uint16_t port,
        const std::string* ca_path, unsigned timeout_seconds);

} // namespace

tarvo_base::Result<std::string, MysqlClientError> verified_certificate_fingerprint(
    const std::string& host, std::uint16_t port, const std::string& ca_path,
    unsigned timeout_seconds)
{
    return certificate_fingerprint(host, port, &ca_path, timeout_seconds);
}

tarvo_base::Result<std::string, MysqlClientError> presented_certificate_fingerprint(
    const std::string& host, std::uint16_t port, unsigned timeout_seconds)
{
    return certificate_fingerprint(host, port, nullptr, timeout_seconds);
}

namespace {

    // `ca_path` null: any certificate is taken.
    Res<std::string> certificate_fingerprint(const std::string& host, std::uint16_t port,
        const std::string* ca_path, unsigned timeout_seconds)
    {
        // Zero must not reach the socket calls: poll would give up at once, while a zero receive
        // timeout would wait without limit.
        const unsigned timeout = timeout_seconds == 0 ? 10 : timeout_seconds;
        auto sock = TRY(open_socket(host, port, timeout));
        const auto greeting = TRY(read_greeting(sock.fd));
        if (!offers_tls(greeting))
            return tarvo_base::fail(
                tls_failure("SSL is required, but the server does not support it"));
        TRY(request_tls(sock.fd));

        // Entries left on this thread by earlier OpenSSL work would otherwise be reported as the
        // cause of a failure here.
        ERR_clear_error();
        std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
        if (!ctx)
            return tarvo_base::fail(tls_failure(openssl_error()));
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        // With SSL_VERIFY_PEER an untrusted chain makes SSL_connect fail; with SSL_VERIFY_NONE the
        // handshake goes on whatever the chain is.
        SSL_CTX_set_verify(ctx.get(), ca_path ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
        if (ca_path) {
            std::error_code ec;
            int loaded = 0;
            if (ca_path->empty())
                loaded = SSL_CTX_set_default_verify_paths(ctx.get());
            else if (std::filesystem::is_directory(*ca_path, ec))
                loaded = SSL_CTX_load_verify_locations(ctx.get(), nullptr, ca_path->c_str());
            else
                loaded = SSL_CTX_load_verify_locations(ctx.get(), ca_path->c_str(), nullptr);
            if (loaded != 1)
                return tarvo_base::fail(
                    tls_failure("cannot read the certificate authorities in " + *ca_path));
        }
        std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
        if (!ssl)
            return tarvo_base::fail(tls_failure(openssl_error()));
        // The descriptor stays owned by sock: SSL_free does not close it, and ssl, declared later,
        // is destroyed first.
        SSL_set_fd(ssl.get(), sock.fd);
        // The server name extension carries host names only, so it is left out for a literal IPv4
        // or IPv6 address.
        if (!is_address(host))
            SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        if (SSL_connect(ssl.get()) != 1) {
            // A refused chain has its own reason here, which says more than the general text of
            // the error queue.
            const long verify = SSL_get_verify_result(ssl.get());
            if (verify != X509_V_OK)
                return tarvo_base::fail(tls_failure(std::string("certificate verify failed: ")
                    + X509_verify_cert_error_string(verify)));
            return tarvo_base::fail(tls_failure(openssl_error()));
        }
        // This call returns a reference of its own, which the smart pointer must release.
        std::unique_ptr<X509, X509Free> cert(SSL_get1_peer_certificate(ssl.get()));
        if (!cert || (ca_path && SSL_get_verify_result(ssl.get()) != X509_V_OK))
            return tarvo_base::fail(tls_failure("the server presented no trusted certificate"));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (X509_digest(cert.get(), EVP_sha1(), digest, &size) != 1)
            return tarvo_base::fail(tls_failure(openssl_error()));
        std::string out;
        // SHA-1 gives 20 bytes, so the result has 59 characters: 40 upper-case hex digits and 19
        // colons.
        for (unsigned i = 0; i < size; ++i)
            out += fmt::format("{}{:02X}", i ? ":" : "", digest[i]);
        SSL_shutdown(ssl.get());
        return out;
    }

} // namespace

} // namespace tarvo_db_mysql::driver
