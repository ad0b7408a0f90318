#pragma once

// Owning handles of libbson and libmongoc values: documents, single values, and the client,
// database, collection and cursor handles, each released by its RAII wrapper.
// Threading: a handle belongs to one holder at a time; the client is only used under the
// connection's lock.

#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_mongodb::driver {

/// An owned BSON document (fields in insertion order); may be empty (null).
class BsonPtr {
public:
    BsonPtr() = default;
    explicit BsonPtr(bson_t* doc)
        : doc_(doc)
    {
    }
    BsonPtr(BsonPtr&& other) noexcept
        : doc_(other.doc_)
    {
        other.doc_ = nullptr;
    }
    BsonPtr& operator=(BsonPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            doc_ = other.doc_;
            other.doc_ = nullptr;
        }
        return *this;
    }
    BsonPtr(const BsonPtr&) = delete;
    BsonPtr& operator=(const BsonPtr&) = delete;
    ~BsonPtr() { reset(); }

    bson_t* get() const { return doc_; }
    bson_t& operator*() const { return *doc_; }
    bson_t* operator->() const { return doc_; }
    explicit operator bool() const { return doc_ != nullptr; }
    void reset()
    {
        if (doc_)
            bson_destroy(doc_);
        doc_ = nullptr;
    }

private:
    bson_t* doc_ = nullptr;
};

BsonPtr new_document();
BsonPtr copy_document(const bson_t& doc);
/// A borrowed view of the document or array a value holds.
bool view_of(const bson_value_t& value, bson_t& out);

/// One owned BSON value of any type.
class BsonValue {
public:
    BsonValue();
    /// Deep copy of a value borrowed from a document.
    explicit BsonValue(const bson_value_t& borrowed);
    BsonValue(const BsonValue& other);
    BsonValue(BsonValue&& other) noexcept;
    BsonValue& operator=(BsonValue other) noexcept;
    ~BsonValue();

    static BsonValue null();
    static BsonValue boolean(bool v);
    static BsonValue int32(std::int32_t v);
    static BsonValue int64(std::int64_t v);
    static BsonValue dbl(double v);
    static BsonValue utf8(std::string_view text);
    static BsonValue binary(bson_subtype_t subtype, const std::uint8_t* data, std::size_t size);
    static BsonValue object_id(const bson_oid_t& oid);
    static BsonValue date_time(std::int64_t millis);
    static BsonValue decimal128(const bson_decimal128_t& d);
    static BsonValue document(const bson_t& doc);
    static BsonValue array(const bson_t& array);

    bson_type_t type() const { return value_.value_type; }
    const bson_value_t& get() const { return value_; }

private:
    bson_value_t value_;
};

/// Appends `value` under `key`.
void append(bson_t& doc, std::string_view key, const BsonValue& value);
/// The array of values, keys "0", "1", ...
BsonPtr array_of(const std::vector<BsonValue>& items);

struct ClientFree {
    void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};
struct UriFree {
    void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
struct DatabaseFree {
    void operator()(mongoc_database_t* d) const { mongoc_database_destroy(d); }
};
struct CollectionFree {
    void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorFree {
    void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
using ClientPtr = std::unique_ptr<mongoc_client_t, ClientFree>;
using UriPtr = std::unique_ptr<mongoc_uri_t, UriFree>;
using DatabasePtr = std::unique_ptr<mongoc_database_t, DatabaseFree>;
using CollectionPtr = std::unique_ptr<mongoc_collection_t, CollectionFree>;
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorFree>;

/// The client behind the connection's lock.
struct MongoClient {
    ClientPtr handle;
};

/// Initialises libmongoc once per process and routes its log lines into ours.
void ensure_mongoc_initialised();

/// The 24 lower-case hexadecimal digits of an ObjectId.
std::string oid_hex(const bson_oid_t& oid);

} // namespace tarvo_db_mongodb::driver
