#pragma once
// Picture loading by file kind, the loader state shared by the decoders, palettes and the
// 16-bit colour tables built from them.
//
// Output kinds (`type`): 0 the format's default, 1 8-bit grey (l_palette becomes the grey ramp),
// 2 8-bit indexed with the file's palette, 3 16-bit 5:6:5.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One pointer to a picture's pixels; the caller knows the size.
struct picture_record {
    void* pixels = nullptr;
    std::uint8_t* p8() const { return static_cast<std::uint8_t*>(pixels); }
    std::uint16_t* p16() const { return static_cast<std::uint16_t*>(pixels); }
};

// The last picture's size and palette (8 bits per component), valid until the next load.
struct picture_state {
    int width = 0;
    int height = 0;
    int bits = 8;  // 16 after a 5:6:5 JPEG load
    std::array<std::uint8_t, 768> l_palette{};
};
picture_state& picture_loader();

int l_loadpic(const char* name, picture_record& record, int type, int k);
int l_loadrix(const char* name, picture_record& record, int type, int k);
int l_loadgif(const char* name, picture_record& record, int type, int k);
int l_loadjpeg(const char* name, picture_record& record, int type, int k);

// The decoders on bytes already in memory; `name` is only used in messages. The l_load* calls
// read the file through l_loadfile and hand it here (the fuzzers call these directly).
int rix_decode(std::span<const std::uint8_t> file, const char* name, picture_record& record, int type, int k);
int gif_decode(std::span<const std::uint8_t> file, const char* name, picture_record& record, int type, int k);
int jpeg_decode(std::span<const std::uint8_t> file, const char* name, picture_record& record, int type, int k);

int l_palette8(std::uint8_t* destination);
void l_palette6(std::uint8_t* destination);
void l_greyramp();
// Replaces every pixel of the current width x height picture by the luminance of its colour.
void l_togrey(std::uint8_t* pixels);
// A 512-byte-aligned (k = 9) table of 256 engine pixels from a palette of 6-bit components;
// returns palette6 + 768.
const std::uint8_t* colortable_build(const std::uint8_t* palette6, std::uint16_t** table, int k);

// A file loaded with l_loadfile (k = 0), freed when the decoder is done with it.
struct loaded_file {
    explicit loaded_file(const char* name);
    ~loaded_file();
    loaded_file(const loaded_file&) = delete;
    loaded_file& operator=(const loaded_file&) = delete;
    std::span<const std::uint8_t> bytes() const { return {data, static_cast<std::size_t>(size)}; }

    std::uint8_t* data = nullptr;
    std::int32_t size = 0;
};
