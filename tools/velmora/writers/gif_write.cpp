// GIF writer: variable-length LZW (9 to 12-bit codes for 8-bit pixels), codes packed least
// significant bit first into sub-blocks of 255 bytes. The string table is a hash of (prefix, byte)
// pairs; when the 4096 codes are used up a clear code starts a new table, so a decoder that stops
// adding entries at 4096 never has to guess.
#include "tools/velmora/writers/gif_write.h"

#include <array>
#include <memory>
#include <stdexcept>

namespace {

constexpr int min_code_size = 8;
constexpr int clear_code = 1 << min_code_size;
constexpr int end_code = clear_code + 1;
constexpr int first_free = clear_code + 2;
constexpr int max_codes = 4096;

// Packs codes into bytes, and bytes into sub-blocks.
class gif_bits {
public:
    explicit gif_bits(std::vector<std::uint8_t>& out) : out_(out) {}

    void put(int code, int size)
    {
        acc_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            byte(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
    }

    void finish()
    {
        if (count_ > 0) byte(static_cast<std::uint8_t>(acc_));
        if (!block_.empty()) flush();
        out_.push_back(0);
    }

private:
    void byte(std::uint8_t b)
    {
        block_.push_back(b);
        if (block_.size() == 255) flush();
    }
    void flush()
    {
        out_.push_back(static_cast<std::uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }

    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> block_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

// Open-addressed table from (prefix code, next byte) to the code of that string.
class gif_strings {
public:
    void clear() { keys_.fill(-1); }
    int find(int prefix, int byte) const
    {
        const std::int32_t key = (prefix << 8) | byte;
        for (std::uint32_t h = hash(key);; h = (h + 1) & (size - 1)) {
            if (keys_[h] == key) return codes_[h];
            if (keys_[h] < 0) return -1;
        }
    }
    void add(int prefix, int byte, int code)
    {
        const std::int32_t key = (prefix << 8) | byte;
        std::uint32_t h = hash(key);
        while (keys_[h] >= 0) h = (h + 1) & (size - 1);
        keys_[h] = key;
        codes_[h] = static_cast<std::int16_t>(code);
    }

private:
    static constexpr std::uint32_t size = 8192;  // twice the codes, so probes stay short
    static std::uint32_t hash(std::int32_t key) { return (static_cast<std::uint32_t>(key) * 2654435761u) >> 19; }
    std::array<std::int32_t, size> keys_{};
    std::array<std::int16_t, size> codes_{};
};

void put_u16(std::vector<std::uint8_t>& out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> gif_encode(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const std::uint8_t, 768> palette)
{
    if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("gif_encode: picture size does not match its pixels");

    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
    put_u16(out, width);
    put_u16(out, height);
    out.push_back(0xF7);  // global table of 2^(7+1) entries, 8 bits per primary
    out.push_back(0);     // background colour
    out.push_back(0);     // aspect ratio
    out.insert(out.end(), palette.begin(), palette.end());
    out.push_back(',');
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, width);
    put_u16(out, height);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(min_code_size);

    auto strings = std::make_unique<gif_strings>();
    strings->clear();
    gif_bits bits(out);
    int code_size = min_code_size + 1;
    int next = first_free;
    bits.put(clear_code, code_size);
    int current = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int byte = pixels[i];
        const int found = strings->find(current, byte);
        if (found >= 0) {
            current = found;
            continue;
        }
        bits.put(current, code_size);
        if (next < max_codes) {
            strings->add(current, byte, next++);
            // The decoder adds each entry one code later, so it widens its codes once the
            // entry after the first one that no longer fits has been made.
            if (next > (1 << code_size) && code_size < 12) ++code_size;
        } else {
            bits.put(clear_code, code_size);
            strings->clear();
            code_size = min_code_size + 1;
            next = first_free;
        }
        current = byte;
    }
    bits.put(current, code_size);
    bits.put(end_code, code_size);
    bits.finish();
    out.push_back(';');
    return out;
}
