/*
 * Decides which vector paths may run by combining the passes_vector ceiling with a runtime
 * processor check. Builds that are not x86-64 report only the plain path.
 */
#include "platform/vector_path.h"

// Starts at the widest path, so by default only the processor limits the choice.
vector_paths passes_vector = vector_paths::avx512;

#if defined(__x86_64__)
bool vector_path_supported(vector_paths path)
{
    switch (path) {
        case vector_paths::none: return true;
        case vector_paths::avx2: return __builtin_cpu_supports("avx2");
        case vector_paths::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi");
    }
    // Reached only for a value outside the enum's three cases.
    return false;
}

bool vector_avx2() { return passes_vector >= vector_paths::avx2 && __builtin_cpu_supports("avx2"); }

bool vector_avx512bw()
{
    return passes_vector >= vector_paths::avx512 && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
}
#else
bool vector_path_supported(vector_paths path) { return path == vector_paths::none; }
bool vector_avx2() { return false; }
bool vector_avx512bw() { return false; }
#endif
