#pragma once
// The file table of a GRF archive, kept as it was inflated: each record's name (stored bytes and
// the 0x00 terminator) and its fields stay where they are, beside one 32-bit start per record and
// an index by name. Entries are decoded when they are asked for.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"
#include "grf/reader/grf_entry.h"

namespace grf {

// The fields of a record after its name.
struct GrfRecord {
    std::uint32_t compressed_size;
    std::uint32_t aligned_size;
    std::uint32_t real_size;
    std::uint8_t flags;
    std::uint64_t offset;  // absolute position of the content
};

class GrfTable {
public:
    class Iterator;

    // No entries.
    GrfTable() = default;
    // Splits the inflated table into `file_count` records; a record whose name came earlier is
    // skipped. A name without its terminator, or a first record cut short: "Failed to parse file
    // table"; bytes left over or fewer distinct records than counted: "GRF partial/duplicate table".
    static GrfResult<GrfTable> parse(Bytes table, std::uint64_t file_count);

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    // Records in table order.
    GrfEntry entry(std::size_t index) const;
    GrfRecord record(std::size_t index) const;
    // The index of the record of exactly that (decoded) name.
    std::optional<std::size_t> find(std::string_view name) const;

    Iterator begin() const;
    Iterator end() const;

private:
    std::string_view stored_name(std::size_t index) const;
    // The slot that holds the record of that stored name, or the free slot where it belongs.
    std::size_t probe(std::string_view stored, std::uint64_t hash) const;

    Bytes bytes_;
    std::vector<std::uint32_t> starts_;  // where each record's name begins
    std::vector<std::uint32_t> slots_;   // open addressing by name: record index + 1, or 0 when free
};

// Every entry in table order, decoded one at a time.
class GrfTable::Iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = GrfEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = GrfEntry;

    Iterator() = default;
    Iterator(const GrfTable* table, std::size_t index) : table_(table), index_(index) {}
    GrfEntry operator*() const { return table_->entry(index_); }
    Iterator& operator++() {
        ++index_;
        return *this;
    }
    Iterator operator++(int) {
        Iterator before = *this;
        ++index_;
        return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

private:
    const GrfTable* table_ = nullptr;
    std::size_t index_ = 0;
};

inline GrfTable::Iterator GrfTable::begin() const { return {this, 0}; }
inline GrfTable::Iterator GrfTable::end() const { return {this, size()}; }

}  // namespace grf
