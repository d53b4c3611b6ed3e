// The presolve of the example cell's detailed front emitter (gauss, Npeak 1e20 cm-3, depth
// 0.17 um, surface S 1e6 cm/s), on the skin mesh the domain's build sets up.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "device/DomainClass.h"
#include "electrical/DetailedSkinSolves.h"
#include "electrical/SkinModelRecord.h"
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
