// velmora pic FILE OUT.png [type]: a picture decoded by the show's own loaders, written as a PNG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pictures/picture.h"
#include "platform/png_write.h"
#include "tools/velmora/command.h"

namespace {

int run_pic(std::span<const std::string> args);
const velmora_command pic_command{
    "pic", "FILE OUT.png [type]",
    "decode FILE as the show does and write it as a PNG; type 0 the file's own kind (default), 1 grey, "
    "2 indexed with its palette, 3 16-bit 5:6:5",
    run_pic};
VELMORA_COMMAND(pic_command);

int run_pic(std::span<const std::string> args)
{
    if (args.size() != 2 && args.size() != 3) return velmora_usage_error(pic_command);
    int type = 0;
    if (args.size() == 3) {
        char* end = nullptr;
        // For example, "2x" stops strtol at the 'x' and is refused. The range 0..3 is checked
        // after parsing.
        type = static_cast<int>(std::strtol(args[2].c_str(), &end, 10));
        if (args[2].empty() || *end != '\0') return velmora_usage_error(pic_command);
    }
    if (type < 0 || type > 3) return velmora_usage_error(pic_command);
    if (!velmora_file_exists("pic", args[0])) return 1;
    picture_record picture;
    // l_loadpic decodes into picture with the requested type. The width, height, bit depth and
    // palette are then read from the loader's shared state.
    l_loadpic(args[0].c_str(), picture, type, 0);
    const picture_state& pic = picture_loader();
    // The pixel count is computed in size_t, so large dimensions do not overflow int.
    const std::size_t count = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);

    std::vector<std::uint8_t> rgb;
    if (pic.bits == 16) {
        rgb = rgb_from_565({picture.p16(), count});
    } else {
        // Indexed and grey pictures alike go through the palette the load left behind.
        rgb.resize(3 * count);
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) rgb[3 * i + c] = pic.l_palette[3 * picture.p8()[i] + c];
    }
    // The pixels are freed before the write; from here on only the RGB copy is needed.
    std::free(picture.pixels);
    if (!png_write_file(args[1], png_encode_rgb(pic.width, pic.height, rgb))) {
        std::fprintf(stderr, "velmora pic: cannot write %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}

}  // namespace
