#pragma once

// A copy batch of the Files view: entries of one side copied into a folder of the other, each
// under its own name, and how such a batch ended.
// Threading: plain values.

#include "tarvo-core/model/ids.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::sftp::files {

/// Where one side of a copy lives.
struct CopyTarget {
    std::optional<model::SessionId> session; // absent: this computer
    bool operator==(const CopyTarget& o) const { return session == o.session; }
};

struct CopyJob {
    std::string name;
    std::string path;
    std::optional<bool> is_dir; // absent: decided on this computer when the job runs
};

/// Entries copied into one folder of the other side, each under its own name.
struct CopyBatch {
    std::string dest_dir;
    std::vector<CopyJob> jobs;
    CopyTarget source;
    CopyTarget dest;
};

/// How a batch ended: the first failure's text, and the jobs whose target existed (asked
/// about afterwards; they were not written).
struct BatchOutcome {
    std::optional<std::string> error;
    std::vector<CopyJob> conflicts;
};

} // namespace tarvo_core::sftp::files
