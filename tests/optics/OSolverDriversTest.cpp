// The solve drivers on prepared cells under AM1.5g with Text-Z optics: the generation
// handed to the mesh is the generation counted, scales, bifacial light, the known-Jgen
// correction, metal shading, the refused solves and the incident power.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "PreparedCell.h"
#include "optics/WavelengthTables.h"

namespace {

// A 1000 um wide two-dimensional cell; the metal covers the first quarter of the front.
const Lines kTwoD = TwoDimensionalCell("250 um", "125 um");

class OSolverDrivers : public PreparedCellTest {
 protected:
  static std::string First(const MessageList& messages) {
    return messages.errors.empty() ? "no error" : messages.errors.front();
  }
};

}  // namespace

TEST_F(OSolverDrivers, OneSubcellHandsTheMeshExactlyTheGenerationItCounts) {
  Solve(kTwoD);
  ASSERT_EQ(solver.activeOptics.size(), 1u);
  EXPECT_GT(solver.jgFront, 0.03);
  // Photon conservation: below the incident photon current, and at every wavelength the
  // merged light is reflected, absorbed in the films or transmitted into the bulk, which
  // absorbs at most what enters.
  EXPECT_LT(solver.jgFront, solver.FrontIllumination.usableCurrent);
  OpticalResultMaps& merged = solver.frontResults;
  const size_t n = GetSpectralTables().illumWavelengths.size();
  ASSERT_EQ(merged.curves["Text"].values.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const double T = merged.curves["Text"].values[i];
    EXPECT_NEAR(merged.curves["Rext"].values[i] + merged.curves["Aext"].values[i] + T, 1.0, 1e-12) << i;
    EXPECT_GE(merged.curves["AbbBulk"].values[i], 0.0) << i;
    EXPECT_LE(merged.curves["AbbBulk"].values[i], T + 1e-15) << i;
  }
  double absorbed = 0.0;
  ASSERT_FALSE(solver.FrontIllumination.IntegrateSpectrum(merged.curves["AbbBulk"].values, absorbed).hasError);
  EXPECT_NEAR(absorbed, solver.jgFront, 1e-3 * solver.jgFront);
  EXPECT_NEAR(solver.jgMainCell, solver.jgFront, 1e-9 * solver.jgFront);
  EXPECT_NEAR(ColumnSum() / DomainArea(), solver.jgMainCell, 1e-12);
  // One subcell lit over the whole front: the merged results are the object's.
  EXPECT_EQ(solver.frontResults.scalars["JG"], solver.activeOptics[0]->frontResults.scalars["JG"]);
}

TEST_F(OSolverDrivers, MetalShadingAQuarterOfTheFrontKeepsThreeQuartersOfTheGeneration) {
  metalShading = 1.0;
  Solve(kTwoD);
  EXPECT_NEAR(solver.frontShadingFraction, 0.25, 1e-8);
  ASSERT_EQ(solver.activeOptics.size(), 1u);
  EXPECT_NEAR(solver.activeOptics[0]->frontMetallisedFraction, 0.25, 1e-8);
  EXPECT_NEAR(solver.jgMainCell, 0.75 * solver.jgFront, 1e-8 * solver.jgFront);
  EXPECT_NEAR(ColumnSum() / DomainArea(), solver.jgMainCell, 1e-12);
}

TEST_F(OSolverDrivers, FrontScaleTwoDoublesTheCurrentAndTheGenerationScale) {
  Solve(kTwoD);
  const double single = solver.jgFront, main = solver.jgMainCell;
  Solve(kTwoD + Lines{"Optical.FrontIllumination.Scale = 2"});
  EXPECT_NEAR(solver.jgFront, 2 * single, 1e-12 * single);
  EXPECT_NEAR(solver.jgMainCell, 2 * main, 1e-12 * main);
}

TEST_F(OSolverDrivers, BifacialLightAddsBothSidesGeneration) {
  Solve(kTwoD + RearLight("0.2"));
  EXPECT_GT(solver.jgFront, 0.0);
  EXPECT_GT(solver.jgRear, 0.0);
  EXPECT_GT(solver.jgMainRear, 0.0);
  EXPECT_NEAR(solver.jgMainCell, solver.jgMainFront + solver.jgMainRear, 1e-15);
  EXPECT_NEAR(solver.jgMainCell, solver.jgFront + solver.jgRear, 1e-9 * solver.jgMainCell);
  // The rear light's generation current is its scale times its own JG.
  EXPECT_NEAR(solver.jgRear, 0.2 * solver.rearResults.scalars["JG"], 1e-15);
}

TEST_F(OSolverDrivers, KnownJgenCorrectsTheLitSidesAndTheHandedGeneration) {
  Solve(kTwoD);
  const double known = 1.05 * solver.jgFront;
  char line[80];
  std::snprintf(line, sizeof line, "Optical.Jgen = %.17g mA/cm2", known * 1000);
  Solve(kTwoD + Lines{"Optical.CorrectToKnownJgen = 1", line});
  EXPECT_NEAR(solver.jgFront + solver.jgRear, known, 1e-9 * known);
  EXPECT_NEAR(solver.jgMainCell, known, 1e-9 * known);
}

TEST_F(OSolverDrivers, KnownJgenWithoutLitSideCorrectsNothing) {
  ASSERT_FALSE(Prepare(kTwoD + Lines{"Optical.CorrectToKnownJgen = 1", "Optical.Jgen = 40 mA/cm2"}).hasError);
  solver.frontResults.Clear();
  ASSERT_FALSE(solver.ComputeGenerationCurrent(1.0, false).hasError);
  EXPECT_EQ(solver.jgFront + solver.jgRear, 0.0);
  EXPECT_EQ(solver.jgMainCell, 0.0);
}

TEST_F(OSolverDrivers, NanGenerationIsReportedNotWritten) {
  ASSERT_FALSE(Prepare(kTwoD).hasError);
  ASSERT_FALSE(solver.SolveIllumination().hasError);
  Quasi1DOpticsClass& q = *solver.activeOptics.at(0);
  q.bulkFront.spectral.at(static_cast<size_t>(q.rearSkinCellIndex + 2)) = std::numeric_limits<double>::quiet_NaN();
  const MessageList messages = solver.ComputeGenerationCurrent(1.0, false);
  EXPECT_EQ(First(messages), "internal: NaN generation detected");
}

TEST_F(OSolverDrivers, ResistiveDeviceGetsNoGeneration) {
  const MessageList messages = PrepareResistive();
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(domain.deviceType, DeviceTypeCode::Resistive);
  ASSERT_FALSE(solver.SolveIllumination().hasError);
  ASSERT_FALSE(solver.ComputeGenerationCurrent(1.0, false).hasError);
  EXPECT_GT(solver.jgFront, 0.0);
  EXPECT_EQ(solver.jgMainCell, 0.0);
  EXPECT_EQ(solver.frontShadingFraction, 0.0);
}

TEST_F(OSolverDrivers, RatWithBothSidesLitIsRefusedBeforeAnyObjectSolves) {
  ASSERT_FALSE(Prepare(kTwoD + RearLight("1")).hasError);
  solver.activeOptics.at(0)->frontResults.scalars["marker"] = 1.0;
  EXPECT_EQ(First(solver.SolveRAT()), "for the 'RAT' solution type illumination can not be enabled on both sides");
  EXPECT_EQ(solver.activeOptics[0]->frontResults.scalars.count("marker"), 1u);
}

TEST_F(OSolverDrivers, SolvesWithoutIlluminationAreInternalErrors) {
  ASSERT_FALSE(Prepare(kTwoD, false).hasError);
  const std::string text = "internal: illum solver not created";
  EXPECT_EQ(First(solver.SolveIllumination()), text);
  EXPECT_EQ(First(solver.SolveRAT()), text);
  EXPECT_EQ(First(solver.SolveMonochromatic(800, 1e-3, false, false)), text);
}

TEST_F(OSolverDrivers, IlluminationPowerIsTheSumOfKnownPowersElseUnknown) {
  ASSERT_FALSE(Prepare({"Optical.FrontIllumination.Scale = 0.5"}).hasError);
  EXPECT_DOUBLE_EQ(solver.GetIlluminationPower(), 0.05);
  ASSERT_FALSE(Prepare(RearLight("1") + Lines{"Optical.RearIllumination.Spectrum.Type = 'XY'",
                                              "Optical.RearIllumination.Spectrum.X = [300 1200] nm",
                                              "Optical.RearIllumination.Spectrum.Y = [1 1] mW/cm2/nm"})
                   .hasError);
  EXPECT_EQ(solver.GetIlluminationPower(), -1.0);
}

// A sweep over the front Scale: every point re-reads the optics and prepares again on the
// same device, as the driver does. The objects stay where they are, nothing accumulates
// from point to point, and the current follows the scale.
TEST_F(OSolverDrivers, ASweepOfPreparationsReusesTheObjectsAndScalesTheCurrent) {
  Solve(kTwoD);
  const double one = solver.jgFront;
  const Quasi1DOpticsClass* object = solver.activeOptics.at(0);
  const size_t capacity = solver.textZObjects.capacity();
  ParameterClass& optical = *settings.genericTree.Lookup("Optical");
  for (int point = 1; point <= 100; ++point) {
    const double scale = 0.02 * point;
    optical.Lookup("FrontIllumination.Scale")->doubleValue = scale;
    bool changed = false;
    MessageList messages = solver.Initialize(optical, &changed);
    if (!messages.hasError) messages.Merge(solver.Prepare(domain));
    if (!messages.hasError) messages.Merge(solver.SolveIllumination());
    if (!messages.hasError) messages.Merge(solver.ComputeGenerationCurrent(1.0, false));
    ASSERT_FALSE(messages.hasError) << point << ": " << messages.errors.front();
    ASSERT_EQ(solver.activeOptics.size(), 1u);
    EXPECT_EQ(solver.activeOptics[0], object) << point;
    EXPECT_NEAR(solver.jgFront, scale * one, 1e-12 * one) << point;
    EXPECT_NEAR(ColumnSum() / DomainArea(), solver.jgMainCell, 1e-12) << point;
  }
  EXPECT_EQ(solver.textZObjects.capacity(), capacity);
  EXPECT_EQ(solver.reflectionModels.size(), 0u);
}

// The one-dimensional detailed device (its stack mesh is built by hand: the detailed layer
// meshes are not part of this build). Nothing is meshed laterally and no illuminated area
// is accumulated, yet every merged value is finite and the row holds the generation.
TEST_F(OSolverDrivers, OneDimensionalDetailedDeviceGivesFiniteResultsAndFillsItsRow) {
  ASSERT_FALSE(Prepare({}).hasError);
  DomainClass detailed;
  detailed.deviceType = DeviceTypeCode::DetailedOneDimensional;
  detailed.singleStack = true;
  detailed.size = {0.018, 1.0, 1.0};
  detailed.skinFeatures.resize(2);
  for (SkinFeatureClass& skin : detailed.skinFeatures) skin.ElectricalModelType = "detailed";
  detailed.sides[1].skins = {&detailed.skinFeatures[0]};
  detailed.sides[0].skins = {&detailed.skinFeatures[1]};
  detailed.sides[0].HasSkin = detailed.sides[1].HasSkin = true;
  detailed.ownDetailedMesh = std::make_unique<DetailedMeshClass>();
  DetailedMeshClass& mesh = *detailed.ownDetailedMesh;
  for (int k = 0; k < 90; ++k) {
    mesh.ZAxis.Widths.push_back(0.0002);
    mesh.ZAxis.Positions.push_back(0.0001 + 0.0002 * k);
  }
  mesh.NodeCountZ = mesh.ElementCount = 90;
  detailed.mainDetailedMesh = &mesh;
  solver.fcaFromModel = false;  // the hand-made device has no bulk material

  MessageList messages = solver.Prepare(detailed);
  if (!messages.hasError) messages.Merge(solver.SolveIllumination());
  if (!messages.hasError) messages.Merge(solver.ComputeGenerationCurrent(1.0, false));
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(solver.activeOptics.size(), 1u);
  EXPECT_EQ(solver.activeOptics[0]->GetFrontShare(), 1.0);
  for (const auto& [name, curve] : solver.frontResults.curves)
    for (double value : curve.values) ASSERT_TRUE(std::isfinite(value)) << name;
  EXPECT_TRUE(std::isfinite(solver.frontResults.scalars["JG"]));
  EXPECT_GT(solver.jgFront, 0.03);
  EXPECT_NEAR(solver.jgMainCell, solver.jgFront, 1e-9 * solver.jgFront);
  double row = 0.0;
  for (int k = 0; k < 90; ++k) row += mesh.GetNodeValue1D(k);
  EXPECT_NEAR(row, solver.jgMainFront, 1e-12);
}

namespace {

// A subcell whose luminescence solve gives a fixed reabsorption probability and emission.
class FixedLuminescence : public Quasi1DOpticsClass {
 public:
  FixedLuminescence(double area, double probability, double emission) : p_(probability), e_(emission) {
    areaFraction = area;
  }
  MessageList SolveLuminescence() override {
    photonRecyclingProbability = p_;
    luminescenceEmission = e_;
    return {};
  }

 private:
  double p_, e_;
};

}  // namespace

// A photon emitted anywhere in the device is reabsorbed with the probability of the subcell it
// was emitted in: the device's probability weights each subcell by its area times its
// emission, neither by area alone nor equally.
TEST(OSolverLuminescence, RecyclingProbabilityWeightsTheSubcellsByTheirEmission) {
  OSolverClass solver;
  EXPECT_EQ(solver.SolveLuminescence().errors.front(), "internal: luminescence solver not created");
  FixedLuminescence narrow(0.25, 0.4, 1.0), wide(0.75, 0.8, 3.0);
  solver.luminescenceNeeded = true;
  solver.luminescenceOptics = {&narrow, &wide};
  ASSERT_FALSE(solver.SolveLuminescence().hasError);
  EXPECT_NEAR(solver.photonRecyclingProbability, (0.25 * 0.4 + 0.75 * 3.0 * 0.8) / (0.25 + 0.75 * 3.0), 1e-15);
  // One subcell: its own value; none emitting: 0.
  solver.luminescenceOptics = {&narrow};
  ASSERT_FALSE(solver.SolveLuminescence().hasError);
  EXPECT_EQ(solver.photonRecyclingProbability, 0.4);
  FixedLuminescence dark(1.0, 0.5, 0.0);
  solver.luminescenceOptics = {&dark};
  ASSERT_FALSE(solver.SolveLuminescence().hasError);
  EXPECT_EQ(solver.photonRecyclingProbability, 0.0);
}
