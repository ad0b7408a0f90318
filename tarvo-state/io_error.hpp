#pragma once

#include <string>
#include <system_error>

namespace tarvo_state {

/// An I/O failure of a state file: the system's error and the text shown for it.
struct IoError {
    std::error_code code;
    std::string text;
    static IoError from(std::error_code code) { return { code, code.message() }; }
};

} // namespace tarvo_state
