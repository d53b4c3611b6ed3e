/*
 * Checks the curves that TransportLayerBandDiagram draws for one transport layer, and how Place
 * puts them into a device. Each test fills a TransportLayerBands, passes it to the function and
 * compares the returned arrays. An analytic layer gets a curved profile of 51 points, checked
 * against a closed form; the other layers get a polyline of two or six points. Place then changes
 * a finished profile, shifting it and, if asked, mirroring it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "electrical/TransportBandDiagram.h"

namespace {

constexpr double kVt = 0.025852;

// A poly-Si film of 100 nm with L_D = 0.4 nm (1e20 cm-3): W = 250 L_D.
TransportLayerBands AnalyticFilm(double psiS, double widthInDebyeLengths, double uB) {
  TransportLayerBands L;
  L.analytic = true;
  L.electronLayer = true;
  L.debyeLength = 0.4e-7;
  // The decay left at the far end depends on this ratio alone: 10 Debye lengths leave exp(-10) =
  // 4.5e-5 of the start, 250 leave nothing that a double near 4 can show.
  L.thickness = widthInDebyeLengths * L.debyeLength;
  L.thermalVoltage = kVt;
  L.surfacePotential = psiS;
  L.reducedBulkPotential = uB;
  L.Ec = 4.05;
  L.Ev = 2.93;
  L.majorityPotential = 0.31;
  return L;
}

// For u_B = 0: tanh(psi/(4 Vt)) = tanh(psi_s/(4 Vt)) exp(-(z - z_0)/L_D). Small psi_s at any
// u_B: psi = psi_s exp(-(z - z_0)/L_D), the linear Debye screening.
TEST(TransportBandDiagram, AnalyticProfileFollowsTheClosedFormWithoutCrossingZero) {
  struct Case {
    double psiS, widthInDebyeLengths, uB;
    bool insulator;
  };
  // The cases with u_B = 0 may bend strongly, up to 0.45 V or 17 kVt, since their closed form is
  // exact. Those with u_B of 6 and -4 stay at 0.01 kVt, where the linear form holds.
  for (const Case& c : {Case{0.3, 10.0, 0.0, false}, Case{0.3, 250.0, 0.0, true}, Case{-0.45, 250.0, 0.0, false},
                        Case{0.08, 10.0, 0.0, true}, Case{0.01 * kVt, 250.0, 6.0, false},
                        Case{-0.01 * kVt, 10.0, -4.0, false}}) {
    SCOPED_TRACE(testing::Message() << "psi_s " << c.psiS << ", W/L_D " << c.widthInDebyeLengths << ", u_B " << c.uB);
    TransportLayerBands L = AnalyticFilm(c.psiS, c.widthInDebyeLengths, c.uB);
    L.insulator = c.insulator;
    L.insulatorThickness = 1.5e-7;
    const TransportBandProfile P = TransportLayerBandDiagram(L);
    ASSERT_EQ(P.z.size(), 51u);
    ASSERT_EQ(P.Ec.size(), 51u);
    ASSERT_EQ(P.Ev.size(), 51u);
    ASSERT_EQ(P.EFn.size(), 51u);
    EXPECT_TRUE(P.EFp.empty());
    const double z0 = c.insulator ? 1.5e-7 : 0.0;
    EXPECT_EQ(P.z.front(), z0);
    EXPECT_NEAR(P.z.back(), z0 + L.thickness, 1e-12 * L.thickness);
    // The grid is graded towards the surface. Evenly spaced, 51 points would begin with a step of
    // 2% of W, or 5 Debye lengths at W = 250 L_D, and miss the bend; 1e-4 W is 0.025 L_D.
    EXPECT_NEAR(P.z[1] - z0, 1e-4 * L.thickness, 1e-9 * L.thickness);
    for (size_t k = 0; k < P.z.size(); ++k) {
      const double psi = P.Ec[k] - L.Ec;
      ASSERT_TRUE(std::isfinite(psi)) << k;
      // Zero is allowed, as deep in the film psi drops below the rounding of the band edge; a
      // change of sign is not.
      EXPECT_GE(psi * c.psiS, 0.0) << k;
      EXPECT_NEAR(P.Ec[k] - P.Ev[k], L.Ec - L.Ev, 1e-12) << k;
      EXPECT_EQ(P.EFn[k], L.majorityPotential);
      const double decay = std::exp(-(P.z[k] - z0) / L.debyeLength);
      // For psi_s = 0.3, one Debye length in: tanh(2.90) = 0.994, times exp(-1) gives 0.366, so
      // psi is about 0.040 V. Linear screening would give 0.110 V.
      const double exact = c.uB == 0.0 ? 4.0 * kVt * std::atanh(std::tanh(c.psiS / (4.0 * kVt)) * decay)
                                       : c.psiS * decay;
      EXPECT_NEAR(psi, exact, 0.01 * std::abs(c.psiS)) << "z - z0 = " << P.z[k] - z0;
      if (k > 0) EXPECT_GT(P.z[k], P.z[k - 1]);
    }
  }
}

// The bulk potential of 3 must not bend anything by itself, so the edges are compared exactly with
// the inputs.
TEST(TransportBandDiagram, ZeroSurfacePotentialGivesFlatBands) {
  const TransportBandProfile P = TransportLayerBandDiagram(AnalyticFilm(0.0, 250.0, 3.0));
  ASSERT_EQ(P.Ec.size(), 51u);
  for (size_t k = 0; k < P.Ec.size(); ++k) {
    EXPECT_EQ(P.Ec[k], 4.05);
    EXPECT_EQ(P.Ev[k], 2.93);
  }
}

// Insulator: a barrier of height B on the majority band edge, dropping by the insulator's
// energy drop E0 across it; metal-like: the majority band edge at Q over the layer.
TEST(TransportBandDiagram, InsulatorAndMetalLikeLayersDrawTheMajorityBandEdge) {
  struct Case {
    bool electronLayer, insulator;
    std::vector<double> z, edge, fermi;
  };
  const double t = 1.5e-7, W = 2e-5, B = 3.1, E0 = 0.2, Q = 0.35, psiS = 0.05, Ec = 4.0, Ev = 2.9;
  // Repeated z values draw vertical steps. For the electron layer the edge runs 3.8, 6.9, 7.1,
  // 4.0, 0.35, 0.35; for the hole layer the barrier points down, from 2.7 to -0.4. The lists are
  // compared without a tolerance, so the order of the additions matters.
  for (const Case& c :
       {Case{true, true, {0, 0, t, t, t, t + W}, {Ec - E0, Ec - E0 + B, Ec + B, Ec, Q, Q},
             {psiS + Q, psiS + Q, psiS + Q, psiS + Q, Q, Q}},
        Case{false, true, {0, 0, t, t, t, t + W}, {Ev - E0, Ev - E0 - B, Ev - B, Ev, Q, Q},
             {psiS + Q, psiS + Q, psiS + Q, psiS + Q, Q, Q}},
        Case{true, false, {0, W}, {Q, Q}, {Q, Q}}, Case{false, false, {0, W}, {Q, Q}, {Q, Q}}}) {
    SCOPED_TRACE(testing::Message() << "electron layer " << c.electronLayer << ", insulator " << c.insulator);
    TransportLayerBands L;
    L.electronLayer = c.electronLayer;
    L.insulator = c.insulator;
    L.insulatorThickness = t;
    L.barrier = B;
    L.insulatorDrop = E0;
    L.thickness = W;
    L.Ec = Ec;
    L.Ev = Ev;
    L.majorityPotential = Q;
    // Set in every case, but it may show only with an insulator, where the expected Fermi line
    // starts at 0.40 instead of 0.35.
    L.surfacePotential = psiS;
    const TransportBandProfile P = TransportLayerBandDiagram(L);
    EXPECT_EQ(P.z, c.z);
    EXPECT_EQ(c.electronLayer ? P.Ec : P.Ev, c.edge);
    EXPECT_EQ(c.electronLayer ? P.EFn : P.EFp, c.fermi);
    EXPECT_TRUE((c.electronLayer ? P.Ev : P.Ec).empty());
    EXPECT_TRUE((c.electronLayer ? P.EFp : P.EFn).empty());
  }
}

TEST(TransportBandDiagram, PlacementKeepsIncreasingZInBothOrientations) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    TransportBandProfile P = TransportLayerBandDiagram(AnalyticFilm(0.3, 250.0, 0.0));
    // Taken before Place, which rewrites the arrays.
    const double surface = P.Ec.front(), depth = P.Ec.back(), start = 1e-2;
    P.Place(start, mirrored);
    // The first spacing is only 1e-9 against a start of 1e-2, and the order must still be strict
    // after the shift.
    for (size_t k = 1; k < P.z.size(); ++k) EXPECT_GT(P.z[k], P.z[k - 1]);
    // The inner face (the band bending psi_s) lies at the layer start either way.
    EXPECT_EQ(mirrored ? P.z.back() : P.z.front(), start);
    // The band values must be reversed together with z: mirrored, the layer ends at the start
    // position and its surface value comes last.
    EXPECT_EQ(mirrored ? P.Ec.back() : P.Ec.front(), surface);
    EXPECT_EQ(mirrored ? P.Ec.front() : P.Ec.back(), depth);
  }
}

}  // namespace
