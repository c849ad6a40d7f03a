#pragma once
// One heap per test program with the tables the tunnel and smoke passes read.
#include <cstdint>
#include <cstring>

#include "geometry/blend.h"
#include "resources/heap.h"
#include "scenes/act1/passes.h"
#include "scenes/act1/smoke.h"
#include "scenes/act1/tunnel.h"

inline void act1b_tables()
{
    static const bool built = [] {
        h_init(12 << 20);
        blend_table_build();
        fade16_table_build();
        ring_table = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        std::memset(ring_table, 0, 65536);
        radius_map = static_cast<std::uint8_t*>(h_alloc(512 * 512, 4));
        angle_map256 = static_cast<std::uint8_t*>(h_alloc(65536, 4));
        tunnel_ramp = static_cast<std::uint16_t*>(h_alloc(64 * 256 * 2, 17));
        tunnel_tables_build();
        smoke_tables_build();
        return true;
    }();
    (void)built;
}

template <typename T>
T* act1b_block(std::size_t count, int k = 17)
{
    auto* p = static_cast<T*>(h_alloc(count * sizeof(T), k));
    std::memset(p, 0, count * sizeof(T));
    return p;
}
