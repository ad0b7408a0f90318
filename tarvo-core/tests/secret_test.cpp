/*
 * Checks that moving a secret empties its source and that resizing keeps the bytes that still fit.
 */
#include "tarvo-base/secret.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_base::SecretBytes;
using tarvo_base::SecretString;

TEST(Secret, MovedFromValuesAreEmpty)
{
    SecretString a("hunter2");
    SecretString b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.expose(), "hunter2");

    SecretBytes k(32);
    k.data()[0] = 0xAB;
    SecretBytes m = std::move(k);
    EXPECT_TRUE(k.empty());
    EXPECT_EQ(m.data()[0], 0xAB);
}

TEST(Secret, ResizeKeepsPrefix)
{
    SecretBytes k(4);
    for (int i = 0; i < 4; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i + 1);
    // Growing from 4 to 1000 bytes must carry the old bytes along: index 3 still holds 4.
    k.resize(1000);
    EXPECT_EQ(k.size(), 1000u);
    EXPECT_EQ(k.data()[3], 4);
    k.resize(2);
    EXPECT_EQ(k.size(), 2u);
    EXPECT_EQ(k.data()[1], 2);
}

} // namespace
