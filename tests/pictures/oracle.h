/*
 * Provides giflib and libjpeg as reference encoders and decoders working on byte vectors in
 * memory, plus a synthetic RGB picture for JPEG tests. The GIF encoder appends to a vector through
 * giflib's write callback, and the decoder feeds giflib from a vector through a read callback that
 * tracks its position. The JPEG functions use libjpeg's memory source and destination. A giflib
 * failure throws std::runtime_error, while libjpeg reports errors through its standard error
 * manager.
 */
#pragma once
// Pictures made and decoded by giflib and libjpeg, the decoders nobody here wrote.
#include <gif_lib.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace oracle {

using bytes = std::vector<std::uint8_t>;

struct indexed_picture {
    int width = 0;
    int height = 0;
    bytes pixels;
    bytes palette;  // 3 bytes per entry, as many entries as the file's table
};

// A GIF of `bits` bits per pixel (table of 2^bits entries) written by giflib.
inline bytes gif_encode(const indexed_picture& p, int bits)
{
    bytes out;
    // giflib calls this for each chunk it writes; UserData is the out vector given to EGifOpen.
    auto write = [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
    };
    int error = 0;
    GifFileType* g = EGifOpen(&out, write, &error);
    // The palette must hold at least 3·2^bits bytes, for instance 768 for 8 bits.
    const int entries = 1 << bits;
    std::vector<GifColorType> colours(entries);
    for (int i = 0; i < entries; ++i)
        colours[i] = {p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(entries, colours.data());
    // The screen takes bits as its colour resolution, background 0 and the map as its global
    // table; the one image is placed at 0,0, not interlaced, with no local table.
    if (!g || !map || EGifPutScreenDesc(g, p.width, p.height, bits, 0, map) == GIF_ERROR ||
        EGifPutImageDesc(g, 0, 0, p.width, p.height, false, nullptr) == GIF_ERROR)
        throw std::runtime_error("giflib could not start the file");
    // Rows are copied into a scratch buffer because EGifPutLine takes a non-const pointer.
    bytes row(p.width);
    for (int y = 0; y < p.height; ++y) {
        std::memcpy(row.data(), &p.pixels[static_cast<std::size_t>(y) * p.width], row.size());
        if (EGifPutLine(g, row.data(), p.width) == GIF_ERROR) throw std::runtime_error("giflib could not write a line");
    }
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out;
}

// reader holds the vector and the next byte to hand out, and is passed to giflib as UserData.
inline indexed_picture gif_decode(const bytes& file)
{
    struct reader {
        const bytes* file;
        std::size_t pos;
    } r{&file, 0};
    auto read = [](GifFileType* g, GifByteType* data, int n) {
        auto* rd = static_cast<reader*>(g->UserData);
        // Never hands out more than remains, so past the end giflib receives 0 bytes.
        const int got = static_cast<int>(std::min<std::size_t>(n, rd->file->size() - rd->pos));
        std::memcpy(data, rd->file->data() + rd->pos, got);
        rd->pos += got;
        return got;
    };
    int error = 0;
    GifFileType* g = DGifOpen(&r, read, &error);
    // DGifSlurp reads every image in the file; only the first is returned.
    if (!g || DGifSlurp(g) == GIF_ERROR) throw std::runtime_error("giflib could not read the file");
    indexed_picture p;
    const SavedImage& image = g->SavedImages[0];
    p.width = image.ImageDesc.Width;
    p.height = image.ImageDesc.Height;
    p.pixels.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(p.width) * p.height);
    // The palette is taken from the global table only, with as many entries as it has.
    for (int i = 0; i < g->SColorMap->ColorCount; ++i) {
        const GifColorType c = g->SColorMap->Colors[i];
        p.palette.insert(p.palette.end(), {c.Red, c.Green, c.Blue});
    }
    DGifCloseFile(g, &error);
    return p;
}

// grey is one component; the others are RGB whose luma is sampled 2x1, 2x2 or 1x1 against the
// chroma.
enum class sampling { grey, h2v1, h2v2, h1v1 };

// Defaults give a baseline JFIF 1.01 file at quality 85 with no restart markers and no APP1
// segment.
struct jpeg_options {
    int quality = 85;
    bool jfif = true;
    int jfif_minor = 1;
    bool progressive = false;
    int restart_interval = 0;
    bool force_baseline = true;
    bool app1 = false;
};

// An 8-bit RGB (or grey, one byte per pixel) picture written as JPEG by libjpeg.
inline bytes jpeg_encode(const bytes& samples, int width, int height, sampling s, const jpeg_options& o = {})
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and sets size when compression finishes; it is released with
    // std::free below.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = s == sampling::grey ? 1 : 3;
    c.in_color_space = s == sampling::grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults resets sampling factors and the JFIF flag from the colour space, so it
    // must run before they are changed below.
    jpeg_set_defaults(&c);
    // With force_baseline false a low quality can give quantization values above 255, written as
    // 16-bit tables.
    jpeg_set_quality(&c, o.quality, o.force_baseline);
    if (s != sampling::grey) {
        // Luma takes the chosen factors and both chroma components stay at 1x1, so h2v1 is 4:2:2
        // and h2v2 is 4:2:0.
        c.comp_info[0].h_samp_factor = s == sampling::h1v1 ? 1 : 2;
        c.comp_info[0].v_samp_factor = s == sampling::h2v2 ? 2 : 1;
        for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    c.write_JFIF_header = o.jfif;
    c.JFIF_minor_version = static_cast<UINT8>(o.jfif_minor);
    c.restart_interval = static_cast<unsigned>(o.restart_interval);
    if (o.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Extra markers must be written after jpeg_start_compress and before the first scanline.
    if (o.app1) {
        // sizeof counts the literal's terminator, so the segment carries 7 bytes.
        const unsigned char exif[] = "Exif\0\0";
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    const int stride = width * c.input_components;
    while (c.next_scanline < c.image_height) {
        // JSAMPROW is non-const; libjpeg only reads the input rows.
        JSAMPROW row = const_cast<JSAMPROW>(&samples[static_cast<std::size_t>(c.next_scanline) * stride]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// libjpeg's own decode with the float IDCT and chroma by repetition: RGB, or grey (luma only).
inline bytes jpeg_decode(const bytes& file, bool grey)
{
    // Decompression parameters are set after jpeg_read_header, which fills them with defaults for
    // the file.
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_FLOAT;
    // Without fancy upsampling each chroma sample is repeated over its block of pixels.
    d.do_fancy_upsampling = FALSE;
    d.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    // output_components is 1 for grey and 3 for RGB.
    const int stride = static_cast<int>(d.output_width) * d.output_components;
    bytes out(static_cast<std::size_t>(stride) * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[static_cast<std::size_t>(d.output_scanline) * stride];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// A picture with smooth ramps, hard edges and saturated corners, so the IDCT, the clamps and
// the chroma positions all matter.
inline bytes test_rgb(int width, int height)
{
    bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Red ramps from 0 at the left to 255 at the right; std::max keeps a one-pixel width
            // from dividing by zero.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            // Blue is a checkerboard of 5x3-pixel cells, all 0 or 255, giving hard edges.
            p[2] = static_cast<std::uint8_t>(((x / 5) ^ (y / 3)) & 1 ? 255 : 0);
            // The top-left quarter is saturated red.
            if (x < width / 4 && y < height / 4) p[0] = 255, p[1] = 0, p[2] = 0;
        }
    return rgb;
}

}  // namespace oracle
