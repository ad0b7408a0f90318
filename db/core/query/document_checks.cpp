/*
 * Rewrites relaxed JSON in one left-to-right pass, checks document filters and maps shell method
 * names to ScriptMethod. validate_group walks the filter tree recursively, running
 * check_field_path on every condition's field and accepts on its operator and value. Problems are
 * appended to the caller's vector in tree order and the walk goes on, so one call can report
 * several; the vector is never cleared here.
 */
#include "db/core/query/document_checks.hpp"

#include "db/core/detail/utf8.hpp"
#include "db/core/driver/capabilities.hpp"

#include <cctype>

namespace tarvo_db_core::query {

namespace {

    // Byte length of the identifier character at i, or 0 if there is none; i must be inside t.
    // With start set, digits are refused, so "a1" is a name and "1a" is not.
    std::size_t identifier_len(std::string_view t, std::size_t i, bool start)
    {
        // Without the unsigned cast, a byte from 0x80 up could be negative where char is signed
        // and would pass for ASCII.
        auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            bool ok = std::isalpha(c) || c == '_' || c == '$' || (!start && std::isdigit(c));
            return ok ? 1 : 0;
        }
        auto [cp, len] = utf8::decode(t, i);
        return (start ? utf8::is_alphabetic(cp) : utf8::is_alphanumeric(cp)) ? len : 0;
    }

    // True for an empty array, so In, Nin and All accept an empty list. A nested array, regex or
    // group makes it false.
    bool all_scalar_or_null(const DocumentValue::Array& a)
    {
        for (const auto& v : a.items)
            if (!v.is_scalar() && !std::holds_alternative<DocumentValue::Null>(v.value))
                return false;
        return true;
    }

} // namespace

std::string normalize_relaxed_json(std::string_view t)
{
    std::string out;
    out.reserve(t.size() * 2);
    std::size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '"' || c == '\'') {
            out += '"';
            ++i;
            // Only the quote character that opened the string closes it, so an apostrophe inside
            // double quotes is plain text. Braces and commas in a string are copied here and never
            // start a key.
            while (i < t.size() && t[i] != c) {
                // The backslash and the character after it are copied as a pair, so an escaped
                // quote does not end the string.
                if (t[i] == '\\' && i + 1 < t.size()) {
                    out += t[i];
                    ++i;
                }
                out += t[i++];
            }
            // An unterminated string gets no closing quote, which leaves the error for a JSON
            // parser to find.
            if (i < t.size()) {
                out += '"';
                ++i;
            }
            continue;
        }
        out += c;
        ++i;
        // A bare key can start only after one of these two characters: {a: 1, 'b': 2} becomes
        // {"a": 1, "b": 2}.
        if (c != '{' && c != ',')
            continue;
        while (std::size_t ws = utf8::white_space_len(t, i)) {
            out.append(t.substr(i, ws));
            i += ws;
        }
        if (i >= t.size() || !identifier_len(t, i, true))
            continue;
        std::size_t start = i;
        i += identifier_len(t, i, true);
        while (i < t.size())
            if (std::size_t len = identifier_len(t, i, false))
                i += len;
            else
                break;
        std::string_view ident = t.substr(start, i - start);
        // This white space is skipped without being copied, so {a : 1} becomes {"a": 1}.
        while (std::size_t ws = utf8::white_space_len(t, i))
            i += ws;
        // The colon tells a key from a value: in [1, true] the word true follows a comma but has
        // no colon, so it stays unquoted.
        if (i < t.size() && t[i] == ':')
            out += "\"" + std::string(ident) + "\"";
        else
            out.append(ident);
    }
    return out;
}

bool accepts(DocumentOperator op, const DocumentValue& v)
{
    const auto* arr = std::get_if<DocumentValue::Array>(&v.value);
    switch (op) {
    case DocumentOperator::Eq:
    case DocumentOperator::Ne:
        return v.is_scalar() || std::holds_alternative<DocumentValue::Null>(v.value)
            || (arr && all_scalar_or_null(*arr));
    case DocumentOperator::Gt:
    case DocumentOperator::Gte:
    case DocumentOperator::Lt:
    case DocumentOperator::Lte:
        // Null is refused here, although Eq and Ne take it, because is_scalar does not count it.
        return v.is_scalar();
    case DocumentOperator::In:
    case DocumentOperator::Nin:
    case DocumentOperator::All:
        return arr && all_scalar_or_null(*arr);
    case DocumentOperator::Regex:
        return std::holds_alternative<DocumentValue::Regex>(v.value);
    case DocumentOperator::Exists:
        return std::holds_alternative<bool>(v.value);
    case DocumentOperator::ElemMatch:
        return std::holds_alternative<DocumentValue::Group>(v.value);
    case DocumentOperator::Size: {
        // Only the integer alternative counts: 3 and 0 pass, while -1 and the double 3.0 do not.
        const auto* n = std::get_if<std::int64_t>(&v.value);
        return n && *n >= 0;
    }
    }
    return false;
}

// Adds at most one problem per path, carrying the whole path and not the segment. For "a.$b" the
// segment "a" passes and "$b" is reported; leading white space does not hide the dollar sign.
void check_field_path(std::string_view path, std::vector<DocumentSpecProblem>& problems)
{
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        auto segment = path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
        std::size_t i = 0;
        while (std::size_t ws = utf8::white_space_len(segment, i))
            i += ws;
        if (segment.substr(i).starts_with("$")) {
            problems.push_back(
                { DocumentSpecProblem::Kind::DollarSegment, std::string(path), std::nullopt });
            return;
        }
        if (dot == std::string_view::npos)
            return;
        start = dot + 1;
    }
}

// level is 0 for the root, 1 for a nested group and 2 anywhere inside an ElemMatch value. An empty
// root is valid and means no filter, whereas an empty group at level 1 or 2 is a problem.
void validate_group(
    const DocumentFilterGroup& group, int level, std::vector<DocumentSpecProblem>& problems)
{
    if (group.children.empty()) {
        if (level >= 1)
            problems.push_back({ DocumentSpecProblem::Kind::EmptyGroup, {}, std::nullopt });
        return;
    }
    for (const auto& child : group.children) {
        if (const auto* g = std::get_if<DocumentFilterGroup>(&child.node)) {
            // Level 2 is kept through further nesting, so conditions deeper inside an ElemMatch
            // are still treated as element conditions.
            validate_group(*g, level == 2 ? 2 : 1, problems);
            continue;
        }
        const auto& c = std::get<DocumentCondition>(child.node);
        // Inside an ElemMatch the field may be blank; elsewhere a field of white space alone is
        // reported as empty.
        if (level < 2 && driver::trim_unicode(c.field).empty())
            problems.push_back({ DocumentSpecProblem::Kind::EmptyField, c.field, std::nullopt });
        check_field_path(c.field, problems);
        if (accepts(c.op, c.value)) {
            // Of the operators, accepts lets a group value through only for ElemMatch, so this
            // branch is the descent into its element filter.
            if (const auto* m = std::get_if<DocumentValue::Group>(&c.value.value);
                m && !m->group.empty())
                validate_group(m->group.front(), 2, problems);
        } else {
            problems.push_back({ DocumentSpecProblem::Kind::OperatorValueMismatch, c.field, c.op });
        }
    }
}

// The match is exact and case-sensitive: "countDocuments" gives Count, "countdocuments" gives
// nullopt. Several names may share one method.
std::optional<ScriptMethod> script_method_from_js_name(std::string_view n)
{
    using M = ScriptMethod;
    struct Entry {
        std::string_view name;
        M method;
    };
    static const Entry table[] = {
        { "find", M::Find },
        { "aggregate", M::Aggregate },
        { "count", M::Count },
        { "countDocuments", M::Count },
        { "estimatedDocumentCount", M::Count },
        { "insertOne", M::InsertOne },
        { "insertMany", M::InsertMany },
        { "updateOne", M::UpdateOne },
        { "updateMany", M::UpdateMany },
        { "replaceOne", M::ReplaceOne },
        { "deleteOne", M::DeleteOne },
        { "deleteMany", M::DeleteMany },
        { "drop", M::Drop },
        { "dropDatabase", M::DropDatabase },
        { "listCollections", M::ListCollections },
        { "getCollectionNames", M::ListCollections },
        { "createCollection", M::CreateCollection },
        { "stats", M::Stats },
        { "dbStats", M::Stats },
        { "serverStatus", M::ServerStatus },
        { "runCommand", M::RunCommand },
    };
    for (const auto& e : table)
        if (e.name == n)
            return e.method;
    return std::nullopt;
}

} // namespace tarvo_db_core::query
