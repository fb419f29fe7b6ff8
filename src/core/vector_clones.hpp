#pragma once
// Marks a loop-heavy function to be compiled twice, for AVX2 and for the
// baseline x86-64 the program is built for, the loader picking the one the
// processor runs (GCC's function multiversioning). The value loops of the
// record format then work on four doubles at a time where the processor
// has them. Only plain arithmetic is vectorised, never contracted into
// fused multiply-adds (AVX2 does not bring them), so both versions give
// every value the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KRY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KRY_VECTOR_CLONES
#endif
