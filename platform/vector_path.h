#pragma once
// The widest vector instructions the passes may use where the processor has them. Every path
// gives the same pixels, and tests step through all of them by lowering passes_vector.
enum class vector_paths { none, avx2, avx512 };
extern vector_paths passes_vector;

// passes_vector allows AVX2 and the processor has it.
bool vector_avx2();
// passes_vector allows AVX-512 and the processor has its foundation and byte/word instructions.
bool vector_avx512bw();
