/*
 * Supplies the fallback generator, which refuses column changes with one common error, and the
 * check for text placed in DDL without quoting.
 */
#include "db/core/sql/code_generation.hpp"

namespace tarvo_db_core::sql {

namespace {

    CodeGenResult<std::vector<std::string>> not_by_this_driver()
    {
        return tarvo_base::fail(
            CodeGenError { "Operation not supported by this driver", std::nullopt });
    }

} // namespace

CodeGenResult<std::vector<std::string>> NoOpCodeGenerator::generate_add_column(
    const ColumnRequest&) const
{
    return not_by_this_driver();
}

CodeGenResult<std::vector<std::string>> NoOpCodeGenerator::generate_drop_column(
    const ColumnRequest&) const
{
    return not_by_this_driver();
}

CodeGenResult<std::vector<std::string>> NoOpCodeGenerator::generate_alter_column(
    const ColumnRequest&) const
{
    return not_by_this_driver();
}

const NoOpCodeGenerator& NoOpCodeGenerator::instance()
{
    // Created on the first call and shared afterwards. The language makes this initialization
    // thread-safe, and the object has no state to guard.
    static const NoOpCodeGenerator generator;
    return generator;
}

} // namespace tarvo_db_core::sql

namespace tarvo_db_core::sql {

tarvo_base::Result<void, CodeGenError> validate_ddl_fragment(
    std::string_view fragment, std::string_view label)
{
    // The search takes no account of quotes, so a default of 'a;b' is refused as well. The first
    // match in list order is the one reported: "x -- y;" names the semicolon although the dashes
    // come earlier. An empty fragment passes.
    for (std::string_view seq : { ";", "--", "/*", "*/" }) {
        if (fragment.find(seq) == std::string_view::npos)
            continue;
        return tarvo_base::fail(CodeGenError { std::string(label)
                + " contains a disallowed SQL sequence (\"" + std::string(seq)
                + "\"); statement terminators and comment markers are rejected to prevent DDL "
                  "injection",
            std::nullopt });
    }
    return {};
}

} // namespace tarvo_db_core::sql
