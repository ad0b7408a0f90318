#pragma once

// The rules of the Databases page and its connection form, apart from drawing: the sixteen
// form texts of a record and how typed text is read back into it, the placeholders a load
// puts in, the save plan, the connection test's messages, the "CONNECTS TO" preview, the live
// group filter with its popover rows and counts, the list's count and empty texts, the order
// the arrow keys walk, the tile grid's columns, a new connection from the engine picker and
// the connection the inspector toggle opens.
// Threading: pure functions over plain values; any thread.

#include "tarvo-state/databases/databases.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvo_state::databases {

using tarvo_core::model::Host;

// ---- The connection form ----

/// The sixteen text inputs of the form, in declaration order.
enum class FormInput : std::uint8_t {
    Name,
    Host,
    Port,
    Database,
    User,
    Password,
    File,
    Url,
    Token,
    Region,
    Profile,
    AccessKeyId,
    SecretAccessKey,
    Endpoint,
    Bucket,
    LogGroup,
};
inline constexpr std::size_t FORM_INPUTS = 16;
inline constexpr std::array<FormInput, FORM_INPUTS> ALL_FORM_INPUTS
    = { FormInput::Name, FormInput::Host, FormInput::Port, FormInput::Database, FormInput::User,
          FormInput::Password, FormInput::File, FormInput::Url, FormInput::Token, FormInput::Region,
          FormInput::Profile, FormInput::AccessKeyId, FormInput::SecretAccessKey,
          FormInput::Endpoint, FormInput::Bucket, FormInput::LogGroup };

/// The example addresses of the URL and endpoint inputs.
inline constexpr std::string_view URL_EXAMPLE = "libsql://acme-app.example.com";
inline constexpr std::string_view MINIO_EXAMPLE = "https://minio.example.com:9000";
inline constexpr std::string_view R2_EXAMPLE = "https://<account>.r2.cloudflarestorage.com";

/// The placeholder an input is created with.
std::string_view creation_placeholder(FormInput input);
/// The password, token and secret access key mask their text.
bool is_secret(FormInput input);

/// The texts of the sixteen inputs, by FormInput.
struct FormTexts {
    std::array<std::string, FORM_INPUTS> texts;
    std::string& operator[](FormInput i) { return texts[static_cast<std::size_t>(i)]; }
    const std::string& operator[](FormInput i) const { return texts[static_cast<std::size_t>(i)]; }
};

/// What a load puts into the inputs: the record's fields, the port as decimal (empty for 0).
FormTexts form_texts(const Database& record);
/// A port text: trimmed, an optional "+" and decimal digits up to 65535; anything else is 0.
std::uint16_t form_port(std::string_view text);
/// The record with the texts read back: the name and the password as typed, the port parsed,
/// every other field trimmed.
Database read_form(Database record, const FormTexts& texts);

/// The placeholders a load of the record sets.
struct LoadPlaceholders {
    std::string name;
    std::string port;
    std::string database;
    std::string endpoint;
};
LoadPlaceholders load_placeholders(const Database& record);
std::string_view endpoint_placeholder(tarvo_core::model::S3Provider provider);

/// The inputs the form shows for the record, top to bottom (which is also their tab order).
std::vector<FormInput> shown_inputs(const Database& record);

// ---- Saving ----

struct SavePlan {
    Database record; // normalised: name trimmed or defaulted, `via` dropped where it cannot tunnel
    bool is_new = false;
    bool unchanged = false; // the vault holds exactly this record already
};
/// What a save writes; `saved` is the snapshot's connections (null while locked).
SavePlan plan_save(const Database& draft, bool is_new, const std::vector<Database>* saved);
/// "Saved {name}."
std::string saved_notice(std::string_view name);
inline constexpr std::string_view SAVED_NEW = "Saved to vault";
inline constexpr std::string_view SAVED_CHANGES = "Changes saved";

// ---- The connection test ----

/// The name of the SSH host the record goes through, when it can tunnel and the host is saved.
std::optional<std::string> through_host(const Database& record, const std::vector<Host>& hosts);
/// "Connected in {ms} ms · {server}", with " · through {host}" when it went through one.
std::string test_success(
    std::uint64_t elapsed_ms, std::string_view server, const std::optional<std::string>& through);

// ---- The preview ----

struct AddressPreview {
    std::string address;
    std::optional<std::string> route;
};
AddressPreview address_preview(const Database& record, const std::vector<Host>& hosts);

// ---- The list page ----

/// The chosen groups that are still vault groups, in their order.
std::vector<GroupId> live_database_filter(
    const std::vector<GroupId>& chosen, const std::vector<Group>& groups);
/// The vault groups that hold a saved connection, in vault order, with their counts.
std::vector<std::pair<const Group*, std::size_t>> database_groups(
    const std::vector<Group>& groups, const std::vector<Database>& databases);
/// The popover's rows for its search text: filter groups whose name holds it.
std::vector<std::pair<GroupId, std::size_t>> database_filter_rows(const std::vector<Group>& groups,
    const std::vector<Database>& databases, std::string_view query);
/// "{live} selected · {rows} of {groups}", or "{rows} of {groups}" with no live filter.
std::string filter_count_text(std::size_t live, std::size_t rows, std::size_t groups);
/// The cursor after one key of the popover's search box; Enter and text leave it to the caller.
std::size_t filter_cursor_after_key(std::size_t cursor, bool up, bool down, std::size_t rows);

/// "{shown} of {total}" while a search or a live filter narrows the list, else empty.
std::string list_count_text(
    std::size_t shown, std::size_t total, std::string_view query, bool filtered);
struct EmptyCard {
    std::string title;
    std::string text;
};
/// The card of an empty list.
EmptyCard empty_list_card(std::size_t total, std::string_view query);

/// The identifiers of the sections not folded, in display order: what the arrow keys walk.
std::vector<DatabaseId> databases_items(const std::vector<DbSection>& sections,
    const std::unordered_set<SectionKey, SectionKeyHash>& collapsed);

/// The columns of the tile grid: 3 before the first measurement, else as many 240-wide tiles
/// 8 apart as fit (at least one); `scale` is the interface zoom factor.
std::size_t tile_columns(float width, float scale);

/// The THROUGH column: the SSH host's name, or "Direct".
std::string through_label(const Database& record, const std::vector<Host>& hosts);

/// The inspector's header title.
std::string inspector_title(const Database& draft, bool is_new);

// ---- The engine picker ----

/// "14 engines", or "{shown} of 14" while a search is typed.
std::string picker_count_text(std::string_view query, std::size_t shown);
/// The first engine in catalogue order that the search matches (Enter in the picker's box).
std::optional<DbEngine> first_matching_engine(std::string_view query);
/// A new connection of `engine`: it keeps the group (and, where it can tunnel, the SSH host) of
/// the unsaved connection it replaces; without a group, the one group of the filter.
Database new_connection(DbEngine engine, const std::optional<Database>& previous_unsaved,
    const std::vector<GroupId>& group_filter);

/// The connection the inspector toggle opens when no draft is shown: the first saved one that
/// passes the stored group filter.
std::optional<DatabaseId> inspector_target(const std::vector<Database>& databases,
    const std::vector<GroupId>& group_filter, const HostNameLookup& host_name);

/// A lookup of saved hosts' names by identifier.
HostNameLookup host_names(const std::vector<Host>& hosts);

} // namespace tarvo_state::databases
