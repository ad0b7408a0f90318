#pragma once

// One run of `ssh-keygen` to completion: the program started directly (no shell) with its
// arguments, standard input from the null device, both outputs captured, the process's own
// environment with the given entries added (an added entry replaces one of the same name).
// Threading: blocks the calling thread until the child ends; any thread but the UI thread.

#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_core::fido {

struct KeygenChild {
    std::filesystem::path program;
    std::vector<std::string> arguments; // after the program name
    std::vector<tarvo_base::SecretString> environment; // "NAME=value" entries to add
};

struct KeygenOutcome {
    bool succeeded = false; // exit status 0; a signal or any other status is a failure
    std::string standard_error;
};

/// Runs the child and waits for it; the error is the errno of a start that failed.
tarvo_base::Result<KeygenOutcome, int> run_keygen_child(const KeygenChild& child);

} // namespace tarvo_core::fido
