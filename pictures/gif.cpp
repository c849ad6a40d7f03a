// GIF decoding: the first image of a simple file (global colour table, no extensions, no local
// table, no interlace), with the variable-length LZW of the format (3 to 12-bit codes, clear and
// end codes). A private signature "F& " is accepted in place of "GIF".
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pictures/picture.h"
#include "resources/heap.h"
#include "resources/report.h"

namespace {

constexpr int max_bits = 12;
constexpr int table_size = 4097;

constexpr std::array<std::uint32_t, max_bits + 1> code_mask = [] {
    std::array<std::uint32_t, max_bits + 1> m{};
    for (int s = 0; s <= max_bits; ++s) m[s] = (1u << s) - 1;
    return m;
}();

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

struct gif_context {
    std::span<const std::uint8_t> file;
    std::size_t pos = 0;
    const char* name;

    // The current sub-block and the byte whose high bits are still unread.
    std::uint8_t block[256] = {};
    int block_left = 0;
    int block_pos = 0;
    std::uint32_t current = 0;
    int bits_left = 0;

    std::uint8_t getb()
    {
        if (pos >= file.size()) s_panic("gif.getb: unexpected end of gif file");
        return file[pos++];
    }

    std::uint32_t u16()
    {
        const std::uint32_t low = getb();  // two statements: the operands of | are unsequenced
        return low | (getb() << 8);
    }

    std::uint32_t next_data_byte()
    {
        if (block_left == 0) {
            block_left = getb();
            // The terminating empty block while codes are still wanted: the image data is cut short.
            if (block_left == 0) s_panic("gif.getb: unexpected end of gif file");
            for (int i = 0; i < block_left; ++i) block[i] = getb();
            block_pos = 0;
        }
        --block_left;
        return block[block_pos++];
    }

    // Codes are packed least significant bit first across bytes and sub-blocks.
    std::uint32_t read_code(int s)
    {
        if (bits_left == 0) {
            current = next_data_byte();
            bits_left = 8;
        }
        std::uint32_t code = current >> (8 - bits_left);
        int gathered = bits_left;
        while (gathered < s) {
            current = next_data_byte();
            code |= current << gathered;
            gathered += 8;
        }
        bits_left = gathered - s;
        return code & code_mask[s];
    }
};

template <typename T>
std::unique_ptr<T[], free_deleter> table_alloc()
{
    auto* p = static_cast<T*>(std::calloc(table_size, sizeof(T)));
    if (!p) s_panic("l_loadgif: not enough memory");
    return std::unique_ptr<T[], free_deleter>(p);
}

void lzw_decode(gif_context& g, int m, std::uint8_t* out, std::size_t count)
{
    auto stack = table_alloc<std::uint8_t>();
    auto suffix = table_alloc<std::uint8_t>();
    auto prefix = table_alloc<std::uint16_t>();

    std::uint8_t* const end = out + count;
    const std::uint32_t clear = 1u << m;
    const std::uint32_t end_code = clear + 1;
    const std::uint32_t first_free = clear + 2;
    int s = m + 1;
    std::uint32_t top_slot = 1u << s;
    std::uint32_t slot = first_free;
    std::uint32_t old_code = 0;
    std::uint32_t first_char = 0;

    while (out < end) {
        std::uint32_t w = g.read_code(s);
        if (w == end_code) return;
        if (w == clear) {
            s = m + 1;
            slot = first_free;
            top_slot = 1u << s;
            do w = g.read_code(s);
            while (w == clear);
            if (w == end_code) return;
            if (w >= slot) w = 0;
            old_code = first_char = w;
            *out++ = static_cast<std::uint8_t>(w);
            continue;
        }
        // A code beyond the next free slot refers to nothing the encoder could have made; taking
        // it would chain through undefined entries.
        if (w > slot) s_panic("l_loadgif: %s has an invalid code", g.name);
        std::uint8_t* sp = stack.get();
        std::uint32_t code = w;
        if (code >= slot) {
            *sp++ = static_cast<std::uint8_t>(first_char);
            code = old_code;
        }
        // Every prefix is below its own slot, so this walk ends within 4096 steps.
        while (code >= first_free) {
            *sp++ = suffix[code];
            code = prefix[code];
        }
        *sp++ = static_cast<std::uint8_t>(code);
        if (slot < top_slot) {
            suffix[slot] = static_cast<std::uint8_t>(code);
            first_char = code;
            prefix[slot] = static_cast<std::uint16_t>(old_code);
            ++slot;
            old_code = w;
        }
        if (slot >= top_slot && s < max_bits) {
            ++s;
            top_slot <<= 1;
        }
        while (sp > stack.get() && out < end) *out++ = *--sp;
    }
}

}  // namespace

int gif_decode(std::span<const std::uint8_t> file, const char* name, picture_record& record, int type, int k)
{
    if (type == 0) type = 2;
    if (type != 1 && type != 2) s_panic("l_loadgif: %s cannot be converted", name);
    gif_context g{file, 0, name};
    std::uint8_t header[6];
    for (auto& b : header) b = g.getb();
    if (std::memcmp(header, "GIF", 3) != 0 && std::memcmp(header, "F& ", 3) != 0)
        s_panic("l_loadgif: %s is not a GIF file", name);

    std::uint8_t screen[7];
    for (auto& b : screen) b = g.getb();
    picture_state& pic = picture_loader();
    // The colour table is read whatever the table flag says; entries beyond it stay black.
    pic.l_palette.fill(0);
    const int colours = 2 << (screen[4] & 7);
    for (int i = 0; i < 3 * colours; ++i) pic.l_palette[i] = g.getb();

    for (int i = 0; i < 5; ++i) g.getb();  // separator, left, top
    pic.width = static_cast<int>(g.u16());
    pic.height = static_cast<int>(g.u16());
    pic.bits = 8;
    const std::size_t count = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
    l_block block(count, k);
    // Image data that ends early leaves the rest of the picture at colour 0, not at old memory.
    std::memset(block.bytes(), 0, count);

    g.getb();  // packed fields: no local table, no interlace
    const int m = g.getb();
    if (m < 2 || m > 9) s_panic("l_loadgif: %s has size problems", name);
    lzw_decode(g, m, block.bytes(), count);

    if (type == 1) l_togrey(block.bytes());
    record.pixels = block.release();
    return type;
}

int l_loadgif(const char* name, picture_record& record, int type, int k)
{
    if (type != 0 && type != 1 && type != 2) s_panic("l_loadgif: %s cannot be converted", name);
    const loaded_file file(name);
    return gif_decode(file.bytes(), name, record, type, k);
}
