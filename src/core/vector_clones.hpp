#pragma once
// Marks a loop-heavy function to be compiled twice, for AVX2 and for the
// baseline x86-64 the program is built for, the loader picking the one the
// processor runs (GCC's function multiversioning). The value loops of the
// record format then work on four doubles at a time where the processor
// has them. Only plain arithmetic is vectorised, never contracted into
// fused multiply-adds (AVX2 does not bring them), so both versions give
// every value the same bits.
//
// Not in sanitizer builds: the loader runs the resolver that picks a version
// before the sanitizer's runtime is set up, and the instrumented resolver
// then crashes (ThreadSanitizer does at once).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define KRY_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KRY_VECTOR_CLONES
#endif
