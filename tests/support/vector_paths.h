#pragma once
// Every code path a pass can take, so a test runs each one against the plain loop.
#include "passes/blend.h"

inline constexpr vector_paths all_paths[] = {vector_paths::avx512, vector_paths::avx2, vector_paths::none};

inline const char* path_name(vector_paths p)
{
    return p == vector_paths::avx512 ? "avx512 path" : p == vector_paths::avx2 ? "avx2 path" : "plain loop";
}
