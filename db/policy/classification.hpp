#pragma once

// The classification of an operation and the severity order in which it is held against a
// ceiling, as db/core defines them.

#include "db/core/query/execution_classification.hpp"

namespace tarvo_db_policy::classification {

using tarvo_db_core::query::execution_classification_name;
using tarvo_db_core::query::ExecutionClassification;
using tarvo_db_core::query::severity_level;
using tarvo_db_core::query::within_ceiling;

} // namespace tarvo_db_policy::classification
