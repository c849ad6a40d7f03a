// RIX pictures: "RIX3", width and height (u16), two unused bytes, a palette of 256 x 6-bit RGB,
// then width x height palette indices. Nothing else may follow.
#include <cstring>

#include "pictures/picture.h"
#include "resources/heap.h"
#include "resources/report.h"

namespace {
constexpr std::size_t rix_header = 10;
constexpr std::size_t rix_pixels_at = rix_header + 768;

unsigned u16_at(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
}  // namespace

int rix_decode(std::span<const std::uint8_t> file, const char* name, picture_record& record, int type, int k)
{
    if (type == 0) type = 2;
    if (type != 1 && type != 2) s_panic("l_loadrix: %s cannot be converted", name);
    // Only three signature bytes are compared: the version digit is not looked at.
    if (file.size() < rix_header || std::memcmp(file.data(), "RIX", 3) != 0)
        s_panic("l_loadrix: %s is not a RIX file", name);
    picture_state& pic = picture_loader();
    pic.width = static_cast<int>(u16_at(&file[4]));
    pic.height = static_cast<int>(u16_at(&file[6]));
    pic.bits = 8;
    const std::size_t count = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
    if (file.size() != count + rix_pixels_at) s_panic("l_loadrix: %s is a damaged file", name);

    // 6-bit components to 8 bits by a plain shift: 63 becomes 252, not 255.
    for (std::size_t i = 0; i < 768; ++i) pic.l_palette[i] = static_cast<std::uint8_t>(file[rix_header + i] << 2);
    l_block block(count, k);
    std::memcpy(block.bytes(), &file[rix_pixels_at], count);
    if (type == 1) l_togrey(block.bytes());
    record.pixels = block.release();
    return type;
}

int l_loadrix(const char* name, picture_record& record, int type, int k)
{
    // The kind is refused before the file is read.
    if (type != 0 && type != 1 && type != 2) s_panic("l_loadrix: %s cannot be converted", name);
    const loaded_file file(name);
    return rix_decode(file.bytes(), name, record, type, k);
}
