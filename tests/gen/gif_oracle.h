/*
 * Turns a byte buffer into the first image's width, height, raster of palette indices and global
 * colour map, feeding giflib through a read callback that walks a position along the vector. The
 * result is marked ok only when the whole file slurps, holds at least one image and has a global
 * colour map; otherwise it comes back zeroed.
 */
#pragma once
// Decodes a GIF from memory with giflib, which nobody here wrote.
#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

struct oracle_gif {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    // Room for 256 entries of three bytes each.
    std::array<std::uint8_t, 768> palette{};
    bool ok = false;
};

inline oracle_gif oracle_decode_gif(const std::vector<std::uint8_t>& bytes)
{
    struct reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos;
    } r{&bytes, 0};
    auto read = [](GifFileType* gif, GifByteType* out, int n) -> int {
        auto* rd = static_cast<reader*>(gif->UserData);
        // A read is clamped to the bytes left, so a truncated file gives a short read instead of
        // one past the end.
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), rd->bytes->size() - rd->pos);
        std::memcpy(out, rd->bytes->data() + rd->pos, take);
        rd->pos += take;
        return static_cast<int>(take);
    };
    oracle_gif out;
    int error = 0;
    GifFileType* gif = DGifOpen(&r, read, &error);
    if (!gif) return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap) {
        const SavedImage& image = gif->SavedImages[0];
        out.width = image.ImageDesc.Width;
        out.height = image.ImageDesc.Height;
        // Takes width times height indices from the first image's raster.
        out.pixels.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(out.width) * out.height);
        // Entries beyond ColorCount stay zero.
        for (int i = 0; i < gif->SColorMap->ColorCount && i < 256; ++i) {
            out.palette[i * 3] = gif->SColorMap->Colors[i].Red;
            out.palette[i * 3 + 1] = gif->SColorMap->Colors[i].Green;
            out.palette[i * 3 + 2] = gif->SColorMap->Colors[i].Blue;
        }
        out.ok = true;
    }
    // Reached on success and on failure alike once the file is open.
    DGifCloseFile(gif, &error);
    return out;
}
