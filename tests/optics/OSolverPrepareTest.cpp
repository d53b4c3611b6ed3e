// The optics preparation on devices read and meshed from settings: subcells from pairs of
// overlapping skins with their area fractions and shares, the illuminated and metal-shaded
// areas, the skin-list checks in their order, the shared reflection models of detailed
// external optics and the free-carrier absorption of the bulk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "PreparedCell.h"

namespace {

const Lines kUniform = Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2"});

// A 1000 um wide two-dimensional cell; the cell's features cover their planes, except the
// skins among 1 and 2 that a test gives outlines of its own.
Lines TwoD(std::initializer_list<int> outlined = {}) {
  Lines lines = {"Domain.Dimensions = 2", "Domain.Wx = 1000 um", "ContactFeature(1).Geometry.Shape = 'full'",
                 "ContactFeature(2).Geometry.Shape = 'full'", "MetalFeature(1).Geometry.Shape = 'full'"};
  for (int i : {1, 2})
    if (std::find(outlined.begin(), outlined.end(), i) == outlined.end())
      lines.push_back("SkinFeature(" + std::to_string(i) + ").Geometry.Shape = 'full'");
  return lines;
}

// SkinFeature(i) on the plane as a strip of width 500 um starting at x0 (um).
Lines Strip(int i, const std::string& plane, double x0, double width = 500) {
  const std::string s = "SkinFeature(" + std::to_string(i) + ").";
  return {s + "Geometry.Plane = '" + plane + "'", s + "Geometry.Shape = 'rectangle'",
          s + "Geometry.SizeX = " + std::to_string(width) + " um",
          s + "Geometry.PositionX = " + std::to_string(x0 + width / 2) + " um"};
}

// A further skin i with the electrical model of the cell's front emitter.
Lines FurtherSkin(int i, const std::string& name) {
  const std::string s = "SkinFeature(" + std::to_string(i) + ").";
  return {s + "Name = '" + name + "'", s + "Lumped.Electrical.RsheetEnable = 1", s + "Lumped.Electrical.Rsheet = 100 Ohm",
          s + "Lumped.Electrical.ConductionType = 'n-type'", s + "Lumped.Electrical.NonContactedRecombination.ModelType = 'J0'",
          s + "Lumped.Electrical.NonContactedRecombination.J0 = 20e-15"};
}

class OSolverPrepare : public PreparedCellTest {
 protected:
  void ExpectSubcell(size_t k, double a, double sF, double sR) {
    ASSERT_LT(k, solver.activeOptics.size());
    const Quasi1DOpticsClass& q = *solver.activeOptics[k];
    // Feature outlines carry a margin of 1e-8 cm on a 0.1 cm wide plane.
    EXPECT_NEAR(q.GetAreaFraction(), a, 1e-8) << "subcell " << k;
    EXPECT_NEAR(q.GetFrontSkinShare(), sF, 1e-8) << "subcell " << k;
    EXPECT_NEAR(q.GetRearSkinShare(), sR, 1e-8) << "subcell " << k;
  }
  static std::string First(const MessageList& messages) {
    return messages.errors.empty() ? "no error" : messages.errors.front();
  }
};

}  // namespace

TEST_F(OSolverPrepare, OneSkinOnEachSideIsOneWholeSubcellWithoutClipping) {
  // The rear skin reaches beyond the domain: its outline is not the plane's, the subcell is.
  const MessageList messages = Prepare(kUniform + TwoD({2}) + Strip(2, "rear", -500, 2000));
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(solver.activeOptics.size(), 1u);
  ExpectSubcell(0, 1, 1, 1);
}

TEST_F(OSolverPrepare, TwoFrontHalvesOverAFullRearSkinAreTwoHalfSubcells) {
  Solve(kUniform + TwoD({1}) + Strip(1, "front", 0) + FurtherSkin(3, "right emitter") + Strip(3, "front", 500));
  ASSERT_EQ(solver.activeOptics.size(), 2u);
  ExpectSubcell(0, 0.5, 1, 0.5);
  ExpectSubcell(1, 0.5, 1, 0.5);
  EXPECT_EQ(solver.activeOptics[0]->frontSkin, &domain.skinFeatures[0]);
  EXPECT_EQ(solver.activeOptics[1]->frontSkin, &domain.skinFeatures[2]);
  // Each half is lit over its whole area: its merge weight is its area fraction, and the
  // merged JG is the mean of the two.
  EXPECT_NEAR(solver.FrontWeight(*solver.activeOptics[0]), 0.5, 1e-8);
  const double mean =
      0.5 * (solver.activeOptics[0]->frontResults.scalars["JG"] + solver.activeOptics[1]->frontResults.scalars["JG"]);
  EXPECT_NEAR(solver.frontResults.scalars["JG"], mean, 1e-15);
  EXPECT_NEAR(solver.jgMainCell, 0.040, 1e-12);
  EXPECT_NEAR(ColumnSum() / DomainArea(), solver.jgMainCell, 1e-12);
}

TEST_F(OSolverPrepare, OutlinesThatOnlyTouchAreNoSubcellAndTheNextPairTakesTheNextNumber) {
  const Lines lines = kUniform + TwoD({1, 2}) + Strip(1, "front", 0) + FurtherSkin(3, "right emitter") +
                      Strip(3, "front", 500) + Strip(2, "rear", 0) + FurtherSkin(4, "right BSF") +
                      Strip(4, "rear", 500) + Lines{"SkinFeature(4).Lumped.Electrical.ConductionType = 'p-type'"};
  const MessageList messages = Prepare(lines);
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(solver.activeOptics.size(), 2u);
  ExpectSubcell(0, 0.5, 1, 1);
  ExpectSubcell(1, 0.5, 1, 1);
  EXPECT_EQ(solver.activeOptics[0]->rearSkin, &domain.skinFeatures[1]);
  EXPECT_EQ(solver.activeOptics[1]->frontSkin, &domain.skinFeatures[2]);
  EXPECT_EQ(solver.activeOptics[1]->rearSkin, &domain.skinFeatures[3]);
}

TEST_F(OSolverPrepare, FrontHalvesWithoutRearSkinAreHalfSubcellsThatBothGenerate) {
  Solve(kUniform + TwoD({1, 2}) + Strip(1, "front", 0) + Strip(2, "front", 500) +
        Lines{"SkinFeature(2).Lumped.Electrical.RsheetEnable = 1", "SkinFeature(2).Lumped.Electrical.Rsheet = 100 Ohm",
              "SkinFeature(2).Lumped.Electrical.ConductionType = 'n-type'", "ContactFeature(2).Geometry.Plane = 'front'"});
  ASSERT_EQ(solver.activeOptics.size(), 2u);
  ExpectSubcell(0, 0.5, 1, 1);
  ExpectSubcell(1, 0.5, 1, 1);
  EXPECT_EQ(solver.activeOptics[1]->rearSkin, nullptr);
  // Every front face is connected to a subcell: all the generation reaches the mesh.
  EXPECT_NEAR(solver.jgMainCell, 0.040, 1e-12);
  EXPECT_NEAR(ColumnSum() / DomainArea(), 0.040, 1e-12);
}

namespace {

// Detailed external optics on skin i: a planar coating of the given thickness (nm).
Lines DetailedCoating(int i, const std::string& thickness, const std::string& morphology = "planar") {
  const std::string s = "SkinFeature(" + std::to_string(i) + ").";
  return {s + "OpticalModelType = 'external-detailed internal-lumped'", s + "Detailed.SurfaceMorphology = '" + morphology + "'",
          s + "Layer(1).Name = 'coating'", s + "Layer(1).Type = 'optical'", s + "Layer(1).Material = 'Si'",
          s + "Layer(1).Thickness = " + thickness + " nm"};
}

// A global Text of Type "detailed" on the side ("Front" or "Rear").
Lines DetailedText(const std::string& side) {
  const std::string t = "Optical.TextZ." + side + "Text.";
  return {t + "Type = 'detailed'", t + "Detailed.SurfaceMorphology = 'planar'", t + "Layer(1).Material = 'Si'",
          t + "Layer(1).Thickness = 70 nm", t + "Layer(1).EtaColl = 0"};
}

}  // namespace

TEST_F(OSolverPrepare, TwoFrontSkinsWithTheSameStackShareOneReflectionModel) {
  // Text-Z under the cell's global Text: the skins' detailed optics serve for the checks and
  // the sharing only.
  const Lines halves = TwoD({1}) + Strip(1, "front", 0) + FurtherSkin(3, "right emitter") + Strip(3, "front", 500);
  MessageList messages = Prepare(halves + DetailedCoating(1, "70") + DetailedCoating(3, "70"));
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(solver.reflectionModels.size(), 1u);
  EXPECT_EQ(solver.reflectionModels[0].servedSkins,
            (std::vector<SkinFeatureClass*>{&domain.skinFeatures[0], &domain.skinFeatures[2]}));
  messages = Prepare(halves + DetailedCoating(1, "70") + DetailedCoating(3, "75"));
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(solver.reflectionModels.size(), 2u);
  EXPECT_EQ(solver.reflectionModels[1].servedSkins, (std::vector<SkinFeatureClass*>{&domain.skinFeatures[2]}));
}

TEST_F(OSolverPrepare, BothGlobalDetailedTextsKeepTheirModelPositions) {
  const Lines lines = TwoD() + DetailedText("Front") + DetailedText("Rear") +
                      Lines{"Optical.RearIllumination.Enable = 1", "Optical.RearIllumination.Spectrum.Type = 'AM1.5g'",
                            "Optical.TextZ.RearZ.Type = 'Green02-limit'"};
  for (int call = 0; call < 2; ++call) {
    const MessageList messages = Prepare(lines);
    ASSERT_FALSE(messages.hasError) << First(messages);
    ASSERT_EQ(solver.reflectionModels.size(), 2u);
    EXPECT_EQ(solver.reflectionModels[0].textSource, &solver.FrontText) << call;
    EXPECT_EQ(solver.reflectionModels[1].textSource, &solver.RearText) << call;
    EXPECT_TRUE(solver.reflectionModels[0].servedSkins.empty());
    // Both Texts are built from their models: a planar silicon coating reflects a part.
    for (const GlobalTextClass* text : {&solver.FrontText, &solver.RearText}) {
      EXPECT_EQ(text->Type, "detailed");
      EXPECT_GT(text->GetTransmittance(800), 0.3) << call;
      EXPECT_LT(text->GetTransmittance(800), 0.9) << call;
    }
  }
}

TEST_F(OSolverPrepare, AGlobalDetailedTextAndADetailedSkinOfTheSameSideAreRefused) {
  EXPECT_EQ(First(Prepare(TwoD() + DetailedText("Front") + DetailedCoating(1, "70"))),
            "front detailed external optics are defined both globally and for a SkinFeature");
  EXPECT_EQ(First(Prepare(TwoD() + DetailedText("Front") + DetailedCoating(2, "70"))), "no error");
}

TEST_F(OSolverPrepare, SkinListChecksWithoutRearSkinsComeInTheirOrder) {
  const Lines noRearSkin = kUniform + TwoD({1, 2}) + Strip(1, "front", 0) + Strip(2, "front", 500) +
                           Lines{"SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                                 "SkinFeature(2).Lumped.Electrical.Rsheet = 100 Ohm",
                                 "SkinFeature(2).Lumped.Electrical.ConductionType = 'n-type'",
                                 "ContactFeature(2).Geometry.Plane = 'front'"};
  EXPECT_EQ(First(Prepare(noRearSkin + Lines{"Optical.DefinedGeneration.IlluminationSide = 'rear'"})),
            "internal: trying to solve rear illumination without rear skins");
  EXPECT_EQ(First(Prepare(noRearSkin + Lines{"Solver.Luminescence.Enable = 1", "Optical.Luminescence.DetectionSide = 'rear'"}, true, true)),
            "internal: trying to detect rear luminenescence without rear skins");
}

TEST_F(OSolverPrepare, TheSkinSolverRefusesLuminescenceBeforeTheDetectionSideIsChecked) {
  ASSERT_FALSE(Prepare(kUniform, true, true).hasError);
  DomainClass skinDevice;
  skinDevice.deviceType = DeviceTypeCode::SemiconductorSkin;
  skinDevice.skinFeatures.resize(1);
  solver.detectionSide = "rear";
  solver.fcaFromModel = false;  // the hand-made device has no bulk material
  EXPECT_EQ(First(solver.Prepare(skinDevice)),
            "luminescence (and photorecycling) are not compatibel with the skin solver");
}

TEST_F(OSolverPrepare, ADeviceWithoutSkinsIsRefusedWhenLightIsNeeded) {
  ASSERT_FALSE(Prepare(kUniform).hasError);
  DomainClass bare;
  solver.fcaFromModel = false;
  EXPECT_EQ(First(solver.Prepare(bare)),
            "the optical model needs a skin feature on the front side; define at least one SkinFeature on the front "
            "plane");
  solver.illuminationNeeded = false;
  EXPECT_EQ(First(solver.Prepare(bare)), "no error");
  EXPECT_TRUE(solver.activeOptics.empty());
}

TEST_F(OSolverPrepare, FreeCarrierAbsorptionOfTheModelBecomesTheBulkExtinction) {
  ASSERT_FALSE(Prepare(kUniform).hasError);
  ASSERT_TRUE(solver.fcaFromModel);
  ASSERT_TRUE(solver.BulkOptics.HasAbsorptionCurve());
  const SplineClass& k = solver.BulkOptics.GetAbsorptionCurve();
  MaterialClass& material = *domain.bulkState.Material;
  // Read without the electrical solution: the p-type doping of 1e15 cm-3 gives the holes.
  ASSERT_EQ(domain.bulkState.p0Eq, 0.0);
  const std::vector<double>& grid = GetSpectralTables().allWavelengths;
  ASSERT_FALSE(grid.empty());
  int absorbing = 0;
  for (double lambda : grid) {
    double alpha = 0.0;
    material.GetFreeCarrierAbsorption(0.0, 1e15, lambda, alpha);
    absorbing += alpha > 0.0;
    EXPECT_NEAR(4 * 3.14159265359 * k.Evaluate(lambda) / (lambda * 1e-7), alpha, 1e-12 * alpha) << lambda;
  }
  EXPECT_GT(absorbing, 10);
}

TEST_F(OSolverPrepare, MetalAndPadOverOneCellShadeItByThreeQuarters) {
  metalShading = 0.5;
  MessageList messages = Prepare(kUniform + TwoD());
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(solver.frontShadingFraction, 0.5, 1e-12);
  // Pads exist only with metal by finite differences; one is laid over every front cell of
  // the built mesh by hand, and the preparation measures again.
  PadFeatureClass pad;
  pad.ShadingFraction = 0.5;
  for (std::vector<NodeCell>& row : domain.subdomainMeshes.at(0).sides[1].NodeTable)
    for (NodeCell& cell : row) cell.Pad = &pad;
  messages = solver.Prepare(domain);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(solver.frontShadingFraction, 0.75, 1e-12);
  EXPECT_NEAR(solver.activeOptics.at(0)->frontMetallisedFraction, 0.75, 1e-12);
  // The rear is not lit: its fraction is 0, not 0/0.
  EXPECT_EQ(solver.rearShadingFraction, 0.0);
}

namespace {

// A non-absorbing coating material of refractive index 2.0.
const Lines kCoatingMaterial = {
    "Material.User(1).Name = 'SiNx'",        "Material.User(1).ElectronAffinity = 4.0 eV",
    "Material.User(1).RelativePermittivity = 7", "Material.User(1).HoleMobility = 1",
    "Material.User(1).ElectronMobility = 1",  "Material.User(1).Nc = 2e19",
    "Material.User(1).Nv = 1e19",             "Material.User(1).BandGap = 5 eV",
    "Material.User(1).Crad = 0",              "Material.User(1).nkModel = 'user'",
    "Material.User(1).nk.n.Type = 'XY'",      "Material.User(1).nk.n.X = [250 1300] nm",
    "Material.User(1).nk.n.Y = [2 2]",        "Material.User(1).nk.k.Type = 'XY'",
    "Material.User(1).nk.k.X = [250 1300] nm", "Material.User(1).nk.k.Y = [0 0]",
    "Material.User(1).FCAModel = 'off'"};

// A planar detailed front Text with one 75 nm layer of that material.
const Lines kCoatedFrontText = {"Optical.TextZ.FrontText.Type = 'detailed'",
                                "Optical.TextZ.FrontText.Detailed.SurfaceMorphology = 'planar'",
                                "Optical.TextZ.FrontText.Layer(1).Material = 'SiNx'",
                                "Optical.TextZ.FrontText.Layer(1).Thickness = 75 nm",
                                "Optical.TextZ.FrontText.Layer(1).EtaColl = 0"};

}  // namespace

// Normal incidence on bare silicon: T = 1 - |(N - 1) / (N + 1)|^2 with N = n + i k (Fresnel).
// The Text's one layer (a detailed Text needs one) has the index of the ambient, n = 1.
TEST_F(OSolverPrepare, ADetailedPlanarBareFrontTransmitsWhatFresnelDoesNotReflect) {
  Lines lines = kCoatingMaterial;
  for (std::string& line : lines)
    if (line.find("nk.n.Y") != std::string::npos) line = "Material.User(1).nk.n.Y = [1 1]";
  const MessageList messages =
      Prepare(lines + kCoatedFrontText);
  ASSERT_FALSE(messages.hasError) << First(messages);
  for (double lambda : GetSpectralTables().illumWavelengths) {
    double n = 0.0, k = 0.0;
    ASSERT_FALSE(solver.BulkOptics.GetNK(lambda, n, k).hasError);
    const double R = ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k);
    EXPECT_NEAR(solver.FrontText.GetTransmittance(lambda), 1.0 - R, 1e-9) << lambda;
    EXPECT_NEAR(solver.FrontText.GetExternalAbsorptance(lambda), 0.0, 1e-12) << lambda;
  }
}

// A quarter-wave coating, n d = lambda / 4: no reflection near 4 n d = 600 nm.
TEST_F(OSolverPrepare, ADetailedQuarterWaveCoatingHasItsReflectanceMinimumAtFourTimesNd) {
  const MessageList messages =
      Prepare(kCoatingMaterial + kCoatedFrontText);
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(solver.reflectionModels.size(), 1u);
  const RTTMMModel& model = solver.reflectionModels[0];
  const std::vector<double>& grid = GetSpectralTables().allWavelengths;
  size_t best = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    if (model.R[i] < model.R[best]) best = i;
    const double T = solver.FrontText.GetTransmittance(grid[i]);
    const double A = solver.FrontText.GetExternalAbsorptance(grid[i]);
    EXPECT_NEAR(T + A + model.R[i], 1.0, 1e-9) << grid[i];
  }
  EXPECT_NEAR(grid[best], 600.0, 10.0);
  EXPECT_LT(model.R[best], 0.01);
}

namespace {

// A user Z curve of the side ("Front" or "Rear"): the parameterisation's shape of Z over
// alpha.
Lines UserZ(const std::string& side) {
  const std::string z = "Optical.TextZ." + side + "Z.";
  std::string x = z + "User.X = [", y = z + "User.Y = [";
  for (int i = 0; i < 20; ++i) {
    const double aw = 0.05 * std::pow(400.0, i / 19.0);
    x += std::to_string(aw / 0.018) + " ";
    y += std::to_string(4.0 + 36.0 / (1.0 + aw)) + " ";
  }
  return {z + "Type = 'user'", z + "User.Type = 'XY'", x + "] cm-1", y + "]"};
}

}  // namespace

TEST_F(OSolverPrepare, TextZReabsorptionRefusesAUserZOnTheDetectionSideOnly) {
  const Lines luminescence = {"Solver.Luminescence.Enable = 1", "Optical.Luminescence.ReabsorptionModelType = 'Text-Z'",
                              "Optical.Luminescence.DetectionSide = 'rear'", "Optical.TextZ.RearZ.Type = 'Green02-limit'",
                              "Optical.TextZ.RearText.Text.Type = 'XY'", "Optical.TextZ.RearText.Text.X = [300 1200] nm",
                              "Optical.TextZ.RearText.Text.Y = [0.9 0.9]"};
  MessageList messages = Prepare(luminescence + UserZ("Front"), false, true);
  EXPECT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(solver.luminescenceOptics.size(), 1u);
  EXPECT_EQ(solver.photonRecyclingProbability, 0.0);
  messages = Prepare(luminescence + UserZ("Rear"), false, true);
  EXPECT_EQ(First(messages),
            "Optical.Luminescence.ReabsorptionModelType can not yet be set to 'Text-Z' if Z is set to 'parameterization' "
            "or 'user'");
}

TEST_F(OSolverPrepare, MetalShadingTogetherWithShadingLumpedIntoTheFrontTextIsRefused) {
  metalShading = 1.0;
  ASSERT_FALSE(Prepare({}).hasError);
  EXPECT_NEAR(solver.frontShadingFraction, 1.0, 1e-12);
  // The Rtot metal correction of an IncludeShading Text lumps its shading fraction into it.
  solver.FrontText.shading = 0.03;
  EXPECT_EQ(First(solver.Prepare(domain)),
            "it is inconsistent to simulate a device with shading by metal features AND effectively including shading "
            "determined by Rtot metal correction in Text via 'Optical.TextZ.FrontText.IncludeShading=1'");
}

TEST_F(OSolverPrepare, ResistiveDevicesKeepNoShadingAccount) {
  metalShading = 1.0;
  const MessageList messages = PrepareResistive();
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(solver.frontShadingFraction, 0.0);
  EXPECT_EQ(solver.rearShadingFraction, 0.0);
  const Quasi1DOpticsClass& q = *solver.activeOptics.at(0);
  EXPECT_EQ(q.frontMetallisedFraction + q.rearMetallisedFraction + q.frontIlluminatedArea + q.rearIlluminatedArea, 0.0);
}
