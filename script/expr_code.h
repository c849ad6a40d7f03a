#pragma once
// The compiler's output before layout: a list of code pieces, and the pool of constants that
// the pieces address. Constants sit after the code, one 8-byte slot each, shared by value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct code_piece {
    enum kind_t : std::uint8_t { instruction, padding, data };
    std::uint64_t bytes = 0;  // instruction bytes, little-endian
    std::uint8_t count = 0;   // instruction bytes used, or padding length
    kind_t kind = instruction;
    int slot = -1;            // const_pool entry addressed by a 4-byte displacement after the bytes
    double value = 0;         // a data piece's constant

    std::size_t size() const { return kind == data ? 8 : count + (slot >= 0 ? 4u : 0u); }
};

class const_pool {
public:
    static constexpr int bucket_count = 64;

    // The entry holding v, made on first use. Values are shared when their bits agree, so +0 and
    // -0 keep their own slots and 1/(x*0) keeps its sign.
    int add(double v);
    int entries() const { return static_cast<int>(entries_.size()); }
    static unsigned bucket_of(double v);

    // Gives each entry the next 8-byte slot from `first_offset`, visiting buckets 0..63 and each
    // chain from its newest entry, and appends one data piece per entry.
    void lay_out(std::size_t first_offset, std::vector<code_piece>& pieces);
    std::size_t offset(int entry) const { return entries_[static_cast<std::size_t>(entry)].offset; }

private:
    struct entry {
        double value;
        int next;           // older entry of the same bucket, or -1
        std::size_t offset; // byte offset of the slot from the start of the code
    };
    std::vector<entry> entries_;
    std::array<int, bucket_count> heads_ = [] {
        std::array<int, bucket_count> h{};
        h.fill(-1);
        return h;
    }();
};

// One instruction of up to eight bytes, optionally followed by the displacement of a constant.
code_piece code_instruction(std::uint64_t bytes, int count, int slot = -1);
