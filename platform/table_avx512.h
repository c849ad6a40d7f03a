#pragma once
// A table of 256 16-bit entries (a colour table) held in eight AVX-512 registers, for looking up
// 32 entries at once: four two-register permutes cover 64 entries each, and bits 6 and 7 of
// the index pick among their results.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#include "platform/vector_path.h"

#define TABLE_AVX512 __attribute__((target("avx512f,avx512bw")))

struct table256_avx512 {
    __m512i part[8];

    TABLE_AVX512 explicit table256_avx512(const std::uint16_t* table)
    {
        for (int k = 0; k < 8; ++k) part[k] = _mm512_loadu_si512(table + 32 * k);
    }

    // The entries of 32 16-bit indices, each 0..255.
    TABLE_AVX512 __m512i lookup(__m512i index) const
    {
        const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
        const __m512i low = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(part[0], index, part[1]),
                                                    _mm512_permutex2var_epi16(part[2], index, part[3]));
        const __m512i high = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(part[4], index, part[5]),
                                                     _mm512_permutex2var_epi16(part[6], index, part[7]));
        return _mm512_mask_blend_epi16(_mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80)), low, high);
    }
};
#endif
