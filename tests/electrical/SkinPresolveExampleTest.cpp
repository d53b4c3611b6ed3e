// The presolve of the example cell's detailed front emitter (gauss, Npeak 1e20 cm-3, depth
// 0.17 um, surface S 1e6 cm/s), on the skin mesh the domain's build sets up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/DetailedESolverClass.h"
#include "electrical/DetailedSkinSolves.h"
#include "electrical/SkinModelRecord.h"
#include "materials/PhysicalConstants.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

class ExampleEmitter : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path file = std::filesystem::path(HV_EXAMPLES) / "cell-1D-detailed.txt";
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"});
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    bool changed = false;
    messages.Merge(domain.Initialize(settings.genericTree, &changed));
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages.Merge(domain.BuildMeshes());
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    for (SkinFeatureClass& skin : domain.skinFeatures)
      if (skin.Name == "emitter") emitter = &skin;
    ASSERT_NE(emitter, nullptr);
    ASSERT_TRUE(emitter->detailedMesh.IsComplete());
  }
  hvSettingsClass settings;
  DomainClass domain;
  SkinFeatureClass* emitter = nullptr;
};

}  // namespace

TEST_F(ExampleEmitter, PresolveGivesAVoltageIndependentJ0AndAFiniteSheetResistance) {
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(*emitter, domain.bulkState.niEffEq, domain.temperature, false).hasError);
  EXPECT_EQ(record.polarity, 1);
  std::vector<double> J0s;
  for (double V : {0.5, 0.55, 0.6}) {
    const MessageList messages = record.Presolve(V, V, 0);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    EXPECT_NEAR(record.current, 0.0, 1e-10);
    EXPECT_EQ(record.lastLightShift, record.boundaryShift) << V;
    EXPECT_EQ(record.colleff, 1.0);
    J0s.push_back(record.J0);
    // The skin's stack has no per-layer records; its whole-stack record books the Auger and
    // radiative power of the heavily doped layer, so the solves balance (they once missed it
    // by 12 % and every point ended as a poor convergence, solved three times).
    EXPECT_FALSE(messages.hasWarning) << messages.warnings.front();
    const auto* solves = dynamic_cast<const DetailedSkinSolves*>(record.detailedSolves.get());
    ASSERT_NE(solves, nullptr);
    EXPECT_LT(solves->lightSolver.LossRecord.PowerBalanceError, 1e-6) << V;
    EXPECT_GT(solves->lightSolver.LossRecord.AugerLoss, 0.0) << V;
  }
  // A heavily doped emitter under a fast surface (some hundred fA/cm2), of ideality one, and
  // a sheet resistance of some tens of Ohm.
  EXPECT_GT(J0s[2], 1e-15);
  EXPECT_LT(J0s[2], 1e-12);
  for (double J0 : J0s) EXPECT_NEAR(J0, J0s[2], 0.01 * J0s[2]);
  EXPECT_GT(record.Rsheet, 10.0);
  EXPECT_LT(record.Rsheet, 1000.0);
}

// The sheet resistance of the graded emitter against a quadrature of its conductivity over
// the profile as set, N(z) = Npeak exp(-(z/d)^2) donors over the base's acceptors, from the
// surface to the junction: sigma = q muN(ND, NA; n = ND - NA) (ND - NA) with the emitter's own
// material models (ionised densities, mobility), by Simpson's rule on 20000 intervals.
TEST_F(ExampleEmitter, SheetResistanceIsTheDepthIntegralOfTheProfilesConductivity) {
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(*emitter, domain.bulkState.niEffEq, domain.temperature, false).hasError);
  const MessageList messages = record.Presolve(0.6, 0.6, 0);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();

  const DopingProfileClass& profile = emitter->electricalLayers.front()->totalProfile;
  ASSERT_EQ(profile.type, "gauss");
  ASSERT_EQ(profile.Npeak, 1e20);
  const double NA = domain.bulkState.NA;
  ASSERT_GT(NA, 1e15);
  const double junction = profile.Depth * std::sqrt(std::log(profile.Npeak / NA)) + profile.Offset;
  EXPECT_NEAR(junction, 0.5e-4, 0.05e-4);  // about 0.5 um deep
  SemiconductorStateClass probe;
  probe.CopyFrom(*emitter->detailedMesh.NodeStates.back());
  const double ni2 = probe.niEffEq * probe.niEffEq;
  const auto sigma = [&](double z) {
    const double ND = profile.Npeak * std::exp(-std::pow((z - profile.Offset) / profile.Depth, 2));
    probe.SetDoping(NA, ND, NA, ND);
    const double n = probe.ND - probe.NA;
    if (!(n > 0.0)) return 0.0;
    double muN = 0.0, muP = 0.0;
    probe.Material->GetMobilities(n, ni2 / n, n, ni2 / n, muN, muP);
    return PhysicalConstants::ElementaryCharge * muN * n;
  };
  const int intervals = 20000;
  const double h = junction / intervals;
  double sum = sigma(0.0) + sigma(junction);
  for (int k = 1; k < intervals; ++k) sum += (k % 2 == 1 ? 4.0 : 2.0) * sigma(k * h);
  const double conductance = sum * h / 3.0;
  const double reference = 1.0 / conductance;
  EXPECT_NEAR(record.Rsheet, reference, 0.01 * reference);
}

// J0 of the presolved emitter against the emitter of a whole-cell run of the detailed solver
// on the example's 1 Ohm cm base, in the dark at 0.6 V: the hole current that enters the
// emitter from the base, over exp(splitting / Vt) - 1 at the emitter's inner edge. The
// emitter's nodes are the very states of the cell's stack, so the cell is solved after the
// presolve.
TEST_F(ExampleEmitter, J0IsTheSaturationCurrentOfTheEmitterInTheWholeCell) {
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(*emitter, domain.bulkState.niEffEq, domain.temperature, false).hasError);
  const MessageList presolved = record.Presolve(0.6, 0.6, 0);
  ASSERT_FALSE(presolved.hasError) << presolved.errors.front();
  const double J0 = record.J0;

  ASSERT_NE(domain.ownDetailedMesh, nullptr);
  DetailedMeshClass& cell = *domain.ownDetailedMesh;
  DetailedESolverClass solver;
  solver.VoltageScale = 0.65;
  ASSERT_FALSE(solver.Init(cell).hasError);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  const MessageList solved = solver.Solve(0.6, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  const auto first = std::find(cell.NodeStates.begin(), cell.NodeStates.end(), emitter->detailedMesh.NodeStates.front());
  ASSERT_NE(first, cell.NodeStates.end());
  const auto face = static_cast<size_t>(first - cell.NodeStates.begin());
  const SemiconductorStateClass& edge = **first;
  const double splitting = edge.Values.EFn - edge.Values.EFp;
  EXPECT_NEAR(splitting, 0.6, 0.01);
  const double Vt = ThermalVoltage(domain.temperature);
  const double J0cell = std::abs(solver.DetailedModel.Jp[face]) / std::expm1(splitting / Vt);
  EXPECT_NEAR(J0, J0cell, 0.1 * J0cell) << "presolve " << J0 << ", cell " << J0cell;
}
