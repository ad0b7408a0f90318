#pragma once

// A real vault file in a temporary directory, opened for the test.

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/tests/temp_dir.hpp"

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

    TempDir temp;
    tarvo_core::vault::VaultPtr vault;
};

} // namespace tarvo_state::testing
