#include "platform/vector_path.h"

vector_paths passes_vector = vector_paths::avx512;

#if defined(__x86_64__)
bool vector_avx2() { return passes_vector >= vector_paths::avx2 && __builtin_cpu_supports("avx2"); }

bool vector_avx512bw()
{
    return passes_vector >= vector_paths::avx512 && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
}
#else
bool vector_avx2() { return false; }
bool vector_avx512bw() { return false; }
#endif
