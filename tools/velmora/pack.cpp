/*
 * Builds the archive that is appended to a program. Each file is compressed by lzss_coder and kept
 * packed only when that is smaller. Its bytes go onto a data area, and a fixed-size directory
 * entry records its name, method, offset and sizes. When all files are in, the directory is passed
 * through scramble. A trailer holding the file count, the data size and archive_magic follows it.
 * lzss_coder searches hash chains over the input preceded by the decoder's initial spaces, so
 * references may point into those spaces.
 */
#include "tools/velmora/pack.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "resources/archive.h"
#include "resources/scramble.h"

namespace {

constexpr int ring_size = 4096;
constexpr int max_match = 18;
constexpr int min_match = 3;
// 4096 - 18 = 4078 spaces.
constexpr int lead = ring_size - max_match;  // the decoder's ring starts with this many spaces
// Caps the candidates tried per position, trading ratio for speed.
constexpr int max_chain = 512;

// Greedy matching with hash chains over the stream as the decoder sees it: 4078 spaces, then the
// data. Text index t sits at ring position t mod 4096, so any earlier index within 4095 is a
// position the decoder has written (the spaces included) and holds exactly that byte.
class lzss_coder {
public:
    // text_ holds the spaces then the data. head_ has one slot per 15-bit hash, and prev_ links
    // each index to the previous index with the same hash. A value of -1 ends a chain.
    explicit lzss_coder(std::span<const std::uint8_t> data) : text_(lead + data.size(), ' ')
    {
        std::copy(data.begin(), data.end(), text_.begin() + lead);
        head_.assign(1 << 15, -1);
        prev_.assign(text_.size(), -1);
    }

    std::vector<std::uint8_t> encode()
    {
        // Registers every space position whose three hashed bytes are all spaces, so the first
        // data bytes can refer back to them.
        for (int t = 0; t + min_match <= lead; ++t) insert(t);
        const int end = static_cast<int>(text_.size());
        int t = lead;
        while (t < end) {
            // Each group of eight items shares a flag byte written before them. flag_at_ keeps its
            // place so literal bits can be set later.
            if (items_ == 0) {
                flag_at_ = out_.size();
                out_.push_back(0);
            }
            int length = 0;
            int from = 0;
            longest_match(t, end, length, from);
            if (length >= min_match) {
                // Text index t sits at ring position t mod 4096.
                const int position = from & (ring_size - 1);
                out_.push_back(static_cast<std::uint8_t>(position & 0xFF));
                // The first byte holds the position's low 8 bits. The second byte holds its high 4
                // bits in the top nibble and length - 3 in the low nibble. Position 0x9AB with
                // length 5 gives 0xAB, 0x92.
                out_.push_back(static_cast<std::uint8_t>(((position >> 4) & 0xF0) | (length - min_match)));
            } else {
                length = 1;
                // A set bit marks a literal; the bit number is the item's place in its group.
                out_[flag_at_] |= static_cast<std::uint8_t>(1u << items_);
                out_.push_back(text_[t]);
            }
            // Every byte a match covers is hashed, so later matches can start inside it.
            for (int i = 0; i < length; ++i) insert(t + i);
            t += length;
            items_ = (items_ + 1) & 7;
        }
        // out_ is moved away, so a coder encodes once.
        return std::move(out_);
    }

private:
    std::uint32_t hash(int t) const
    {
        return ((text_[t] << 10) ^ (text_[t + 1] << 5) ^ text_[t + 2]) & ((1 << 15) - 1);
    }

    void insert(int t)
    {
        // The last two positions have no three bytes to hash.
        if (t + min_match > static_cast<int>(text_.size())) return;
        const std::uint32_t h = hash(t);
        prev_[t] = head_[h];
        head_[h] = t;
    }

    void longest_match(int t, int end, int& best, int& best_from) const
    {
        // With fewer than 3 bytes left, best stays 0 and encode writes a literal.
        if (t + min_match > end) return;
        const int limit = std::min(max_match, end - t);
        int chain = max_chain;
        // Chains run newest first. The walk stops once the distance reaches 4096, because the ring
        // holds no older bytes, or after max_chain candidates.
        for (int c = head_[hash(t)]; c >= 0 && t - c < ring_size && chain-- > 0; c = prev_[c]) {
            int n = 0;
            while (n < limit && text_[c + n] == text_[t + n]) ++n;
            // Only a strictly longer match replaces the best, so ties keep the nearest candidate.
            if (n > best) {
                best = n;
                best_from = c;
                if (n == limit) break;
            }
        }
    }

    std::vector<std::uint8_t> text_;
    std::vector<int> head_;
    std::vector<int> prev_;
    std::vector<std::uint8_t> out_;
    std::size_t flag_at_ = 0;
    int items_ = 0;
};

// Little-endian.
void put_u32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> lzss_encode(std::span<const std::uint8_t> data) { return lzss_coder(data).encode(); }

std::vector<std::uint8_t> archive_build(std::span<const pack_file> files)
{
    std::vector<std::uint8_t> data;
    // Zero-filled, so name padding and unwritten entry bytes are zero.
    std::vector<std::uint8_t> directory(files.size() * sizeof(archive_entry), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const pack_file& f = files[i];
        if (f.name.empty() || f.name.size() > 12) throw std::runtime_error("name must have 1 to 12 characters: " + f.name);
        // Checks raw sizes because packed data never exceeds them, given the stored fallback
        // below.
        if (data.size() + f.bytes.size() > UINT32_MAX) throw std::runtime_error("archive too large");
        std::vector<std::uint8_t> packed = lzss_encode(f.bytes);
        // Equal size also counts as stored. A 10-byte file that packs to 12 is kept raw.
        const bool stored = packed.size() >= f.bytes.size();
        if (stored) packed = f.bytes;

        // Entry layout: the name from byte 0, the method at 13, then the data offset, original
        // size and packed size at 16, 20 and 24.
        std::uint8_t* e = directory.data() + i * sizeof(archive_entry);
        std::memcpy(e, f.name.data(), f.name.size());
        e[13] = stored ? archive_stored : archive_lzss;
        put_u32(e + 16, static_cast<std::uint32_t>(data.size()));
        put_u32(e + 20, static_cast<std::uint32_t>(f.bytes.size()));
        put_u32(e + 24, static_cast<std::uint32_t>(packed.size()));
        data.insert(data.end(), packed.begin(), packed.end());
    }
    scramble(directory.data(), directory.size());

    std::uint8_t trailer[sizeof(archive_trailer)];
    put_u32(trailer, static_cast<std::uint32_t>(files.size()));
    put_u32(trailer + 4, static_cast<std::uint32_t>(data.size()));
    std::memcpy(trailer + 8, archive_magic, sizeof archive_magic);

    // Data first, then directory, then trailer, so the trailer sits at the very end.
    std::vector<std::uint8_t> out = std::move(data);
    out.insert(out.end(), directory.begin(), directory.end());
    out.insert(out.end(), trailer, trailer + sizeof trailer);
    return out;
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // Only a hard stream error counts as failure; reaching end of file is expected.
    return !f.bad();
}

bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after close so that a failed final flush also returns false.
    f.close();
    return static_cast<bool>(f);
}
