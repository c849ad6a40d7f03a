#pragma once
// The hidden part's tune: a FastTracker 2 module of 14 orders of 64 rows, about 89 seconds,
// with instruments sampled from the synthesizer.
#include <cstdint>
#include <vector>

#include "tools/velmora/writers/xm_write.h"

inline constexpr int module_orders = 14;
inline constexpr int module_rows = 64;

xm_module compose_hidden_module();
