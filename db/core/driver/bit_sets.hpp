#pragma once

// Capability and feature sets written by their bits: the bits other than the password bit have
// no names of their own, so a driver's set is the list of its bits or runs of bits.
// Threading: constexpr functions; any thread.

#include <cstdint>
#include <initializer_list>

namespace tarvo_db_core::driver {

/// The bits `first` to `last` (both included, 0 to 63) of a 64-bit set.
constexpr std::uint64_t bit_run(unsigned first, unsigned last)
{
    const std::uint64_t through_last
        = last >= 63 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << (last + 1)) - 1;
    return through_last & ~((std::uint64_t { 1 } << first) - 1);
}

/// The 64-bit set of the listed bits (0 to 63).
constexpr std::uint64_t bit_set(std::initializer_list<unsigned> bits)
{
    std::uint64_t set = 0;
    for (const unsigned bit : bits)
        set |= std::uint64_t { 1 } << bit;
    return set;
}

} // namespace tarvo_db_core::driver
