#pragma once

// The MongoDB driver's static description: its metadata record, its connection form and the
// per-connection settings form.
// Threading: the statics are built once under a once-guard and shared.

#include "db/core/driver/capabilities.hpp"
#include "db/core/driver/form.hpp"

#include <memory>

namespace tarvo_db_mongodb::driver {

/// Bits 0, 2, 4, 11, 18, 19, 20, 22, 23, 24, 26, 27, 28, 29, 53, 54, 55, 61, 62 and 63.
inline constexpr tarvo_db_core::driver::CapabilitySet mongodb_capabilities = 0xE0E000003DDC0815ull;

const tarvo_db_core::driver::DriverMetadata& mongodb_metadata();
const tarvo_db_core::driver::DriverFormDef& mongodb_form();
/// The settings form (schema sample size, system databases), built anew on every call.
std::shared_ptr<const tarvo_db_core::driver::DriverFormDef> mongodb_settings_form();

} // namespace tarvo_db_mongodb::driver
