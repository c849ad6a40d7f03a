#pragma once
// Reads back PNG files (the show's shots, the toolkit's pictures) as 8-bit RGB through libpng,
// which nobody here wrote, so a writer fault cannot hide behind a matching reader.
#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct png_rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

inline png_rgb png_read_rgb(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(path + ": " + image.message);
    image.format = PNG_FORMAT_RGB;
    png_rgb out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        throw std::runtime_error(path + ": " + why);
    }
    return out;
}
