// Functions for the test of scripts/check_isa.py: one compiled for AVX2 and named as a kernel,
// one compiled for AVX2 under another name (which the check must report), one named as a
// kernel whose scalar body holds no 256-bit instruction (which the check of optimised builds
// must report), one plain.
#include <immintrin.h>

[[gnu::target("avx2")]] int widest_sum_avx2(const int* p) {
    const __m256i v = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi32(1));
    return _mm256_extract_epi32(v, 0) + _mm256_extract_epi32(v, 7);
}

[[gnu::target("avx2")]] int unmarked_wide_sum(const int* p) {
    const __m256i v = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi32(2));
    return _mm256_extract_epi32(v, 1) + _mm256_extract_epi32(v, 6);
}

[[gnu::target("avx2")]] int narrow_sum_avx2(const int* p) { return p[0] * 3 + p[7]; }

int plain_sum(const int* p) { return p[0] + p[7]; }
