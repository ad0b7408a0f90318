/*
 * Stores result rows as compact bytes in a few large blocks instead of as a Value per cell. A row
 * is a varint cell count followed by its cells, each a tag byte and a payload; index_ maps a row
 * number to its block and offset. Rows arrive whole through append, or cell by cell between
 * begin_row and end_row, which collect them in building_ first. Reading goes through Reader, which
 * decodes a cell or steps over it, and CellRef answers simple questions straight from the bytes.
 * The writers and the readers must agree on each tag's layout.
 */
#include "db/core/query/packed_rows.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace tarvo_db_core::query {

namespace {

    constexpr std::size_t block_size = 1 << 20;
    // The first block of a result is smaller, so that a small result (a page of keys, a few
    // rows) does not hold a whole block; each next one doubles up to `block_size`.
    constexpr std::size_t first_block_size = 64 << 10;

    // The tag alone tells a reader how long the payload is. Reader::skip and Reader::value treat a
    // tag without a case of its own as length-prefixed, so a new tag with another layout needs a
    // case in both, and in CellRef::kind.
    enum Tag : std::uint8_t {
        TNull,
        TFalse,
        TTrue,
        TInt,
        TFloat,
        TText,
        TBytes,
        TJson,
        TDecimal,
        TDateTime,
        TDate,
        TTime,
        TArray,
        TDocument,
        TObjectId,
        TUnsupported,
        // A text, bytes or JSON value read in part: the whole value's size, then its part.
        TCutText,
        TCutBytes,
        TCutJson,
    };

    // Writes seven bits per byte, lowest first, with the top bit set while more follow. 300
    // becomes 0xAC 0x02: its low seven bits are 0x2C plus the marker, and 300 >> 7 is 2. A 64-bit
    // value takes at most ten bytes.
    void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v)
    {
        while (v >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }

    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. Without it, -1 would take the full ten bytes.
    std::uint64_t zigzag(std::int64_t v)
    {
        return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    }
    std::int64_t unzigzag(std::uint64_t v)
    {
        // Undoes zigzag: for 3, the shift gives 1 and the set low bit gives -1, and 1 ^ -1 is -2.
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }

    // The same encoding as put_varint, written through a pointer. It checks no space, so the
    // caller provides up to ten bytes, and it returns the position behind the last byte.
    std::uint8_t* write_varint(std::uint8_t* out, std::uint64_t v)
    {
        while (v >= 0x80) {
            *out++ = static_cast<std::uint8_t>(v | 0x80);
            v >>= 7;
        }
        *out++ = static_cast<std::uint8_t>(v);
        return out;
    }

    void put_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t n)
    {
        put_varint(out, n);
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }

    // Only the year can be negative, so only it is zigzagged; month and day take one byte each.
    void encode_date(std::vector<std::uint8_t>& out, const core::Date& d)
    {
        put_varint(out, zigzag(d.year));
        out.push_back(d.month);
        out.push_back(d.day);
    }

    void encode_time(std::vector<std::uint8_t>& out, const core::Time& t)
    {
        put_varint(out, t.seconds);
        put_varint(out, t.nanos);
    }

    // Appends one cell, recursing into arrays and documents. The put_ methods write the same
    // layout directly, so a change to one has to be made in the other as well.
    void encode(std::vector<std::uint8_t>& out, const Value& v)
    {
        using K = core::ValueKind;
        switch (v.kind()) {
        case K::Null:
            out.push_back(TNull);
            return;
        case K::Bool:
            // The value is in the tag, so a boolean has no payload.
            out.push_back(*v.get_if<bool>() ? TTrue : TFalse);
            return;
        case K::Int:
            out.push_back(TInt);
            put_varint(out, zigzag(*v.get_if<std::int64_t>()));
            return;
        case K::Float: {
            out.push_back(TFloat);
            std::uint8_t raw[8];
            // Copies the double bit for bit, which also preserves NaN payloads and negative zero.
            std::memcpy(raw, v.get_if<double>(), 8);
            out.insert(out.end(), raw, raw + 8);
            return;
        }
        case K::Text: {
            const auto& t = *v.get_if<core::Text>();
            // A full_size of 0 marks a whole value. Otherwise the tag changes and the full size
            // goes in front of the stored part.
            out.push_back(t.full_size ? TCutText : TText);
            if (t.full_size)
                put_varint(out, t.full_size);
            put_bytes(out, t.text.data(), t.text.size());
            return;
        }
        case K::Bytes: {
            const auto& b = *v.get_if<core::Bytes>();
            out.push_back(b.full_size ? TCutBytes : TBytes);
            if (b.full_size)
                put_varint(out, b.full_size);
            put_bytes(out, b.bytes.data(), b.bytes.size());
            return;
        }
        case K::Json: {
            const auto& j = *v.get_if<core::Json>();
            out.push_back(j.full_size ? TCutJson : TJson);
            if (j.full_size)
                put_varint(out, j.full_size);
            put_bytes(out, j.text.data(), j.text.size());
            return;
        }
        case K::Decimal:
            out.push_back(TDecimal);
            put_bytes(out, v.get_if<core::Decimal>()->text.data(),
                v.get_if<core::Decimal>()->text.size());
            return;
        case K::DateTime:
            out.push_back(TDateTime);
            encode_date(out, v.get_if<core::DateTime>()->date);
            encode_time(out, v.get_if<core::DateTime>()->time);
            return;
        case K::Date:
            out.push_back(TDate);
            encode_date(out, *v.get_if<core::Date>());
            return;
        case K::Time:
            out.push_back(TTime);
            encode_time(out, *v.get_if<core::Time>());
            return;
        case K::Array:
            out.push_back(TArray);
            // The item count comes first because items have no terminator and vary in length.
            put_varint(out, v.get_if<core::Array>()->items.size());
            for (const auto& item : v.get_if<core::Array>()->items)
                encode(out, item);
            return;
        case K::Document:
            out.push_back(TDocument);
            put_varint(out, v.get_if<core::Document>()->entries.size());
            for (const auto& [key, item] : v.get_if<core::Document>()->entries) {
                put_bytes(out, key.data(), key.size());
                encode(out, item);
            }
            return;
        case K::ObjectId:
            out.push_back(TObjectId);
            put_bytes(out, v.get_if<core::ObjectId>()->text.data(),
                v.get_if<core::ObjectId>()->text.size());
            return;
        case K::Unsupported:
            out.push_back(TUnsupported);
            put_bytes(out, v.get_if<core::Unsupported>()->text.data(),
                v.get_if<core::Unsupported>()->text.size());
            return;
        }
    }

    // A cursor over encoded bytes. It has no end pointer and relies on the lengths and counts it
    // reads, so p must stand at the start of what the called method expects.
    struct Reader {
        const std::uint8_t* p;

        std::uint64_t varint()
        {
            std::uint64_t v = 0;
            for (int shift = 0;; shift += 7) {
                const std::uint8_t b = *p++;
                // For 0xAC 0x02 this adds 0x2C and then 2 << 7, giving 44 + 256 = 300.
                v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                if (!(b & 0x80))
                    return v;
            }
        }
        std::string text()
        {
            const auto n = static_cast<std::size_t>(varint());
            std::string s(reinterpret_cast<const char*>(p), n);
            p += n;
            return s;
        }
        core::Date date()
        {
            core::Date d;
            d.year = static_cast<std::int32_t>(unzigzag(varint()));
            d.month = *p++;
            d.day = *p++;
            return d;
        }
        core::Time time()
        {
            core::Time t;
            t.seconds = static_cast<std::uint32_t>(varint());
            t.nanos = static_cast<std::uint32_t>(varint());
            return t;
        }
        // Moves p behind one cell, tag included, without building a Value. Scalars are decoded and
        // dropped where their length shows only on reading.
        void skip()
        {
            switch (*p++) {
            case TNull:
            case TFalse:
            case TTrue:
                return;
            case TInt:
                varint();
                return;
            case TFloat:
                p += 8;
                return;
            case TDateTime:
                date();
                time();
                return;
            case TDate:
                date();
                return;
            case TTime:
                time();
                return;
            case TArray:
                for (auto n = varint(); n > 0; --n)
                    skip();
                return;
            case TDocument:
                for (auto n = varint(); n > 0; --n) {
                    // varint() first moves p behind the key's length, and only then is the length
                    // added: C++17 evaluates the right side of a compound assignment before the
                    // left.
                    p += varint();
                    skip();
                }
                return;
            case TCutText:
            case TCutBytes:
            case TCutJson:
                varint();
                p += varint();
                return;
            default:
                p += varint();
                return; // every length-prefixed kind
            }
        }
        // Reads the tag and the payload, so p must stand on the tag and not behind it.
        Value value()
        {
            switch (*p++) {
            case TNull:
                return Value::null();
            case TFalse:
                return Value::boolean(false);
            case TTrue:
                return Value::boolean(true);
            case TInt:
                return Value::integer(unzigzag(varint()));
            case TFloat: {
                double d;
                // Copied out instead of read through a cast pointer, since a cell can start at any
                // address and need not be aligned for a double.
                std::memcpy(&d, p, 8);
                p += 8;
                return Value::floating(d);
            }
            case TText:
                return Value::text(text());
            case TBytes: {
                const auto n = static_cast<std::size_t>(varint());
                std::vector<std::uint8_t> b(p, p + n);
                p += n;
                return Value::bytes(std::move(b));
            }
            case TJson:
                return Value::json(text());
            case TDecimal:
                return Value::decimal(text());
            case TDateTime: {
                core::DateTime dt;
                dt.date = date();
                dt.time = time();
                return Value::date_time(dt);
            }
            case TDate:
                return Value::date(date());
            case TTime:
                return Value::time(time());
            case TArray: {
                // Sized from the stored count and filled in order, which also moves p from item to
                // item.
                std::vector<Value> items(static_cast<std::size_t>(varint()));
                for (auto& item : items)
                    item = value();
                return Value::array(std::move(items));
            }
            case TDocument: {
                std::map<std::string, Value> entries;
                for (auto n = varint(); n > 0; --n) {
                    // The key is read in a statement of its own because the order in which call
                    // arguments are evaluated is not fixed, and the value's bytes come after the
                    // key's.
                    std::string key = text();
                    entries.emplace(std::move(key), value());
                }
                return Value::document(std::move(entries));
            }
            case TObjectId:
                return Value::object_id(text());
            case TCutText: {
                // Read before text() for the same reason: as two arguments of one call, the sizes
                // could be read in the wrong order.
                const auto full = varint();
                return Value::cut_text(text(), full);
            }
            case TCutBytes: {
                const auto full = varint();
                const auto n = static_cast<std::size_t>(varint());
                std::vector<std::uint8_t> b(p, p + n);
                p += n;
                return Value::cut_bytes(std::move(b), full);
            }
            case TCutJson: {
                const auto full = varint();
                return Value::cut_json(text(), full);
            }
            default:
                return Value::unsupported(text());
            }
        }
    };

} // namespace

// Returns a block with at least size bytes free and records the row as starting at its current
// end. The caller must append exactly that row next, or the index entry points at the wrong bytes.
std::vector<std::uint8_t>& PackedRows::next_row(std::size_t size)
{
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
        // Blocks go 64 KiB, 128 KiB and so on up to 1 MiB. A row larger than that gets a block of
        // its own size, and the block after it is 1 MiB again.
        const std::size_t grown = blocks_.empty()
            ? first_block_size
            : std::min(block_size, std::max(first_block_size, blocks_.back().capacity() * 2));
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(grown, size));
    }
    auto& block = blocks_.back();
    // The upper 32 bits hold the block and the lower 32 the offset: block 2, offset 5 is (2 << 32)
    // | 5. row_start and splice take it apart the same way.
    index_.push_back((static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | block.size());
    return block;
}

void PackedRows::store(const std::vector<std::uint8_t>& row)
{
    auto& block = next_row(row.size());
    block.insert(block.end(), row.begin(), row.end());
}

void PackedRows::append(const std::vector<Value>& row)
{
    // Kept per thread, so its memory is reused from row to row. The finished size is known before
    // store picks a block, so a row never spans two blocks.
    thread_local std::vector<std::uint8_t> scratch;
    scratch.clear();
    put_varint(scratch, row.size());
    for (const auto& v : row)
        encode(scratch, v);
    store(scratch);
}

void PackedRows::grow_building(std::size_t n)
{
    // Doubling keeps the number of copies low for wide rows. The resize may move the buffer, so a
    // pointer obtained from room() before it must not be used afterwards.
    building_.resize(std::max(building_.size() * 2, built_ + n + 64));
}

void PackedRows::begin_row()
{
    // Cells start behind row_head bytes that are left free for the count, which is known only once
    // the row ends.
    built_ = row_head;
    cells_ = 0;
}

void PackedRows::put_null()
{
    *room(1) = TNull;
    ++built_;
    ++cells_;
}

void PackedRows::put_bool(bool value)
{
    *room(1) = value ? TTrue : TFalse;
    ++built_;
    ++cells_;
}

void PackedRows::put_int(std::int64_t value)
{
    // One tag byte and at most ten varint bytes.
    std::uint8_t* out = room(11);
    *out++ = TInt;
    // The varint's length is known only after writing, so the new end is taken from the returned
    // pointer.
    built_ = static_cast<std::size_t>(write_varint(out, zigzag(value)) - building_.data());
    ++cells_;
}

void PackedRows::put_float(double value)
{
    std::uint8_t* out = room(9);
    *out = TFloat;
    std::memcpy(out + 1, &value, 8);
    built_ += 9;
    ++cells_;
}

void PackedRows::put_tagged(std::uint8_t tag, std::string_view text)
{
    // Asks for the tag, the longest possible length prefix and the text together, so the buffer
    // cannot move between the writes below.
    std::uint8_t* out = room(11 + text.size());
    *out++ = tag;
    out = write_varint(out, text.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    built_ = static_cast<std::size_t>(out + text.size() - building_.data());
    ++cells_;
}

void PackedRows::put_text(std::string_view text)
{
    put_tagged(TText, text);
}

// Bytes and Json keep their kind; any other kind is stored as text. A part of 1000 bytes out of
// 5000 is written as a cut tag, 5000, 1000 and the bytes.
void PackedRows::put_cut(core::ValueKind kind, std::string_view part, std::uint64_t full_size)
{
    const std::uint8_t whole = kind == core::ValueKind::Bytes ? TBytes
        : kind == core::ValueKind::Json                       ? TJson
                                                              : TText;
    // The part already holds the whole value, so it is stored without the cut mark and readers do
    // not report it as incomplete.
    if (full_size <= part.size()) {
        put_tagged(whole, part);
        return;
    }
    const std::uint8_t tag = whole == TBytes ? TCutBytes : whole == TJson ? TCutJson : TCutText;
    // The tag and two varints of up to ten bytes each.
    std::uint8_t* out = room(21 + part.size());
    *out++ = tag;
    out = write_varint(out, full_size);
    out = write_varint(out, part.size());
    if (!part.empty())
        std::memcpy(out, part.data(), part.size());
    built_ = static_cast<std::size_t>(out + part.size() - building_.data());
    ++cells_;
}

void PackedRows::put_decimal(std::string_view text)
{
    put_tagged(TDecimal, text);
}

void PackedRows::put_json(std::string_view text)
{
    put_tagged(TJson, text);
}

void PackedRows::put_unsupported(std::string_view type_name)
{
    put_tagged(TUnsupported, type_name);
}

// The bytes must be exactly one cell in encode's layout: they are copied unchecked and counted as
// one.
void PackedRows::put_encoded(const std::vector<std::uint8_t>& cell)
{
    std::memcpy(room(cell.size()), cell.data(), cell.size());
    built_ += cell.size();
    ++cells_;
}

namespace {

    // A date and a time written in place, as encode_date and encode_time write them.
    std::uint8_t* write_date(std::uint8_t* out, const core::Date& d)
    {
        out = write_varint(out, zigzag(d.year));
        *out++ = d.month;
        *out++ = d.day;
        return out;
    }
    std::uint8_t* write_time(std::uint8_t* out, const core::Time& t)
    {
        // The inner call runs first, so the seconds come before the nanoseconds, as Reader::time
        // reads them.
        return write_varint(write_varint(out, t.seconds), t.nanos);
    }
    // Room for a tag, a date (a year's varint and two bytes) and a time (two varints).
    constexpr std::size_t date_room = 1 + 5 + 2;
    // Five varint bytes carry 35 bits, enough for any 32-bit number.
    constexpr std::size_t time_room = 1 + 5 + 5;

} // namespace

void PackedRows::put_date(const core::Date& date)
{
    std::uint8_t* const start = room(date_room);
    *start = TDate;
    built_ = static_cast<std::size_t>(write_date(start + 1, date) - building_.data());
    ++cells_;
}

void PackedRows::put_time(const core::Time& time)
{
    std::uint8_t* const start = room(time_room);
    *start = TTime;
    built_ = static_cast<std::size_t>(write_time(start + 1, time) - building_.data());
    ++cells_;
}

void PackedRows::put_date_time(const core::DateTime& instant)
{
    std::uint8_t* const start = room(date_room + time_room);
    *start = TDateTime;
    built_ = static_cast<std::size_t>(
        write_time(write_date(start + 1, instant.date), instant.time) - building_.data());
    ++cells_;
}

// The route for a Value of any kind; it costs one copy more than the typed methods, which write
// straight into the row.
void PackedRows::put(const Value& value)
{
    thread_local std::vector<std::uint8_t> scratch;
    scratch.clear();
    encode(scratch, value);
    put_encoded(scratch);
}

void PackedRows::end_row()
{
    // The count goes in front of the cells, in the room kept for it, and the row into the
    // block in one copy.
    if (building_.size() < row_head)
        grow_building(0);
    std::uint8_t count[10];
    const auto count_size = static_cast<std::size_t>(write_varint(count, cells_) - count);
    // The count is placed so that it ends where the cells begin. With three cells it is one byte
    // at row_head - 1, and the stored row starts there; unused head bytes are left out.
    std::uint8_t* const from = building_.data() + row_head - count_size;
    for (std::size_t i = 0; i < count_size; ++i)
        from[i] = count[i];
    const std::size_t size = built_ - row_head + count_size;
    auto& block = next_row(size);
    block.insert(block.end(), from, from + size);
    // Resets the state as begin_row does, so the next row starts empty.
    built_ = row_head;
    cells_ = 0;
}

// Builds a new row from the prefix values and the encoded cells of a stored row, which are copied
// without decoding. One prefix value before a row of three cells gives a count of 4.
void PackedRows::append_prefixed(
    const std::vector<Value>& prefix, const PackedRows& from, std::size_t row)
{
    Reader r { from.row_start(row) };
    const auto n = static_cast<std::size_t>(r.varint());
    const std::uint8_t* cells = r.p;
    // Only finds where the row ends, since its length in bytes is not stored.
    for (std::size_t i = 0; i < n; ++i)
        r.skip();
    thread_local std::vector<std::uint8_t> scratch;
    scratch.clear();
    put_varint(scratch, prefix.size() + n);
    for (const auto& v : prefix)
        encode(scratch, v);
    // The cells are copied before store touches a block, so from may be this same object.
    scratch.insert(scratch.end(), cells, r.p);
    store(scratch);
}

// The row number is not checked and must be below the number of stored rows. The pointer leads to
// the row's cell count, not to its first cell.
const std::uint8_t* PackedRows::row_start(std::size_t row) const
{
    const std::uint64_t at = index_[row];
    return blocks_[at >> 32].data() + (at & 0xFFFFFFFFu);
}

// The number of cells in the row, not its size in bytes.
std::size_t PackedRows::row_size(std::size_t row) const
{
    Reader r { row_start(row) };
    return static_cast<std::size_t>(r.varint());
}

std::vector<Value> PackedRows::row(std::size_t row) const
{
    Reader r { row_start(row) };
    std::vector<Value> out(static_cast<std::size_t>(r.varint()));
    for (auto& v : out)
        v = r.value();
    return out;
}

PackedRows::CellWalk PackedRows::walk(std::size_t row) const
{
    Reader r { row_start(row) };
    const auto n = static_cast<std::size_t>(r.varint());
    // Hands out a pointer into the block, so the walk is usable only while these rows keep that
    // block where it is.
    return { r.p, n };
}

const std::uint8_t* PackedRows::CellRef::end() const
{
    // The kinds of a plain result are passed here; arrays and documents walk their items.
    Reader r { at_ + 1 };
    switch (*at_) {
    case TNull:
    case TFalse:
    case TTrue:
        return r.p;
    case TInt:
        r.varint();
        return r.p;
    case TFloat:
        return r.p + 8;
    case TDateTime:
        r.date();
        r.time();
        return r.p;
    case TDate:
        r.date();
        return r.p;
    case TText:
    case TDecimal:
    case TJson: {
        const auto n = static_cast<std::size_t>(r.varint());
        return r.p + n;
    }
    default:
        // Back to the tag, because skip() reads it itself. Times, bytes, cut values, arrays and
        // documents are among the kinds that come this way.
        r.p = at_;
        r.skip();
        return r.p;
    }
}

bool PackedRows::CellRef::cut() const
{
    return *at_ == TCutText || *at_ == TCutBytes || *at_ == TCutJson;
}

// A cut value reports the kind it was cut from; cut() tells the two apart.
core::ValueKind PackedRows::CellRef::kind() const
{
    using K = core::ValueKind;
    switch (*at_) {
    case TNull:
        return K::Null;
    case TFalse:
    case TTrue:
        return K::Bool;
    case TInt:
        return K::Int;
    case TFloat:
        return K::Float;
    case TText:
    case TCutText:
        return K::Text;
    case TBytes:
    case TCutBytes:
        return K::Bytes;
    case TJson:
    case TCutJson:
        return K::Json;
    case TDecimal:
        return K::Decimal;
    case TDateTime:
        return K::DateTime;
    case TDate:
        return K::Date;
    case TTime:
        return K::Time;
    case TArray:
        return K::Array;
    case TDocument:
        return K::Document;
    case TObjectId:
        return K::ObjectId;
    default:
        return K::Unsupported;
    }
}

// A view into the block, without a copy. Bytes and cut values give an empty view as well, so an
// empty result does not prove that the text is empty; value() reads those kinds.
std::string_view PackedRows::CellRef::text() const
{
    switch (*at_) {
    case TText:
    case TJson:
    case TDecimal:
    case TObjectId:
    case TUnsupported: {
        Reader r { at_ + 1 };
        const auto n = static_cast<std::size_t>(r.varint());
        return { reinterpret_cast<const char*>(r.p), n };
    }
    default:
        return {};
    }
}

// Other kinds give 0, just as a stored 0 does, so check kind() first where the difference matters.
// flag() likewise gives false for a null.
std::int64_t PackedRows::CellRef::integer() const
{
    if (*at_ != TInt)
        return 0;
    Reader r { at_ + 1 };
    return unzigzag(r.varint());
}

bool PackedRows::CellRef::flag() const
{
    return *at_ == TTrue;
}

core::Date PackedRows::CellRef::date() const
{
    // A date-time is accepted too, because its encoding begins with the date.
    if (*at_ != TDate && *at_ != TDateTime)
        return {};
    Reader r { at_ + 1 };
    return r.date();
}

core::DateTime PackedRows::CellRef::date_time() const
{
    if (*at_ != TDateTime)
        return {};
    Reader r { at_ + 1 };
    core::DateTime dt;
    dt.date = r.date();
    dt.time = r.time();
    return dt;
}

// Counts the characters of the displayed cell, capped at limit. Common kinds are answered from the
// bytes alone; the rest build a Value and ask the general function.
std::size_t PackedRows::CellRef::display_code_points(std::size_t limit) const
{
    Reader r { at_ + 1 };
    std::size_t n = 0;
    switch (*at_) {
    case TNull:
    case TTrue:
        n = 4; // "NULL", "true"
        break;
    case TFalse:
        n = 5;
        break;
    case TInt:
        n = core::decimal_digits(unzigzag(r.varint()));
        break;
    case TText:
    case TJson:
    case TDecimal: {
        const auto size = static_cast<std::size_t>(r.varint());
        // This size is in bytes, so a text with multi-byte characters takes the slower route at
        // fewer than 1000 characters.
        if (size > 1000)
            return core::display_code_points(value(), limit); // cut and marked when shown
        return core::code_points_up_to({ reinterpret_cast<const char*>(r.p), size }, limit);
    }
    case TDate:
        if (!core::fixed_form(r.date()))
            return core::display_code_points(value(), limit);
        n = 10;
        break;
    case TTime:
        if (!core::fixed_form(r.time()))
            return core::display_code_points(value(), limit);
        n = 8;
        break;
    case TDateTime: {
        const core::Date d = r.date();
        if (!core::fixed_form(d) || !core::fixed_form(r.time()))
            return core::display_code_points(value(), limit);
        // Ten for the date, one for the separator and eight for the time.
        n = 19;
        break;
    }
    default:
        // Builds its own Reader from the tag, so it does not matter how far r has already moved.
        return core::display_code_points(value(), limit);
    }
    return std::min(n, limit);
}

Value PackedRows::CellRef::value() const
{
    Reader r { at_ };
    return r.value();
}

// Steps over the cells in front, so the cost grows with the column number; to read a whole row,
// use row() or walk(). A column behind the last cell gives null, not an error.
Value PackedRows::value(std::size_t row, std::size_t column) const
{
    Reader r { row_start(row) };
    const auto n = static_cast<std::size_t>(r.varint());
    if (column >= n)
        return Value::null();
    for (std::size_t i = 0; i < column; ++i)
        r.skip();
    return r.value();
}

// May move the blocks, which invalidates cell pointers and text views taken before. Blocks without
// spare room also make the next row open a new one.
void PackedRows::shrink_to_fit()
{
    for (auto& b : blocks_)
        b.shrink_to_fit();
    index_.shrink_to_fit();
}

std::size_t PackedRows::bytes_used() const
{
    // Counts reserved memory, not just the bytes in use, but leaves out the buffer of the row
    // being built.
    std::size_t n = index_.capacity() * sizeof(std::uint64_t);
    for (const auto& b : blocks_)
        n += b.capacity();
    return n;
}

// Appends the rows of other in their order and leaves other empty. A taken or copied block changes
// its number or offset, so each index entry is rewritten.
void PackedRows::splice(PackedRows&& other)
{
    if (index_.empty()) {
        *this = std::move(other);
        // Assigned afresh, because a moved-from object need not be empty.
        other = {};
        return;
    }
    // The bytes of small chunks join the last block, so that a result handed over in many chunks
    // does not keep a mostly empty block per chunk; a block that is large and not mostly empty
    // is taken over as it is, without a copy. A block opened for small chunks is small itself: a
    // large block taken over behind it ends its filling, and it would stay mostly empty.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> moved; // other's block: ours, offset
    moved.reserve(other.blocks_.size());
    for (auto& b : other.blocks_) {
        // At least 64 KiB of data, filling half or more of the reserved memory.
        if (b.size() >= block_size / 16 && b.size() >= b.capacity() / 2) {
            moved.emplace_back(blocks_.size(), 0);
            blocks_.push_back(std::move(b));
            continue;
        }
        // There is a last block here, since an empty index returned above. Opening a new one when
        // the bytes do not fit keeps the insert below from reallocating and copying a filled
        // block.
        if (blocks_.back().capacity() - blocks_.back().size() < b.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max(first_block_size, b.size()));
        }
        auto& mine = blocks_.back();
        // The offset is noted before the insert, while size() is still the place where the bytes
        // will begin.
        moved.emplace_back(blocks_.size() - 1, mine.size());
        mine.insert(mine.end(), b.begin(), b.end());
    }
    // The index grows by doubling: a result handed over in many chunks is not copied whole at
    // every chunk.
    const std::size_t needed = index_.size() + other.index_.size();
    if (index_.capacity() < needed)
        index_.reserve(std::max(needed, 2 * index_.capacity()));
    for (auto at : other.index_) {
        const auto [block, base] = moved[at >> 32];
        // If other's block 0 was copied to offset 300 of block 2, its row at offset 40 is now at
        // block 2, offset 340.
        index_.push_back((block << 32) | (base + (at & 0xFFFFFFFFu)));
    }
    other = {};
}

} // namespace tarvo_db_core::query
