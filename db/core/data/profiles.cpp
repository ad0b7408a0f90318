/*
 * Folds the fields of sampled documents into counters per path, then turns each path's counters
 * into one summary. observe_document takes one document per call and updates type counts, bounds,
 * array lengths and a sorted list of distinct scalars. finish ranks these and picks the summary
 * form that fits what dominated at the path. It runs on an rvalue and reorders the collected state
 * in place, so it belongs after the last document.
 */
#include "db/core/data/profiles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace tarvo_db_core::data {

namespace {

    using core::ValueKind;

    bool ordered_kind(ValueKind k)
    {
        return k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Decimal
            || k == ValueKind::DateTime || k == ValueKind::Date || k == ValueKind::Time;
    }

    // Puts Int, Float and Decimal on one scale for comparison; integers beyond 2^53 may be
    // rounded. A Decimal counts only if its whole text parses, otherwise it gives nullopt like a
    // non-numeric kind.
    std::optional<double> numeric(const Value& v)
    {
        if (auto i = v.get_if<std::int64_t>())
            return static_cast<double>(*i);
        if (auto f = v.get_if<double>())
            return *f;
        if (auto d = v.get_if<core::Decimal>()) {
            double out = 0;
            const auto& t = d->text;
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
            if (ec == std::errc() && p == t.data() + t.size())
                return out;
        }
        return std::nullopt;
    }

    // `before(a, b)`: whether a new value a should replace the bound b.
    void update_bound(std::optional<Value>& bound, const Value& v, bool want_lower)
    {
        if (!bound) {
            bound = v;
            return;
        }
        auto nv = numeric(v), nb = numeric(*bound);
        // A number replaces only a numeric bound, and only when strictly beyond it: as lower
        // bound, Float 2.5 replaces Int 3, while an equal value changes nothing.
        if (nv) {
            if (!nb || std::isnan(*nv))
                return;
            if (want_lower ? *nb > *nv : *nv > *nb)
                bound = v;
            return;
        }
        auto c = core::cmp(v, *bound);
        if (want_lower ? c < 0 : c > 0)
            bound = v;
    }

} // namespace

void SchemaSampleAccumulator::observe_document(const std::vector<SampledField>& fields)
{
    // A path may occur several times in one document: it then counts once in present_docs, while
    // type_counts grows with every occurrence.
    std::set<std::string> seen;
    for (const auto& f : fields) {
        auto [it, inserted] = fields_.try_emplace(f.path);
        if (inserted)
            order_.push_back(f.path);
        auto& acc = it->second;
        if (seen.insert(f.path).second)
            ++acc.present_docs;
        ++acc.type_counts[f.type_name];
        const Value& v = f.value;
        // The continue statements go on to the next field, so nulls, arrays and documents stay out
        // of the scalar counts, bounds and distinct list.
        switch (v.kind()) {
        case ValueKind::Null:
            continue;
        case ValueKind::Array:
            acc.array_lengths.push_back(v.get_if<core::Array>()->items.size());
            continue;
        case ValueKind::Document:
            ++acc.document_count;
            acc.max_document_keys = std::max<std::uint64_t>(
                acc.max_document_keys, v.get_if<core::Document>()->entries.size());
            continue;
        default:
            break;
        }
        ++acc.scalar_count;
        if (ordered_kind(v.kind())) {
            ++acc.ordered_count;
            update_bound(acc.min, v, true);
            update_bound(acc.max, v, false);
        }
        if (v.kind() == ValueKind::ObjectId)
            ++acc.object_id_count;
        // Inserting at the lower_bound position keeps the list sorted by cmp, which the next
        // search relies on. At distinct_cap new values are dropped and only flagged, but listed
        // ones go on counting.
        auto pos = std::lower_bound(acc.distinct.begin(), acc.distinct.end(), v,
            [](const auto& e, const Value& x) { return core::cmp(e.first, x) < 0; });
        if (pos != acc.distinct.end() && core::cmp(pos->first, v) == 0)
            ++pos->second;
        else if (acc.distinct.size() < distinct_cap)
            acc.distinct.insert(pos, { v, 1 });
        else
            acc.distinct_overflow = true;
    }
}

std::vector<FieldSchemaStats> SchemaSampleAccumulator::finish() &&
{
    // The paths before "_id" shift back by one and keep their order: a, b, _id, c becomes _id, a,
    // b, c.
    auto id = std::find(order_.begin(), order_.end(), "_id");
    if (id != order_.end())
        std::rotate(order_.begin(), id, id + 1);
    std::vector<FieldSchemaStats> out;
    for (const auto& path : order_) {
        auto it = fields_.find(path);
        if (it == fields_.end())
            continue;
        auto& a = it->second;
        FieldSchemaStats s;
        s.path = path;
        s.present_docs = a.present_docs;
        for (const auto& [name, count] : a.type_counts)
            s.types.push_back({ name, count });
        // The map yields the names sorted, and the stable sort keeps that order among equal
        // counts.
        std::stable_sort(s.types.begin(), s.types.end(),
            [](const auto& x, const auto& y) { return x.count > y.count; });
        const std::uint64_t n = a.array_lengths.size(), A = a.scalar_count, B = a.object_id_count,
                            C = a.ordered_count, E = a.document_count, K = a.distinct.size(),
                            G = a.present_docs;
        auto values = [&] {
            FieldValueSummary::Values v;
            for (const auto& [value, count] : a.distinct)
                v.values.push_back({ value, count });
            std::stable_sort(v.values.begin(), v.values.end(),
                [](const auto& x, const auto& y) { return x.count > y.count; });
            return FieldValueSummary { v };
        };
        // A range needs at least half of the scalars to be of an ordered kind: of 10 scalars, 5
        // are enough, while 4 give ManyDistinct. After an overflow K is the cap, not the full
        // number of distinct values.
        auto range_test = [&] {
            if (2 * C >= A && a.min && a.max)
                return FieldValueSummary { FieldValueSummary::Range { *a.min, *a.max } };
            return FieldValueSummary { FieldValueSummary::ManyDistinct { K } };
        };
        // Arrays win ties against scalars and documents. The median is the upper middle: sorted
        // lengths 1, 2, 4, 9 give index 4 / 2 = 2, hence 4.
        if (n > 0 && n >= A && n >= E) {
            std::sort(a.array_lengths.begin(), a.array_lengths.end());
            s.summary = { FieldValueSummary::ArrayLengths {
                a.array_lengths.front(), a.array_lengths.back(), a.array_lengths[n / 2] } };
        } else if (E > 0 && E >= A) {
            s.summary = { FieldValueSummary::Nested { a.max_document_keys } };
        } else if (A == 0) {
            s.summary = { FieldValueSummary::NoValues {} };
        } else if (a.distinct_overflow) {
            // Decided before K is compared with A, because a capped K no longer tells whether
            // values repeat.
            s.summary = range_test();
        } else if (K != A) {
            // Some value repeated, so up to 6 distinct ones are listed with their counts; in the
            // branches after this one every scalar was different.
            s.summary = K <= 6 ? values() : range_test();
        } else if (G >= 2 && 2 * B >= A) {
            s.summary = { FieldValueSummary::UniqueIds { K } };
        } else if (G < 2 && A < 7) {
            s.summary = values();
        } else {
            s.summary = range_test();
        }
        out.push_back(std::move(s));
    }
    return out;
}

ColumnProfile ColumnProfile::create(std::string name, std::string data_type)
{
    ColumnProfile p;
    p.name = std::make_shared<const std::string>(std::move(name));
    p.data_type = std::make_shared<const std::string>(std::move(data_type));
    return p;
}

TableFact TableFact::create(std::variant<std::uint8_t, SharedText> kind, std::string value)
{
    return { std::move(kind), std::make_shared<const std::string>(std::move(value)) };
}

} // namespace tarvo_db_core::data
