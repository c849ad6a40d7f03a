/*
 * Serialises an xm_module into XM bytes and reads the layout back for checks. xm_bytes appends
 * little-endian values. It collects both the whole file and each pattern's packed data, which must
 * be complete before the pattern header can state its size. xm_encode validates the counts, then
 * writes the header, the 256-byte order table, every pattern and every instrument into one buffer.
 * xm_read_layout walks the header and the pattern headers by the sizes stored in them, without
 * decoding notes or instruments.
 */
#include "tools/velmora/writers/xm_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

class xm_bytes {
public:
    std::vector<std::uint8_t> out;
    void u8(int v) { out.push_back(static_cast<std::uint8_t>(v)); }
    // Low byte first; u32 writes its low half first.
    void u16(int v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<int>(v & 0xFFFF));
        u16(static_cast<int>(v >> 16));
    }
    // A fixed-width field, cut or zero-padded. A name that fills the field has no terminator.
    void text(const std::string& s, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) u8(i < s.size() ? s[i] : 0);
    }
    void pad_to(std::size_t size)
    {
        while (out.size() < size) u8(0);
    }
};

// These do no bounds checks; xm_read_layout checks sizes before calling them.
std::uint16_t read_u16(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at) { return read_u16(b, at) | (static_cast<std::uint32_t>(read_u16(b, at + 2)) << 16); }

void write_pattern(xm_bytes& file, const xm_pattern& pattern, int channels)
{
    // Rows must be 1 to 256, and there must be exactly rows x channels cells.
    if (pattern.rows < 1 || pattern.rows > 256 || pattern.cells.size() != static_cast<std::size_t>(pattern.rows * channels))
        throw std::invalid_argument("xm_encode: a pattern's cells do not match its rows and channels");
    xm_bytes data;
    for (const xm_cell& c : pattern.cells) {
        // Packed form: a flag byte says which of the five fields follow.
        const int flags = 0x80 | (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) | (c.effect ? 8 : 0) |
                          (c.param ? 16 : 0);
        data.u8(flags);
        if (c.note) data.u8(c.note);
        if (c.instrument) data.u8(c.instrument);
        if (c.volume) data.u8(c.volume);
        if (c.effect) data.u8(c.effect);
        if (c.param) data.u8(c.param);
    }
    // Pattern header: its length 9, packing type 0, the row count and the size of the packed data.
    file.u32(9);
    file.u8(0);
    file.u16(pattern.rows);
    file.u16(static_cast<int>(data.out.size()));
    file.out.insert(file.out.end(), data.out.begin(), data.out.end());
}

void write_instrument(xm_bytes& file, const xm_instrument& ins)
{
    const std::size_t start = file.out.size();
    // Instrument header size. pad_to below makes the written header match it.
    file.u32(263);
    file.text(ins.name, 22);
    file.u8(0);
    // One sample, with a 40-byte sample header.
    file.u16(1);
    file.u32(40);
    // The 96-entry note-to-sample map is all zero, so every note plays the one sample.
    for (int i = 0; i < 96; ++i) file.u8(0);
    const auto& env = ins.volume_envelope;
    if (env.size() > 12) throw std::invalid_argument("xm_encode: an envelope holds at most 12 points");
    // Always 12 points of tick and value; unused points are zero.
    for (std::size_t i = 0; i < 12; ++i) {
        file.u16(i < env.size() ? env[i].tick : 0);
        file.u16(i < env.size() ? env[i].value : 0);
    }
    for (int i = 0; i < 24; ++i) file.u16(0);  // no panning envelope
    // Volume point count, then 0 panning points.
    file.u8(static_cast<int>(env.size()));
    file.u8(0);
    // With no sustain point this writes 0, and the type byte below leaves the sustain bit clear.
    file.u8(std::max(ins.sustain_point, 0));
    file.u8(0);
    file.u8(0);
    file.u8(0);
    file.u8(0);
    file.u8(0);
    // Volume envelope type: bit 0 on, bit 1 sustain.
    file.u8((env.empty() ? 0 : 1) | (ins.sustain_point >= 0 ? 2 : 0));
    file.u8(0);
    file.u8(0);
    file.u8(0);
    file.u8(0);
    file.u8(0);
    file.u16(ins.fadeout);
    file.pad_to(start + 263);

    // The player's rate for C-4 is 8363 Hz shifted by the relative note and the finetune (1/128 semitone).
    const double semitones = 12.0 * std::log2(static_cast<double>(ins.rate_at_c4) / 8363.0);
    // Rate 8000 gives 12 x log2(8000/8363) ≈ -0.768 semitones, so relative -1 and finetune
    // round(0.232 x 128) = 30.
    int relative = static_cast<int>(std::floor(semitones));
    int finetune = static_cast<int>(std::lround((semitones - relative) * 128.0));
    // Rounding can reach 128; that carries into the relative note.
    if (finetune >= 128) {
        ++relative;
        finetune -= 128;
    }
    if (finetune > 127) finetune = 127;
    // Lengths and loop points are stored in bytes, two per 16-bit sample.
    const std::uint32_t bytes = static_cast<std::uint32_t>(ins.samples.size() * 2);
    file.u32(bytes);
    file.u32(static_cast<std::uint32_t>(ins.loop_start * 2));
    file.u32(static_cast<std::uint32_t>(ins.loop_length * 2));
    file.u8(std::clamp(ins.volume, 0, 64));
    file.u8(finetune & 0xFF);
    // 0x10 marks 16-bit data; bit 0 turns on a forward loop.
    file.u8((ins.loop_length > 0 ? 1 : 0) | 0x10);
    file.u8(std::clamp(ins.panning, 0, 255));
    // Negative values are written as two's complement bytes, so -1 becomes 0xFF.
    file.u8(relative & 0xFF);
    file.u8(0);
    file.text(ins.name, 22);
    std::int16_t previous = 0;
    for (std::int16_t s : ins.samples) {
        // Each stored value is the difference from the previous sample, wrapping mod 65536.
        // Samples 100, 90 are stored as 100, 0xFFF6.
        file.u16(static_cast<std::uint16_t>(s - previous));
        previous = s;
    }
}

}  // namespace

std::vector<std::uint8_t> xm_encode(const xm_module& module)
{
    // Rejects an empty order list or pattern list, more than 256 orders, 1 to 32 channels not met,
    // or more than 128 instruments.
    if (module.orders.empty() || module.orders.size() > 256 || module.channels < 1 || module.channels > 32 ||
        module.instruments.size() > 128 || module.patterns.empty())
        throw std::invalid_argument("xm_encode: orders, channels or instruments out of range");
    for (std::uint8_t o : module.orders)
        if (o >= module.patterns.size()) throw std::invalid_argument("xm_encode: an order names a missing pattern");
    xm_bytes file;
    file.text("Extended Module: ", 17);
    file.text(module.name, 20);
    // After the 17-byte ID text and 20-byte name. The tracker name and version 0x0104 follow.
    file.u8(0x1A);
    file.text("velmora", 20);
    file.u16(0x0104);
    // Header size counted from offset 60: 60 + 276 = 336, where the patterns begin.
    file.u32(276);
    file.u16(static_cast<int>(module.orders.size()));
    file.u16(module.restart);
    file.u16(module.channels);
    file.u16(static_cast<int>(module.patterns.size()));
    file.u16(static_cast<int>(module.instruments.size()));
    file.u16(1);  // linear frequency table
    file.u16(module.speed);
    file.u16(module.bpm);
    // The order table always takes 256 bytes; unused entries are 0.
    for (int i = 0; i < 256; ++i) file.u8(i < static_cast<int>(module.orders.size()) ? module.orders[i] : 0);
    for (const auto& p : module.patterns) write_pattern(file, p, module.channels);
    for (const auto& ins : module.instruments) write_instrument(file, ins);
    return std::move(file.out);
}

bool xm_read_layout(const std::vector<std::uint8_t>& b, xm_layout& layout)
{
    // 336 bytes is the full header including the order table. The version sits at 58 = 17 + 20 + 1
    // + 20.
    if (b.size() < 336 || std::memcmp(b.data(), "Extended Module: ", 17) != 0 || read_u16(b, 58) != 0x0104) return false;
    // Patterns start where the stored header size says, not at a fixed 336.
    const std::size_t header_end = 60 + read_u32(b, 60);
    // Song length at 64, channels at 68, patterns at 70, speed at 76 and BPM at 78.
    layout.orders = read_u16(b, 64);
    layout.channels = read_u16(b, 68);
    const int patterns = read_u16(b, 70);
    layout.speed = read_u16(b, 76);
    layout.bpm = read_u16(b, 78);
    std::vector<int> rows;
    std::size_t at = header_end;
    for (int p = 0; p < patterns; ++p) {
        if (at + 9 > b.size()) return false;
        // The row count is at offset 5 of each 9-byte pattern header.
        rows.push_back(read_u16(b, at + 5));
        // Skips the pattern header's stated length plus its packed data size.
        at += read_u32(b, at) + read_u16(b, at + 7);
    }
    if (at > b.size()) return false;
    layout.order_rows.clear();
    for (int i = 0; i < layout.orders; ++i) {
        const int p = b[80 + i];
        // An order naming a pattern that was not walked fails the read.
        if (p >= patterns) return false;
        layout.order_rows.push_back(rows[p]);
    }
    return true;
}
