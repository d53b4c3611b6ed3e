// The lane forms of exp and log: every lane within 4 units of rounding of the scalar call at
// its own argument, for the four-lane calls and for the pairs that processors without AVX2
// take in their place (this machine may never run those otherwise).
#include "foundation/LaneMath.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Distance in units of rounding between two finite doubles of one sign.
int64_t UnitsApart(double a, double b) {
  const auto ia = std::bit_cast<int64_t>(a), ib = std::bit_cast<int64_t>(b);
  return ia > ib ? ia - ib : ib - ia;
}

using Quad = std::array<double, 4>;

// Groups of four unlike arguments, so that lanes that change places give other numbers.
const std::vector<Quad> kExpArguments = {
    {-700.0, -20.5, 0.0, 1.0},      {709.0, -1e-12, 3.25, -0.5},  {2.0, 40.0, -300.25, 1e-300},
    {-0.125, 88.0, -88.0, 0.6931},  {12.5, -12.5, 150.0, -150.0},
};
const std::vector<Quad> kLogArguments = {
    {1e-300, 0.5, 1.0, 2.0},        {1e300, 1.0 + 1e-10, 3.0, 1e-5}, {7.25, 1e16, 0.999, 42.0},
    {2.2250738585072014e-308, 1e-100, 1e100, 0.1},
};

template <typename Form>
void ExpectLanesNear(const char* what, const std::vector<Quad>& arguments, double (*scalar)(double), Form form) {
  for (const Quad& x : arguments) {
    const Quad y = form(x);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_LE(UnitsApart(y[i], scalar(x[i])), 4)
          << what << " lane " << i << " at " << x[i] << ": " << y[i] << " against " << scalar(x[i]);
  }
}

LaneQuad QuadFrom(const Quad& x) { return {{x[0], x[1], x[2], x[3]}}; }
Quad FromQuad(const LaneQuad& y) { return {y.v[0], y.v[1], y.v[2], y.v[3]}; }
LaneVectors VectorsFrom(const Quad& x) { return {LaneVector{x[0], x[1]}, LaneVector{x[2], x[3]}}; }
Quad FromVectors(const LaneVectors& y) { return {y.low[0], y.low[1], y.high[0], y.high[1]}; }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }

TEST(LaneMath, EveryLaneIsTheScalarValueOfItsOwnArgument) {
  ExpectLanesNear("ExpOfPair", kExpArguments, Exp, [](const Quad& x) {
    const LanePair low = ExpOfPair({x[0], x[1]}), high = ExpOfPair({x[2], x[3]});
    return Quad{low.a, low.b, high.a, high.b};
  });
  ExpectLanesNear("LogOfPair", kLogArguments, Log, [](const Quad& x) {
    const LanePair low = LogOfPair({x[0], x[1]}), high = LogOfPair({x[2], x[3]});
    return Quad{low.a, low.b, high.a, high.b};
  });
  ExpectLanesNear("ExpOfQuad", kExpArguments, Exp, [](const Quad& x) { return FromQuad(ExpOfQuad(QuadFrom(x))); });
  ExpectLanesNear("LogOfQuad", kLogArguments, Log, [](const Quad& x) { return FromQuad(LogOfQuad(QuadFrom(x))); });
  ExpectLanesNear("ExpOfVectors", kExpArguments, Exp,
                  [](const Quad& x) { return FromVectors(ExpOfVectors(VectorsFrom(x))); });
  ExpectLanesNear("LogOfVectors", kLogArguments, Log,
                  [](const Quad& x) { return FromVectors(LogOfVectors(VectorsFrom(x))); });
  for (const double x : {-700.0, 0.0, 1.5, 709.0}) EXPECT_LE(UnitsApart(ExpAsLane(x), std::exp(x)), 4) << x;
}

#if HV_VECTOR_MATH
// The two-pair forms that stand in for the four-lane calls where the processor lacks AVX2.
TEST(LaneMath, PairsInPlaceOfFourLanesKeepEachLaneInItsPlace) {
  ExpectLanesNear("QuadInPairs exp", kExpArguments, Exp,
                  [](const Quad& x) { return FromQuad(QuadInPairs<ExpOfPair>(QuadFrom(x))); });
  ExpectLanesNear("QuadInPairs log", kLogArguments, Log,
                  [](const Quad& x) { return FromQuad(QuadInPairs<LogOfPair>(QuadFrom(x))); });
  ExpectLanesNear("VectorsInPairs exp", kExpArguments, Exp,
                  [](const Quad& x) { return FromVectors(VectorsInPairs<ExpOfVector>(VectorsFrom(x))); });
  ExpectLanesNear("VectorsInPairs log", kLogArguments, Log,
                  [](const Quad& x) { return FromVectors(VectorsInPairs<LogOfVector>(VectorsFrom(x))); });
}
#endif

}  // namespace
