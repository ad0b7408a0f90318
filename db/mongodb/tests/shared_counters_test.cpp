// The client library's shared-memory statistics file is gone once the program runs, so that a
// killed process leaves nothing in /dev/shm for a later process of the same pid to trip over.

#include "db/mongodb/driver/bson.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

TEST(MongoClientLibrary, StartsWithoutASharedMemoryFile)
{
    tarvo_db_mongodb::driver::ensure_mongoc_initialised();
    const std::filesystem::path counters = "/dev/shm/mongoc-" + std::to_string(::getpid());
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(counters, ec)) << counters;
}
