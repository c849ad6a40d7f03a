#pragma once
// One heap per test program with the tables the tunnel and smoke passes read.
#include <cstdint>
#include <cstring>

#include "passes/blend.h"
#include "resources/heap.h"
#include "passes/fade_zoom.h"
#include "scenes/act1/smoke.h"
#include "scenes/act1/tunnel.h"

inline void act1b_tables()
{
    static const bool built = [] {
        h_init(12 << 20);
        blend_table_build();
        fade16_table_build();
        tunnel_tables_alloc();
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
