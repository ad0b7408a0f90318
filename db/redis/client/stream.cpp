/*
 * Opens a TCP or Unix socket to a Redis server, with TLS if asked, and moves bytes over it so that
 * waits can be bounded in time and cut short from another thread. open connects and runs the
 * handshake; read_some and write_all then go through OpenSSL or straight to receive and send.
 * Either way the bytes pass through await, which polls under the timeouts and the group's
 * deadline. An InterruptGroup holds plain pointers to its streams, which remove themselves on
 * destruction. Locks nest in one order: the group's lock_, then a stream's fd_lock_.
 */
#include "db/redis/client/stream.hpp"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_db_redis::client {

namespace {

    // These deleters let unique_ptr free OpenSSL objects on the early error returns below.
    struct SslCtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    struct BioFree {
        void operator()(BIO* b) const { BIO_free(b); }
    };
    struct X509Free {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    using CtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
    using SslPtr = std::unique_ptr<SSL, SslFree>;
    using BioPtr = std::unique_ptr<BIO, BioFree>;

    // Drains the thread's OpenSSL error queue, oldest first, so that nothing is left to be blamed
    // on a later call.
    std::string ssl_error_text()
    {
        std::string out;
        while (const unsigned long e = ERR_get_error()) {
            char buf[256];
            ERR_error_string_n(e, buf, sizeof buf);
            if (!out.empty())
                out += "; ";
            out += buf;
        }
        return out.empty() ? "unknown TLS error" : out;
    }

    bool is_ip_address(const std::string& host)
    {
        in6_addr a6 {};
        in_addr a4 {};
        return inet_pton(AF_INET, host.c_str(), &a4) == 1
            || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
    }

    // Given root certificates take the place of the system's default paths rather than adding to
    // them. The client certificate is used when its key is given as well.
    ClientResult<void> load_certificates(SSL_CTX* ctx, const TlsCertificates& certs)
    {
        if (certs.root_cert) {
            BioPtr bio(BIO_new_mem_buf(
                certs.root_cert->data(), static_cast<int>(certs.root_cert->size())));
            X509_STORE* store = SSL_CTX_get_cert_store(ctx);
            int added = 0;
            while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
                // The store takes its own reference, so this one is still ours to free.
                X509_STORE_add_cert(store, cert);
                X509_free(cert);
                ++added;
            }
            // The loop ends on a failed read, which leaves an error in the queue even after the
            // last good certificate. Left there, it would confuse the error checks of later TLS
            // calls.
            ERR_clear_error();
            if (added == 0)
                return tarvo_base::fail(ClientError::of(
                    ErrorKind::InvalidClientConfig, "Unable to parse TLS trust anchors"));
        } else {
            SSL_CTX_set_default_verify_paths(ctx);
        }
        if (certs.client_cert && certs.client_key) {
            BioPtr cert_bio(BIO_new_mem_buf(
                certs.client_cert->data(), static_cast<int>(certs.client_cert->size())));
            std::unique_ptr<X509, X509Free> cert(
                PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
            if (!cert || SSL_CTX_use_certificate(ctx, cert.get()) != 1) {
                ERR_clear_error();
                return tarvo_base::fail(ClientError::of(
                    ErrorKind::InvalidClientConfig, "Unable to extract certificate from PEM file"));
            }
            // Further certificates in the same text form the chain. add0 takes over ownership, so
            // unlike the roots they are not freed here.
            while (X509* extra = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr))
                SSL_CTX_add0_chain_cert(ctx, extra);
            ERR_clear_error();
            const auto key_text = certs.client_key->expose();
            BioPtr key_bio(BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size())));
            std::unique_ptr<EVP_PKEY, KeyFree> key(
                PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
            if (!key || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1
                || SSL_CTX_check_private_key(ctx) != 1) {
                ERR_clear_error();
                return tarvo_base::fail(ClientError::of(
                    ErrorKind::InvalidClientConfig, "Unable to extract private key from PEM file"));
            }
        }
        return {};
    }

    // Picks the most telling error for a failed TLS call: a clean close or cut connection as end
    // of file, then the socket's own failure, then OpenSSL's text under `context`.
    ClientError ssl_failure(
        SSL* ssl, int rc, const std::optional<ClientError>& io, std::string_view context)
    {
        // Asked first, because SSL_get_error also looks at the error queue, which the steps below
        // clear.
        const int code = SSL_get_error(ssl, rc);
        if (code == SSL_ERROR_ZERO_RETURN)
            return ClientError::io_error(IoKind::UnexpectedEof, "unexpected end of file");
        // With nothing queued, OpenSSL merely passed on that the socket call failed, so the error
        // SocketIo stored, such as a timeout, is the real cause.
        if (io && ERR_peek_error() == 0) {
            ERR_clear_error();
            return *io;
        }
        if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            return ClientError::io_error(IoKind::UnexpectedEof, "unexpected end of file");
        const auto reason = ERR_GET_REASON(ERR_peek_error());
        if (reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return ClientError::io_error(IoKind::UnexpectedEof, "unexpected end of file");
        }
        std::string text(context);
        text += ": ";
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            text += std::string("certificate verify failed (")
                + X509_verify_cert_error_string(verify) + ")";
        else
            text += ssl_error_text();
        ERR_clear_error();
        return ClientError::io_error(IoKind::Other, std::move(text));
    }

} // namespace

// Members are destroyed in reverse order, so the session goes before its context.
struct Stream::Tls {
    CtxPtr ctx;
    SslPtr ssl;
};

// The socket BIO under TLS: every read and write waits through the stream, so that the
// handshake and later records keep the stream's bounds and stop when it is interrupted. A
// failure is kept on the stream, since OpenSSL passes on only that the call failed.
struct SocketIo {
    static Stream& of(BIO* bio) { return *static_cast<Stream*>(BIO_get_data(bio)); }

    static int write(BIO* bio, const char* data, std::size_t len, std::size_t* written)
    {
        BIO_clear_retry_flags(bio);
        auto& stream = of(bio);
        auto sent = stream.send(data, len);
        if (!sent) {
            stream.io_failure_ = std::move(sent.error());
            return 0;
        }
        *written = *sent;
        return 1;
    }

    static int read(BIO* bio, char* data, std::size_t len, std::size_t* read)
    {
        BIO_clear_retry_flags(bio);
        auto& stream = of(bio);
        auto got = stream.receive(data, len);
        if (!got) {
            stream.io_failure_ = std::move(got.error());
            return 0;
        }
        *read = *got;
        return 1;
    }

    // OpenSSL flushes the BIO during the handshake and needs success for it; there is no buffer
    // here, so nothing has to be done.
    static long ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

    static BIO_METHOD* method()
    {
        // Built once, on first use, and shared by the BIOs of all streams for the life of the
        // process.
        static BIO_METHOD* m = [] {
            BIO_METHOD* made
                = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "redis socket");
            BIO_meth_set_write_ex(made, write);
            BIO_meth_set_read_ex(made, read);
            BIO_meth_set_ctrl(made, ctrl);
            BIO_meth_set_create(made, [](BIO* b) {
                // OpenSSL refuses to read or write through a BIO that is not marked as
                // initialised.
                BIO_set_init(b, 1);
                return 1;
            });
            return made;
        }();
        return m;
    }
};

Stream::Stream(const ConnectionInfo& info)
    : group_(info.interrupts)
    , address_(info.address_text())
    , connect_timeout_(info.connect_timeout)
    , read_timeout_(info.read_timeout)
{
    // If the group is already interrupted, add calls interrupt on this stream at once, so it comes
    // after the members are set.
    if (group_)
        group_->add(this);
}

Stream::~Stream()
{
    // Leaving the group comes first: remove waits for a running interrupt_all, and after it the
    // group can no longer reach this stream while it is taken apart.
    if (group_)
        group_->remove(this);
    tls_.reset();
    std::lock_guard lock(fd_lock_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

ClientResult<std::unique_ptr<Stream>> Stream::open(const ConnectionInfo& info)
{
    std::unique_ptr<Stream> stream(new Stream(info));
    TRY(info.address == ConnectionInfo::Address::Unix ? stream->connect_unix(info)
                                                      : stream->connect_tcp(info));
    if (info.tls)
        TRY(stream->start_tls(info));
    // Cleared only after the handshake, so the connect timeout rather than the read timeout
    // governs TLS setup too.
    stream->connecting_ = false;
    return stream;
}

// Makes `fd` the stream's socket and closes the one before, which is how a failed connect attempt
// is cleaned up by the next. False means the stream was interrupted; the socket is still owned and
// closed later.
bool Stream::adopt(int fd)
{
    std::lock_guard lock(fd_lock_);
    const int old = fd_.exchange(fd);
    if (old >= 0)
        ::close(old);
    // An interrupt that came before the socket was stored did not see it.
    if (interrupted_.load() && fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    return !interrupted_.load();
}

ClientError Stream::closed() const
{
    return ClientError::io_error(IoKind::NotConnected, "The connection was closed");
}

// Waits until the socket is ready for `events`. The limit is the connect or read timeout, where
// zero means none, or the group's deadline if that comes sooner. Both are fixed on entry, so a
// deadline set during a wait counts from the next one.
ClientResult<void> Stream::await(short events, bool reading)
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> until;
    auto bound = connecting_ ? connect_timeout_ : read_timeout_;
    if (bound.count() > 0 && !(reading && unbounded_reads_ && !connecting_))
        until = Clock::now() + bound;
    bool whole_road = false;
    if (group_)
        if (auto deadline = group_->deadline(); deadline && (!until || deadline->at < *until)) {
            until = deadline->at;
            bound = deadline->budget;
            whole_road = true;
        }
    for (;;) {
        if (interrupted_.load())
            return tarvo_base::fail(closed());
        int wait_ms = -1;
        if (until) {
            // Recomputed from the fixed end time, so signals do not stretch the wait. Rounding up
            // turns a remaining 0.4 ms into 1 instead of a busy 0, and a deadline already past
            // gives 0, which still accepts a ready socket.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
        }
        pollfd p { fd_.load(), events, 0 };
        const int rc = ::poll(&p, 1, wait_ms);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return tarvo_base::fail(
                ClientError::from_errno(errno, "Failed to wait for the server"));
        // interrupt wakes poll by shutting the socket down, which looks like readiness, so the
        // flag is checked before the result is used.
        if (interrupted_.load())
            return tarvo_base::fail(closed());
        // An error or hang-up also counts as ready; the caller's next socket call then reports it.
        if (rc > 0)
            return {};
        // The message shows whole seconds, at least 1: a bound of 300 ms reads as "within 1 s" and
        // 2500 ms as "within 2 s".
        const auto seconds = std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(bound).count());
        return tarvo_base::fail(ClientError::io_error(IoKind::TimedOut,
            fmt::format("timed out: {} {} within {} s", address_,
                connecting_ || whole_road ? "did not answer" : "sent nothing", seconds)));
    }
}

ClientResult<std::size_t> Stream::receive(char* buffer, std::size_t size)
{
    for (;;) {
        TRY(await(POLLIN, true));
        const auto n = ::recv(fd_.load(), buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<std::size_t>(n);
        // Readiness is a hint, and the data may be gone by the time of the call. MSG_DONTWAIT then
        // gives EAGAIN instead of blocking outside the bounds of await.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (interrupted_.load())
            return tarvo_base::fail(closed());
        if (n == 0)
            return tarvo_base::fail(
                ClientError::io_error(IoKind::UnexpectedEof, "unexpected end of file"));
        return tarvo_base::fail(ClientError::from_errno(errno, "Failed to read from the server"));
    }
}

ClientResult<std::size_t> Stream::send(const char* data, std::size_t size)
{
    for (;;) {
        TRY(await(POLLOUT, false));
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        const auto n = ::send(fd_.load(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        if (interrupted_.load())
            return tarvo_base::fail(closed());
        return tarvo_base::fail(ClientError::from_errno(errno, "Failed to write to the server"));
    }
}

ClientResult<void> Stream::connect_tcp(const ConnectionInfo& info)
{
    std::string host = info.host;
    // An IPv6 address may be written in brackets, but getaddrinfo wants "::1", not "[::1]".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(info.port);
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0)
        return tarvo_base::fail(ClientError::io_error(
            IoKind::NotFound, "Failed to resolve " + info.host + ": " + gai_strerror(rc)));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> held(found, freeaddrinfo);
    std::optional<ClientError> last;
    for (auto* a = found; a; a = a->ai_next) {
        const int fd
            = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = ClientError::from_errno(errno, "Failed to open a socket");
            continue;
        }
        if (!adopt(fd))
            return tarvo_base::fail(closed());
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            last = ClientError::from_errno(errno, "Failed to connect to " + info.address_text());
            continue;
        }
        if (auto ready = await(POLLOUT, false); !ready) {
            // A timeout ends the search instead of moving on, since another address would get a
            // fresh bound: three addresses at 5 s could take 15 s.
            if (ready.error().io == IoKind::TimedOut || interrupted_.load())
                return tarvo_base::fail(std::move(ready.error()));
            last = std::move(ready.error());
            continue;
        }
        // A failed connect also makes the socket writable; SO_ERROR tells the two outcomes apart.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) {
            last = ClientError::from_errno(error, "Failed to connect to " + info.address_text());
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return {};
    }
    // Closes the socket of the last failed attempt, which no further adopt would replace.
    adopt(-1);
    return tarvo_base::fail(last.value_or(
        ClientError::from_errno(ECONNREFUSED, "Failed to connect to " + info.address_text())));
}

ClientResult<void> Stream::connect_unix(const ConnectionInfo& info)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero byte, so one that exactly fills sun_path is refused
    // as well.
    if (info.socket_path.size() >= sizeof addr.sun_path)
        return tarvo_base::fail(
            ClientError::of(ErrorKind::InvalidClientConfig, "Redis socket path is too long"));
    std::memcpy(addr.sun_path, info.socket_path.c_str(), info.socket_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return tarvo_base::fail(ClientError::from_errno(errno, "Failed to open a socket"));
    if (!adopt(fd))
        return tarvo_base::fail(closed());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return {};
    if (errno != EINPROGRESS && errno != EAGAIN)
        return tarvo_base::fail(
            ClientError::from_errno(errno, "Failed to connect to " + info.socket_path));
    TRY(await(POLLOUT, false));
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0)
        return tarvo_base::fail(
            ClientError::from_errno(error, "Failed to connect to " + info.socket_path));
    return {};
}

ClientResult<void> Stream::start_tls(const ConnectionInfo& info)
{
    auto tls = std::make_unique<Tls>();
    tls->ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls->ctx)
        return tarvo_base::fail(ClientError::io_error(IoKind::Other, ssl_error_text()));
    SSL_CTX_set_min_proto_version(tls->ctx.get(), TLS1_2_VERSION);
    if (info.insecure) {
        SSL_CTX_set_verify(tls->ctx.get(), SSL_VERIFY_NONE, nullptr);
    } else {
        SSL_CTX_set_verify(tls->ctx.get(), SSL_VERIFY_PEER, nullptr);
        TRY(load_certificates(tls->ctx.get(), info.certificates.value_or(TlsCertificates {})));
    }
    tls->ssl.reset(SSL_new(tls->ctx.get()));
    BIO* bio = BIO_new(SocketIo::method());
    BIO_set_data(bio, this);
    // The session takes over the BIO; passing the same one for both directions uses up a single
    // reference.
    SSL_set_bio(tls->ssl.get(), bio, bio);
    if (info.address == ConnectionInfo::Address::Tcp) {
        std::string host = info.host;
        if (host.size() >= 2 && host.front() == '[')
            host = host.substr(1, host.size() - 2);
        // Server name indication carries host names, not address literals, so it is left out for
        // an IP address.
        if (!is_ip_address(host))
            SSL_set_tlsext_host_name(tls->ssl.get(), host.c_str());
        if (!info.insecure) {
            X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl.get());
            if (is_ip_address(host))
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        }
    }
    // Both places that ssl_failure looks at are emptied first, so that it judges this call and not
    // an earlier one.
    ERR_clear_error();
    io_failure_.reset();
    const int rc = SSL_connect(tls->ssl.get());
    if (rc != 1)
        return tarvo_base::fail(
            ssl_failure(tls->ssl.get(), rc, io_failure_, "TLS handshake failed"));
    // Stored only after success, so a failed session is freed with the local. The handshake does
    // not need tls_, because SocketIo calls send and receive directly.
    tls_ = std::move(tls);
    return {};
}

ClientResult<std::size_t> Stream::read_some(char* buffer, std::size_t size)
{
    if (interrupted_.load())
        return tarvo_base::fail(closed());
    if (!tls_)
        return receive(buffer, size);
    std::size_t got = 0;
    ERR_clear_error();
    io_failure_.reset();
    const int rc = SSL_read_ex(tls_->ssl.get(), buffer, size, &got);
    if (rc == 1)
        return got;
    // An interrupt during the read is reported as a closed connection, whatever TLS error it
    // caused.
    if (interrupted_.load())
        return tarvo_base::fail(closed());
    return tarvo_base::fail(
        ssl_failure(tls_->ssl.get(), rc, io_failure_, "Failed to read from the server"));
}

// Repeats until everything is handed over, as one send may take only part. After a failure, some
// of the bytes may already have gone out.
ClientResult<void> Stream::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (interrupted_.load())
            return tarvo_base::fail(closed());
        if (tls_) {
            std::size_t written = 0;
            ERR_clear_error();
            io_failure_.reset();
            const int rc = SSL_write_ex(tls_->ssl.get(), bytes.data(), bytes.size(), &written);
            if (rc != 1)
                return tarvo_base::fail(
                    ssl_failure(tls_->ssl.get(), rc, io_failure_, "Failed to write to the server"));
            bytes.remove_prefix(written);
            continue;
        }
        bytes.remove_prefix(TRY(send(bytes.data(), bytes.size())));
    }
    return {};
}

// The flag is checked under the same lock that interrupt_all holds, so a stream joining at that
// moment is either in the set or sees the flag.
void InterruptGroup::add(Stream* stream)
{
    std::lock_guard lock(lock_);
    streams_.insert(stream);
    if (interrupted_)
        stream->interrupt();
}

void InterruptGroup::remove(Stream* stream)
{
    std::lock_guard lock(lock_);
    streams_.erase(stream);
}

// The lock is held throughout, so no stream can finish leaving the group, and be destroyed, while
// its pointer is in use here.
void InterruptGroup::interrupt_all()
{
    std::lock_guard lock(lock_);
    interrupted_ = true;
    for (auto* s : streams_)
        s->interrupt();
}

bool InterruptGroup::interrupted() const
{
    std::lock_guard lock(lock_);
    return interrupted_;
}

// One end time is shared by the whole group: after a limit of 5 s, a wait that begins 4 s later
// has 1 s left. The budget is kept for the timeout message.
void InterruptGroup::limit(std::chrono::milliseconds budget)
{
    std::lock_guard lock(lock_);
    deadline_ = Deadline { Clock::now() + budget, budget };
}

void InterruptGroup::unlimit()
{
    std::lock_guard lock(lock_);
    deadline_.reset();
}

std::optional<InterruptGroup::Deadline> InterruptGroup::deadline() const
{
    std::lock_guard lock(lock_);
    return deadline_;
}

void Stream::interrupt()
{
    // Set before the lock is taken: whether adopt stores a new socket before or after this, one of
    // the two sides shuts it down.
    interrupted_.store(true);
    std::lock_guard lock(fd_lock_);
    // Shut down, not closed: closing would free the number for reuse while another thread may
    // still be polling it. The lock keeps adopt and the destructor from closing it in between.
    const int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace tarvo_db_redis::client
