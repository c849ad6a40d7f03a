// GIF writer over giflib: a 256-entry global colour table, one image descriptor with no
// extensions, no local table and no interlace, and 8-bit LZW data, written into memory.
#include "tools/velmora/writers/gif_write.h"

#include <gif_lib.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// giflib output callback. UserData is the vector given to EGifOpen. Returning length reports that
// every byte was taken.
int gif_append(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// Lets unique_ptr free the colour map on every exit, including throws.
struct gif_map_free {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

[[noreturn]] void gif_fail(int error)
{
    // GifErrorString may return null for an unknown code, hence the fallback text.
    const char* text = GifErrorString(error);
    throw std::runtime_error(std::string("gif_encode: ") + (text ? text : "giflib failed"));
}

}  // namespace

std::vector<std::uint8_t> gif_encode(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const std::uint8_t, 768> palette)
{
    // GIF stores dimensions in 16 bits. Pixels must be exactly one index per picture element.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("gif_encode: picture size does not match its pixels");

    std::vector<std::uint8_t> out;
    std::unique_ptr<ColorMapObject, gif_map_free> map(GifMakeMapObject(256, nullptr));
    if (!map) throw std::bad_alloc();
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = {palette[static_cast<std::size_t>(3 * i)], palette[static_cast<std::size_t>(3 * i + 1)],
                          palette[static_cast<std::size_t>(3 * i + 2)]};

    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    if (!gif) gif_fail(error);
    // 8 bits of colour resolution with background index 0. The image covers the whole screen from
    // 0,0, not interlaced, with no local map.
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    // giflib takes rows as writable pointers but only reads them.
    auto* row = const_cast<GifPixelType*>(pixels.data());
    // Rows are width bytes apart, and the loop stops at the first failing line.
    for (int y = 0; ok && y < height; ++y, row += width) ok = EGifPutLine(gif, row, width) == GIF_OK;
    // Read before EGifCloseFile, which frees gif.
    const int last_error = gif->Error;
    // Close is always attempted. Its own error is used only when nothing failed earlier.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) gif_fail(last_error ? last_error : error);
    return out;
}
