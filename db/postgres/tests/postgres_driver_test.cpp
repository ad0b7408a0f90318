// The driver's record: the capability set the database layer reads whole.

#include "db/postgres/driver/postgres_driver.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_postgres::driver;

TEST(PostgresDriver, CapabilitySetIsTheBoundValueWithAPasswordRequired)
{
    const PostgresDriver driver;
    EXPECT_EQ(driver.metadata().capabilities, 0xC7E1C00007FC7FBFull);
    EXPECT_TRUE(driver.requires_password());
}

} // namespace
