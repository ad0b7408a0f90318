#pragma once

// What the Databases page needs of its window beyond the vault pages' share: the database tabs
// and the file browser it opens saved connections in, and whether a tab shows one connected. The
// main view implements it once (ViewVault).
// Threading: UI thread only.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/drivers/registry.hpp"

#include <functional>
#include <string>
#include <variant>

namespace tarvo_ui::view::vault::databases {

class DatabasesWindow {
public:
    virtual ~DatabasesWindow() = default;
    /// Opens the saved connection's database tab, or brings it forward.
    virtual void open_database_tab(tarvo_core::model::DatabaseId database) = 0;
    /// The same after the saved connection changed: a tab already open connects again with the
    /// saved settings.
    virtual void reconnect_database_tab(tarvo_core::model::DatabaseId database) = 0;
    /// Opens a saved S3 connection in the two-pane file browser.
    virtual void open_s3_in_sftp(const tarvo_core::model::DatabaseId& database) = 0;
    /// A tab of the window shows this connection, connected.
    virtual bool database_connected(const tarvo_core::model::DatabaseId& database) const = 0;
    /// Where the connection is reached through its SSH host: directly (none), at an endpoint
    /// (released once with `release_database_endpoint`), or not (why); told to `done` at once
    /// or once the tunnel opened, on the UI thread.
    using Endpoint = std::variant<std::monostate, tarvo_db::Endpoint, std::string>;
    virtual void database_endpoint(
        const tarvo_core::model::Database& saved, std::function<void(Endpoint)> done)
        = 0;
    virtual void release_database_endpoint(const tarvo_core::model::DatabaseId& database) = 0;
};

} // namespace tarvo_ui::view::vault::databases
