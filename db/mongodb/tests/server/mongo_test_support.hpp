/*
 * Gives the server tests two separate routes to one server: a connection made by the driver under
 * test, and a plain libmongoc client that seeds data and reads it back. A test usually turns the
 * port text into a number, makes a database name, seeds through RawClient and then calls connect()
 * with a field_config(). Problems are recorded as GoogleTest failures inside the helpers, so a
 * caller must still check what it got back, such as a null connection. The free functions are
 * inline because several test files include them.
 */
#pragma once

// Test support against the CongoDB test server that scripts/test-servers starts: settings,
// connections, a database of the test's own (the server is shared by every test of the run),
// and direct libmongoc access to check what was stored.

#include "testing/server_env.hpp"

#include "db/core/data/json_read.hpp"
#include "db/mongodb/driver/bson.hpp"
#include "db/mongodb/driver/config.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/mongodb_driver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace mongo_test {

namespace driver = tarvo_db_mongodb::driver;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

/// A database name no other test of the run uses.
inline std::string unique_database(const char* prefix)
{
    // The process id separates test programs running at the same time, and the counter separates
    // calls within one: "docs" in process 4711 gives docs_4711_0, then docs_4711_1.
    static std::atomic<int> counter { 0 };
    return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// An empty database is allowed and gives a connection without a default one.
inline driver::MongoConfig field_config(std::uint16_t port, const std::string& database)
{
    driver::MongoConfig c;
    c.host = "127.0.0.1";
    c.port = port;
    c.database = database;
    return c;
}

// Goes through the driver's own profile and connect call. The settings replace those that
// to_profile() made, even when the argument is left out and the map is empty.
inline std::unique_ptr<driver::MongoConnection> connect(
    const driver::MongoConfig& config, std::map<std::string, std::string> settings = {})
{
    auto profile = driver::to_profile(config);
    profile.settings = std::move(settings);
    auto c = driver::MongoDriver {}.connect_with_secrets(profile, nullptr, nullptr);
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is only
    // recorded here and the null result tells the caller to stop.
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    if (!c)
        return nullptr;
    // Ownership passes from the result to the new pointer. The cast is unchecked and relies on
    // MongoDriver making a MongoConnection.
    return std::unique_ptr<driver::MongoConnection>(
        static_cast<driver::MongoConnection*>(c->release()));
}

/// A plain libmongoc client on the test server, to seed data and check what was stored.
class RawClient {
public:
    explicit RawClient(std::uint16_t port)
    {
        // libmongoc must be initialised before its first other call.
        driver::ensure_mongoc_initialised();
        const auto uri = "mongodb://127.0.0.1:" + std::to_string(port) + "/?directConnection=true";
        client_.reset(mongoc_client_new(uri.c_str()));
    }
    mongoc_collection_t* collection(const std::string& db, const std::string& name)
    {
        // Each call keeps one more handle, even for a name used before. The returned pointer is
        // borrowed and lasts as long as this client object, because growing the vector moves the
        // owners and not the handles.
        collections_.emplace_back(
            mongoc_client_get_collection(client_.get(), db.c_str(), name.c_str()));
        return collections_.back().get();
    }
    /// Inserts documents given as relaxed JSON texts.
    void insert(
        const std::string& db, const std::string& name, const std::vector<std::string>& documents)
    {
        auto* c = collection(db, name);
        for (const auto& text : documents) {
            bson_error_t error;
            driver::BsonPtr doc(
                bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                    static_cast<ssize_t>(text.size()), &error));
            // A failed assertion leaves only this function, not the calling test, and the
            // documents before the bad one stay inserted.
            ASSERT_TRUE(doc) << error.message << ": " << text;
            ASSERT_TRUE(mongoc_collection_insert_one(c, doc.get(), nullptr, nullptr, &error))
                << error.message;
        }
    }
    /// Inserts documents in one insertMany.
    void insert_many(
        const std::string& db, const std::string& name, const std::vector<driver::BsonPtr>& docs)
    {
        // The array borrows its pointers from docs, so only the array itself is freed. The extra
        // slot keeps the allocation above zero bytes when docs is empty.
        auto** items
            = static_cast<const bson_t**>(bson_malloc0(sizeof(bson_t*) * (docs.size() + 1)));
        for (std::size_t i = 0; i < docs.size(); ++i)
            items[i] = docs[i].get();
        bson_error_t error;
        const bool ok = mongoc_collection_insert_many(
            collection(db, name), items, docs.size(), nullptr, nullptr, &error);
        // Freed before the assertion, which returns early on failure.
        bson_free(items);
        ASSERT_TRUE(ok) << error.message;
    }
    /// The canonical extended JSON of the first document matching a relaxed JSON filter.
    std::string find_one(
        const std::string& db, const std::string& name, const std::string& filter_text)
    {
        auto* c = collection(db, name);
        bson_error_t error;
        driver::BsonPtr filter(
            bson_new_from_json(reinterpret_cast<const std::uint8_t*>(filter_text.data()),
                static_cast<ssize_t>(filter_text.size()), &error));
        driver::CursorPtr cursor(
            mongoc_collection_find_with_opts(c, filter.get(), nullptr, nullptr));
        const bson_t* doc = nullptr;
        // "none" stands for no match and also for a failed query. A document found belongs to the
        // cursor, so it is turned into text before the cursor goes.
        if (!mongoc_cursor_next(cursor.get(), &doc))
            return "none";
        char* text = bson_as_canonical_extended_json(doc, nullptr);
        std::string out(text);
        bson_free(text);
        return out;
    }
    // libmongoc answers -1 on failure, which cannot equal an expected count.
    std::int64_t count(const std::string& db, const std::string& name)
    {
        auto filter = driver::new_document();
        bson_error_t error;
        return mongoc_collection_count_documents(
            collection(db, name), filter.get(), nullptr, nullptr, nullptr, &error);
    }
    mongoc_client_t* get() { return client_.get(); }

private:
    // Declared before the collections and so destroyed after them: their handles must be released
    // while the client still exists.
    driver::ClientPtr client_;
    std::vector<driver::CollectionPtr> collections_;
};

// Throws when the text does not start with a number.
inline std::uint16_t port_of(const std::string& text)
{
    return static_cast<std::uint16_t>(std::stoi(text));
}

inline nlohmann::json json(const char* text)
{
    return nlohmann::json::parse(text);
}

inline query::QueryRequest statement(std::string text, const std::string& database)
{
    auto r = query::QueryRequest::from_statement(std::move(text));
    r.database = database;
    return r;
}

} // namespace mongo_test
