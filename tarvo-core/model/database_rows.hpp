#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <string>
#include <utility>
#include <vector>

// Saved database connections as rows of `databases`: the engine-specific fields live in the
// JSON texts `settings` and `secrets`. Writes save unless a batch is open.
// Threading: any thread; the connection lock orders the calls.
namespace tarvo_core::model {

/// The sixteen fields kept in the `settings` column, in their column order.
struct DatabaseSettings {
    std::string host;
    std::uint16_t port = 0;
    std::string database;
    std::string user;
    DbSsl ssl = DbSsl::Prefer;
    std::string file;
    std::string url;
    std::string region;
    AwsAuth aws_auth = AwsAuth::Profile;
    std::string profile;
    std::string access_key_id;
    S3Provider provider = S3Provider::Aws;
    std::string endpoint;
    std::string bucket;
    std::string log_group;
    ConnColor color = ConnColor::None;
    bool cleartext_password = false;
};

/// The three secrets kept in the `secrets` column.
struct DatabaseSecrets {
    std::string password;
    std::string token;
    std::string secret_access_key;
};

/// The compact (settings, secrets) texts of a record.
std::pair<std::string, std::string> database_json(const Database& database);
/// Unreadable texts give the defaults; they never fail.
DatabaseSettings parse_database_settings(std::string_view text);
DatabaseSecrets parse_database_secrets(std::string_view text);

/// The record of one row of the listing, or the first column error.
Result<Database> database_from_row(const Statement& row);

/// Every saved connection, by position and then insertion.
Result<std::vector<Database>> databases(vault::Vault& vault);
/// Stores a new connection after all others; the record's position is not used.
Result<void> insert_database(vault::Vault& vault, const Database& database);
/// Rewrites every column of the row, position included; `NotFound` when no row has the id.
Result<void> update_database(vault::Vault& vault, const Database& database);
/// Removes the connection with its settings and secrets; `NotFound` when no row has the id.
Result<void> delete_database(vault::Vault& vault, const DatabaseId& id);

} // namespace tarvo_core::model
