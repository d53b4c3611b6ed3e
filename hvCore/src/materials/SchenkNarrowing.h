#pragma once
// Schenk's band-gap narrowing of silicon as an inline kernel: SiMaterialClass evaluates it, and
// the band-shift solve of a node state evaluates it in place of the material's virtual call, at
// every Newton step, so that the step's Fermi integrals and narrowing stay in registers. Both
// are the same operations, so the two give the same numbers bit for bit.
#include <numbers>

#include "foundation/LaneMath.h"
#include "materials/DualNumber.h"
#include "materials/SiMaterialClass.h"

namespace SchenkKernel {

// The exciton volume a^3 (cm3) and Rydberg (eV) of silicon.
inline constexpr double kSchenkACube = 5.1437343959e-20;
inline constexpr double kSchenkRydberg = 0.01655;
inline constexpr double Pi = std::numbers::pi;

// Two doubles in the lanes of one SSE2 register: the two bands of the narrowing, the two kinds
// of carrier of the mobility. Each operation acts on each lane as the scalar operation would,
// so a lane holds to the last bit what the same sequence of scalar operations gives, in half the
// instructions and divisions.
using Lanes = LaneVector;
using LaneMask = long long __attribute__((vector_size(16)));
// mask ? a : b, lane by lane.
inline Lanes Select(LaneMask mask, Lanes a, Lanes b) { return mask ? a : b; }

// The narrowing, with its exact slopes when asked for. Most of it depends on the densities
// through ns = n' + p' alone, whose parts have one slope in ns, the same in n' and p'; only
// the cube roots (of n' or p' alone), the carrier terms linear in n' or p' and the power of
// the mixed density have two. The slopes are formed in n' and p' by the chain rule on the
// parts of the value and scaled by a^3 at the end; the values are the same operations whether
// or not the slopes are asked for. The root functions take the slope 0 at a vanishing argument
// (as the Dual numbers do), so that a trial point with a vanishing density has finite slopes.
// The conduction band's terms (electrons) sit in lane 0, the valence band's (holes) in lane 1;
// each band's "own" density is n for the conduction band and p for the valence band.
template <bool withSlopes>
[[gnu::always_inline]] inline void SchenkNarrowingOf(double n, double p, const SchenkDopingTerms& terms, double& dEc,
                                                     double& dEv, double& dEcdn, double& dEcdp, double& dEvdn,
                                                     double& dEvdp) {
  constexpr double fourPiCube = 64.0 * Pi * Pi * Pi;
  // The library calls first, while few values are alive across them.
  const double nr = n * kSchenkACube, pr = p * kSchenkACube;
  const double npMix = 0.5187 * nr + 0.4813 * pr;
  const double npPower = PowerByLog(npMix, 0.23333333);
  const Lanes logArgument = 1.0 + Lanes{0.893, 1.153} * npPower;
  const Lanes logs = LogOfVector(logArgument);
  const double t = terms.t, t2 = terms.t2, t3 = terms.t3;
  const double ns = nr + pr;
  const double U = ns * ns * terms.inverseT3;
  const double sqrtNs = std::sqrt(ns);
  const double common = sqrtNs * terms.commonFactor;
  const double squareTerm = fourPiCube * ns * ns;
  const double denomCommon = squareTerm + t3 + 40.0 * ns * sqrtNs * t;
  const Lanes own = {nr, pr};
  const Lanes root = {CubeRoot((4.0 / Pi) * nr), CubeRoot((12.0 / Pi) * pr)};
  const Lanes inner = root + Lanes{1.3346, 1.2365} * logs;
  const Lanes numerator = squareTerm * inner + Lanes{1.0863627396114222, 3.024097088345734} * own * t2 + common;
  const Lanes denominator = denomCommon + Lanes{8.0, 1.0} * sqrtNs * t2;
  const Lanes dX = -numerator / denominator;
  Lanes dI = {0.0, 0.0}, ionicDenominator = {1.0, 1.0};
  const Lanes ionicFactor = {2.8585, 2.9307}, tail = {terms.tailE, terms.tailH};
  const double Nr = terms.Nr;
  if (Nr > 0.0) {
    ionicDenominator = Lanes{terms.ionicE, terms.ionicH} + ionicFactor * U * terms.nd075 * tail;
    dI = -Nr * (1.0 + U) / ionicDenominator;
  }
  const Lanes shift = -kSchenkRydberg * (dI + dX);
  dEc = shift[0];
  dEv = shift[1];
  if constexpr (withSlopes) {
    // Slopes in ns of the parts of ns alone.
    const double sqrtS = sqrtNs != 0.0 ? 0.5 / sqrtNs : 0.0;
    const double commonS = sqrtS * terms.commonFactor;
    const double squareS = 2.0 * fourPiCube * ns;
    const double denomCommonS = squareS + 40.0 * t * (sqrtNs + ns * sqrtS);
    // The mixed power's slope in the mixed density, and the logarithms' slopes in n' and p'.
    const double powerSlope = npMix != 0.0 ? 0.23333333 * npPower / npMix : 0.0;
    const Lanes logSlope = Lanes{1.3346 * 0.893, 1.2365 * 1.153} * powerSlope / logArgument;
    const Lanes rootSlope = Select(own != 0.0, root / (3.0 * own), Lanes{0.0, 0.0});
    const Lanes innerOwn = rootSlope + Lanes{0.5187, 0.4813} * logSlope;
    const Lanes innerOther = Lanes{0.4813, 0.5187} * logSlope;
    const Lanes numeratorS = squareS * inner + commonS;
    const Lanes numeratorOwn = numeratorS + squareTerm * innerOwn + Lanes{1.0863627396114222, 3.024097088345734} * t2;
    const Lanes numeratorOther = numeratorS + squareTerm * innerOther;
    const Lanes denominatorS = denomCommonS + Lanes{8.0, 1.0} * t2 * sqrtS;
    const Lanes inverse = 1.0 / denominator;
    const Lanes dXown = (-numeratorOwn - dX * denominatorS) * inverse;
    const Lanes dXother = (-numeratorOther - dX * denominatorS) * inverse;
    Lanes dIS = {0.0, 0.0};
    if (Nr > 0.0) {
      const double US = 2.0 * ns * terms.inverseT3;
      dIS = (-Nr * US - dI * ionicFactor * US * terms.nd075 * tail) / ionicDenominator;
    }
    constexpr double scale = -kSchenkRydberg * kSchenkACube;
    const Lanes slopeOwn = scale * (dIS + dXown), slopeOther = scale * (dIS + dXother);
    dEcdn = slopeOwn[0];
    dEcdp = slopeOther[0];
    dEvdn = slopeOther[1];
    dEvdp = slopeOwn[1];
  }
}

}  // namespace SchenkKernel
