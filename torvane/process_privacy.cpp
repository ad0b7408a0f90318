/*
 * Clears the process's dumpable flag through prctl and returns errno, or an empty error_code.
 */
#include "torvane/process_privacy.hpp"

#include <cerrno>
#include <sys/prctl.h>

namespace torvane::process_privacy {

std::error_code make_undumpable()
{
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return { errno, std::generic_category() };
    return {};
}

} // namespace torvane::process_privacy
