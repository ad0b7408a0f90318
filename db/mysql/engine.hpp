#pragma once

// What the application knows of MySQL and MariaDB before it connects: the two engine
// descriptors that db/mysql registers for itself.
// Threading: immutable statics.

#include "db/core/driver/engine.hpp"

namespace tarvo_db_mysql {

const tarvo_db_core::driver::EngineDescriptor& mysql_engine();
const tarvo_db_core::driver::EngineDescriptor& mariadb_engine();

/// "MySQL " and the whole answer of SELECT VERSION(); empty for a blank answer.
std::string mysql_server_label(std::string_view version);
/// "MariaDB " and the answer up to its first "-" ("10.11.6-MariaDB-1" is "MariaDB 10.11.6").
std::string mariadb_server_label(std::string_view version);

} // namespace tarvo_db_mysql
