#pragma once
// The widest vector instructions the passes may use where the processor has them. Every path
// gives the same pixels, and tests step through all of them by lowering passes_vector.
enum class vector_paths { none, avx2, avx512 };
extern vector_paths passes_vector;

// Whether this processor has what a path needs (the plain loop runs everywhere); the AVX-512
// path counts as present with its foundation, byte/word and byte-permute instructions.
bool vector_path_supported(vector_paths path);
// Whether a pass takes `path`: passes_vector allows it and the processor has it.
inline bool passes_use(vector_paths path) { return passes_vector >= path && vector_path_supported(path); }

// passes_vector allows AVX2 and the processor has it.
bool vector_avx2();
// passes_vector allows AVX-512 and the processor has its foundation and byte/word instructions.
bool vector_avx512bw();

// GCC 12's AVX-512 headers pass a self-initialised "undefined" vector through the unmasked
// forms, which the uninitialised-value warnings report once they are inlined (GCC bug 105593).
// Code using AVX-512 sits between these two.
#if defined(__clang__)
#define AVX512_WARNINGS_OFF
#define AVX512_WARNINGS_ON
#else
#define AVX512_WARNINGS_OFF                                                                    \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
#endif
