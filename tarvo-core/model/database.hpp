#pragma once

#include "tarvo-core/model/ids.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo_core::model {

/// The fourteen engine kinds, in the order of the engine table.
enum class DbEngine {
    Postgres,
    Mysql,
    Mariadb,
    Mssql,
    Sqlite,
    Redshift,
    Clickhouse,
    Turso,
    Mongo,
    Dynamo,
    Redis,
    Influx,
    Cloudwatch,
    S3,
};
inline constexpr std::size_t db_engine_count = 14;

enum class DbSsl { Disable, Prefer, Require, Verify };
enum class AwsAuth { Profile, Keys };
enum class S3Provider { Aws, Minio, R2 };
enum class ConnColor { None, Production, Staging, Development, Testing, Local };

/// The spellings of the enumerations, indexed by variant.
extern const char* const db_engine_json_names[14]; // "Postgres", ...
extern const char* const db_engine_row_texts[14]; // "postgres", ...
extern const char* const db_ssl_names[4];
extern const char* const aws_auth_names[2];
extern const char* const s3_provider_names[3];
extern const char* const conn_color_names[6];

/// One saved database connection. Every text is present (empty when the engine does not use
/// it); only `group` and `via` can be absent. The secrets are plain fields.
// Threading: plain value.
struct Database {
    DatabaseId id;
    std::string name;
    std::optional<GroupId> group;
    DbEngine engine = DbEngine::Postgres;
    std::string host;
    std::uint16_t port = 0;
    std::string database;
    std::string user;
    std::string password;
    DbSsl ssl = DbSsl::Prefer;
    std::optional<HostId> via;
    std::string file;
    std::string url;
    std::string token;
    std::string region;
    AwsAuth aws_auth = AwsAuth::Profile;
    std::string profile;
    std::string access_key_id;
    std::string secret_access_key;
    S3Provider provider = S3Provider::Aws;
    std::string endpoint;
    std::string bucket;
    std::string log_group;
    ConnColor color = ConnColor::None;
    bool read_only = false;
    /// The login may send the password as plain text to a server that asks for it over a
    /// connection without TLS; off, such a request is refused.
    bool cleartext_password = false;
    std::int64_t position = 0;

    friend bool operator==(const Database&, const Database&) = default;
};

} // namespace tarvo_core::model
