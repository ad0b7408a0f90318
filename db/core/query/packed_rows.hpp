#pragma once

// Result rows packed into a few large byte blocks: a tag byte and a compact payload per
// value (variable-length integers, length-prefixed texts) instead of one heap-backed
// value object per cell. Values are rebuilt when a row or cell is read. A driver that reads a
// large answer writes its cells here one at a time, without making a value of each.
// Threading: plain value; copies are deep; reading from several threads is safe.

#include "db/core/core/value.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace tarvo_db_core::query {

using core::Value;

class PackedRows {
public:
    class RowRef {
    public:
        RowRef(const PackedRows* rows, std::size_t index)
            : rows_(rows)
            , index_(index)
        {
        }
        std::size_t size() const { return rows_->row_size(index_); }
        bool empty() const { return size() == 0; }
        Value operator[](std::size_t column) const { return rows_->value(index_, column); }
        std::vector<Value> values() const { return rows_->row(index_); }
        operator std::vector<Value>() const { return values(); }

    private:
        const PackedRows* rows_;
        std::size_t index_;
    };

    /// A cell read where it is stored, without building its value.
    class CellRef {
    public:
        explicit CellRef(const std::uint8_t* at)
            : at_(at)
        {
        }
        core::ValueKind kind() const;
        /// Whether the cell holds only the first part of its value.
        bool cut() const;
        /// The stored text of a text, JSON, decimal, object id or unsupported cell; empty for
        /// the other kinds.
        std::string_view text() const;
        /// The payload of an integer, boolean, date or date-time cell read in place; zero,
        /// false or the default date and time for a cell of another kind.
        std::int64_t integer() const;
        bool flag() const;
        core::Date date() const;
        core::DateTime date_time() const;
        /// The code points of the cell's shown text counted up to `limit`, as
        /// core::display_code_points counts its value; a null, boolean, integer, date, time,
        /// date-time or text of up to 1,000 bytes is counted without building a value.
        std::size_t display_code_points(std::size_t limit) const;
        /// The cell as a value, built on each call.
        Value value() const;
        /// Where the cell after this one starts.
        const std::uint8_t* end() const;

    private:
        const std::uint8_t* at_;
    };

    /// The cells of a row read in order where they are stored, each cell passed over once;
    /// valid while no row is added, spliced or freed.
    class CellWalk {
    public:
        CellWalk(const std::uint8_t* first, std::size_t count)
            : at_(first)
            , left_(count)
        {
        }
        /// The cells not read yet.
        std::size_t left() const { return left_; }
        /// The next cell; only while left() is above zero.
        CellRef next()
        {
            const CellRef cell(at_);
            at_ = cell.end();
            --left_;
            return cell;
        }

    private:
        const std::uint8_t* at_;
        std::size_t left_;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RowRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RowRef;
        const_iterator(const PackedRows* rows, std::size_t index)
            : rows_(rows)
            , index_(index)
        {
        }
        RowRef operator*() const { return { rows_, index_ }; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++index_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return index_ == o.index_; }

    private:
        const PackedRows* rows_;
        std::size_t index_;
    };

    static PackedRows of(const std::vector<std::vector<Value>>& rows)
    {
        PackedRows p;
        for (const auto& r : rows)
            p.append(r);
        return p;
    }
    void append(const std::vector<Value>& row);
    /// Appends one row a cell at a time: `begin_row`, one `put` per cell, then `end_row`.
    void begin_row();
    void put_null();
    void put_bool(bool value);
    void put_int(std::int64_t value);
    void put_float(double value);
    void put_text(std::string_view text);
    /// The first part of a text, bytes or JSON value (`kind`) of `full_size` bytes; a part that
    /// is the whole value is put as it is.
    void put_cut(core::ValueKind kind, std::string_view part, std::uint64_t full_size);
    void put_decimal(std::string_view text);
    void put_json(std::string_view text);
    void put_date(const core::Date& date);
    void put_time(const core::Time& time);
    void put_date_time(const core::DateTime& instant);
    /// A value of a type the driver cannot read, named by the type.
    void put_unsupported(std::string_view type_name);
    void put(const Value& value);
    void end_row();
    /// Appends row `row` of `from` with `prefix` as its first cells.
    void append_prefixed(const std::vector<Value>& prefix, const PackedRows& from, std::size_t row);
    void reserve(std::size_t rows) { index_.reserve(rows); }
    std::size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    /// Number of values in a row (a driver may give rows of different lengths).
    std::size_t row_size(std::size_t row) const;
    std::vector<Value> row(std::size_t row) const;
    /// The cells of a row in order, read in place.
    CellWalk walk(std::size_t row) const;
    /// The value at a position; null past the end of the row.
    Value value(std::size_t row, std::size_t column) const;
    RowRef operator[](std::size_t row) const { return { this, row }; }
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, index_.size() }; }
    /// Bytes held by the blocks and the row index.
    std::size_t bytes_used() const;
    /// Gives back the room reserved beyond the rows held.
    void shrink_to_fit();
    /// Moves the rows of `other` to the end of this one.
    void splice(PackedRows&& other);

private:
    const std::uint8_t* row_start(std::size_t row) const;
    /// The block the next row of `size` bytes goes at the end of, its index entry made.
    std::vector<std::uint8_t>& next_row(std::size_t size);
    void store(const std::vector<std::uint8_t>& row);

    std::vector<std::vector<std::uint8_t>> blocks_;
    // Block number in the high 32 bits, offset in the low 32 bits.
    std::vector<std::uint64_t> index_;
    /// Room for `n` more bytes of the row being written, for the caller to fill and count in
    /// `built_`.
    std::uint8_t* room(std::size_t n)
    {
        if (building_.size() < built_ + n)
            grow_building(n);
        return building_.data() + built_;
    }
    void grow_building(std::size_t n);
    void put_tagged(std::uint8_t tag, std::string_view text);
    /// A cell already encoded.
    void put_encoded(const std::vector<std::uint8_t>& cell);

    // The row being written cell by cell: its cells from `row_head` to `built_`, with room for
    // its count (a varint of at most ten bytes) in front, and its count of cells. The buffer
    // only grows; its size is its room.
    static constexpr std::size_t row_head = 10;
    std::vector<std::uint8_t> building_;
    std::size_t built_ = row_head;
    std::size_t cells_ = 0;
};

} // namespace tarvo_db_core::query
