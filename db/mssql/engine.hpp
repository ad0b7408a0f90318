#pragma once

// What the application knows of SQL Server before it connects: the engine descriptor that
// db/mssql registers for itself.
// Threading: immutable statics.

#include "db/core/driver/engine.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_mssql {

const tarvo_db_core::driver::EngineDescriptor& mssql_engine();

/// "SQL Server " and the answer of SERVERPROPERTY('ProductVersion'); empty for a blank answer.
std::string mssql_server_label(std::string_view version);

} // namespace tarvo_db_mssql
