/*
 * Keeps the process-wide list of engine descriptors, at most one for each kind, and looks them up
 * by kind. The list holds pointers to the callers' descriptors, and each access to it takes the
 * registry's mutex. An EngineRegistration ties an entry to its own lifetime by registering on
 * construction and removing on destruction.
 */
#include "db/core/driver/engine.hpp"

#include <algorithm>
#include <mutex>

namespace tarvo_db_core::driver {

namespace {

    struct Registry {
        std::mutex lock;
        std::vector<const EngineDescriptor*> engines;
    };

    // Built on first use, so that drivers may register from their static objects in any
    // order of static initialisation.
    Registry& registry()
    {
        // A static EngineRegistration reaches this line inside its own constructor, so the
        // registry is complete before it and is destroyed after it.
        static Registry r;
        return r;
    }

} // namespace

bool register_engine(const EngineDescriptor& descriptor)
{
    if (!descriptor.dialect || !descriptor.driver)
        return false;
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // The check and the insertion share one lock, so two threads cannot both add the same kind.
    if (std::ranges::any_of(r.engines, [&](auto* e) { return e->kind == descriptor.kind; }))
        return false;
    r.engines.push_back(&descriptor);
    return true;
}

void unregister_engine(const EngineDescriptor& descriptor)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Matches by address, not by kind, so a descriptor that was refused cannot remove the one
    // holding its kind.
    std::erase(r.engines, &descriptor);
}

const EngineDescriptor* find_engine(connection::DriverKind kind)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = std::ranges::find_if(r.engines, [&](auto* e) { return e->kind == kind; });
    return it == r.engines.end() ? nullptr : *it;
}

std::vector<const EngineDescriptor*> registered_engines()
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // The list is copied under the lock, so callers can iterate while others register.
    return r.engines;
}

std::string_view driver_kind_name(connection::DriverKind kind)
{
    using K = connection::DriverKind;
    switch (kind) {
    case K::PostgreSQL:
        return "PostgreSQL";
    case K::SQLite:
        return "SQLite";
    case K::MySQL:
        return "MySQL";
    case K::MariaDB:
        return "MariaDB";
    case K::MongoDB:
        return "MongoDB";
    case K::Redis:
        return "Redis";
    case K::DynamoDB:
        return "DynamoDB";
    case K::CloudWatch:
        return "CloudWatch Logs";
    case K::InfluxDB:
        return "InfluxDB";
    case K::SqlServer:
        return "SQL Server";
    case K::Redshift:
        return "Amazon Redshift";
    case K::S3:
        return "Amazon S3";
    case K::ClickHouse:
        return "ClickHouse";
    case K::Turso:
        return "TursoDB";
    }
    return "database";
}

EngineRegistration::EngineRegistration(const EngineDescriptor& descriptor)
    : descriptor_(descriptor)
    , registered_(register_engine(descriptor))
{
}

EngineRegistration::~EngineRegistration()
{
    if (registered_)
        unregister_engine(descriptor_);
}

} // namespace tarvo_db_core::driver
