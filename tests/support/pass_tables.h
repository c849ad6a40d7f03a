#pragma once
// Builds every table the shared passes read, once per test program.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "passes/blend.h"
#include "tests/support/scratch_directory.h"
#include "resources/heap.h"
#include "passes/light_rays.h"
#include "passes/fade_zoom.h"
#include "passes/polar.h"

inline void pass_tables()
{
    static const bool built = [] {
        h_init(8 << 20);
        blend_table_build();
        polar_tables_build();
        fade16_table_build();
        light_rays_build();
        return true;
    }();
    (void)built;
}

// A 65,536-byte block on a 64 KB boundary holding an 8-bit frame followed by zeros, as the
// loaders keep the pictures that the polar and ray passes read.
inline std::uint8_t* frame_block()
{
    auto* p = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    for (int i = 0; i < 65536; ++i) p[i] = 0;
    return p;
}

