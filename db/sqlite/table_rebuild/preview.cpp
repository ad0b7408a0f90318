/*
 * Builds the column projection that a rebuild copies and compares by, and the text lines that
 * describe the rebuild before it runs. The projection is fixed once in the copy intent and then
 * rendered as quoted SQL wherever it is needed. The preview mixes real SQL with INTENT lines for
 * the steps that have no single statement; nothing here touches a database.
 */
#include "db/sqlite/table_rebuild/preview.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/sqlite/driver/client.hpp"

namespace tarvo_db_sqlite::table_rebuild {

// The identity column leads and the retained columns follow in their given order: "id" with
// {"name", "age"} gives id, name, age. The retained list must not hold the identity, since nothing
// here filters a repeat.
RebuildCopyIntent RebuildCopyIntent::make(
    std::string identity, std::vector<std::string> const& retained)
{
    RebuildCopyIntent intent;
    intent.identity = std::move(identity);
    intent.source_projection.push_back(intent.identity);
    intent.source_projection.insert(
        intent.source_projection.end(), retained.begin(), retained.end());
    // Copied only once the source list is complete, so both sides agree position by position.
    intent.replacement_projection = intent.source_projection;
    return intent;
}

// The separator depends on the output being non-empty, so the first name gets none and an empty
// list gives an empty string.
std::string quoted_projection(std::vector<std::string> const& names)
{
    std::string out;
    for (auto const& name : names) {
        if (!out.empty())
            out += ", ";
        out += tarvo_db_core::sql::quote_double_quoted_identifier(name);
    }
    return out;
}

std::vector<std::string> lifecycle_preview_statements(std::string const& source,
    std::string const& replacement, std::string const& replacement_sql,
    RebuildCopyIntent const& intent, std::vector<IndexCapture> const& indexes)
{
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    // The same string fills the INSERT column list and the SELECT list, so each value lands in the
    // column it came from.
    auto const projection = quoted_projection(intent.source_projection);
    // Order matters here. SQLite ignores a foreign_keys change inside a transaction, so the
    // setting goes off before BEGIN; left on, DROP TABLE would first delete the rows and could set
    // off foreign-key actions. The drop must also precede the rename, which needs the source name
    // to be free.
    std::vector<std::string> lines {
        "INTENT: verify usable connection, autocommit, safe settings, source freshness, and "
        "private replacement-name availability.",
        "INTENT: save foreign_keys; set foreign_keys = OFF; foreign_keys readback; all before "
        "BEGIN.",
        "BEGIN IMMEDIATE;",
        "INTENT: under lock revalidate freshness and baseline foreign-key cleanliness.",
        replacement_sql,
        "INSERT INTO main." + tarvo_db_core::sql::quote_double_quoted_identifier(replacement) + " ("
            + projection + ") SELECT " + projection + " FROM main."
            + tarvo_db_core::sql::quote_double_quoted_identifier(source) + ";",
        "INTENT: exact streamed comparison of ordered source/replacement projections using "
        "ValueRef: rowcount="
            + flag(intent.rowcount) + ", integer identity=" + flag(intent.integer_identity)
            + ", storage class=" + flag(intent.storage_class) + ", exact integer="
            + flag(intent.exact_integer) + ", REAL bits=" + flag(intent.real_bits)
            + ", TEXT/BLOB bytes=" + flag(intent.text_blob_bytes)
            + ", invalid UTF-8/NUL=" + flag(intent.invalid_utf8_nul)
            + "; no SQL equality, hashes, lossy DbValue, or table buffering.",
        "INTENT: statement finalization completes before destructive DROP.",
        "DROP TABLE main." + tarvo_db_core::sql::quote_double_quoted_identifier(source) + ";",
        "ALTER TABLE main." + tarvo_db_core::sql::quote_double_quoted_identifier(replacement)
            + " RENAME TO " + tarvo_db_core::sql::quote_double_quoted_identifier(source) + ";",
    };
    // Origin "c" marks indexes made by CREATE INDEX. Those behind UNIQUE or PRIMARY KEY
    // constraints have no SQL of their own and come back with the replacement table.
    for (auto const& index : indexes) {
        if (index.origin == "c" && index.sql)
            lines.push_back("INTENT: restore exact index main." + index.name + ": " + *index.sql);
    }
    lines.push_back(
        "INTENT: verify final schema, explicit indexes, non-target catalog, no private-name leak, "
        "foreign_key_check, and one-row integrity_check result of ok.");
    lines.push_back("COMMIT;");
    // Restoring must wait for the end of the transaction, for the same reason that switching off
    // came before it.
    lines.push_back(
        "INTENT: after transaction ends, restore prior foreign_keys and read back the setting.");
    lines.push_back("INTENT FAILURE: rollback, verify autocommit, then restore foreign_keys; "
                    "surface cleanup failure, "
                    "quarantine, and commit certainty rather than claiming success.");
    return lines;
}

} // namespace tarvo_db_sqlite::table_rebuild
