#pragma once

// The one place that knows which driver serves which engine, and how a saved connection
// becomes the settings a driver connects with. Drivers describe themselves with the engine
// descriptors they register (db/core/driver/engine.hpp); this registry only looks them up.
// Threading: the drivers are stateless statics shared by every thread.

#include "db/core/core/traits.hpp"
#include "db/core/driver/engine.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/model/database.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarvo_db {

/// The temporary folder of a local database copy; removed with everything in it when the
/// last holder lets go.
class CopyFolder {
public:
    explicit CopyFolder(std::filesystem::path path)
        : path_(std::move(path))
    {
    }
    ~CopyFolder();
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// A local copy of a remote database file. Copies share the save-back callback and the folder.
struct LocalCopy {
    using SaveBack = std::function<tarvo_base::Result<void, std::string>()>;

    std::filesystem::path local_path;
    std::string remote_path;
    /// Uploads the local file back to where it came from; absent for copies never written back.
    std::shared_ptr<const SaveBack> save_back;
    std::shared_ptr<CopyFolder> folder;

    static LocalCopy make(std::filesystem::path local_path, std::string remote_path,
        std::filesystem::path folder, std::optional<SaveBack> save_back = std::nullopt);
};

/// Where to reach a database after any tunnel, or the local copy of its file.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    std::optional<LocalCopy> local;
};

namespace drivers {

    /// The engine kind of a saved connection's engine.
    tarvo_db_core::connection::DriverKind kind_of(tarvo_core::model::DbEngine engine);
    /// The descriptor of an engine, or null when this build carries no driver for it.
    const tarvo_db_core::driver::EngineDescriptor* engine_for(tarvo_core::model::DbEngine engine);
    /// The driver of an engine, or null when this build carries none for it.
    const tarvo_db_core::core::DbDriver* driver_for(tarvo_core::model::DbEngine engine);
    /// The engine's display name.
    std::string engine_name(tarvo_core::model::DbEngine engine);
    /// The region an AWS-style entry signs for: the saved one, else "auto" for R2 and
    /// "us-east-1" for every other.
    std::string region(const tarvo_core::model::Database& saved);
    /// The database a saved entry opens: the saved name, else the server's own database
    /// ("postgres", and "dev" for Amazon Redshift) where the engine has one.
    std::string database_name(const tarvo_core::model::Database& saved);
    /// The shared settings of a saved connection, for an engine whose driver does not build
    /// them from form values; `endpoint` replaces host and port, and its local copy replaces a
    /// database file.
    tarvo_db_core::core::ConnectionProfile profile_for(
        const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint);

    /// The settings a saved entry connects with, as the driver builds them, with the saved TLS
    /// choice written in; an error text when the driver refuses them.
    tarvo_base::Result<tarvo_db_core::core::ConnectionProfile, std::string> settings_for(
        const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint);
    /// The saved field that is the entry's secret: the S3 secret key, Turso's token, the AWS
    /// secret key of DynamoDB and CloudWatch Logs signing with keys, else the password.
    const std::string& secret_of(const tarvo_core::model::Database& saved);

    struct Opened {
        std::unique_ptr<tarvo_db_core::core::Connection> connection;
        /// The product and version the server reported, else the engine's product name.
        std::string server;
    };

    /// An abort action that cancels the statement in flight through `handle` on a thread of
    /// its own, so that the thread tripping the abort never waits on the server.
    std::function<void()> cancel_aside(
        std::shared_ptr<tarvo_db_core::core::QueryCancelHandle> handle);

    /// The text of a connect or test that its caller abandoned.
    inline constexpr const char* CANCELLED = "Cancelled.";

    /// Opens a connection for a saved entry and asks the server for its version. Blocking,
    /// at most the engine's connect time-out; `abort`, when tripped from another thread, ends
    /// it at once (or as soon as the driver's connect returns) with `CANCELLED`.
    tarvo_base::Result<Opened, std::string> connect(const tarvo_core::model::Database& saved,
        const std::optional<Endpoint>& endpoint,
        tarvo_db_core::connection::ConnectAbortPtr abort = nullptr);
    /// The name a saved entry's connection profile carries: the saved name, else the database
    /// of a server's entry, else the engine's name.
    std::string profile_name(const tarvo_core::model::Database& saved);
    /// The request that asks an engine for its version: one row (Redis: its INFO text, which
    /// is read whole); none for an engine without such a question.
    std::optional<tarvo_db_core::query::QueryRequest> version_request(
        const tarvo_db_core::driver::EngineDescriptor& engine);
    /// The display text of the first cell of a one-row answer (the text of an answer that is
    /// a text), none on any failure.
    std::optional<std::string> scalar(
        tarvo_db_core::core::Connection& connection, const std::string& statement);

} // namespace drivers
} // namespace tarvo_db
