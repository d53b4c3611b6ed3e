// The presolve of a diffused-emitter skin on the real layer-stack solver.
#include <gtest/gtest.h>

#include <cmath>

#include "DiffusedEmitterSkin.h"

TEST_F(DiffusedEmitter, DarkPresolveGivesTheSheetResistanceAndTheSurfaceJ0) {
  auto record = Record();
  std::vector<double> J0s;
  for (double V : {0.5, 0.55, 0.6}) {
    const MessageList messages = record->Presolve(V, V, 0);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    EXPECT_NEAR(record->current, 0.0, 1e-10);
    EXPECT_EQ(record->rhoVertical, 0.0);
    EXPECT_EQ(record->colleff, 1.0);
    J0s.push_back(record->J0);
  }
  // Sheet resistance against the emitter's own conductivity, 1 / (q muN N t).
  const SemiconductorStateClass& emitter = stack.layerStates[1];
  const double reference = 1.0 / (kQ * emitter.Values.MuN * 1e19 * 0.3e-4);
  EXPECT_NEAR(record->Rsheet, reference, 0.03 * reference);
  // A transparent emitter under a surface S: J0 = q S p0, p0 the emitter's equilibrium hole
  // density with Fermi-Dirac electrons (8.27 cm-3, below ni^2 / ND = 9.35 cm-3); the holes'
  // quasi-Fermi level falls a little towards the ohmic contact, which lowers it by some 7 %.
  const double J0surface = kQ * 1e4 * emitter.Values.p;
  EXPECT_NEAR(J0s[2], J0surface, 0.1 * J0surface);
  EXPECT_LT(J0s[2], J0surface);
  // At the solved state the extracted J0 carries exactly the surface term of the outer node,
  // q S (n p - ni^2) / (n + p) with Sn = Sp.
  const SemiconductorStateClass& outer = *s.skin.detailedMesh.NodeStates.back();
  const double niOuter = outer.Values.ni_eff;
  const double Js = kQ * 1e4 * (outer.Values.n * outer.Values.p - niOuter * niOuter) / (outer.Values.n + outer.Values.p);
  EXPECT_NEAR(J0s[2] * std::expm1(0.6 / record->Vt), Js, 0.01 * Js);
  for (double J0 : J0s) EXPECT_NEAR(J0, J0s[2], 0.01 * J0s[2]);
  // Without generation the dark solver is never used.
  const auto* solves = dynamic_cast<const DetailedSkinSolves*>(record->detailedSolves.get());
  ASSERT_NE(solves, nullptr);
  EXPECT_EQ(solves->darkSolver.ResidualEvaluations, 0);
}

TEST_F(DiffusedEmitter, TextureMultiplierScalesJ0) {
  auto planar = Record();
  ASSERT_FALSE(planar->Presolve(0.6, 0.6, 0).hasError);
  auto textured = Record(1.5);
  ASSERT_FALSE(textured->Presolve(0.6, 0.6, 0).hasError);
  EXPECT_NEAR(textured->J0, 1.5 * planar->J0, 1e-14 * textured->J0);
}

TEST_F(DiffusedEmitter, GenerationGivesAPartialCollectionAndRepeatsAreCached) {
  Illuminate();
  auto record = Record();
  ASSERT_FALSE(record->Presolve(0.6, 0.6, 0).hasError);
  EXPECT_GT(record->colleff, 0.0);
  EXPECT_LT(record->colleff, 1.0);
  EXPECT_TRUE(std::isfinite(record->J0));
  EXPECT_GT(record->J0, 0.0);
  const double J0 = record->J0;
  auto* solves = dynamic_cast<DetailedSkinSolves*>(record->detailedSolves.get());
  ASSERT_NE(solves, nullptr);
  const int64_t residuals = solves->lightSolver.ResidualEvaluations;
  ASSERT_FALSE(record->Presolve(0.6, 0.6, 0).hasError);
  EXPECT_EQ(solves->lightSolver.ResidualEvaluations, residuals);
  EXPECT_EQ(record->J0, J0);
}
