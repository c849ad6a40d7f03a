/*
 * Sends a picture load to the RIX, GIF or JPEG decoder by file extension and holds the one loader
 * state the decoders share: width, height, bits and a 768-byte palette. The palette helpers read
 * that state, so they describe only the latest load. l_togrey also uses the stored width and
 * height, so it must follow the load of the pixels it is given.
 */
#include "pictures/picture.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "resources/archive.h"
#include "resources/heap.h"
#include "resources/report.h"

namespace {

picture_state loader;

// Only `ext` is upper-cased, so `want` must already be upper case: "gif" and "Gif" both match
// "GIF".
bool extension_is(std::string_view ext, std::string_view want)
{
    if (ext.size() != want.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != want[i]) return false;
    }
    return true;
}

}  // namespace

picture_state& picture_loader() { return loader; }

loaded_file::loaded_file(const char* name) { size = l_loadfile(name, &data, 0); }

loaded_file::~loaded_file() { std::free(data); }

int l_loadpic(const char* name, picture_record& record, int type, int k)
{
    const panic_file_scope reading(name);
    const char* dot = std::strrchr(name, '.');
    // The last dot counts, so "a.b.jpg" gives "jpg"; a name with no dot is compared whole.
    const std::string_view ext = dot ? dot + 1 : name;
    if (extension_is(ext, "SCX") || extension_is(ext, "RIX")) return l_loadrix(name, record, type, k);
    if (extension_is(ext, "GIF")) return l_loadgif(name, record, type, k);
    if (extension_is(ext, "JPG")) return l_loadjpeg(name, record, type, k);
    s_panic("l_loadpic: unidentified picture %s", name);
}

int l_palette8(std::uint8_t* destination)
{
    std::memcpy(destination, loader.l_palette.data(), loader.l_palette.size());
    // The return value is the number of bytes copied, three per entry for 256 entries.
    return 768;
}

void l_palette6(std::uint8_t* destination)
{
    // Shifting by two maps 8-bit components onto 0..63, e.g. 255 becomes 63.
    for (std::size_t i = 0; i < loader.l_palette.size(); ++i) destination[i] = loader.l_palette[i] >> 2;
}

void l_greyramp()
{
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) loader.l_palette[3 * i + c] = static_cast<std::uint8_t>(i);
}

void l_togrey(std::uint8_t* pixels)
{
    std::array<std::uint8_t, 256> luminance;
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* rgb = &loader.l_palette[3 * i];
        // The weighted sum is truncated, e.g. pure red 255 gives 76.245, stored as 76.
        luminance[i] = static_cast<std::uint8_t>(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]);
    }
    const std::size_t count = static_cast<std::size_t>(loader.width) * static_cast<std::size_t>(loader.height);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = luminance[pixels[i]];
    l_greyramp();
}

const std::uint8_t* colortable_build(const std::uint8_t* palette6, std::uint16_t** table, int k)
{
    // 256 entries of two bytes each.
    auto* t = static_cast<std::uint16_t*>(l_alloc(512, k));
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* rgb = palette6 + 3 * i;
        // 6-bit components: red and blue drop their lowest bit, green keeps all six.
        t[i] = static_cast<std::uint16_t>(((rgb[0] >> 1) << 11) | (rgb[1] << 5) | (rgb[2] >> 1));
    }
    *table = t;
    // Pointing past the 768 palette bytes lets a caller read whatever follows the palette.
    return palette6 + 768;
}
