#include "electrical/QNESolverClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QNSettingsCell.h"
#include "materials/SemiconductorStateClass.h"

namespace {

constexpr double kQ = 1.602176e-19;

// J0 skins on both sides, both fully contacted, a fixed bulk lifetime.
Lines J0Cell(double NA, const std::string& tau, double J0front, double J0rear) {
  Lines lines = kConductiveRearSkin;
  lines = lines + Lines{"Bulk.BackgroundDoping.NA = " + std::to_string(NA),
                        "Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
                        "Bulk.Electrical.Recombination.FixedLifetime = " + tau,
                        "Optical.FrontIllumination.Enable = 0"};
  for (auto [skin, J0] : {std::pair{"SkinFeature(1)", J0front}, std::pair{"SkinFeature(2)", J0rear}})
    for (const char* model : {"ContactedRecombination", "NonContactedRecombination"}) {
      const std::string group = std::string(skin) + ".Lumped.Electrical." + model;
      lines = lines + Lines{group + ".ModelType = 'J0'", group + ".J0 = " + std::to_string(J0 * 1e15) + " fA/cm2"};
    }
  return lines;
}

class DarkDiode : public QNSettingsCell {};
using LitCell = QNSettingsCell;

// Dark current at 0.5 V against the exact low-injection solution of the diffusion equation
// in a base of width W with the front junction and a rear surface of velocity S:
//   J = [J0junction + q n0 (D/L) (S L/D + tanh(W/L)) / (1 + (S L/D) tanh(W/L))] (exp(V/Vt) - 1).
TEST_F(DarkDiode, CurrentAtHalfAVoltIsTheExactDiffusionSolution) {
  struct Case {
    const char* tau;
    double tauSeconds;
  };
  for (const Case& c : {Case{"100 us", 1e-4}, Case{"1 ms", 1e-3}}) {
    records.clear();
    domain = DomainClass();
    Read(J0Cell(1.5e16, c.tau, 20e-15, 10e-15));
    ASSERT_FALSE(Init().hasError);
    SolveSettled(0.5);
    const SemiconductorStateClass& bulk = domain.bulkState;
    const double Vt = bulk.Vt;
    const double n0 = bulk.niEffEq * bulk.niEffEq / bulk.NA;
    // The equilibrium mobility of the bulk: low injection.
    SemiconductorStateClass& state = domain.bulkState;
    state.Values.EFn = state.Values.EFp = 0.0;
    ASSERT_FALSE(state.SetQuasiFermiLevels().hasError);
    state.ComputeMobilities();
    const double D = Vt * state.Values.MuN;
    const double L = std::sqrt(D * c.tauSeconds);
    const SkinModelRecord& front = records[0];
    const SkinModelRecord& rear = records[1];
    const double J0front = 20e-15 * std::pow(front.bulkNi / front.ni, 2);
    const double J0rear = 10e-15 * std::pow(rear.bulkNi / rear.ni, 2);
    const double S = J0rear / (kQ * n0);
    const double W = Mesh().ZAxis.InteriorLength;
    const double t = std::tanh(W / L), a = S * L / D;
    const double expected = (J0front + kQ * n0 * (D / L) * (a + t) / (1 + a * t)) * std::expm1(0.5 / Vt);
    EXPECT_NEAR(std::abs(solver.LossRecord.TerminalCurrent), expected, 5e-3 * expected) << "tau " << c.tau;
    EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
  }
}

// Under light at 0.5 V with an ohmic vertical contact between bulk and front skin, the whole
// terminal current crosses the contact: its loss is J^2 rho.
TEST_F(LitCell, VerticalContactOfALumpedSkinCarriesTheTerminalCurrent) {
  const double rho = 1e-3;  // Ohm cm2
  Read(J0Cell(1.5e16, "1 ms", 20e-15, 10e-15) +
       Lines{"SkinFeature(1).Lumped.Electrical.VerticalResistivityEnable = 1",
             "SkinFeature(1).Lumped.Electrical.VerticalResistivity.OhmicResistivity = 1 mOhmcm2"});
  ASSERT_TRUE(records[0].NeedsCoupledVariable());
  ASSERT_FALSE(Init().hasError);
  FillGeneration(1.2e19);
  SolveSettled(0.5);
  const double J = solver.LossRecord.TerminalCurrent;
  EXPECT_GT(std::abs(J), 0.02);
  EXPECT_NEAR(domain.skinFeatures[0].VerticalResistanceLoss, J * J * rho, 1e-4 * J * J * rho);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

}  // namespace
