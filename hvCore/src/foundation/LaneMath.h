#pragma once
// Two or four exponentials or logarithms at once, in the lanes of the C library's vector
// functions where it has them (glibc's libmvec on x86-64: two lanes with SSE2, four with
// AVX2 on processors that have it), or one after the other. The vector functions are within
// 4 units of rounding of the scalar ones; a given width gives the same result on every call.
//
// The functions have internal linkage: a source compiled with HV_VECTOR_MATH (set by CMake
// where it links libmvec) takes the vector forms, any other source the scalar calls.
#include <cmath>

#if HV_VECTOR_MATH
#include <immintrin.h>
// The C library's two-lane exponential and logarithm.
extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __m128d _ZGVbN2v_log(__m128d);
#pragma GCC push_options
#pragma GCC target("avx2,fma")
// The four-lane ones, for processors with AVX2 and FMA.
extern "C" __m256d _ZGVdN4v_exp(__m256d);
extern "C" __m256d _ZGVdN4v_log(__m256d);
#pragma GCC pop_options
#endif

namespace {

struct LanePair {
  double a, b;
};
struct LaneQuad {
  double v[4];
};

#if HV_VECTOR_MATH
inline LanePair LanesOf(__m128d v) {
  LanePair r;
  _mm_storel_pd(&r.a, v);
  _mm_storeh_pd(&r.b, v);
  return r;
}
inline LanePair ExpOfPair(LanePair x) { return LanesOf(_ZGVbN2v_exp(_mm_set_pd(x.b, x.a))); }
inline LanePair LogOfPair(LanePair x) { return LanesOf(_ZGVbN2v_log(_mm_set_pd(x.b, x.a))); }

// Whether the processor runs the four-lane functions (checked once).
inline bool HasFourLanes() {
  static const bool four = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return four;
}
#pragma GCC push_options
#pragma GCC target("avx2,fma")
// The lanes come in registers and are joined there: a vector load of four values just stored
// one by one would wait for the stores (no store forwarding into a wider load).
[[gnu::noinline]] void ExpOfFourLanes(double a, double b, double c, double d, double* y) {
  _mm256_storeu_pd(y, _ZGVdN4v_exp(_mm256_set_pd(d, c, b, a)));
}
[[gnu::noinline]] void LogOfFourLanes(double a, double b, double c, double d, double* y) {
  _mm256_storeu_pd(y, _ZGVdN4v_log(_mm256_set_pd(d, c, b, a)));
}
#pragma GCC pop_options
// Four lanes in two pairs, as processors without AVX2 take them.
template <LanePair (*pairs)(LanePair)>
inline LaneQuad QuadInPairs(const LaneQuad& x) {
  const LanePair low = pairs({x.v[0], x.v[1]}), high = pairs({x.v[2], x.v[3]});
  return {{low.a, low.b, high.a, high.b}};
}
// Four lanes in one call where the processor has them, else in two pairs.
template <LanePair (*pairs)(LanePair), void (*fourLanes)(double, double, double, double, double*)>
inline LaneQuad QuadOf(const LaneQuad& x) {
  if (!HasFourLanes()) return QuadInPairs<pairs>(x);
  LaneQuad r;
  fourLanes(x.v[0], x.v[1], x.v[2], x.v[3], r.v);
  return r;
}
inline LaneQuad ExpOfQuad(const LaneQuad& x) { return QuadOf<ExpOfPair, ExpOfFourLanes>(x); }
inline LaneQuad LogOfQuad(const LaneQuad& x) { return QuadOf<LogOfPair, LogOfFourLanes>(x); }
#else
inline LanePair ExpOfPair(LanePair x) { return {std::exp(x.a), std::exp(x.b)}; }
inline LanePair LogOfPair(LanePair x) { return {std::log(x.a), std::log(x.b)}; }
inline LaneQuad ExpOfQuad(const LaneQuad& x) {
  return {{std::exp(x.v[0]), std::exp(x.v[1]), std::exp(x.v[2]), std::exp(x.v[3])}};
}
inline LaneQuad LogOfQuad(const LaneQuad& x) {
  return {{std::log(x.v[0]), std::log(x.v[1]), std::log(x.v[2]), std::log(x.v[3])}};
}
#endif

// One exponential as the first lane of a pair, the second lane a copy: the same rounding as
// the same value beside another one in ExpOfPair.
inline double ExpAsLane(double x) { return ExpOfPair({x, x}).a; }

}  // namespace

// Two or four lanes that stay in two-lane vectors: a kernel that works on pairs of values in
// vectors hands them over and gets them back without taking them apart and joining them again.
// The numbers are those of ExpOfPair, LogOfPair, ExpOfQuad and LogOfQuad of the same lanes.
namespace {

using LaneVector = double __attribute__((vector_size(16)));
struct LaneVectors {
  LaneVector low, high;  // lanes 0 and 1, lanes 2 and 3
};

#if HV_VECTOR_MATH
inline LaneVector ExpOfVector(LaneVector x) { return _ZGVbN2v_exp(x); }
inline LaneVector LogOfVector(LaneVector x) { return _ZGVbN2v_log(x); }
#pragma GCC push_options
#pragma GCC target("avx2,fma")
[[gnu::noinline]] inline void ExpOfFourLanesOfVectors(__m128d low, __m128d high, __m128d* y) {
  const __m256d r = _ZGVdN4v_exp(_mm256_set_m128d(high, low));
  y[0] = _mm256_castpd256_pd128(r);
  y[1] = _mm256_extractf128_pd(r, 1);
}
[[gnu::noinline]] inline void LogOfFourLanesOfVectors(__m128d low, __m128d high, __m128d* y) {
  const __m256d r = _ZGVdN4v_log(_mm256_set_m128d(high, low));
  y[0] = _mm256_castpd256_pd128(r);
  y[1] = _mm256_extractf128_pd(r, 1);
}
#pragma GCC pop_options
// Four lanes in two pairs, as processors without AVX2 take them.
template <LaneVector (*pairs)(LaneVector)>
inline LaneVectors VectorsInPairs(const LaneVectors& x) {
  return {pairs(x.low), pairs(x.high)};
}
// Four lanes in one call where the processor has them, else in two pairs.
template <LaneVector (*pairs)(LaneVector), void (*fourLanes)(__m128d, __m128d, __m128d*)>
inline LaneVectors VectorsOf(const LaneVectors& x) {
  if (!HasFourLanes()) return VectorsInPairs<pairs>(x);
  __m128d y[2];
  fourLanes(x.low, x.high, y);
  return {y[0], y[1]};
}
inline LaneVectors ExpOfVectors(const LaneVectors& x) { return VectorsOf<ExpOfVector, ExpOfFourLanesOfVectors>(x); }
inline LaneVectors LogOfVectors(const LaneVectors& x) { return VectorsOf<LogOfVector, LogOfFourLanesOfVectors>(x); }
#else
inline LaneVector ExpOfVector(LaneVector x) { return LaneVector{std::exp(x[0]), std::exp(x[1])}; }
inline LaneVector LogOfVector(LaneVector x) { return LaneVector{std::log(x[0]), std::log(x[1])}; }
inline LaneVectors ExpOfVectors(const LaneVectors& x) { return {ExpOfVector(x.low), ExpOfVector(x.high)}; }
inline LaneVectors LogOfVectors(const LaneVectors& x) { return {LogOfVector(x.low), LogOfVector(x.high)}; }
#endif

}  // namespace
