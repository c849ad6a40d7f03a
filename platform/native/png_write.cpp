// PNG output through libpng, written into memory first so a failed write leaves no half file.
#include "platform/png_write.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Write callback: libpng hands each run of encoded bytes here, and they are appended to the vector
// png_encode registered as the io pointer, so the whole file builds up in memory.
void png_append(png_structp png, png_bytep bytes, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
}

void png_flush_nothing(png_structp) {}

// Error handler: throwing leaves libpng without returning to it, and png_encode's catch frees its
// structs before passing the error on.
[[noreturn]] void png_fail(png_structp, png_const_charp message)
{
    throw std::runtime_error(std::string("png: ") + message);
}

std::vector<std::uint8_t> png_encode(int width, int height, int colour_type, int channels,
                                     std::span<const std::uint8_t> samples)
{
    // Bytes per row at eight bits a sample: width 4 in RGB gives 12, so a 4 by 2 picture must
    // bring exactly 24 samples.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    if (width < 1 || height < 1 || samples.size() != row * static_cast<std::size_t>(height))
        throw std::invalid_argument("png: picture size does not match its samples");
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
    if (!png) throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    try {
        if (!info) throw std::bad_alloc();
        png_set_write_fn(png, &out, png_append, png_flush_nothing);
        // Shots are small and written often: a quick level compresses them well enough.
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows are taken in order from the flat sample span, each starting row bytes after the
        // last.
        for (int y = 0; y < height; ++y)
            png_write_row(png, samples.data() + row * static_cast<std::size_t>(y));
        png_write_end(png, nullptr);
    } catch (...) {
        // Frees both structs on any failure, an absent info included, then rethrows.
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_encode_rgb(int width, int height, std::span<const std::uint8_t> rgb)
{
    return png_encode(width, height, PNG_COLOR_TYPE_RGB, 3, rgb);
}

std::vector<std::uint8_t> png_encode_grey(int width, int height, std::span<const std::uint8_t> grey)
{
    return png_encode(width, height, PNG_COLOR_TYPE_GRAY, 1, grey);
}
