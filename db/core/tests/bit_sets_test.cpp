// Capability and feature sets written by their bits.

#include "db/core/driver/bit_sets.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_core::driver;

// Bits 7 to 14 are eight ones moved up by seven: 0xFF becomes 0x7F80. The run 0 to 63 is the edge
// case, because shifting a 64-bit value by 64 is undefined in C++.
TEST(BitSets, ARunSetsTheBitsFromFirstToLastBothIncluded)
{
    struct Case {
        unsigned first;
        unsigned last;
        std::uint64_t set;
    } cases[] = {
        { 0, 0, 0x1ull },
        { 4, 4, 0x10ull },
        { 0, 5, 0x3Full },
        { 7, 14, 0x7F80ull },
        { 62, 63, 0xC000000000000000ull },
        { 63, 63, 0x8000000000000000ull },
        { 0, 63, ~0ull },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bit_run(c.first, c.last), c.set) << c.first << ".." << c.last;
}

TEST(BitSets, ASetHasEachListedBit)
{
    EXPECT_EQ(bit_set({}), 0u);
    EXPECT_EQ(bit_set({ 0, 1, 2, 3, 6 }), 0x4Fu);
    EXPECT_EQ(bit_set({ 63 }), 0x8000000000000000ull);
    // A repeated bit is set once; adding the two would give 0x40.
    EXPECT_EQ(bit_set({ 5, 5 }), 0x20u);
}

} // namespace
