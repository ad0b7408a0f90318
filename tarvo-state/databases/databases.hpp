#pragma once

// The engine catalogue, the saved-database list model, the grid look preference, statement
// kinds and quick queries of the database views.
// Threading: pure functions over plain values; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/host.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_state::databases {

using tarvo_core::model::Database;
using tarvo_core::model::DatabaseId;
using tarvo_core::model::DbEngine;
using tarvo_core::model::Group;
using tarvo_core::model::GroupId;
using tarvo_core::model::HostId;

enum class Category : std::uint8_t { Relational, Document, KeyValue, TimeSeries, ObjectStorage };
enum class Access : std::uint8_t { Host, File, Url, Aws, ObjectStore };

const char* category_label(Category c);
const char* category_color(Category c);

struct Engine {
    const char* name;
    const char* hint;
    const char* badge;
    const char* color;
    const char* default_user;
    const char* scheme;
    const char* database_label;
    const char* product;
    const char* cli;
    const char* aws_service;
    std::uint16_t port;
    DbEngine engine;
    Category category;
    Access access;
};

extern const Engine ENGINES[14];

/// The lowercase key the vault stores for an engine ("postgres", "mssql", ...).
const char* engine_key(DbEngine e);

const Engine& engine(DbEngine e);
bool is_sql(DbEngine e);
bool can_tunnel(DbEngine e);
/// A login of the engine can be asked to send the password as plain text (SQL Server's always
/// does without TLS), which the form's "Password in clear text" switch allows without TLS.
bool may_ask_cleartext_password(DbEngine e);
std::uint16_t port(std::uint16_t port, DbEngine e);
std::uint16_t local_port(std::uint16_t port, DbEngine e);
std::string default_name(const Database& db);
Database blank(DbEngine e);
/// The message for the first required field still empty, or nothing.
std::optional<std::string> missing_field(const Database& db);
bool engine_matches(const Engine& e, std::string_view query);
/// The picker's groups: categories in order with their matching engines; empty ones skipped.
std::vector<std::pair<Category, std::vector<const Engine*>>> picker(std::string_view query);

// ---- Saved-database list ----

struct SectionKey {
    struct Ungrouped {
        bool operator==(const Ungrouped&) const = default;
    };
    std::variant<Ungrouped, GroupId, Category> key;
    bool operator==(const SectionKey&) const = default;
};

struct SectionKeyHash {
    std::size_t operator()(const SectionKey& k) const;
};

struct DbSection {
    std::string title;
    std::string color;
    std::vector<DatabaseId> ids;
    SectionKey key;
};

using HostNameLookup = std::function<std::optional<std::string>(const HostId&)>;

std::string subtitle(const Database& db);
bool matches(
    const Database& db, std::string_view search, const std::optional<std::string>& host_name);
std::vector<const Database*> shown(const std::vector<Database>& databases,
    const std::vector<GroupId>& group_filter, std::string_view search,
    const HostNameLookup& host_name);
std::vector<DbSection> sections(const std::vector<Database>& databases,
    const std::vector<Group>& groups, bool by_engine, const std::vector<GroupId>& group_filter,
    std::string_view search, const HostNameLookup& host_name);

// ---- Grid look ----

enum class GridTheme : std::uint8_t { Marro, Midnight, Graphite, Paper };
enum class Density : std::uint8_t { Compact, Regular, Roomy };
enum class NullDisplay : std::uint8_t { Null, Upper, EmptySet };

/// The JSON text of each variant; for NullDisplay also the text drawn in a NULL cell.
const char* grid_theme_json(GridTheme t);
const char* density_json(Density d);
const char* null_display_json(NullDisplay n);

struct GridLook {
    GridTheme theme = GridTheme::Marro;
    Density density = Density::Regular;
    NullDisplay null_as = NullDisplay::Null;
    bool zebra = false;
    bool types = true;
    bool operator==(const GridLook&) const = default;
};

// ---- Statement kinds and quick queries ----

enum class StatementKind : std::uint8_t { Read = 0, Write = 1 };

struct QueryGroup {
    std::string title;
    std::string color;
    std::vector<std::pair<std::string, std::string>> queries;
};

StatementKind statement_kind(DbEngine e, std::string_view text);
QueryGroup group(std::string_view title, std::string_view color,
    const std::vector<std::pair<std::string, std::string>>& queries);
/// Latest-rows and pending-rows queries for a schema outline of (table, columns) pairs, names
/// written for the engine as `console_name` does.
std::vector<std::pair<std::string, std::string>> relational_queries(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& outline,
    DbEngine engine = DbEngine::Postgres);

/// A name as it may stand in console text: unchanged when it is a plain identifier, else in the
/// engine's identifier quotes (backticks for MySQL, MariaDB and ClickHouse, brackets for SQL
/// Server, double quotes for the others) with the closing quote doubled, so no name can add text
/// of its own.
std::string console_name(std::string_view name, DbEngine engine = DbEngine::Postgres);

} // namespace tarvo_state::databases
