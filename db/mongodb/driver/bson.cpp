/*
 * Wraps libbson values and documents in C++ types that own their memory, and sets up the mongoc
 * library. A BsonValue holds one bson_value_t and frees it on destruction, so the factories
 * allocate or copy whatever the value points to. Documents are built with new_document, append and
 * array_of, and can be put into a BsonValue as a nested document or array. Library start-up and
 * logging go through ensure_mongoc_initialised, which has to run before the driver is used.
 */
#include "db/mongodb/driver/bson.hpp"

#include <spdlog/spdlog.h>

#include <cstring>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace tarvo_db_mongodb::driver {

BsonPtr new_document()
{
    return BsonPtr(bson_new());
}

BsonPtr copy_document(const bson_t& doc)
{
    return BsonPtr(bson_copy(&doc));
}

// Gives read access to a nested document or array without copying. out points into value's bytes,
// so it is usable only while value lives; other types return false and leave out untouched.
bool view_of(const bson_value_t& value, bson_t& out)
{
    if (value.value_type != BSON_TYPE_DOCUMENT && value.value_type != BSON_TYPE_ARRAY)
        return false;
    return bson_init_static(&out, value.value.v_doc.data, value.value.v_doc.data_len);
}

// The null type owns no memory, so destroying a default value frees nothing. The factories start
// from this state and then set type and payload.
BsonValue::BsonValue()
{
    std::memset(&value_, 0, sizeof value_);
    value_.value_type = BSON_TYPE_NULL;
}

// Makes a deep copy, so the result stays good after an iterator or document the value was borrowed
// from is gone.
BsonValue::BsonValue(const bson_value_t& borrowed)
{
    bson_value_copy(&borrowed, &value_);
}

BsonValue::BsonValue(const BsonValue& other)
{
    bson_value_copy(&other.value_, &value_);
}

// The source is reset to null after the bitwise copy; otherwise both destructors would free the
// same buffer.
BsonValue::BsonValue(BsonValue&& other) noexcept
    : value_(other.value_)
{
    std::memset(&other.value_, 0, sizeof other.value_);
    other.value_.value_type = BSON_TYPE_NULL;
}

// The parameter is already a copy or a moved value, so one swap serves both kinds of assignment.
// The old content leaves with the parameter, and self-assignment works.
BsonValue& BsonValue::operator=(BsonValue other) noexcept
{
    std::swap(value_, other.value_);
    return *this;
}

BsonValue::~BsonValue()
{
    bson_value_destroy(&value_);
}

BsonValue BsonValue::null()
{
    return {};
}

BsonValue BsonValue::boolean(bool v)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_BOOL;
    out.value_.value.v_bool = v;
    return out;
}

BsonValue BsonValue::int32(std::int32_t v)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_INT32;
    out.value_.value.v_int32 = v;
    return out;
}

BsonValue BsonValue::int64(std::int64_t v)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_INT64;
    out.value_.value.v_int64 = v;
    return out;
}

BsonValue BsonValue::dbl(double v)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_DOUBLE;
    out.value_.value.v_double = v;
    return out;
}

// The string is copied and terminated, as a string_view need not end in NUL and the destructor
// frees the buffer.
BsonValue BsonValue::utf8(std::string_view text)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_UTF8;
    out.value_.value.v_utf8.str = bson_strndup(text.data(), text.size());
    out.value_.value.v_utf8.len = static_cast<std::uint32_t>(text.size());
    return out;
}

BsonValue BsonValue::binary(bson_subtype_t subtype, const std::uint8_t* data, std::size_t size)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_BINARY;
    out.value_.value.v_binary.subtype = subtype;
    out.value_.value.v_binary.data_len = static_cast<std::uint32_t>(size);
    // bson_malloc returns null for size 0, so empty data still gets one byte, and data_len stays
    // 0. The memcpy is skipped then, because data may be null.
    out.value_.value.v_binary.data = static_cast<std::uint8_t*>(bson_malloc(size ? size : 1));
    if (size)
        std::memcpy(out.value_.value.v_binary.data, data, size);
    return out;
}

BsonValue BsonValue::object_id(const bson_oid_t& oid)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_OID;
    bson_oid_copy(&oid, &out.value_.value.v_oid);
    return out;
}

BsonValue BsonValue::date_time(std::int64_t millis)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_DATE_TIME;
    out.value_.value.v_datetime = millis;
    return out;
}

BsonValue BsonValue::decimal128(const bson_decimal128_t& d)
{
    BsonValue out;
    out.value_.value_type = BSON_TYPE_DECIMAL128;
    out.value_.value.v_decimal128 = d;
    return out;
}

namespace {

    // Wraps a whole document as a value of the given type. The bytes are placed in a temporary
    // bson_value_t, the BsonValue constructor copies them again, and the temporary buffer is then
    // freed by hand because a plain bson_value_t has no destructor.
    BsonValue container(bson_type_t type, const bson_t& doc)
    {
        bson_value_t v;
        std::memset(&v, 0, sizeof v);
        v.value_type = type;
        v.value.v_doc.data_len = doc.len;
        v.value.v_doc.data = static_cast<std::uint8_t*>(bson_malloc(doc.len));
        std::memcpy(v.value.v_doc.data, bson_get_data(&doc), doc.len);
        BsonValue out(v);
        bson_free(v.value.v_doc.data);
        return out;
    }

} // namespace

BsonValue BsonValue::document(const bson_t& doc)
{
    return container(BSON_TYPE_DOCUMENT, doc);
}

// The document passed in should already have index keys, as array_of produces; only the type tag
// differs from document.
BsonValue BsonValue::array(const bson_t& array)
{
    return container(BSON_TYPE_ARRAY, array);
}

void append(bson_t& doc, std::string_view key, const BsonValue& value)
{
    bson_append_value(&doc, key.data(), static_cast<int>(key.size()), &value.get());
}

// A BSON array is a document whose keys are the decimal indexes, so three items get the keys "0",
// "1" and "2".
BsonPtr array_of(const std::vector<BsonValue>& items)
{
    auto out = new_document();
    char buffer[16];
    for (std::size_t i = 0; i < items.size(); ++i) {
        const char* key = nullptr;
        // For small numbers libbson may point key at a constant string and leave buffer unused, so
        // key is what must be read. The 16 bytes are enough for the 10 digits of the largest
        // uint32 and a NUL.
        const auto len
            = bson_uint32_to_string(static_cast<std::uint32_t>(i), &key, buffer, sizeof buffer);
        bson_append_value(out.get(), key, static_cast<int>(len), &items[i].get());
    }
    return out;
}

namespace {

    // Sends driver messages to spdlog. Everything below a warning goes out at debug level,
    // including the driver's own message and info levels.
    void log_handler(mongoc_log_level_t level, const char* domain, const char* message, void*)
    {
        switch (level) {
        case MONGOC_LOG_LEVEL_ERROR:
        case MONGOC_LOG_LEVEL_CRITICAL:
            spdlog::error("[mongoc {}] {}", domain, message);
            break;
        case MONGOC_LOG_LEVEL_WARNING:
            spdlog::warn("[mongoc {}] {}", domain, message);
            break;
        case MONGOC_LOG_LEVEL_MESSAGE:
        case MONGOC_LOG_LEVEL_INFO:
        case MONGOC_LOG_LEVEL_DEBUG:
        case MONGOC_LOG_LEVEL_TRACE:
            spdlog::debug("[mongoc {}] {}", domain, message);
            break;
        }
    }

} // namespace

namespace {

    // The client library maps statistics counters from a shared-memory file
    // /dev/shm/mongoc-<pid>, which it makes as it loads, before any code of ours runs, and
    // removes only at a normal exit: a killed process leaves it behind, and a later process
    // given the same pid then warns "Falling back to malloc for counters." on stderr. Nothing
    // reads the counters, so the name goes while the program loads; the mapping lives on.
    [[maybe_unused]] const bool shared_counters_unnamed = [] {
        ::shm_unlink(("/mongoc-" + std::to_string(::getpid())).c_str());
        // The value only gives the constant an initialiser, which is what makes the lambda run
        // during static initialisation.
        return true;
    }();

} // namespace

// May be called repeatedly and from several threads: later callers wait until the first has
// finished. The handler is set before mongoc_init, so messages from initialisation reach spdlog
// too.
void ensure_mongoc_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_log_set_handler(log_handler, nullptr);
        mongoc_init();
    });
}

std::string oid_hex(const bson_oid_t& oid)
{
    // An ObjectId is 12 bytes, so 24 hex digits, plus the NUL that bson_oid_to_string writes.
    char text[25];
    bson_oid_to_string(&oid, text);
    return std::string(text, 24);
}

} // namespace tarvo_db_mongodb::driver
