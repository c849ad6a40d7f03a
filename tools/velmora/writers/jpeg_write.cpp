/*
 * Compresses RGB or grey samples to a JPEG in memory through libjpeg. Both public functions
 * forward to jpeg_encode, which varies only the component count and the luma's vertical sampling.
 * An error inside libjpeg reaches jpeg_fail, which formats the message into jpeg_failure and
 * longjmps back to the setjmp in jpeg_encode. That branch destroys the compressor, frees the
 * output buffer and throws. Other settings are pinned after jpeg_set_defaults so every file has
 * the same structure.
 */
#include "tools/velmora/writers/jpeg_write.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

struct jpeg_failure {
    // Must be the first member, so that cinfo->err can be cast back to the whole jpeg_failure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process.
void jpeg_fail(j_common_ptr cinfo)
{
    auto* failure = reinterpret_cast<jpeg_failure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

std::vector<std::uint8_t> jpeg_encode(int width, int height, std::span<const std::uint8_t> samples, int components,
                                      int luma_v, int quality)
{
    // JPEG stores dimensions in 16 bits. samples must hold exactly width x height x components
    // bytes.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
        samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * components)
        throw std::invalid_argument("jpeg_encode: picture size does not match its pixels");
    jpeg_compress_struct cinfo{};
    jpeg_failure failure{};
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    // jpeg_mem_dest allocates this buffer and sets size. It is freed with free on both paths.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Nothing with a destructor lives between here and the last libjpeg call, so the jump is safe.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error(std::string("libjpeg: ") + failure.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Must follow in_color_space, which it reads, and precede the settings below, which it would
    // reset.
    jpeg_set_defaults(&cinfo);
    // force_baseline keeps every quantisation entry within 8 bits.
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.write_Adobe_marker = FALSE;
    cinfo.restart_interval = 0;
    cinfo.restart_in_rows = 0;
    // Uses the standard Huffman tables rather than computing optimised ones.
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    if (components == 3) {
        // Luma is 2 wide by luma_v high against 1x1 chroma, so luma_v 1 gives 2x1 and luma_v 2
        // gives 2x2.
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = luma_v;
        for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row stride is width x components. libjpeg takes non-const rows, hence the cast.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copies out of the malloc'd buffer so it can be freed here.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace

std::vector<std::uint8_t> jpeg_encode_rgb(int width, int height, std::span<const std::uint8_t> rgb,
                                          jpeg_sampling sampling, int quality)
{
    // h2v2 selects vertical luma factor 2; h2v1 selects 1.
    return jpeg_encode(width, height, rgb, 3, sampling == jpeg_sampling::h2v2 ? 2 : 1, quality);
}

std::vector<std::uint8_t> jpeg_encode_grey(int width, int height, std::span<const std::uint8_t> grey, int quality)
{
    return jpeg_encode(width, height, grey, 1, 1, quality);
}
