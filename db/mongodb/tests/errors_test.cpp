// How a client failure under a command reads: a socket that failed under it (written or waiting
// for the reply) leaves the command's outcome unknown; the server's own refusal is a failure.

#include "db/mongodb/driver/errors.hpp"

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <cstring>

namespace {

using tarvo_db_core::core::DbErrorKind;

bson_error_t client_error(std::uint32_t domain, std::uint32_t code, const char* message)
{
    bson_error_t e {};
    e.domain = domain;
    e.code = code;
    std::strncpy(e.message, message, sizeof e.message - 1);
    return e;
}

TEST(MongoErrors, ASocketThatFailedUnderACommandLeavesItsOutcomeUnknown)
{
    struct Case {
        std::uint32_t domain, code;
        const char* message;
        bool unanswered;
    } const cases[] = {
        { MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET,
            "Failed to read 4 bytes: socket error or timeout", true },
        { MONGOC_ERROR_SERVER, 11000, "E11000 duplicate key error collection: shop.t", false },
        { MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
            "No suitable servers found", false },
    };
    for (const auto& c : cases) {
        const auto e = tarvo_db_mongodb::driver::format_mongo_query_error(
            client_error(c.domain, c.code, c.message));
        EXPECT_EQ(e.kind() == DbErrorKind::Unanswered, c.unanswered) << c.message;
        EXPECT_NE(e.text().find(c.message), std::string::npos) << e.text();
    }
}

} // namespace
