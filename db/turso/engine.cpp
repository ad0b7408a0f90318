// Registers the Turso engine: its descriptor names the driver and the facts the rest of the
// application reads before connecting.

#include "db/turso/engine.hpp"

#include "db/turso/driver/dialect.hpp"
#include "db/turso/driver/metadata.hpp"
#include "db/turso/driver/turso_driver.hpp"
#include "tarvo-base/text.hpp"

namespace tarvo_db_turso {

namespace {

    const tarvo_db_core::core::DbDriver& turso_driver()
    {
        static const driver::TursoDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& turso_dialect()
    {
        return driver::dialect::TursoDialect::instance();
    }

    std::string server_label(std::string_view version)
    {
        const auto trimmed = tarvo_base::text::trim_ascii(version);
        if (trimmed.empty())
            return {};
        return "libSQL " + std::string(trimmed);
    }

    const tarvo_db_core::driver::EngineRegistration registration(turso_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& turso_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::Turso;
        d.name = "TursoDB";
        d.capabilities = driver::turso_capabilities;
        d.sql = true;
        d.begin = "BEGIN";
        // A transaction must stay on one stream: the console keeps it in a session.
        d.manual_transactions = false;
        // The driver refuses read-only demands; the session checks statements itself.
        d.enforces_read_ceiling = false;
        d.dialect = turso_dialect;
        d.driver = turso_driver;
        d.version_statement = "SELECT sqlite_version()";
        d.server_label = server_label;
        d.product = "libSQL";
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_turso
