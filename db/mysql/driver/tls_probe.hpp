#pragma once

// The certificate check of the VERIFY_CA mode. The client library verifies a server's
// certificate chain only together with its host name; VERIFY_CA trusts any name (a tunnel's
// local address, a server known by several names) but not an unknown issuer. So the chain
// is checked here, on a TLS handshake of its own that sends nothing but the protocol's
// request for TLS, and the login that follows is pinned to the certificate that passed.
// REQUIRED pins the certificate the same handshake saw, unchecked, so that the library refuses
// a server that then offers no TLS before the login packet.
// Threading: blocking, no shared state; any thread.

#include "db/mysql/driver/client.hpp"

#include <cstdint>
#include <string>

namespace tarvo_db_mysql::driver {

/// The SHA-1 fingerprint ("AB:CD:...") of the certificate that the server at host:port
/// presents, after its chain was verified against `ca_path` (a file or a directory; empty:
/// the system's trust store, which honours SSL_CERT_FILE and SSL_CERT_DIR). The name in the
/// certificate is not compared. A server without TLS, an untrusted chain, an unreachable
/// address or a silent peer (after `timeout_seconds` per stage) is an error in the library's
/// numbering (2003, 2005, 2013, 2026).
tarvo_base::Result<std::string, MysqlClientError> verified_certificate_fingerprint(
    const std::string& host, std::uint16_t port, const std::string& ca_path,
    unsigned timeout_seconds);

/// The same fingerprint with no check of the chain, for the REQUIRED mode: a login pinned to
/// it is refused by the library before it sends anything when the server offers no TLS.
tarvo_base::Result<std::string, MysqlClientError> presented_certificate_fingerprint(
    const std::string& host, std::uint16_t port, unsigned timeout_seconds);

} // namespace tarvo_db_mysql::driver
