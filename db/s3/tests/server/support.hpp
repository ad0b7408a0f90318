/*
 * Gives each server test its own connection, bucket and scratch directory, with names from
 * unique_name() keeping parallel runs apart. S3_TEST_CONNECT is a macro so that a failed ASSERT
 * returns from the test itself, and so that the connection, the bucket name, s3_port_ and
 * s3_endpoint_ stay usable as locals afterwards. It names S3Driver unqualified, so the test needs
 * s3_test's names in scope. The bucket is not removed at the end.
 */
#pragma once

// The S3 driver against s3rver, the S3-compatible server of scripts/test-servers. Tests run
// in parallel against one server, so each works in a bucket of its own.

#include "testing/server_env.hpp"

#include "db/s3/driver/connection.hpp"
#include "db/s3/driver/s3_driver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace s3_test {

namespace core = tarvo_db_core::core;
using tarvo_db_s3::driver::S3Driver;
using tarvo_db_s3::driver::S3ProfileConfig;

// The process id separates test processes and the random number, 0 to 999999, separates calls
// within one, as in "t-4711-52077". Stems should keep to lower-case letters, digits and hyphens,
// because the result also serves as a bucket name.
inline std::string unique_name(const char* stem)
{
    std::random_device rd;
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-"
        + std::to_string(rd() % 1000000);
}

// A file that cannot be opened gives an empty string, the same as an empty file, so check for
// existence separately where that matters.
inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// The member initializer picks the path before the constructor body creates the directory. The
// destructor deletes it with everything inside, so the object must outlive every use of its files.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / unique_name("s3-test");
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Copies the characters, so the view may refer to a temporary. A terminating zero is not included:
// "v2" gives two bytes.
inline std::vector<std::uint8_t> bytes(std::string_view s)
{
    return { s.begin(), s.end() };
}

} // namespace s3_test

/// Opens `conn` (a std::unique_ptr<core::Connection>) on s3rver with its static keys and
/// creates the bucket `bucket` of this test; skips outside `make test`.
#define S3_TEST_CONNECT(conn, bucket)                                                              \
    TORVANE_SERVER_ENV(s3_port_, "TEST_S3_PORT");                                                  \
    const std::string s3_endpoint_ = "http://127.0.0.1:" + s3_port_;                               \
    std::unique_ptr<s3_test::core::Connection> conn;                                               \
    {                                                                                              \
        S3Driver driver_;                                                                          \
        auto profile_                                                                              \
            = driver_.build_config({ { "region", "us-east-1" }, { "access_key_id", "S3RVER" },     \
                { "endpoint", s3_endpoint_ }, { "path_style", "true" } });                         \
        ASSERT_TRUE(profile_);                                                                     \
        tarvo_base::SecretString secret_("S3RVER");                                                \
        auto opened_ = driver_.connect_with_password(*profile_, &secret_);                         \
        ASSERT_TRUE(opened_) << opened_.error().text();                                            \
        conn = std::move(*opened_);                                                                \
    }                                                                                              \
    const std::string bucket = s3_test::unique_name("t");                                          \
    {                                                                                              \
        auto made_ = conn->object_store_api()->create_bucket(                                      \
            bucket, { "us-east-1", {}, false, false, false });                                     \
        ASSERT_TRUE(made_) << made_.error().text();                                                \
    }
