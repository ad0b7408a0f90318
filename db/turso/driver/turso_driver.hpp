#pragma once

// The Turso driver behind the driver model's interface: its metadata and one-field
// connection form (the URL; the auth token is the connection secret), the URL rules, and
// opening, probing and testing a connection.
// Threading: stateless; any thread.

#include "db/core/core/traits.hpp"
#include "db/turso/driver/connection.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tarvo_db_turso::driver {

namespace core = tarvo_db_core::core;
template <typename T> using DbResult = core::DbResult<T>;

/// The trimmed URL (a view into `url`) when it names a libsql, turso, https or http host
/// with nothing but an optional "/" after it.
DbResult<std::string_view> validate_url(std::string_view url);

class TursoDriver final : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::Turso; }
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    std::string picker_hint() const override { return "libSQL"; }
    const tarvo_db_core::driver::DriverFormDef& form_definition() const override;
    std::string driver_key() const override { return "builtin:turso"; }
    DbResult<core::ConnectionProfile> build_config(const core::FormValues& values) const override;
    core::FormValues extract_values(const core::ConnectionProfile& profile) const override;
    std::optional<std::string> secret_field_label(const core::FormValues&) const override
    {
        return "Auth Token";
    }
    DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* token,
        const tarvo_base::SecretString* second_secret) const override;
    DbResult<void> test_connection(const core::ConnectionProfile& profile) const override;

    /// Opens a connection without probing it; `options` shortens time-outs in tests.
    static DbResult<std::unique_ptr<connection::TursoConnection>> open(
        const core::ConnectionProfile& profile, const tarvo_base::SecretString* token,
        connection::ClientOptions options = {});
};

/// The configured URL of a Turso profile: its "url" option.
std::optional<std::string> url_of(const core::ConnectionProfile& profile);

} // namespace tarvo_db_turso::driver
