#pragma once

#include <string>
#include <system_error>

namespace tarvo_base {

/// An I/O failure of a file: the system's error and the text shown for it.
struct IoError {
    std::error_code code;
    std::string text;
    static IoError from(std::error_code code) { return { code, code.message() }; }
};

} // namespace tarvo_base
