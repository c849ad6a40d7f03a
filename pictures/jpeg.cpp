// Baseline JPEG decoding for the show's pictures: JFIF, 8-bit samples, Huffman coding, one
// interleaved scan, either one grey component or three with the luma sampled 2x1 or 2x2. Tables
// are used by position (component 1: DC 0, AC 0, quantisation 0; components 2 and 3: the
// tables 1), whatever the frame and scan headers name. Chroma is upsampled by repetition.
#include <algorithm>
#include <cstring>

#include "geometry/numeric.h"
#include "pictures/jpeg_idct.h"
#include "pictures/picture.h"
#include "resources/heap.h"
#include "resources/report.h"

namespace {

// Natural (row-major) index of each zig-zag position.
constexpr std::array<std::uint8_t, 64> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

enum huff_slot { dc0, ac0, dc1, ac1 };

struct huff_table {
    std::array<std::uint8_t, 17> counts{};  // codes of each length 1..16
    std::array<std::uint8_t, 256> symbols{};
    int total = 0;
    // Derived: first code of each length, left-aligned in 16 bits (base[17] = 65536), the index of
    // its first symbol, and a lookahead of (length, symbol) for every code of 8 bits or less.
    std::array<std::uint32_t, 18> base{};
    std::array<int, 17> first_index{};
    std::array<std::uint8_t, 256> look_length{};
    std::array<std::uint8_t, 256> look_symbol{};
};

struct jpeg_component {
    int id = 0;
    int h = 0;
    int v = 0;
    int tq = 0;
};

enum class jpeg_layout { grey, colour_2x1, colour_2x2 };

struct jpeg_context {
    std::span<const std::uint8_t> file;
    std::size_t pos = 0;

    int width = 0;
    int height = 0;
    int components = 0;
    std::array<jpeg_component, 3> comp{};
    std::array<std::array<std::uint8_t, 64>, 2> quant{};  // natural order
    std::array<std::array<double, 64>, 2> qt{};           // derived for the IDCT
    std::array<huff_table, 4> huff{};

    // Entropy-coded data: bits enter at the bottom of the accumulator, which is topped up to more
    // than 56 bits so a Huffman code and its value bits come from one fill.
    std::uint64_t acc = 0;
    int bits = 0;
    bool at_marker = false;
    std::array<std::uint32_t, 3> predictor{};  // wraps, as hostile DC differences may pile up

    std::uint8_t get_1()
    {
        if (pos >= file.size()) s_panic("jpeg.get_1: unexpected end of jpeg file");
        return file[pos++];
    }
    unsigned get_2()
    {
        const unsigned high = get_1();  // two statements: the operands of | are unsequenced
        return (high << 8) | get_1();
    }

    int get_marker()
    {
        for (;;) {
            if (get_1() != 0xFF) s_panic("jpeg.get_marker: garbage data between markers");
            int code = get_1();
            while (code == 0xFF) code = get_1();
            if (code != 0) return code;
        }
    }

    // The payload length of the segment whose length field comes next.
    int get_len()
    {
        const unsigned length = get_2();
        if (pos + length > file.size()) s_panic("jpeg.get_len: marker exceeds file");
        return static_cast<int>(length) - 2;
    }

    void skip_segment()
    {
        const int payload = get_len();
        pos = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos) + payload);
    }

    // --- header segments ---

    void get_sof()
    {
        const int payload = get_len();
        if (get_1() != 8) s_panic("jpeg.get_sof: only 8 bit channels are supported");
        height = static_cast<int>(get_2());
        width = static_cast<int>(get_2());
        if (width == 0 || height == 0) s_panic("jpeg.get_sof: invalid image dimensions");
        components = get_1();
        if (components != 1 && components != 3) s_panic("jpeg.get_sof: only grayscale or rgb jpegs are supported");
        for (int i = 0; i < components; ++i) {
            comp[i].id = get_1();
            const int hv = get_1();
            comp[i].h = hv >> 4;
            comp[i].v = hv & 15;
            comp[i].tq = get_1();
        }
        if (6 + 3 * components != payload) s_panic("jpeg.get_sof: marker size mismatch");
    }

    void get_dht()
    {
        int payload = get_len();
        while (payload > 0) {
            const int tc = get_1();
            huff_table* t = tc == 0x00 ? &huff[dc0] : tc == 0x10 ? &huff[ac0] : tc == 0x01 ? &huff[dc1]
                          : tc == 0x11 ? &huff[ac1] : nullptr;
            if (!t) s_panic("jpeg.get_dht: unsupported huffman table");
            int sum = 0;
            for (int l = 1; l <= 16; ++l) sum += t->counts[l] = get_1();
            if (sum > 256 || sum > payload - 17) s_panic("jpeg.get_dht: huffman table overrun");
            for (int i = 0; i < sum; ++i) t->symbols[i] = get_1();
            t->total = sum;
            payload -= 17 + sum;
        }
    }

    void get_dqt()
    {
        int payload = get_len();
        while (payload > 0) {
            const int t = get_1();  // a 16-bit table (precision nibble 1) is refused here too
            if (t > 1) s_panic("jpeg.get_dqt: too many quantization tables");
            for (int i = 0; i < 64; ++i) quant[t][zigzag[i]] = get_1();
            payload -= 65;
        }
    }

    void get_jfif()
    {
        const int payload = get_len();
        if (payload != 14) s_panic("jpeg.get_jfif: missized JFIF marker");
        std::uint8_t j[14];
        for (auto& b : j) b = get_1();
        if (std::memcmp(j, "JFIF", 5) != 0 && std::memcmp(j, "F& Z", 5) != 0)
            s_panic("jpeg.get_jfif: invalid JFIF marker");
        if (j[5] != 1 || j[6] >= 3) s_panic("jpeg.get_jfif: unsupported JFIF version");
    }

    // Reads markers up to the start of scan; the entropy-coded data follows.
    void read_header()
    {
        for (;;) {
            const int marker = get_marker();
            switch (marker) {
            case 0xC0:
            case 0xC1: get_sof(); break;
            case 0xC4: get_dht(); break;
            case 0xCC: s_panic("jpeg.read_header: DAC marker not supported");
            case 0xD9: s_panic("jpeg.read_header: header only jpeg file");
            case 0xDA: skip_segment(); return;
            case 0xDB: get_dqt(); break;
            case 0xDD: s_panic("jpeg.read_header: DRI marker not supported");
            case 0xE0: get_jfif(); break;
            case 0xFE: skip_segment(); break;
            default:
                if (marker >= 0xD0 && marker <= 0xD8) break;
                if (marker >= 0xC2 && marker <= 0xCF) s_panic("jpeg.read_header: unsupported jpeg encoding");
                if (marker >= 0xE1 && marker <= 0xEF) s_panic("jpeg.read_header: unsupported APP# marker");
                s_panic("jpeg.read_header: unknown or unexpected marker: 0x%02X", marker);
            }
        }
    }

    // --- entropy-coded data ---

    std::uint32_t next_data_byte()
    {
        if (at_marker) return 0;
        for (;;) {
            if (pos >= file.size()) return 0;
            const std::uint8_t b = file[pos++];
            if (b != 0xFF) return b;
            if (pos >= file.size()) return 0;
            const std::uint8_t next = file[pos];
            if (next == 0x00) {
                ++pos;
                return 0xFF;
            }
            if (next == 0xFF) continue;  // fill byte: the second 0xFF is looked at anew
            // A marker: neither it nor anything after it is data; zeros from here on.
            --pos;
            at_marker = true;
            return 0;
        }
    }

    void fill()
    {
        while (bits <= 56) {
            // Most bytes are plain data: take them without the marker and end-of-file cases.
            const bool plain = pos < file.size() && file[pos] != 0xFF && !at_marker;
            acc = (acc << 8) | (plain ? file[pos++] : next_data_byte());
            bits += 8;
        }
    }
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(acc >> (bits - n)) & ((1u << n) - 1); }

    std::uint32_t get_bits(int n)
    {
        if (bits < n) fill();
        const std::uint32_t v = peek(n);
        bits -= n;
        return v;
    }

    int decode(const huff_table& t)
    {
        if (bits < 16) fill();
        const std::uint32_t p = peek(8);
        if (const int l = t.look_length[p]) {
            bits -= l;
            return t.look_symbol[p];
        }
        const std::uint32_t w = peek(16);
        int l = 9;
        while (w >= t.base[l + 1]) ++l;  // base[17] = 65536 ends the walk at 16
        bits -= l;
        const int index = t.first_index[l] + static_cast<int>((w - t.base[l]) >> (16 - l));
        // A code in the unused end of the code space (corrupt data) reads as symbol 0.
        return index < t.total ? t.symbols[index] : 0;
    }

    // A value of s bits, extended: v below 2^(s-1) stands for v - 2^s + 1.
    int receive_extend(int s)
    {
        const int v = static_cast<int>(get_bits(s));
        return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }

    void decode_block(int c, const huff_table& dc, const huff_table& ac, int* coef)
    {
        std::fill(coef, coef + 64, 0);
        // Difference categories above 16 exist only in corrupt data; they read as 16 bits.
        const int s = std::min(decode(dc), 16);
        const int diff = s ? receive_extend(s) : 0;
        predictor[c] += static_cast<std::uint32_t>(diff);
        coef[0] = static_cast<std::int32_t>(predictor[c]);
        for (int k = 1; k < 64;) {
            const int rs = decode(ac);
            const int r = rs >> 4;
            const int size = rs & 15;
            k += r;
            if (size) {
                const int v = receive_extend(size);
                if (k < 64) coef[zigzag[k]] = v;
                ++k;
            } else if (r == 15) {
                ++k;
            } else {
                break;
            }
        }
    }
};

void create_huf(huff_table& t)
{
    std::uint32_t code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
        t.base[l] = code;
        t.first_index[l] = index;
        code += static_cast<std::uint32_t>(t.counts[l]) << (16 - l);
        index += t.counts[l];
        if (code > 65536) s_panic("jpeg.create_huf: huffman table corrupted");
    }
    t.base[17] = 65536;
    t.look_length.fill(0);
    t.look_symbol.fill(0);
    for (int l = 1; l <= 8; ++l)
        for (int j = 0; j < t.counts[l]; ++j) {
            const std::uint32_t first = (t.base[l] >> 8) + (static_cast<std::uint32_t>(j) << (8 - l));
            const std::uint8_t symbol = t.symbols[t.first_index[l] + j];
            for (std::uint32_t e = first; e < first + (1u << (8 - l)); ++e) {
                t.look_length[e] = static_cast<std::uint8_t>(l);
                t.look_symbol[e] = symbol;
            }
        }
}

// JFIF colour conversion, one table per term, each entry rounded to nearest (ties to even), with
// d = Cb - 128 or Cr - 128: red 1.402 d, blue 1.772 d, and the green parts -0.34414 d and
// -0.71414 d in 16.16, summed and floored per pixel (G = Y + ((green_cb + green_cr) >> 16)).
struct colour_tables {
    std::array<int, 256> red_cr;
    std::array<int, 256> blue_cb;
    std::array<int, 256> green_cb;
    std::array<int, 256> green_cr;
};

const colour_tables& colour_conversion()
{
    static const colour_tables tables = [] {
        colour_tables t{};
        for (int v = 0; v < 256; ++v) {
            const double d = v - 128;
            t.red_cr[v] = round_nearest_i32(1.402 * d);
            t.blue_cb[v] = round_nearest_i32(1.772 * d);
            t.green_cb[v] = round_nearest_i32(-0.34414 * d * 65536);
            t.green_cr[v] = round_nearest_i32(-0.71414 * d * 65536);
        }
        return t;
    }();
    return tables;
}

inline std::uint16_t pixel_565(int r, int g, int b)
{
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Copies the part of an MCU's samples that lies inside the picture.
void store_grey(const std::uint8_t* samples, int stride, int w, int h, std::uint8_t* out, int out_width)
{
    for (int y = 0; y < h; ++y, samples += stride, out += out_width) std::memcpy(out, samples, static_cast<std::size_t>(w));
}

void store_colour(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int v_shift, int w,
                  int h, std::uint16_t* out, int out_width)
{
    const colour_tables& t = colour_conversion();
    for (int y = 0; y < h; ++y, luma += 16, out += out_width) {
        const std::uint8_t* cb_row = cb + 8 * (y >> v_shift);
        const std::uint8_t* cr_row = cr + 8 * (y >> v_shift);
        for (int x = 0; x < w; ++x) {
            const int yv = luma[x];
            const int b = cb_row[x >> 1];
            const int r = cr_row[x >> 1];
            out[x] = pixel_565(yv + t.red_cr[r], yv + ((t.green_cb[b] + t.green_cr[r]) >> 16), yv + t.blue_cb[b]);
        }
    }
}

void decode_grey(jpeg_context& j, std::uint8_t* out)
{
    int coef[64];
    std::uint8_t samples[64];
    for (int my = 0; my < j.height; my += 8)
        for (int mx = 0; mx < j.width; mx += 8) {
            j.decode_block(0, j.huff[dc0], j.huff[ac0], coef);
            jpeg_idct_float(coef, j.qt[0].data(), samples, 8);
            store_grey(samples, 8, std::min(8, j.width - mx), std::min(8, j.height - my),
                       out + static_cast<std::size_t>(my) * j.width + mx, j.width);
        }
}

// Colour files: the MCU is 16 wide and 8 (2x1) or 16 (2x2) high; luma blocks left to right, top
// to bottom, then Cb and Cr. For a grey result the chroma is only decoded to keep the bits in step.
void decode_colour(jpeg_context& j, jpeg_layout layout, bool to_565, void* pixels)
{
    const int mcu_h = layout == jpeg_layout::colour_2x2 ? 16 : 8;
    const int luma_blocks = mcu_h / 4;
    int coef[64];
    std::uint8_t luma[16 * 16];
    std::uint8_t cb[64];
    std::uint8_t cr[64];
    for (int my = 0; my < j.height; my += mcu_h)
        for (int mx = 0; mx < j.width; mx += 16) {
            for (int b = 0; b < luma_blocks; ++b) {
                j.decode_block(0, j.huff[dc0], j.huff[ac0], coef);
                jpeg_idct_float(coef, j.qt[0].data(), luma + (b >> 1) * 128 + (b & 1) * 8, 16);
            }
            j.decode_block(1, j.huff[dc1], j.huff[ac1], coef);
            if (to_565) jpeg_idct_float(coef, j.qt[1].data(), cb, 8);
            j.decode_block(2, j.huff[dc1], j.huff[ac1], coef);
            if (to_565) jpeg_idct_float(coef, j.qt[1].data(), cr, 8);

            const int w = std::min(16, j.width - mx);
            const int h = std::min(mcu_h, j.height - my);
            const std::size_t at = static_cast<std::size_t>(my) * j.width + mx;
            if (to_565)
                store_colour(luma, cb, cr, mcu_h == 16 ? 1 : 0, w, h, static_cast<std::uint16_t*>(pixels) + at, j.width);
            else
                store_grey(luma, 16, w, h, static_cast<std::uint8_t*>(pixels) + at, j.width);
        }
}

bool is_colour_layout(const jpeg_context& j, int luma_v)
{
    return j.comp[0].h == 2 && j.comp[0].v == luma_v && j.comp[1].h == 1 && j.comp[1].v == 1 && j.comp[2].h == 1 &&
           j.comp[2].v == 1;
}

}  // namespace

int jpeg_decode(std::span<const std::uint8_t> file, const char* name, picture_record& record, int type, int k)
{
    jpeg_context j{file};
    j.read_header();

    jpeg_layout layout;
    if (j.components == 1 && j.comp[0].h == 1 && j.comp[0].v == 1)
        layout = jpeg_layout::grey;
    else if (j.components == 3 && is_colour_layout(j, 1))
        layout = jpeg_layout::colour_2x1;
    else if (j.components == 3 && is_colour_layout(j, 2))
        layout = jpeg_layout::colour_2x2;
    else
        s_panic("l_loadjpeg: unsupported subsampling type");

    if (type == 0) type = layout == jpeg_layout::grey ? 1 : 3;
    if (type != 1 && !(type == 3 && layout != jpeg_layout::grey)) s_panic("l_loadjpeg: %s cannot be converted", name);

    create_huf(j.huff[dc0]);
    create_huf(j.huff[ac0]);
    if (layout != jpeg_layout::grey) {
        create_huf(j.huff[dc1]);
        create_huf(j.huff[ac1]);
    }
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) j.qt[t][i] = j.quant[t][i] * aan_scale[i / 8] * aan_scale[i % 8] * 0.125;

    picture_state& pic = picture_loader();
    pic.width = j.width;
    pic.height = j.height;
    pic.bits = type == 3 ? 16 : 8;
    const std::size_t count = static_cast<std::size_t>(j.width) * static_cast<std::size_t>(j.height);
    l_block block(type == 3 ? 2 * count : count, k);
    if (layout == jpeg_layout::grey)
        decode_grey(j, block.bytes());
    else
        decode_colour(j, layout, type == 3, block.bytes());
    record.pixels = block.release();
    if (type == 3) return 2;
    l_greyramp();
    return 1;
}

int l_loadjpeg(const char* name, picture_record& record, int type, int k)
{
    const loaded_file file(name);
    return jpeg_decode(file.bytes(), name, record, type, k);
}
