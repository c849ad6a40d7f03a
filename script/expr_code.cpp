// Code layout and executable memory for compiled formulas. The pieces are the x87 instructions
// of the tree; on x86-64 a constant operand [disp32] is RIP-relative, so the displacement of each
// reference is measured from the end of its instruction and the bytes are position-independent.
#include "script/expr_code.h"

#include <bit>
#include <cstring>

#include <sys/mman.h>

#include "script/expr_tree.h"

code_piece code_instruction(std::uint64_t bytes, int count, int slot)
{
    code_piece p;
    p.bytes = bytes;
    p.count = static_cast<std::uint8_t>(count);
    p.slot = slot;
    return p;
}

unsigned const_pool::bucket_of(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto lo = static_cast<std::uint32_t>(bits);
    const auto hi = static_cast<std::uint32_t>(bits >> 32);
    return (2u * (lo + hi) * 2654435769u) >> 26;
}

int const_pool::add(double v)
{
    const unsigned b = bucket_of(v);
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int e = heads_[b]; e >= 0; e = entries_[static_cast<std::size_t>(e)].next)
        if (std::bit_cast<std::uint64_t>(entries_[static_cast<std::size_t>(e)].value) == bits) return e;
    entries_.push_back({v, heads_[b], 0});
    heads_[b] = static_cast<int>(entries_.size()) - 1;
    return heads_[b];
}

void const_pool::lay_out(std::size_t first_offset, std::vector<code_piece>& pieces)
{
    std::size_t offset = first_offset;
    for (int b = 0; b < bucket_count; ++b)
        for (int e = heads_[b]; e >= 0; e = entries_[static_cast<std::size_t>(e)].next) {
            entry& en = entries_[static_cast<std::size_t>(e)];
            en.offset = offset;
            offset += 8;
            code_piece d;
            d.kind = code_piece::data;
            d.value = en.value;
            pieces.push_back(d);
        }
}

namespace {

// A piece holds at most eight instruction bytes; the exit goes in as two pieces.
static_assert(sizeof expr_entry_code <= 8 && sizeof expr_exit_code - 4 <= 8);

code_piece bytes_piece(const std::uint8_t* bytes, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
    return code_instruction(v, static_cast<int>(n));
}

// Compiled code sits 16 bytes into its own mapping; the mapping's length is kept in front of it.
[[maybe_unused]] constexpr std::size_t code_header = 16;

}  // namespace

bool expr_assemble(const char* text, int* error, std::vector<std::uint8_t>& bytes, std::vector<std::size_t>* piece_ends)
{
    expr_tree tree = expr_fold_text(text, error);
    if (!tree) return false;

    piece_list pieces;
    const_pool pool;
    pieces.push_back(bytes_piece(expr_entry_code, sizeof expr_entry_code));
    tree->emit(pieces, pool);
    pieces.push_back(bytes_piece(expr_exit_code, 4));  // fstp qword [rsp-8]
    pieces.push_back(bytes_piece(expr_exit_code + 4, sizeof expr_exit_code - 4));  // movsd xmm0, [rsp-8]
    pieces.push_back(code_instruction(0xC3, 1));  // ret

    std::size_t size = 0;
    for (const code_piece& p : pieces) size += p.size();
    if (size % 8 != 0) {
        code_piece pad;
        pad.kind = code_piece::padding;
        pad.count = static_cast<std::uint8_t>(8 - size % 8);
        pieces.push_back(pad);
        size += pad.count;
    }
    pool.lay_out(size, pieces);

    bytes.clear();
    if (piece_ends) piece_ends->clear();
    for (const code_piece& p : pieces) {
        if (p.kind == code_piece::data) {
            const auto v = std::bit_cast<std::uint64_t>(p.value);
            for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        } else if (p.kind == code_piece::padding) {
            bytes.insert(bytes.end(), p.count, 0xCC);  // int3, never reached
        } else {
            for (int i = 0; i < p.count; ++i) bytes.push_back(static_cast<std::uint8_t>(p.bytes >> (8 * i)));
            if (p.slot >= 0) {
                const auto end = static_cast<std::int64_t>(bytes.size() + 4);
                const auto disp = static_cast<std::uint32_t>(static_cast<std::int64_t>(pool.offset(p.slot)) - end);
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(disp >> (8 * i)));
            }
        }
        if (piece_ends) piece_ends->push_back(bytes.size());
    }
    return true;
}

#if defined(__x86_64__)
// Other processors evaluate the folded tree behind the same function pointer (expr_slots.cpp).
expr_fn expr_compile(const char* text, int* error)
{
    std::vector<std::uint8_t> code;
    if (!expr_assemble(text, error, code, nullptr)) return nullptr;
    const std::size_t length = code_header + code.size();
    // Written while writable, then made executable: never both at once.
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return *error = expr_memory_error, nullptr;
    auto* base = static_cast<std::uint8_t*>(map);
    std::memcpy(base, &length, sizeof length);
    std::memcpy(base + code_header, code.data(), code.size());
    if (mprotect(map, length, PROT_READ | PROT_EXEC) != 0) {
        munmap(map, length);
        return *error = expr_memory_error, nullptr;
    }
    return reinterpret_cast<expr_fn>(base + code_header);
}

void expr_release(expr_fn fn)
{
    if (!fn) return;
    auto* base = reinterpret_cast<std::uint8_t*>(fn) - code_header;
    std::size_t length;
    std::memcpy(&length, base, sizeof length);
    munmap(base, length);
}
#endif
