// lanes.h - the lane types the kernels are written over (kernels_impl.h).
//
// A lane type L has N lanes of doubles in a value of type L::V and the few
// operations the kernels use, each lane doing exactly what the scalar
// expression does:
//   max(v, best)  v when v > best, best otherwise (equal, or either NaN):
//                 "replace only on a strictly greater value" (MAXPD's rule);
//   add, sub, mul one IEEE operation per lane, operands in the order given;
//   anyNaN(v)     whether some lane is NaN.
// Each vector type's operations carry their instruction set as a target
// attribute, so every kernel can be compiled for every level in one build
// with the compiler's baseline flags.
#ifndef STROKECORE_LANES_H
#define STROKECORE_LANES_H

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define STROKECORE_X86 1
#endif

#if defined(__GNUC__)
#define STROKECORE_LANE_OP(target) __attribute__((always_inline, target)) static inline
#else
#define STROKECORE_LANE_OP(target) static inline
#endif

namespace strokecore {

struct ScalarLanes {
    using V = double;
    static const int N = 1;
    static V load(const double *p) { return *p; }
    static void store(double *p, V v) { *p = v; }
    static V set1(double v) { return v; }
    static V max(V v, V best) { return v > best ? v : best; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static bool anyNaN(V v) { return v != v; }
    static void leave() {}
};

#ifdef STROKECORE_X86
// x86-64 always has SSE2.
struct Sse2Lanes {
    using V = __m128d;
    static const int N = 2;
    static V load(const double *p) { return _mm_loadu_pd(p); }
    static void store(double *p, V v) { _mm_storeu_pd(p, v); }
    static V set1(double v) { return _mm_set1_pd(v); }
    static V max(V v, V best) { return _mm_max_pd(v, best); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static bool anyNaN(V v) { return _mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0; }
    static void leave() {}
};

struct AvxLanes {
    using V = __m256d;
    static const int N = 4;
    STROKECORE_LANE_OP(target("avx")) V load(const double *p) { return _mm256_loadu_pd(p); }
    STROKECORE_LANE_OP(target("avx")) void store(double *p, V v) { _mm256_storeu_pd(p, v); }
    STROKECORE_LANE_OP(target("avx")) V set1(double v) { return _mm256_set1_pd(v); }
    STROKECORE_LANE_OP(target("avx")) V max(V v, V best) { return _mm256_max_pd(v, best); }
    STROKECORE_LANE_OP(target("avx")) V add(V a, V b) { return _mm256_add_pd(a, b); }
    STROKECORE_LANE_OP(target("avx")) V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    STROKECORE_LANE_OP(target("avx")) V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    STROKECORE_LANE_OP(target("avx")) bool anyNaN(V v) {
        return _mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q)) != 0;
    }
    // Legacy SSE code run while the upper halves of the vector registers are
    // dirty costs hundreds of cycles a call on some processors.
    STROKECORE_LANE_OP(target("avx")) void leave() { _mm256_zeroupper(); }
};
#endif

}  // namespace strokecore

#endif  // STROKECORE_LANES_H
