// Voxel objects: the load-time survey and, for objects it accepts, renders at a few angles and
// scales; every input is also walked raw, as a hand-made object would be, which must stop at
// broken records without touching memory outside the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scenes/act2/vox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_setup();
    static std::vector<std::int32_t> depth(65536);
    static std::vector<std::uint8_t> image(65536), texture = [] {
        std::vector<std::uint8_t> t(65536);
        for (int i = 0; i < 65536; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i ^ (i >> 8));
        return t;
    }();
    vox_depth = depth.data();
    // A copy of exactly the input, so reads past its end are seen.
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        const vox_object object = vox_open(bytes, "fuzz.vox");
        vox_render(0.3f, -1.2f, 2.0f, object, 1.0f, image.data(), texture.data());
        vox_render(-7.0f, 0.0f, 0.5f, object, 0.05f, image.data(), texture.data());
    } catch (const fuzz_refused&) {
    }
    if (size >= vox_header_size) {
        vox_moves moves{};
        for (int c = 0; c < 26; ++c)
            for (int k = 0; k < 3; ++k) moves.move[c][k] = (c * 7919 + k * 104729) % 90001 - 45000;
        vox_splat(texture.data(), depth.data(), {bytes.data(), static_cast<std::uint32_t>(bytes.size())}, image.data(), 3, 250, moves);
    }
    fuzz_touch(image.data(), image.size());
    return 0;
}
