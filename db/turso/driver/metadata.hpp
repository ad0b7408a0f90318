#pragma once

// The Turso driver's metadata record and capability set.
// Threading: built once on first use; read-only afterwards.

#include "db/core/driver/capabilities.hpp"

namespace tarvo_db_turso::driver {

/// Bit 4 (needs a secret) is set: the auth token.
inline constexpr std::uint64_t turso_capabilities = 0xc101400007dc3f90ull;

const tarvo_db_core::driver::DriverMetadata& turso_metadata();

} // namespace tarvo_db_turso::driver
