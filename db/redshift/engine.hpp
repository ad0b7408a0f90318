#pragma once

// What the application knows of Amazon Redshift before it connects: the engine descriptor
// that db/redshift registers for itself.
// Threading: an immutable static.

#include "db/core/driver/engine.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_redshift {

const tarvo_db_core::driver::EngineDescriptor& redshift_engine();

/// "Amazon Redshift 1.0.12103" from the answer of SELECT version() on a cluster; the first
/// two words of any other server's answer ("PostgreSQL 15.5" on a stand-in).
std::string redshift_server_label(std::string_view version);

} // namespace tarvo_db_redshift
