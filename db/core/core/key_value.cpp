#include "db/core/core/key_value.hpp"

namespace tarvo_db_core::core {

const char* key_type_name(KeyType type)
{
    switch (type) {
    case KeyType::String:
        return "string";
    case KeyType::Bytes:
        return "bytes";
    case KeyType::Hash:
        return "hash";
    case KeyType::List:
        return "list";
    case KeyType::Set:
        return "set";
    case KeyType::SortedSet:
        return "sortedset";
    case KeyType::Json:
        return "json";
    case KeyType::Stream:
        return "stream";
    case KeyType::Unknown:
        break;
    }
    return "unknown";
}

} // namespace tarvo_db_core::core
