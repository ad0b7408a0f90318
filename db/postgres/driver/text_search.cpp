/*
 * Decodes the binary forms of tsvector, tsquery and the pgvector types into their text forms. Text
 * search payloads go through a bounds-checked cursor; a tsquery is first parsed into a tree and
 * then rendered with the parentheses its operator priorities need, while a tsvector is written out
 * as it is read. The pgvector decoder instead checks the payload's exact length up front and then
 * reads at computed offsets. Both decoders clear the output first and return false with a message
 * on failure, when the output may already hold part of the text.
 */
#include "db/postgres/driver/text_search.hpp"

#include "db/postgres/driver/decode.hpp"
#include "tarvo-base/utf8.hpp"

#include <cmath>
#include <cstring>
#include <string_view>

namespace tarvo_db_postgres::driver {

namespace {

    using Bytes = std::span<const std::uint8_t>;

    // A cursor over big-endian bytes. Each read checks the remaining length before it touches `b`,
    // and a failed read stores its message in `error` and returns false, so callers just pass the
    // false upwards.
    struct Reader {
        Bytes b;
        std::size_t off = 0;
        std::string error;

        bool fail(const char* message)
        {
            error = message;
            return false;
        }
        bool u8(std::uint8_t& v)
        {
            if (off + 1 > b.size())
                return fail("text search payload ended unexpectedly");
            v = b[off++];
            return true;
        }
        bool u16(std::uint16_t& v)
        {
            if (off + 2 > b.size())
                return fail("text search payload ended unexpectedly");
            // The high byte comes first: 0x01 0x02 gives 258.
            v = static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
            off += 2;
            return true;
        }
        bool u32(std::uint32_t& v)
        {
            if (off + 4 > b.size())
                return fail("text search payload ended unexpectedly");
            // Bytes are widened to 32 unsigned bits before the shift; as a plain int, a first byte
            // of 0x80 or more would be shifted into the sign bit.
            v = (std::uint32_t { b[off] } << 24) | (std::uint32_t { b[off + 1] } << 16)
                | (std::uint32_t { b[off + 2] } << 8) | b[off + 3];
            off += 4;
            return true;
        }
        bool cstring(std::string& out)
        {
            if (off > b.size())
                return fail("text search payload ended unexpectedly");
            auto start = off;
            while (off < b.size() && b[off] != 0)
                ++off;
            // The scan reached the end of the payload without finding the zero byte that ends a
            // lexeme.
            if (off >= b.size())
                return fail("unterminated text search lexeme");
            out.assign(reinterpret_cast<const char*>(b.data() + start), off - start);
            ++off;
            // A lexeme of a tsvector or a tsquery operand alike becomes a cell's text.
            if (!tarvo_base::utf8::is_valid(out))
                return fail("invalid UTF-8 in text search lexeme");
            return true;
        }
    };

    // Reads one node and, recursively, its operands; an operator comes before its operands.
    // `items_left` is shared by the whole recursion and counts down from the payload's item count,
    // so a tree that needs more nodes than announced fails. `out` is set only once the node is
    // complete, so a finished tree has no missing children.
    bool parse_tsquery_node(
        Reader& r, long& items_left, std::unique_ptr<TsQueryNode>& out, int depth)
    {
        if (items_left <= 0)
            return r.fail("malformed tsquery: operand not found");
        // The item count comes from the payload and could describe a very long chain, so depth is
        // capped to keep the recursion off the end of the stack. The cap also bounds the recursion
        // in render_tsquery_node.
        if (depth > 10000)
            return r.fail("malformed tsquery: operand not found");
        --items_left;
        std::uint8_t type = 0;
        if (!r.u8(type))
            return false;
        auto node = std::make_unique<TsQueryNode>();
        if (type == 1) {
            std::uint8_t weight = 0, prefix = 0;
            if (!r.u8(weight) || !r.u8(prefix))
                return false;
            // The weight is a four-bit mask, one bit for each of the letters A to D, so 15 is the
            // largest valid value.
            if (weight >= 16)
                return r.fail("invalid tsquery weight bitmap");
            if (!r.cstring(node->lexeme))
                return false;
            node->weight = weight;
            node->prefix = prefix != 0;
        } else if (type == 2) {
            std::uint8_t op = 0;
            if (!r.u8(op))
                return false;
            // A negation has one operand, kept in `left`, where the renderer looks for it.
            if (op == 1) {
                node->kind = TsQueryNode::Kind::Not;
                if (!parse_tsquery_node(r, items_left, node->left, depth + 1))
                    return false;
            } else if (op == 2 || op == 3 || op == 4) {
                node->kind = TsQueryNode::Kind::Binary;
                node->op = op;
                // A distance is present in the payload for the phrase operator (4) alone; reading
                // it for the others would swallow the start of the next node.
                if (op == 4 && !r.u16(node->distance))
                    return false;
                // The right operand is sent first. For 'a' & 'b' the payload holds the operator,
                // then 'b', then 'a'; swapping these two calls would reverse phrase queries.
                if (!parse_tsquery_node(r, items_left, node->right, depth + 1))
                    return false;
                if (!parse_tsquery_node(r, items_left, node->left, depth + 1))
                    return false;
            } else {
                return r.fail("unrecognized tsquery operator");
            }
        } else {
            return r.fail("unrecognized tsquery node type");
        }
        out = std::move(node);
        return true;
    }

    // Binding strength, highest first: operand 5, not 4, phrase 3, and 2, or 1.
    // render_tsquery_node compares these numbers to decide on parentheses.
    int priority(const TsQueryNode& n)
    {
        if (n.kind == TsQueryNode::Kind::Not)
            return 4;
        if (n.kind == TsQueryNode::Kind::Binary)
            return n.op == 4 ? 3 : n.op == 2 ? 2 : 1;
        return 5;
    }

    // Widens an IEEE half-precision value to float. 0x3C00 has exponent 15 and mantissa 0; the
    // exponent becomes 15 - 15 + 127 = 127, which gives 1.0.
    float half_to_float(std::uint16_t h)
    {
        std::uint32_t sign = (h & 0x8000u) << 16;
        std::uint32_t exp = (h >> 10) & 0x1F;
        std::uint32_t mant = h & 0x3FF;
        float f;
        // Exponent 0 marks zero and the subnormals, which lack the implicit leading 1, so the
        // value is mantissa times 2^-24. The sign is applied separately and keeps -0.
        if (exp == 0) {
            f = std::ldexp(static_cast<float>(mant), -24);
            if (sign)
                f = -f;
            return f;
        }
        // Exponent 31 maps to 255, so infinities and NaNs stay non-finite and decode_pgvector can
        // reject them. The mantissa moves from 10 to 23 bits, hence the shift by 13.
        std::uint32_t bits = sign | ((exp == 31 ? 255 : exp - 15 + 127) << 23) | (mant << 13);
        std::memcpy(&f, &bits, 4);
        return f;
    }

} // namespace

// Quotes and backslashes are doubled so that the text reads back as the same lexeme: it's becomes
// 'it''s'.
void push_text_search_lexeme(std::string& out, std::string_view lexeme)
{
    out.push_back('\'');
    for (char c : lexeme) {
        if (c == '\'' || c == '\\')
            out.push_back(c);
        out.push_back(c);
    }
    out.push_back('\'');
}

// Appends the text of `node` to `out`. `parent_priority` is the binding strength of the enclosing
// operator, 0 at the root, and `right_of_phrase` says that the node is the right operand of a
// phrase. A Binary node must have both children, since they are dereferenced without a test.
void render_tsquery_node(
    const TsQueryNode& node, int parent_priority, bool right_of_phrase, std::string& out)
{
    switch (node.kind) {
    case TsQueryNode::Kind::Operand:
        push_text_search_lexeme(out, node.lexeme);
        // The prefix star goes before the weight letters: a prefix operand with weight 9 (8 + 1)
        // ends in :*AD.
        if (node.prefix || node.weight) {
            out.push_back(':');
            if (node.prefix)
                out.push_back('*');
            if (node.weight & 8)
                out.push_back('A');
            if (node.weight & 4)
                out.push_back('B');
            if (node.weight & 2)
                out.push_back('C');
            if (node.weight & 1)
                out.push_back('D');
        }
        return;
    case TsQueryNode::Kind::Not: {
        out.push_back('!');
        const TsQueryNode* child = node.left.get();
        // A run of negations is written in a loop, not by recursion. Its first other descendant is
        // rendered with priority 4, so a binary operator there gets parentheses.
        while (child && child->kind == TsQueryNode::Kind::Not) {
            out.push_back('!');
            child = child->left.get();
        }
        if (child)
            render_tsquery_node(*child, 4, false, out);
        return;
    }
    case TsQueryNode::Kind::Binary: {
        const int p = priority(node);
        // A weaker operator inside a stronger one needs parentheses: an "or" (1) under an "and"
        // (2) gives ( 'a' | 'b' ) & 'c'. Equal priority needs none, except for a phrase on the
        // right of a phrase, where regrouping would change the distances being matched.
        const bool wrap = p < parent_priority || (node.op == 4 && right_of_phrase);
        if (wrap)
            out += "( ";
        render_tsquery_node(*node.left, p, false, out);
        if (node.op == 2)
            out += " & ";
        else if (node.op == 3)
            out += " | ";
        else if (node.distance == 1)
            out += " <-> ";
        else
            out += " <" + std::to_string(node.distance) + "> ";
        render_tsquery_node(*node.right, p, node.op == 4, out);
        if (wrap)
            out += " )";
        return;
    }
    }
}

// The `return error = ..., false` form used here assigns the message, then returns the false after
// the comma. `error` is left untouched on success.
bool decode_text_search(std::string_view type, Bytes bytes, std::string& out, std::string& error)
{
    out.clear();
    const bool is_query = type == "tsquery";
    if (!is_query && type != "tsvector")
        return error = "unsupported text search type", false;
    Reader r { bytes, 0, {} };
    std::uint32_t word = 0;
    if (!r.u32(word))
        return error = r.error, false;
    // Reading the count as signed makes values of 2^31 and above negative, so the checks below
    // reject them.
    const auto count = static_cast<std::int32_t>(word);
    if (is_query) {
        if (count < 0)
            return error = "invalid tsquery item count", false;
        if (count == 0)
            return true; // the empty query, whatever follows its count
        long left = count;
        std::unique_ptr<TsQueryNode> root;
        if (!parse_tsquery_node(r, left, root, 0))
            return error = r.error, false;
        // A complete tree that used fewer nodes than announced is refused, just as one that needed
        // more is.
        if (left != 0)
            return error = "malformed tsquery: extra nodes", false;
        if (r.off != bytes.size())
            return error = "trailing tsquery payload", false;
        render_tsquery_node(*root, 0, false, out);
        return true;
    }
    if (count < 0)
        return error = "invalid tsvector lexeme count", false;
    // Nothing is reserved from `count`, so an inflated value simply runs into the reader's
    // end-of-payload error.
    for (std::int32_t i = 0; i < count; ++i) {
        std::string lexeme;
        if (!r.cstring(lexeme))
            return error = r.error, false;
        std::uint16_t npos = 0;
        if (!r.u16(npos))
            return error = r.error, false;
        if (i)
            out.push_back(' ');
        push_text_search_lexeme(out, lexeme);
        for (std::uint16_t k = 0; k < npos; ++k) {
            std::uint16_t wp = 0;
            if (!r.u16(wp))
                return error = r.error, false;
            out.push_back(k == 0 ? ':' : ',');
            // The low 14 bits hold the position and the top two the weight: 0xC003 is written as
            // 3A. Weight 0 is the default, D, and gets no letter.
            out += std::to_string(wp & 0x3FFF);
            switch (wp >> 14) {
            case 3:
                out.push_back('A');
                break;
            case 2:
                out.push_back('B');
                break;
            case 1:
                out.push_back('C');
                break;
            default:
                break;
            }
        }
    }
    if (r.off != bytes.size())
        return error = "trailing tsvector payload", false;
    return true;
}

// Dense types start with a 16-bit dimension and a zero 16-bit field, followed by the values.
// sparsevec starts with three 32-bit fields (dimension, entry count, zero), followed by all the
// indexes and then all the values.
bool decode_pgvector(std::string_view type, Bytes b, std::string& out, std::string& error)
{
    out.clear();
    const bool dense = type == "vector" || type == "halfvec";
    if (!dense && type != "sparsevec")
        return error = "unsupported pgvector type", false;
    // be16 and be32 do no bounds check; the length tests below must come before the reads they
    // cover.
    auto be16 = [&](std::size_t o) { return static_cast<std::uint16_t>((b[o] << 8) | b[o + 1]); };
    auto be32 = [&](std::size_t o) {
        return (std::uint32_t { b[o] } << 24) | (std::uint32_t { b[o + 1] } << 16)
            | (std::uint32_t { b[o + 2] } << 8) | b[o + 3];
    };
    auto read_f32 = [&](std::size_t o, float& f) {
        if (o + 4 > b.size())
            return error = "pgvector payload ended unexpectedly", false;
        std::uint32_t bits = be32(o);
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f))
            return error = "pgvector values must be finite", false;
        return true;
    };
    if (dense) {
        const std::size_t width = type == "vector" ? 4 : 2;
        if (b.size() < 4)
            return error = "pgvector payload ended unexpectedly", false;
        const std::uint16_t dim = be16(0);
        if (dim == 0 || be16(2) != 0)
            return error = "invalid pgvector dense header", false;
        // An exact match is required: three dimensions take 16 bytes as vector and 10 as halfvec.
        // This is what keeps the unchecked half-precision reads in the loop within the payload.
        if (b.size() != 4 + std::size_t { dim } * width)
            return error = "invalid pgvector dense payload length", false;
        out.reserve(2 + std::size_t { dim } * 4);
        out.push_back('[');
        for (std::size_t i = 0; i < dim; ++i) {
            float f = 0;
            if (width == 4) {
                if (!read_f32(4 + i * 4, f))
                    return false;
            } else {
                f = half_to_float(be16(4 + i * 2));
                if (!std::isfinite(f))
                    return error = "pgvector values must be finite", false;
            }
            if (i)
                out.push_back(',');
            out += format_pgvector_float4(f);
        }
        out.push_back(']');
        return true;
    }
    if (b.size() < 12)
        return error = "pgvector payload ended unexpectedly", false;
    const auto dim = static_cast<std::int32_t>(be32(0));
    const auto nnz = static_cast<std::int32_t>(be32(4));
    if (dim < 1 || nnz < 0 || nnz > dim || be32(8) != 0)
        return error = "invalid pgvector sparse header", false;
    const std::size_t count = static_cast<std::size_t>(nnz);
    // An entry takes eight bytes, four for its index and four for its value, so two entries make
    // 28 bytes in total.
    if (b.size() != 12 + count * 8)
        return error = "invalid pgvector sparse payload length", false;
    out.push_back('{');
    std::int32_t previous = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::int32_t>(be32(12 + i * 4));
        if (index < 0 || index >= dim)
            return error = "invalid pgvector sparse index", false;
        // Indexes must rise strictly, which also rules out duplicates.
        if (i > 0 && index <= previous)
            return error = "invalid pgvector sparse index ordering", false;
        previous = index;
        float f = 0;
        // Values start after the whole index block: with two entries the first value is at byte 20
        // and the second at 24.
        if (!read_f32(12 + count * 4 + i * 4, f))
            return false;
        // This refuses -0 as well, since it compares equal to 0.
        if (f == 0.0F)
            return error = "pgvector sparse values must be non-zero", false;
        if (i)
            out.push_back(',');
        // The payload counts indexes from 0 and the text form from 1, so index 0 is written as 1.
        out += std::to_string(std::int64_t { index } + 1);
        out.push_back(':');
        out += format_pgvector_float4(f);
    }
    // The dimension closes the text because the entries alone do not show it: an empty vector of
    // five dimensions is {}/5.
    out += "}/" + std::to_string(dim);
    return true;
}

} // namespace tarvo_db_postgres::driver
