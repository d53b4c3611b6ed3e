#include "electrical/QNESolverClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "QNCallbackProbe.h"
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

struct JacobianCase {
  const char* label;
  Lines lines;
  int verticalContact;  // 0 none, 1 ohmic, 2 MIS on the front skin
};

void PrintTo(const JacobianCase& c, std::ostream* os) { *os << c.label; }

Lines VerticalContact(bool mis) {
  Lines lines = {"SkinFeature(1).Lumped.Electrical.VerticalResistivityEnable = 1",
                 "SkinFeature(1).Lumped.Electrical.VerticalResistivity.OhmicResistivity = 1 mOhmcm2"};
  if (mis)
    lines = lines + Lines{"SkinFeature(1).Lumped.Electrical.VerticalResistivity.CurrentTransportModel = 'MIS'",
                          "SkinFeature(1).Lumped.Electrical.VerticalResistivity.MISInputType = 'J0'",
                          "SkinFeature(1).Lumped.Electrical.VerticalResistivity.J0 = 1e-4 A/cm2"};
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
  Read(J0Cell(1.5e16, "1 ms", 20e-15, 10e-15) + VerticalContact(false));
  ASSERT_TRUE(records[0].NeedsCoupledVariable());
  ASSERT_FALSE(Init().hasError);
  FillGeneration(1.2e19);
  SolveSettled(0.5);
  const double J = solver.LossRecord.TerminalCurrent;
  EXPECT_GT(std::abs(J), 0.02);
  EXPECT_NEAR(domain.skinFeatures[0].VerticalResistanceLoss, J * J * rho, 1e-4 * J * J * rho);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

// A 2-D unit cell 300 um wide: front n-type lumped skin with Rsheet, J0 and an ohmic vertical
// contact, a 20 um front finger with contact, metal and pad; rear p-type skin with full
// contact, metal and pad; metal by finite differences; a fixed bulk lifetime.
Lines UnitCell() {
  Lines lines = J0Cell(1.5e16, "1 ms", 30e-15, 20e-15) + TwoDimensionalCell() + VerticalContact(false);
  return lines + Lines{"Domain.Wx = 300 um",
                       "Solver.Electrical.MetalModelType = 'finite-differences'",
                       "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 500 fA/cm2",
                       "ContactFeature(1).Geometry.Shape = 'rectangle'",
                       "ContactFeature(1).Geometry.PositionX = 0 um",
                       "ContactFeature(1).Geometry.SizeX = 20 um",
                       "MetalFeature(1).Geometry.Shape = 'rectangle'",
                       "MetalFeature(1).Geometry.PositionX = 0 um",
                       "MetalFeature(1).Geometry.SizeX = 20 um",
                       "MetalFeature(1).Electrical.Rsheet = 0.003 Ohm",
                       "MetalFeature(2).Geometry.Shape = 'full'",
                       "MetalFeature(2).Electrical.Rsheet = 0.001 Ohm",
                       "PadFeature(1).Name = 'front pad'",
                       "PadFeature(1).Geometry.Plane = 'front'",
                       "PadFeature(1).Geometry.Shape = 'rectangle'",
                       "PadFeature(1).Geometry.PositionX = 0 um",
                       "PadFeature(1).Geometry.SizeX = 20 um",
                       "PadFeature(1).Electrical.Polarity = 'n-type'",
                       "PadFeature(1).Electrical.ContactResistivity = 1e-3 Ohmcm2",
                       "PadFeature(2).Name = 'rear pad'",
                       "PadFeature(2).Geometry.Plane = 'rear'",
                       "PadFeature(2).Geometry.Shape = 'full'",
                       "PadFeature(2).Electrical.Polarity = 'p-type'",
                       "PadFeature(2).Electrical.ContactResistivity = 1e-3 Ohmcm2"};
}

class UnitCell2D : public QNSettingsCell {
 protected:
  void SetUp() override {
    Read(UnitCell());
    ASSERT_EQ(domain.dimensions, 2);
    ASSERT_TRUE(domain.sides[1].HasMetalNode && domain.sides[0].HasMetalNode);
    const MessageList messages = Init();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    FillGeneration(2.4e19);
  }
  // Currents through the terminal faces of the solution: electrons (A) and holes (A).
  void TerminalCurrents(double& electrons, double& holes) {
    QNFDClass& model = solver.QNModel;
    electrons = holes = 0.0;
    const MessageList messages = WithSolution([&] {
      model.UpdateState();
      for (int32_t x = 0; x < model.NodeCountX; ++x)
        for (const int32_t z : {0, model.NodeCountZ - 1}) {
          EXPECT_FALSE(model.EvaluateNode(z, x, 0, false).hasError);
          const QNFaceTerms& outer = model.Faces[z == 0 ? 0 : 1];
          electrons += outer.FluxN;
          holes += outer.FluxP;
        }
      return MessageList{};
    });
    EXPECT_FALSE(messages.hasError);
  }
  MessageList WithSolution(const std::function<MessageList()>& step) {
    Vec local = nullptr;
    DMGetLocalVector(solver.Dm, &local);
    DMGlobalToLocalBegin(solver.Dm, solver.Solution, INSERT_VALUES, local);
    DMGlobalToLocalEnd(solver.Dm, solver.Solution, INSERT_VALUES, local);
    void* array = nullptr;
    DMDAVecGetArrayRead(solver.Dm, local, &array);
    solver.QNModel.Solution2D = static_cast<const QNPair* const*>(array);
    MessageList messages = step();
    DMDAVecRestoreArrayRead(solver.Dm, local, &array);
    DMRestoreLocalVector(solver.Dm, &local);
    return messages;
  }
};

TEST_F(UnitCell2D, PowerAndCurrentBalanceAtAnOperatingPoint) {
  SolveSettled(0.55);
  const LossBreakdownRecord& r = solver.LossRecord;
  EXPECT_LT(r.PowerBalanceError, 1e-6);
  double generated = 0.0;
  const BulkMeshClass& mesh = Mesh();
  for (int32_t x = 0; x < mesh.NodeCountX; ++x)
    for (int32_t z = 0; z < mesh.NodeCountZ; ++z) generated += mesh.GetNodeValue3D({z, x, 0});
  generated /= mesh.XAxis.Length * mesh.YAxis.Length;
  double skins = 0.0;
  for (const SkinFeatureClass& skin : domain.skinFeatures)
    skins += skin.ContactRecombinationCurrent + skin.NonContactRecombinationCurrent;
  const double bulk = r.AugerCurrent + r.RadiativeCurrent + r.SrhCurrent + r.UserLifetimeCurrent;
  EXPECT_GT(generated, 0.03);
  EXPECT_LT(r.TerminalCurrent, -0.02);  // the cell delivers current
  EXPECT_NEAR(r.TerminalCurrent, bulk + skins - generated, 1e-6 * generated);
  double electrons = 0.0, holes = 0.0;
  TerminalCurrents(electrons, holes);
  const double area = mesh.XAxis.Length * mesh.YAxis.Length;
  EXPECT_NEAR(electrons / area, -holes / area, 1e-6 * generated);
  EXPECT_NEAR(electrons / area, r.TerminalCurrent, 1e-6 * generated);
}

// The Jacobian callback against central differences of the residual callback, near the
// solution at 0.55 V (each unknown moved by up to 2 mV), over cells that use every coupling
// the skins, contacts, metal and pads bring.

class SkinJacobian : public QNSettingsCell, public ::testing::WithParamInterface<JacobianCase> {};

TEST_P(SkinJacobian, MatchesCentralDifferencesOfTheResidual) {
  const JacobianCase& c = GetParam();
  // Constant mobilities and no narrowing: the bulk state's derivatives are exact then (its
  // density-dependent mobility and self-consistent narrowing reach them only in part).
  const Lines exactState = {"Material.Si.MobilityModel = 'user-const'", "Material.Si.ElectronMobility = 1200",
                            "Material.Si.HoleMobility = 450", "Material.Si.BGNModel = 'off'"};
  Read(c.lines + exactState);
  ASSERT_EQ(records[0].NeedsCoupledVariable(), c.verticalContact > 0);
  ASSERT_EQ(records[0].J0MIS > 0, c.verticalContact == 2);
  ASSERT_FALSE(Init().hasError);
  FillGeneration(2.4e19);
  SolveSettled(0.55);
  const PetscScalar* x = nullptr;
  PetscInt n = 0;
  VecGetLocalSize(solver.Solution, &n);
  VecGetArrayRead(solver.Solution, &x);
  std::vector<double> state(x, x + n);
  VecRestoreArrayRead(solver.Solution, &x);
  const std::vector<double> jitter = DisturbedState(static_cast<int>(n), 23);
  for (size_t k = 0; k < state.size(); k += 2) {
    state[k] += (jitter[k] - 0.55) / 15;
    state[k + 1] += jitter[k + 1] / 15;
  }
  ExpectJacobianMatchesDifferences(solver, state);
}

INSTANTIATE_TEST_SUITE_P(
    Couplings, SkinJacobian,
    ::testing::Values(
        JacobianCase{"BulkToSkinOhmicAndSkinToContact", J0Cell(1.5e16, "1 ms", 30e-15, 20e-15), 0},
        JacobianCase{"OhmicVerticalContact", J0Cell(1.5e16, "1 ms", 30e-15, 20e-15) + VerticalContact(false), 1},
        JacobianCase{"MISVerticalContact", J0Cell(1.5e16, "1 ms", 30e-15, 20e-15) + VerticalContact(true), 2},
        JacobianCase{"UnitCellSkinSkinSkinMetalMetalPadPinnedMetal", UnitCell() + Lines{"Domain.Wx = 60 um"}, 1}),
    [](const ::testing::TestParamInfo<JacobianCase>& info) { return std::string(info.param.label); });

}  // namespace
