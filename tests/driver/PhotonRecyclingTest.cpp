// Photon recycling on a wafer whose only recombination is intrinsic: a 110 um undoped silicon
// wafer (Auger of Richter 2012 and radiative recombination), a front of full transmission
// with Green's light-trapping limit, no skin recombination and ideal full-area contacts.
// A Lambertian wafer of that thickness reabsorbs some 58 % of its band-to-band emission
// (Richter et al. 2013), and with about 4 % of the recombination at open circuit being
// radiative, recycling raises Voc by about a millivolt and FF by a few tenths of a percent.
#include <gtest/gtest.h>

#include <string>

#include "EngineCell.h"

namespace {

Lines Wafer(bool recycling, const Lines& solution) {
  Lines lines = {"Domain.Wz = 110 um",
                 "Bulk.BackgroundDoping.NA = 0 cm-3",
                 "Bulk.BackgroundDoping.ND = 0 cm-3",
                 "Material.Si.AugerModel = 'Si-Richter2012'",
                 "Optical.TextZ.FrontText.Text.Const = 1",
                 "Optical.Luminescence.ReabsorptionModelType = 'Text-Z'",
                 "ContactFeature(1).OhmicResistivity = 1e-6 Ohmcm2",
                 "ContactFeature(2).OhmicResistivity = 1e-6 Ohmcm2",
                 "Solver.Electrical.VocGuess = 0.7 V",
                 std::string("Solver.PhotonRecycling.Enable = ") + (recycling ? "1" : "0")};
  for (const char* skin : {"SkinFeature(1)", "SkinFeature(2)"})
    for (const char* part : {"ContactedRecombination", "NonContactedRecombination"})
      lines.push_back(std::string(skin) + ".Lumped.Electrical." + part + ".J0 = 0 A/cm2");
  return lines + solution;
}
Lines WaferDropped() {
  Lines dropped = {"Domain.Wz", "Bulk.BackgroundDoping", "Optical.TextZ.FrontText.Text.Const",
                   "ContactFeature(1).OhmicResistivity", "ContactFeature(2).OhmicResistivity"};
  for (const char* skin : {"SkinFeature(1)", "SkinFeature(2)"})
    for (const char* part : {"ContactedRecombination", "NonContactedRecombination"})
      dropped.push_back(std::string(skin) + ".Lumped.Electrical." + part + ".J0");
  return dropped;
}

// The reabsorption probability reaches the bulk: with it Voc and FF rise by what the
// recycled share of the radiative recombination gives back. The run without recycling comes
// second on the same engine, whose bulk must not keep the probability of the first.
TEST_F(EngineCell, PhotonRecyclingRaisesVocAndFillFactorOfAnIntrinsicWafer) {
  const Lines curve = {"Solver.SolutionType = 'light JV-curve'"};
  Run("cell-1D.txt", Wafer(true, curve), WaferDropped());
  const double P = Scalar("PRprob");
  EXPECT_GT(P, 0.5);
  EXPECT_LT(P, 0.7);
  EXPECT_EQ(engine.Solver.Domain.bulkState.PhotonRecyclingFraction, P);
  const double Voc = Scalar("Voc"), FF = Scalar("FF"), Jsc = Scalar("Jsc");
  results.Clear();
  Run("cell-1D.txt", Wafer(false, curve), WaferDropped());
  EXPECT_EQ(results.Scalars.Find("PRprob"), nullptr);
  EXPECT_EQ(engine.Solver.Domain.bulkState.PhotonRecyclingFraction, 0.0);
  const double dVoc = Voc - Scalar("Voc"), dFF = FF - Scalar("FF");
  EXPECT_GT(dVoc, 0.6e-3);
  EXPECT_LT(dVoc, 1.3e-3);
  EXPECT_GT(dFF, 0.2);
  EXPECT_LT(dFF, 0.4);
  EXPECT_NEAR(Jsc, Scalar("Jsc"), 1e-3 * Jsc) << "recycling keeps the short circuit";
}

// At one operating point (the bulk state's carriers at a splitting of 0.7 V) the radiative
// rate with recycling is (1 - PRprob) times the one without; Auger is untouched, and the
// total falls by the recycled part. The solves at an internal voltage of 0.7 V book the same
// within 1e-4: with less recombination the cell carries 0.6 % more current, which moves its
// carrier profile a little.
TEST_F(EngineCell, PhotonRecyclingScalesOnlyTheRadiativeRateAtAnOperatingPoint) {
  double radiative[2], auger[2];
  for (const bool recycling : {false, true}) {
    results.Clear();
    Run("cell-1D.txt", Wafer(recycling, SinglePoint(0.7, true)), WaferDropped());
    radiative[recycling] = results.CLA.Find("bulk: radiative recombination")->value;
    auger[recycling] = results.CLA.Find("bulk: Auger recombination")->value;
  }
  SemiconductorStateClass& bulk = engine.Solver.Domain.bulkState;
  const double P = bulk.PhotonRecyclingFraction;
  ASSERT_GT(P, 0.5);
  ASSERT_EQ(Scalar("PRprob"), P);
  ASSERT_GT(radiative[0], 0.1);
  EXPECT_NEAR(radiative[1], (1.0 - P) * radiative[0], 1e-3 * radiative[1]);
  EXPECT_NEAR(auger[1], auger[0], 1e-3 * auger[0]);
  bulk.Values.EFn = 0.35;
  bulk.Values.EFp = -0.35;
  ASSERT_FALSE(bulk.SetQuasiFermiLevels().hasError);
  const auto rates = [&bulk](double fraction) {
    bulk.PhotonRecyclingFraction = fraction;
    EXPECT_FALSE(bulk.ComputeRecombination(0, 0, 0.0).hasError);
    return bulk.Recombination[0];
  };
  const RecombinationRecord with = rates(P), without = rates(0.0);
  ASSERT_GT(without.Radiative, 0.0);
  EXPECT_NEAR(with.Radiative, (1.0 - P) * without.Radiative, 1e-9 * without.Radiative);
  EXPECT_NEAR(with.RadiativeRecycled, P * without.Radiative, 1e-9 * without.Radiative);
  EXPECT_EQ(with.Auger, without.Auger);
  EXPECT_EQ(with.LifetimeTerm, without.LifetimeTerm);
  EXPECT_NEAR(without.Total - with.Total, P * without.Radiative, 1e-9 * without.Total);
}

}  // namespace
