#include "electrical/QNESolverClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "FrontSubcellLines.h"
#include "QNCallbackProbe.h"
#include "QNSettingsCell.h"
#include "QNUnitCell.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/NumericHelpers.h"
#include "results/ResultSet.h"
#include "support/TempFolder.h"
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
  double voltage = 0.55;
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
    ASSERT_NO_FATAL_FAILURE(Read(J0Cell(1.5e16, c.tau, 20e-15, 10e-15)));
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

// A NaN generation at the front skin node enters the booked generated power before the
// node's residual fails; nothing of the stopped pass may stay in the loss record.
TEST_F(DarkDiode, ANaNAtASkinNodeLeavesNoNaNInTheLossRecord) {
  ASSERT_NO_FATAL_FAILURE(Read(J0Cell(1.5e16, "1 ms", 20e-15, 10e-15)));
  ASSERT_FALSE(Init().hasError);
  FillGeneration(1e19);
  Mesh().GetNodeValueColumn(0, 0)[Mesh().NodeCountZ - 1] = std::nan("");
  const MessageList messages = solver.Solve(0.5, 0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_NE(messages.errors.front().find("NaN or Inf residual"), std::string::npos) << messages.errors.front();
  const LossBreakdownRecord& r = solver.LossRecord;
  for (const double value : {r.TerminalCurrent, r.GeneratedPower, r.RecombinationRateAverage, r.QFSplitAverage,
                             r.ElectronTransportLoss, r.HoleTransportLoss})
    EXPECT_TRUE(std::isfinite(value));
  for (const SkinFeatureClass& skin : domain.skinFeatures)
    EXPECT_TRUE(std::isfinite(skin.NonContactRecombinationPower + skin.ContactRecombinationPower));
}

// At open circuit of a lit 1-D cell doped 1e17 cm-3, where band-gap narrowing lifts ni_eff
// well above the plain ni, each J0 skin recombines J0 (np/ni_eff^2 - 1) with the J0 as given:
// the densities it is quoted against and the bulk's agree. np/ni_eff^2 = exp(split/Vt) at the
// skin node, whose split is the booked power over the booked current. Generation balances the
// bulk and skin recombination there.
TEST_F(LitCell, AJ0SkinRecombinesItsJ0AgainstTheBulkEffectiveDensityAtOpenCircuit) {
  const double J0s[] = {200e-15, 50e-15};
  ASSERT_NO_FATAL_FAILURE(Read(J0Cell(1e17, "1 ms", J0s[0], J0s[1])));
  const SemiconductorStateClass& bulk = domain.bulkState;
  ASSERT_GT(bulk.niEffEq, 1.1 * bulk.ni0) << "the cell must tell ni_eff from ni";
  ASSERT_FALSE(Init().hasError);
  FillGeneration(1.2e19);
  // Secant on the terminal current from two voltages around open circuit.
  double V0 = 0.62, V1 = 0.66, J0 = 0.0, J1 = 0.0;
  ASSERT_NO_FATAL_FAILURE(SolveSettled(V0));
  J0 = solver.LossRecord.TerminalCurrent;
  for (int step = 0; step < 20; ++step) {
    ASSERT_NO_FATAL_FAILURE(SolveSettled(V1));
    J1 = solver.LossRecord.TerminalCurrent;
    if (std::abs(J1) < 1e-9 || J1 == J0) break;
    const double next = V1 - J1 * (V1 - V0) / (J1 - J0);
    V0 = V1, J0 = J1, V1 = next;
  }
  ASSERT_LT(std::abs(J1), 1e-8);
  const double Vt = bulk.Vt;
  double skins = 0.0;
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const SkinFeatureClass& skin = domain.skinFeatures[k];
    const double current = skin.ContactRecombinationCurrent + skin.NonContactRecombinationCurrent;
    const double split = (skin.ContactRecombinationPower + skin.NonContactRecombinationPower) / current;
    EXPECT_NEAR(split, V1, 0.01);
    EXPECT_NEAR(current, J0s[k] * std::expm1(split / Vt), 1e-3 * current);
    skins += current;
  }
  const LossBreakdownRecord& r = solver.LossRecord;
  double generated = 0.0;
  for (int32_t z = 0; z < Mesh().NodeCountZ; ++z) generated += Mesh().GetNodeValue3D({z, 0, 0});
  const double recombined = r.AugerCurrent + r.RadiativeCurrent + r.SrhCurrent + r.UserLifetimeCurrent + skins;
  EXPECT_NEAR(recombined, generated, 1e-6 * generated);
}

// Short-circuit collection of a 1-D base (fixed lifetime tau, diffusion length L = sqrt(D tau))
// behind a contacted front skin, with a recombination-free rear (a J0 of zero), against the
// exact low-injection solution: a carrier generated at depth z from the front is collected
// with the probability P(z) = cosh((W - z) / L) / cosh(W / L), so for g0 exp(-alpha z)
//   J = q g0 [e^(W/L) (1 - e^(-(alpha + 1/L) W)) / (alpha + 1/L)
//            + (e^(-alpha W) - e^(-W/L)) / (1/L - alpha)] / (2 cosh(W / L)).
// The generation is weak (low injection, negligible ohmic field). Light absorbed within the
// first micrometre is generated in the half cell between the skin and the first node:
// transport there taken as a resistance of the node's own conductivity, with the generation
// at the node, is 0.7 to 3e-4 off (coarse to fine meshes). The share of the cell's generation
// that reaches the skin directly comes from the bulk model's own profile fit, or from the
// optics through the skin's surface point.
TEST_F(LitCell, ShortCircuitCollectionOfFrontAbsorbedLightIsTheExactDiffusionSolution) {
  struct Case {
    double alpha;  // cm-1
    const char* mesh;
    bool shareFromOptics;
  };
  const double tau = 1e-5, g0 = 1e17;  // s, cm-3 s-1
  for (const Case& c : {Case{1e5, "coarse", false}, Case{1e5, "standard", false}, Case{1e6, "fine", false},
                        Case{1e6, "standard", true}, Case{1e5, "coarse", true}}) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " mesh " << c.mesh);
    records.clear();
    domain = DomainClass();
    ASSERT_NO_FATAL_FAILURE(
        Read(J0Cell(1.5e16, "10 us", 1e-15, 0.0) + Lines{std::string("Bulk.Mesh.Quality = '") + c.mesh + "'"}));
    ASSERT_FALSE(Init().hasError);
    BulkMeshClass& mesh = Mesh();
    const MeshAxisRecord& z = mesh.ZAxis;
    const double W = z.InteriorLength;
    // The cells' generation currents: the profile integrated over each cell, from the front.
    double* column = mesh.GetNodeValueColumn(0, 0);
    double top = W;
    const int32_t first = z.LeadingNodeCount + z.InteriorNodeCount - 1;
    for (int32_t k = first; k >= z.LeadingNodeCount; --k) {
      const double w = z.Widths[static_cast<size_t>(k)], from = W - top;
      column[k] = kQ * g0 * std::exp(-c.alpha * from) * -std::expm1(-c.alpha * w) / c.alpha;
      top -= w;
    }
    ASSERT_NEAR(top, 0.0, 1e-12);
    NodeCell& skinPoint = mesh.sides[1].NodeTable[0][0];
    ASSERT_NE(skinPoint.Skin, nullptr);
    skinPoint.SkinSideShare =
        c.shareFromOptics ? HalfCellSinkShare(c.alpha * z.Widths[static_cast<size_t>(first)] / 2.0) : -1.0;
    ASSERT_NO_FATAL_FAILURE(SolveSettled(0.0));
    SemiconductorStateClass& state = domain.bulkState;
    state.Values.EFn = state.Values.EFp = 0.0;
    ASSERT_FALSE(state.SetQuasiFermiLevels().hasError);
    state.ComputeMobilities();
    const double D = state.Vt * state.Values.MuN, k = 1.0 / std::sqrt(D * tau);
    const double expected = kQ * g0 *
                            (std::exp(k * W) * -std::expm1(-(c.alpha + k) * W) / (c.alpha + k) +
                             (std::exp(-c.alpha * W) - std::exp(-k * W)) / (k - c.alpha)) /
                            (2.0 * std::cosh(k * W));
    const double J = std::abs(solver.LossRecord.TerminalCurrent);
    EXPECT_NEAR(J, expected, 4e-5 * expected) << "relative error " << J / expected - 1.0;
  }
}

// Under light at 0.5 V with an ohmic vertical contact between bulk and front skin, the whole
// terminal current crosses the contact: its loss is J^2 rho.
TEST_F(LitCell, VerticalContactOfALumpedSkinCarriesTheTerminalCurrent) {
  const double rho = 1e-3;  // Ohm cm2
  ASSERT_NO_FATAL_FAILURE(Read(J0Cell(1.5e16, "1 ms", 20e-15, 10e-15) + VerticalContact(false)));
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
                       "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 500 fA/cm2",
                       "Solver.Electrical.MetalModelType = 'finite-differences'"} +
         UnitCellFeatures();
}

class UnitCell2D : public QNSettingsCell {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Read(UnitCell()));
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

// A node's residuals and Jacobian rows read its cell geometry and its neighbours' from their
// classifications: the same, bit for bit, whether those come from the table or are made at
// each call, as on the largest meshes, where each classification overwrites the last.
TEST_F(UnitCell2D, NodesEvaluateAlikeWithAndWithoutTheClassificationTable) {
  SolveSettled(0.55);
  QNFDClass& model = solver.QNModel;
  auto evaluate = [&] {
    std::vector<double> values;
    const MessageList messages = WithSolution([&] {
      model.UpdateState();
      for (int32_t x = 0; x < model.NodeCountX; ++x)
        for (int32_t z = 0; z < model.NodeCountZ; ++z) {
          EXPECT_FALSE(model.EvaluateNode(z, x, 0, true).hasError);
          const QNFDClass::NodeJacobianRows rows = model.NodeRows();
          values.insert(values.end(), {model.ResidualN, model.ResidualP, rows.nN, rows.nP, rows.pN, rows.pP});
          for (const std::array<double, 6>* row : {&rows.nNDir, &rows.nPDir, &rows.pNDir, &rows.pPDir})
            values.insert(values.end(), row->begin(), row->end());
        }
      model.UpdateState();
      return MessageList{};
    });
    EXPECT_FALSE(messages.hasError);
    return values;
  };
  const std::vector<double> tabled = evaluate();
  model.ClassificationTableLimit = 0;
  ASSERT_FALSE(model.InitFromMesh(*model.Mesh).hasError);
  const std::vector<double> eachCall = evaluate();
  ASSERT_EQ(tabled.size(), eachCall.size());
  size_t differing = 0;
  for (size_t k = 0; k < tabled.size(); ++k)
    if (!(tabled[k] == eachCall[k]) && !(std::isnan(tabled[k]) && std::isnan(eachCall[k]))) ++differing;
  EXPECT_EQ(differing, 0u) << "of " << tabled.size();
  EXPECT_GT(tabled.size(), 1000u);
}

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

// The unit cell's 500 fA/cm2 contacts recombine faster than the ramp threshold, so its first
// solve starts at Lambda 0. Solved at Lambda 1 straight after it, the cell reaches the ramp's
// terminal current and potentials with fewer node-state passes.
TEST_F(UnitCell2D, FirstSolveWithoutTheRampFindsTheRampedSolution) {
  QNFDClass& model = solver.QNModel;
  ASSERT_TRUE(model.Continuation);
  ASSERT_TRUE(model.DirectContinuation);
  const auto solveFresh = [&](bool direct, std::vector<double>& potentials, double& current) {
    ASSERT_FALSE(Init().hasError);
    FillGeneration(2.4e19);
    model.DirectContinuation = direct;
    const int64_t before = model.StateEvaluations;
    const MessageList messages = solver.Solve(0.6, 0);
    ASSERT_FALSE(messages.hasError || messages.hasWarning);
    current = solver.LossRecord.TerminalCurrent;
    PetscInt n = 0;
    const PetscScalar* x = nullptr;
    VecGetLocalSize(solver.Solution, &n);
    VecGetArrayRead(solver.Solution, &x);
    potentials.assign(x, x + n);
    VecRestoreArrayRead(solver.Solution, &x);
    potentials.push_back(static_cast<double>(model.StateEvaluations - before));
  };
  std::vector<double> ramped, direct;
  double rampedCurrent = 0.0, directCurrent = 0.0;
  ASSERT_NO_FATAL_FAILURE(solveFresh(false, ramped, rampedCurrent));
  ASSERT_NO_FATAL_FAILURE(solveFresh(true, direct, directCurrent));
  ASSERT_EQ(ramped.size(), direct.size());
  const double rampedPasses = ramped.back(), directPasses = direct.back();
  // The ramp adds at least one pass for each of its 12 steps to the 17 of the direct solve.
  EXPECT_LT(directPasses, 0.7 * rampedPasses);
  ASSERT_LT(rampedCurrent, -0.02);
  EXPECT_NEAR(directCurrent, rampedCurrent, 1e-6 * std::abs(rampedCurrent));
  for (size_t k = 0; k + 1 < ramped.size(); ++k) EXPECT_NEAR(direct[k], ramped[k], 1e-6) << "unknown " << k;
}

// Exact Newton steps for reference: every Jacobian factorized afresh and every linear solve
// taken to 1e-12 of its residual, far from the solution too.
class ExactStepSolver : public QNESolverClass {
 protected:
  PetscErrorCode ConfigureKrylov() override {
    PetscCall(QNESolverClass::ConfigureKrylov());
    PetscCall(KSPSetTolerances(Ksp, 1e-12, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT));
    PetscCall(KSPSetPreSolve(Ksp, nullptr, nullptr));
    PetscCall(KSPSetPostSolve(Ksp, nullptr, nullptr));
    return SNESSetLagPreconditioner(Snes, 1);
  }
};

// Along a curve the solver keeps its factorization from point to point and solves each Newton
// step only to a fraction of its residual. It must land where exact Newton steps land: the
// same terminal current at every point within 1e-9 of the short-circuit current, in no more
// Newton iterations than exact steps need.
TEST_F(UnitCell2D, PointsOnAKeptFactorizationAreThePointsOfExactNewtonSteps) {
  ExactStepSolver exact;
  exact.VoltageScale = 0.65;
  exact.Domain = &domain;
  ASSERT_FALSE(exact.Init(Mesh()).hasError);
  int kept = 0;
  double scale = 0.0;
  for (const double V : {0.0, 0.3, 0.45, 0.5, 0.55, 0.58, 0.6, 0.62, 0.6, 0.5}) {
    SCOPED_TRACE("V = " + std::to_string(V));
    PetscInt lag = 0;
    SNESGetLagPreconditioner(solver.Snes, &lag);
    if (lag == -1) ++kept;
    MessageList messages = solver.Solve(V, 0);
    ASSERT_FALSE(messages.hasError || messages.hasWarning);
    const PetscInt iterations = solver.LastIterations;
    const double current = solver.LossRecord.TerminalCurrent;
    messages = exact.Solve(V, 0);
    ASSERT_FALSE(messages.hasError || messages.hasWarning);
    if (V == 0.0) scale = std::abs(exact.LossRecord.TerminalCurrent);
    EXPECT_NEAR(current, exact.LossRecord.TerminalCurrent, 1e-9 * scale);
    EXPECT_LE(iterations, exact.LastIterations);
  }
  // Most points start on the factorization of an earlier one.
  EXPECT_GE(kept, 6);
}

// The unit cell with helpers for comparing the starts of solvers: another solver on the
// fixture's domain and mesh, the residual norm at the start of a solver's last solve, and a
// solve that must converge cleanly in at least one Newton iteration.
class KeptPoints : public UnitCell2D {
 protected:
  void InitOther(QNESolverClass& s) {
    s.VoltageScale = 0.65;
    s.Domain = &domain;
    ASSERT_FALSE(s.Init(Mesh()).hasError);
  }
  static double StartNorm(QNESolverClass& s) {
    PetscReal* history = nullptr;
    PetscInt count = 0;
    SNESGetConvergenceHistory(s.Snes, &history, nullptr, &count);
    return count > 0 && history != nullptr ? history[0] : std::nan("");
  }
  static void SolveAt(QNESolverClass& s, double V) {
    const MessageList messages = s.Solve(V, 0);
    ASSERT_FALSE(messages.hasError || messages.hasWarning);
    ASSERT_GT(s.LastIterations, 0);
  }
};

// A curve's next point starts on the secant of its last two: 10 mV on from 0.50 and 0.51 V
// that start lies closer to the point than the last solution scaled to the new voltage (a
// solver that has solved only 0.51 V) and needs fewer Newton iterations (3 against 4), and
// both solves end at the same point. Under other light the old points say nothing of the new
// ones, and the start is the scaled one again: the same as that of a solver that has solved
// only the last point.
TEST_F(KeptPoints, TheNextPointStartsOnTheSecantOfTheLastTwoUnderTheSameLight) {
  QNESolverClass scaled, single;
  for (QNESolverClass* s : {&scaled, &single}) ASSERT_NO_FATAL_FAILURE(InitOther(*s));
  ASSERT_NO_FATAL_FAILURE(SolveAt(solver, 0.50));
  ASSERT_NO_FATAL_FAILURE(SolveAt(solver, 0.51));
  ASSERT_NO_FATAL_FAILURE(SolveAt(scaled, 0.51));
  ASSERT_NO_FATAL_FAILURE(SolveAt(solver, 0.52));
  ASSERT_NO_FATAL_FAILURE(SolveAt(scaled, 0.52));
  const double current = std::abs(scaled.LossRecord.TerminalCurrent);
  EXPECT_LT(StartNorm(solver), StartNorm(scaled));
  EXPECT_LT(solver.LastIterations, scaled.LastIterations);
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, scaled.LossRecord.TerminalCurrent, 1e-9 * current);
  ASSERT_NO_FATAL_FAILURE(SolveAt(single, 0.52));
  FillGeneration(1.2e19);
  ASSERT_NO_FATAL_FAILURE(SolveAt(solver, 0.53));
  ASSERT_NO_FATAL_FAILURE(SolveAt(single, 0.53));
  EXPECT_NEAR(StartNorm(solver), StartNorm(single), 1e-6 * StartNorm(single));
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, single.LossRecord.TerminalCurrent, 1e-9 * current);
}

// With three points kept the next one starts on their parabola: stepping on from 0.50, 0.51 and
// 0.52 V to 0.53 V, and returning between them to 0.505 V, that start lies closer to the point
// than the secant of the last two (a solver with the parabola off) and needs no more Newton
// iterations, and both end at the same point (within 3e-9 of the current: the two solves stop
// at different residuals below the absolute tolerance). A search that stays at one voltage
// keeps that point once: 0.51, 0.52 and 0.52 V again leave two voltages, and 0.53 V starts on
// the secant (a parabola through a repeated voltage has no weights).
TEST_F(KeptPoints, ThreeKeptPointsStartTheNextOnTheirParabola) {
  QNESolverClass secant;
  secant.UseQuadraticStarts = false;
  ASSERT_NO_FATAL_FAILURE(InitOther(secant));
  for (const double V : {0.50, 0.51, 0.52})
    for (QNESolverClass* s : {&solver, &secant}) ASSERT_NO_FATAL_FAILURE(SolveAt(*s, V));
  EXPECT_EQ(solver.QuadraticStarts, 0);
  for (const double V : {0.53, 0.505}) {
    SCOPED_TRACE("V = " + std::to_string(V));
    for (QNESolverClass* s : {&solver, &secant}) ASSERT_NO_FATAL_FAILURE(SolveAt(*s, V));
    EXPECT_LT(StartNorm(solver), 0.5 * StartNorm(secant));
    EXPECT_LE(solver.LastIterations, secant.LastIterations);
    const double current = std::abs(secant.LossRecord.TerminalCurrent);
    EXPECT_NEAR(solver.LossRecord.TerminalCurrent, secant.LossRecord.TerminalCurrent, 3e-9 * current);
  }
  EXPECT_EQ(solver.QuadraticStarts, 2);
  EXPECT_EQ(secant.QuadraticStarts, 0);

  QNESolverClass repeated;
  ASSERT_NO_FATAL_FAILURE(InitOther(repeated));
  for (const double V : {0.51, 0.52, 0.52, 0.53}) ASSERT_NO_FATAL_FAILURE(SolveAt(repeated, V));
  EXPECT_EQ(repeated.QuadraticStarts, 0);
}

// The Jacobian callback against central differences of the residual callback, near the
// solution at 0.55 V (each unknown moved by up to 2 mV), over cells that use every coupling
// the skins, contacts, metal and pads bring.

// A rear n-type island 20 um wide in the p-type rear skin of a 60 um cell, joined to it by a
// shunt with J02: the skin-to-skin coupling takes its Lambert-W junction form.
Lines OppositePolarityRear() {
  Lines lines = J0Cell(1.5e16, "1 ms", 30e-15, 20e-15) + TwoDimensionalCell() +
                Lines{"Domain.Wx = 60 um", "MetalFeature(2).Geometry.Shape = 'full'",
                      "ContactFeature(2).Geometry.Shape = 'rectangle'", "ContactFeature(2).Geometry.PositionX = 0 um",
                      "ContactFeature(2).Geometry.SizeX = 20 um", "SkinFeature(3).Name = 'rear island'",
                      "SkinFeature(3).Geometry.Plane = 'rear'", "SkinFeature(3).Geometry.Shape = 'rectangle'",
                      "SkinFeature(3).Geometry.PositionX = 40 um", "SkinFeature(3).Geometry.SizeX = 20 um",
                      "SkinFeature(3).Lumped.Electrical.RsheetEnable = 1",
                      "SkinFeature(3).Lumped.Electrical.Rsheet = 80 Ohm",
                      "SkinFeature(3).Lumped.Electrical.ConductionType = 'n-type'",
                      "SkinFeature(3).Lumped.Electrical.NonContactedRecombination.ModelType = 'J0'",
                      "SkinFeature(3).Lumped.Electrical.NonContactedRecombination.J0 = 50 fA/cm2"};
  for (const char* skin : {"SkinFeature(2)", "SkinFeature(3)"}) {
    const std::string group = std::string(skin) + ".Lumped.Electrical.";
    lines = lines + Lines{group + "OppositePolarityConnection = 'shunt'", group + "ShuntResistivity = 1000 Ohmcm",
                          group + "ShuntJ02 = 1e-9 A/cm"};
  }
  return lines;
}

class SkinJacobian : public QNSettingsCell, public ::testing::WithParamInterface<JacobianCase> {};

TEST_P(SkinJacobian, MatchesCentralDifferencesOfTheResidual) {
  const JacobianCase& c = GetParam();
  // Constant mobilities and no narrowing: the bulk state's derivatives are exact then (its
  // density-dependent mobility and self-consistent narrowing reach them only in part).
  const Lines exactState = {"Material.Si.MobilityModel = 'user-const'", "Material.Si.ElectronMobility = 1200",
                            "Material.Si.HoleMobility = 450", "Material.Si.BGNModel = 'off'"};
  ASSERT_NO_FATAL_FAILURE(Read(c.lines + exactState));
  const bool subcell = c.voltage > 1.0;  // the tandem case
  ASSERT_EQ(records[0].hasSubcell, subcell);
  if (subcell) {
    ASSERT_TRUE(domain.sides[1].HasSubcell);
    for (NodeCell& cell : Mesh().sides[1].NodeTable[0]) cell.SubcellGeneration = 0.02;
  }
  ASSERT_EQ(records[0].NeedsCoupledVariable(), c.verticalContact > 0);
  ASSERT_EQ(records[0].J0MIS > 0, c.verticalContact == 2);
  ASSERT_FALSE(Init().hasError);
  if (subcell) {
    const int32_t nz = Mesh().NodeCountZ;
    // Front: skin, subcell skin side, subcell bulk side from the surface inwards.
    EXPECT_EQ(solver.QNModel.ClassifyNode(nz - 2, 3, 0).Kind, NodeKind::SubcellSkinSide);
    EXPECT_EQ(solver.QNModel.ClassifyNode(nz - 3, 3, 0).Kind, NodeKind::SubcellBulkSide);
  }
  FillGeneration(2.4e19);
  SolveSettled(c.voltage);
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
        JacobianCase{"UnitCellSkinSkinSkinMetalMetalPadPinnedMetal", UnitCell() + Lines{"Domain.Wx = 60 um"}, 1},
        JacobianCase{"OppositePolaritySkinsThroughAShuntJunction", OppositePolarityRear(), 0},
        JacobianCase{"MetalToAPadOfTheOtherPolarityInContactMode",
                     UnitCell() + Lines{"Domain.Wx = 60 um", "Solver.Electrical.NPMetalPadContact = 'contact'",
                                        "PadFeature(3).Name = 'rear n pad'", "PadFeature(3).Geometry.Plane = 'rear'",
                                        "PadFeature(3).Geometry.Shape = 'rectangle'",
                                        "PadFeature(3).Geometry.PositionX = 40 um",
                                        "PadFeature(3).Geometry.SizeX = 20 um",
                                        "PadFeature(3).Electrical.Polarity = 'n-type'",
                                        "PadFeature(3).Electrical.ContactResistivity = 1 Ohmcm2"},
                     1, 0.1},
        JacobianCase{"SubcellJunctionSubcellTopToSkinLateralSubcells",
                     J0Cell(1.5e16, "1 ms", 30e-15, 20e-15) + TwoDimensionalCell() +
                         Lines{"Domain.Wx = 60 um", "MetalFeature(2).Geometry.Shape = 'full'"} + kFrontSubcell,
                     0, 1.2}),
    [](const ::testing::TestParamInfo<JacobianCase>& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// Probes and map writers on the solved 2-D unit cell (the finger covers x < 20 um).
class SolvedUnitCell : public UnitCell2D {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UnitCell2D::SetUp());
    ASSERT_NO_FATAL_FAILURE(SolveSettled(0.55));
  }
  // The solution at node (z, x).
  QNPair At(int32_t z, int32_t x) {
    const PetscScalar* values = nullptr;
    VecGetArrayRead(solver.Solution, &values);
    const size_t k = 2 * (static_cast<size_t>(x) * static_cast<size_t>(Mesh().NodeCountZ) + static_cast<size_t>(z));
    const QNPair pair{values[k], values[k + 1]};
    VecRestoreArrayRead(solver.Solution, &values);
    return pair;
  }
  ProbeRecord Probe(const std::string& name, int32_t side, double X, bool middle = false) {
    ProbeRecord probe;
    probe.name = name;
    probe.side = side;
    probe.positionX = X;
    probe.middle = middle;
    return probe;
  }
};

TEST_F(SolvedUnitCell, ProbesReportNodePotentialsAndInterpolateWithinMetalOnly) {
  const MeshAxisRecord& x = Mesh().XAxis;
  const int32_t lead = x.LeadingNodeCount;
  const int32_t nz = Mesh().NodeCountZ;
  // Interior nodes: a skin node far from the finger, and the last node under the finger.
  const int32_t far = x.InteriorNodeCount - 2;
  int32_t lastMetal = -1;
  for (int32_t m = 0; m < x.InteriorNodeCount; ++m)
    if (Mesh().sides[1].NodeTable[0][static_cast<size_t>(m + lead)].Metal != nullptr) lastMetal = m;
  ASSERT_GT(lastMetal, 0);
  ASSERT_LT(lastMetal, far);
  const double beyondLast = x.InteriorPositions[static_cast<size_t>(lastMetal)] + 0.2 * x.Widths[static_cast<size_t>(lastMetal + lead)];
  const double betweenMetal =
      0.5 * (x.InteriorPositions[static_cast<size_t>(lastMetal - 1)] + x.InteriorPositions[static_cast<size_t>(lastMetal)]);
  domain.probes = {Probe("skin", 1, x.InteriorPositions[static_cast<size_t>(far)]),
                   Probe("metal edge", 1, beyondLast), Probe("metal", 1, betweenMetal),
                   Probe("outside", 1, 2 * domain.size[1]), Probe("rear", 0, x.InteriorPositions[2])};
  const MessageList messages = solver.PostProcess();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  const auto& probes = solver.LossRecord.ProbeVoltages;
  // The front skin (n-type) node sits below the metal row; the metal row is the last.
  ASSERT_EQ(probes.count("Probe: skin"), 1u);
  EXPECT_EQ(probes.at("Probe: skin"), At(nz - 2, far + lead).PhiN);
  // Beside the last metal node only metal neighbours count: the node's own metal potential.
  EXPECT_EQ(probes.at("Probe: metal edge"), At(nz - 1, lastMetal + lead).PhiN);
  EXPECT_NEAR(probes.at("Probe: metal"),
              0.5 * (At(nz - 1, lastMetal - 1 + lead).PhiN + At(nz - 1, lastMetal + lead).PhiN), 1e-12);
  EXPECT_EQ(probes.count("Probe: outside"), 0u);
  // Under the full rear metal (p-type) a rear probe reads the metal's hole potential.
  EXPECT_EQ(probes.at("Probe: rear"), At(0, 2 + lead).PhiP);
  for (const auto& [name, value] : probes) EXPECT_TRUE(std::isfinite(value)) << name;
}

// The tandem cell: a 'middle' probe reads the majority potential above the subcell.
using TandemCell = QNSettingsCell;

TEST_F(TandemCell, AMiddleProbeReportsThePotentialAboveTheSubcell) {
  ASSERT_NO_FATAL_FAILURE(Read(J0Cell(1.5e16, "1 ms", 30e-15, 20e-15) + TwoDimensionalCell() +
                               Lines{"Domain.Wx = 60 um", "MetalFeature(2).Geometry.Shape = 'full'"} + kFrontSubcell));
  ASSERT_FALSE(Init().hasError);
  for (NodeCell& cell : Mesh().sides[1].NodeTable[0]) cell.SubcellGeneration = 0.02;
  FillGeneration(2.4e19);
  ASSERT_NO_FATAL_FAILURE(SolveSettled(1.2));
  const MeshAxisRecord& x = Mesh().XAxis;
  ProbeRecord probe;
  probe.name = "top cell";
  probe.side = 1;
  probe.middle = true;
  probe.positionX = x.InteriorPositions[3];
  domain.probes = {probe};
  const MessageList messages = solver.PostProcess();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  const PetscScalar* values = nullptr;
  VecGetArrayRead(solver.Solution, &values);
  const int32_t nz = Mesh().NodeCountZ, column = 3 + x.LeadingNodeCount;
  const double top = values[2 * (static_cast<size_t>(column) * static_cast<size_t>(nz) + static_cast<size_t>(nz - 2))];
  const double skin = values[2 * (static_cast<size_t>(column) * static_cast<size_t>(nz) + static_cast<size_t>(nz - 1))];
  VecRestoreArrayRead(solver.Solution, &values);
  EXPECT_EQ(solver.LossRecord.ProbeVoltages.at("Probe: top cell"), top);
  EXPECT_GT(std::abs(skin - top), 0.3);  // the subcell's voltage lies between them
  // The top cell limits the tandem to its 20 mA/cm2; subcell losses and generation balance.
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, -0.02, 0.001);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

TEST_F(SolvedUnitCell, AMiddleProbeWithoutALumpedSubcellIsAnError) {
  domain.probes = {Probe("junction", 1, 1e-3, true)};
  const MessageList messages = solver.PostProcess();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "probe 'junction' of type 'middle' needs a lumped subcell on its side; use the type 'surface'");
}

// A results file that the writers reopen, with map saving on.
struct ResultsSink {
  ResultsSink() {
    EXPECT_FALSE(file.CreateFile(path).hasError);
    EXPECT_FALSE(file.Close().hasError);
    set.resultsFile = &file;
    set.saveMaps = true;
  }
  TempFolder folder;
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ResultSet set;
};

// The curves the map writers made, by the order in which they were written.
std::vector<std::string> CurvesInOrder(const ResultSet& set) {
  std::vector<std::pair<int32_t, std::string>> entries;
  for (const auto& [name, curve] : set.Curves) entries.emplace_back(curve.Index, name);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.second);
  return names;
}

TEST_F(SolvedUnitCell, PotentialMapsAreWrittenInOrderWithTheirUnits) {
  ResultsSink sink;
  const MessageList messages = solver.WriteResults(sink.set);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  // The current maps come first, then the potentials.
  EXPECT_EQ(CurvesInOrder(sink.set),
            (std::vector<std::string>{"Jbulk-skin_rear(X)", "Jskin_rearX(X)", "Jterm_rear(X)", "Jbulk-skin_front(X)",
                                      "Jskin_frontX(X)", "Jterm_front(X)", "Pskin_rear(X)", "Pmetal_rear(X)",
                                      "Pskin_front(X)", "Pmetal_front(X)"}));
  const CurveResult& skin = *sink.set.Curves.Find("Pskin_front(X)");
  EXPECT_EQ(skin.Unit, "V");
  EXPECT_EQ(skin.Description, "potential in the front skins");
  ASSERT_EQ(skin.values.size(), static_cast<size_t>(Mesh().XAxis.InteriorNodeCount));
  for (const double v : skin.values) EXPECT_TRUE(std::isfinite(v));
  // Front metal only under the finger; elsewhere the map holds NaN.
  const CurveResult& metal = *sink.set.Curves.Find("Pmetal_front(X)");
  const int32_t lead = Mesh().XAxis.LeadingNodeCount;
  for (size_t m = 0; m < metal.values.size(); ++m) {
    const bool hasMetal = Mesh().sides[1].NodeTable[0][m + static_cast<size_t>(lead)].Metal != nullptr;
    EXPECT_EQ(std::isnan(metal.values[m]), !hasMetal) << m;
  }
  EXPECT_NEAR(metal.values[0], 0.55, 0.01);
  EXPECT_EQ(solver.QNModel.Potentials[1].Skin, nullptr);  // freed after writing
}

TEST_F(SolvedUnitCell, CurrentMapsAreWrittenInOrderAndFreed) {
  QNFDClass& model = solver.QNModel;
  ASSERT_FALSE(model.SetUpCurrentMaps().hasError);
  ASSERT_TRUE(model.RearSkinMaps && model.FrontSkinMaps);
  EXPECT_EQ(model.Currents[0].LateralY, nullptr);  // three dimensions only
  const size_t count = static_cast<size_t>(Mesh().XAxis.InteriorNodeCount);
  for (auto& maps : model.Currents)
    for (double** map : {maps.BulkToSkin, maps.LateralX, maps.Terminal}) std::fill(map[0], map[0] + count, 1.5);
  ResultsSink sink;
  const MessageList messages = model.WriteCurrentDensities(sink.set);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(CurvesInOrder(sink.set),
            (std::vector<std::string>{"Jbulk-skin_rear(X)", "Jskin_rearX(X)", "Jterm_rear(X)", "Jbulk-skin_front(X)",
                                      "Jskin_frontX(X)", "Jterm_front(X)"}));
  EXPECT_EQ(sink.set.Curves.Find("Jskin_frontX(X)")->Unit, "mA/cm");
  EXPECT_EQ(sink.set.Curves.Find("Jterm_rear(X)")->Unit, "mA/cm2");
  EXPECT_EQ(sink.set.Curves.Find("Jterm_rear(X)")->Description, "current density out of the solution domain rear side");
  for (const auto& maps : model.Currents) {
    EXPECT_EQ(maps.BulkToSkin, nullptr);
    EXPECT_EQ(maps.LateralX, nullptr);
    EXPECT_EQ(maps.Terminal, nullptr);
  }
}

}  // namespace
