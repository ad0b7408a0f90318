#pragma once

// A real vault file in a temporary directory, opened for the test.

#include "testing/temp_dir.hpp"

#include "tarvo-core/vault/open.hpp"

#include <gtest/gtest.h>

namespace tarvo_state::testing {

class VaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto created = tarvo_core::vault::create(
            temp.path / "profiles" / "work.torvane", "correct horse", "test-node");
        ASSERT_TRUE(created) << created.error().message();
        vault = *created;
    }

    torvane_testing::TempDir temp;
    tarvo_core::vault::VaultPtr vault;
};

} // namespace tarvo_state::testing
