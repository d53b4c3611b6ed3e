/*
 * Checks the text-and-Z optics from set-up to the generation profile. A Sides object holds the
 * surface settings; its Setup resolves them, builds a Basore model for a lit side whose Z form
 * needs one, and must come after Init and before SolveIllumination. The solve then splits the
 * absorbed light over the bulk cells and skins, and stores curves and the total "JG" per side.
 * Most expected values are closed forms of Beer-Lambert or Lambertian absorption. The spectral
 * tables are shared between tests, so the fixtures set them up anew.
 */
#include "optics/Quasi1DTextZClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "OpticsSettings.h"
#include "SubcellLayouts.h"
#include "TextZSides.h"
#include "foundation/NumericHelpers.h"
#include "optics/OSolverClass.h"
#include "optics/WavelengthTables.h"

namespace {

// A skin whose only layer is a lumped subcell.
void AddSubcellLayer(SkinFeatureClass& skin, double thickness) {
  // The layer vector must have its final size before the next pointer is taken: electricalLayers
  // points into it, and a later resize could leave that pointer dangling.
  skin.layers.resize(1);
  skin.layers[0].type = "lumped-subcell";
  skin.layers[0].thickness = thickness;
  skin.electricalLayers = {&skin.layers[0]};
  skin.hasSubcell = true;
  skin.subcellIndex = 0;
}

}  // namespace

// Holds two thin skins around a 180 um device and a grid of 250 to 1200 nm in 190 steps of 5 nm,
// on which the subcell limits are sampled. Init is left to the tests because the lit sides differ,
// and it has to run before sides.Setup.
class Quasi1DTextZSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSpectralTables() = SpectralTables();
    GetSpectralTables().allWavelengths = MakeGrid(250, 1200, 191, "lin");
  }
  void Init(bool fromFront, bool fromRear) {
    optics.Init(&front, &rear, fromFront, fromRear, 1, 1, 1,
                Domain(DeviceTypeCode::QuasiNeutral, 0.018), Grid({0.0001, 0.0178, 0.0001}),
                300);
  }
  SkinFeatureClass front = Skin(0.0001), rear = Skin(0.0001);
  Quasi1DTextZClass optics;
  Sides sides;
};

TEST_F(Quasi1DTextZSetup, ZFormsThatAskForAModelGetOneOnlyOnALitSide) {
  struct Case {
    std::string type;
    bool fromFront, fromRear, frontModel, rearModel;
  };
  // The first two rows use the same form with the light on opposite sides, so the model must
  // follow the light. The last three forms supply Z without a Basore model, and there both
  // pointers have to stay null even with light from both sides.
  const std::vector<Case> cases = {
      {"Green02-limit", true, false, true, false},   {"Green02-limit", false, true, false, true},
      {"4n2-limit", true, true, true, true},         {"2D-grating-limit", true, false, true, false},
      {"Basore", true, true, true, true},            {"local", false, true, false, true},
      {"from FrontRtot", true, false, true, false},  {"user", true, true, false, false},
      {"parameterization", true, true, false, false}, {"none", true, true, false, false},
  };
  for (const Case& c : cases) {
    // Names the Z form in a failure message, since the loop reuses the same lines for ten cases.
    SCOPED_TRACE(c.type);
    Init(c.fromFront, c.fromRear);
    sides.frontZ.Type = sides.rearZ.Type = c.type;
    ASSERT_FALSE(sides.Setup(optics).hasError);
    EXPECT_EQ(optics.modelTypeName, "Text-Z");
    EXPECT_EQ(optics.frontModel != nullptr, c.frontModel);
    EXPECT_EQ(optics.rearModel != nullptr, c.rearModel);
    for (const auto* model : {optics.frontModel.get(), optics.rearModel.get()}) {
      if (model == nullptr) continue;
      EXPECT_DOUBLE_EQ(model->W, 0.018);
      EXPECT_TRUE(model->useFirstPassAppp);
    }
  }
}

TEST_F(Quasi1DTextZSetup, IdealFormsGetALambertianEntryAndAPerfectOppositeReflector) {
  Init(true, true);
  sides.frontZ.Type = "Green02-limit";
  sides.rearZ.Type = "4n2-limit";
  sides.frontInternal.Rint = 0.3;  // ignored by the ideal forms
  ASSERT_FALSE(sides.Setup(optics).hasError);
  for (const auto* model : {optics.frontModel.get(), optics.rearModel.get()}) {
    ASSERT_NE(model, nullptr);
    // Record 0 is the side the light enters and record 1 the one opposite. The -1 cannot be a
    // reflectance: it marks the ideal Lambertian entry. The value 1 makes the opposite side a
    // perfect mirror, and the 0.3 set above must not appear in either.
    EXPECT_EQ(model->record0.RintFirst, -1.0);
    EXPECT_EQ(model->record0.Rint, -1.0);
    EXPECT_EQ(model->record1.RintFirst, 1.0);
    EXPECT_EQ(model->record1.Rint, 1.0);
    for (const BasoreSideRecord* record : {&model->record0, &model->record1}) {
      EXPECT_EQ(record->FacetAngle, 0.0);
      EXPECT_TRUE(record->Diffuse);
      EXPECT_TRUE(record->Scatter);
    }
  }
}

TEST_F(Quasi1DTextZSetup, IdealModelsReachTheLambertianLimitsOfTheirSide) {
  // Weak absorption: 4 n^2; the rear-light model sees the same ideal slab from behind.
  Init(true, true);
  sides.frontZ.Type = sides.rearZ.Type = "Green02-limit";
  ASSERT_FALSE(sides.Setup(optics).hasError);
  for (ExtendedBasoreModelClass* model : {optics.frontModel.get(), optics.rearModel.get()}) {
    // Absorption of 1e-6 per 0.018 cm makes alpha * W = 1e-6, weak enough for the path enhancement
    // to reach its limit of 4 * 3.5 * 3.5 = 49.
    ASSERT_FALSE(model->SetBulkParameters(3.5, 1e-6 / 0.018, 0, 0, 0, 0, 0).hasError);
    double R, A, T, Abb, Apar, appp0, appp1, Z;
    ASSERT_FALSE(model->EvaluateRAT(0, 1.0, 0.0, R, A, T, Abb, Apar, appp0, appp1, Z).hasError);
    EXPECT_NEAR(Z, 49.0, 0.01);
    EXPECT_NEAR(R + A + T, 1.0, 1e-12);
    EXPECT_EQ(T, 0.0);  // the perfect reflector opposite
  }
}

TEST_F(Quasi1DTextZSetup, BasoreFormsTakeTheSidesInternalOpticsWithTheLitSideFirst) {
  // Front and rear get different reflectances and flags, so that a swapped record shows. The front
  // model must hold the front side as record 0 and the rear as record 1, and the rear model the
  // other way round.
  Init(true, true);
  sides.frontZ.Type = sides.rearZ.Type = "Basore";
  sides.frontInternal.RintFirst = 0.6;
  sides.frontInternal.Rint = 0.7;
  sides.frontInternal.diffuse = true;
  sides.rearInternal.RintFirst = 0.8;
  sides.rearInternal.Rint = 0.9;
  sides.rearInternal.scatter = true;
  // In radians, about 54.74 degrees. It belongs to the front Text and must therefore turn up in
  // record 0 of the front model but in record 1 of the rear model.
  sides.frontText.facetAngle = 0.9553932;
  ASSERT_FALSE(sides.Setup(optics).hasError);
  const BasoreSideRecord& front0 = optics.frontModel->record0;
  const BasoreSideRecord& front1 = optics.frontModel->record1;
  EXPECT_EQ(front0.RintFirst, 0.6);
  EXPECT_EQ(front0.Rint, 0.7);
  EXPECT_EQ(front0.FacetAngle, 0.9553932);
  EXPECT_TRUE(front0.Diffuse);
  EXPECT_FALSE(front0.Scatter);
  EXPECT_EQ(front1.Rint, 0.9);
  EXPECT_EQ(front1.FacetAngle, 0.0);
  EXPECT_TRUE(front1.Scatter);
  const BasoreSideRecord& rear0 = optics.rearModel->record0;
  EXPECT_EQ(rear0.RintFirst, 0.8);
  EXPECT_EQ(optics.rearModel->record1.FacetAngle, 0.9553932);
}

TEST_F(Quasi1DTextZSetup, CopiesOwnTheirModelsAndARepeatedSetupReplacesThem) {
  Init(true, false);
  ASSERT_FALSE(sides.Setup(optics).hasError);
  // The copy must own a separate model: the next Setup, with a user-defined Z, drops the model of
  // the original, and a shared one would then be lost or changed for the copy too.
  const Quasi1DTextZClass copy(optics);
  ASSERT_NE(copy.frontModel, nullptr);
  EXPECT_NE(copy.frontModel.get(), optics.frontModel.get());
  sides.frontZ.Type = "user";
  ASSERT_FALSE(sides.Setup(optics).hasError);
  EXPECT_EQ(optics.frontModel, nullptr);
  EXPECT_NE(copy.frontModel, nullptr);

  // The preparation keeps the objects in arrays: growing one moves the models along.
  std::vector<Quasi1DTextZClass> objects(1, copy);
  const ExtendedBasoreModelClass* model = objects[0].frontModel.get();
  // Growing the vector relocates its element. std::vector moves a copyable type only if its move
  // constructor cannot throw and otherwise copies it, which would give the model a new address.
  // The unchanged pointer therefore guards that property of the class.
  objects.resize(8);
  EXPECT_EQ(objects[0].frontModel.get(), model);
  EXPECT_DOUBLE_EQ(objects[0].W, 0.018);
}

TEST_F(Quasi1DTextZSetup, SQSubcellLimitSharesTheBinThatHoldsTheGap) {
  AddSubcellLayer(front, 5e-5);
  front.layers[0].state.Eg = 1.7;  // lambda_g = 729.32 nm on the 5-nm grid
  Init(true, false);
  sides.frontText.Type = "SQ subcell limit";
  ASSERT_FALSE(sides.Setup(optics).hasError);
  // Setup turns the limit into plain curves and rewrites the type to "Text". Whoever wants the
  // limit evaluated again has to set the type once more.
  EXPECT_EQ(sides.frontText.Type, "Text");
  EXPECT_NEAR(BandGapWavelength(1.7), 729.3191, 1e-4);
  // The grid point 730 stands for the bin from 727.5 to 732.5 nm. The gap at 729.3191 nm leaves
  // (729.3191 - 727.5) / 5 = 0.3638 of it absorbing; bins entirely below the gap wavelength get 1
  // and those above it 0.
  for (auto [lambda, A] : {std::pair{725.0, 1.0}, {730.0, 0.3638}, {735.0, 0.0}, {300.0, 1.0}}) {
    EXPECT_NEAR(sides.frontText.GetGenerationAbsorptance(lambda), A, 1e-4) << lambda;
    EXPECT_NEAR(sides.frontText.GetTransmittance(lambda), 1.0 - A, 1e-4) << lambda;
  }
}

TEST(Quasi1DTextZ, SQAbsorptanceOfAGapOnAGridPointIsOneHalfAndTheEndsKeepTheStep) {
  // The bin around 710 runs from 705 to 715, so a gap at 710 splits it in half. With two points
  // and a gap at 705 both points are ends of the grid, and they take the plain step: 1 below, 0
  // above.
  const std::vector<double> A = SQAbsorptance({700, 710, 720, 730}, 710.0);
  ASSERT_EQ(A.size(), 4u);
  EXPECT_EQ(A[0], 1.0);
  EXPECT_DOUBLE_EQ(A[1], 0.5);
  EXPECT_EQ(A[2], 0.0);
  EXPECT_EQ(SQAbsorptance({700, 710}, 705.0), (std::vector<double>{1.0, 0.0}));
}

TEST_F(Quasi1DTextZSetup, BeerLambertSubcellLimitAbsorbsAlongTheLayerThickness) {
  // k is the same at all wavelengths, so the absorption varies through 1 / lambda alone. The
  // factor 1e-7 turns nm into cm: at 600 nm alpha is about 2094 per cm, and over 1e-4 cm this
  // absorbs 1 - e^(-0.209), about 0.19.
  const double k = 0.01, d = 1e-4;
  AddSubcellLayer(rear, d);
  OpticalDataClass& data = rear.layers[0].optical.opticalData;
  data.nkSource = OpticalDataClass::SourceUser;
  ASSERT_FALSE(data.nCurve.Build({0.0}, {3.0}).hasError);
  ASSERT_FALSE(data.kCurve.Build({0.0}, {k}).hasError);
  Init(false, true);
  sides.rearText.Type = "Beer-Lambert subcell limit";
  ASSERT_FALSE(sides.Setup(optics).hasError);
  for (double lambda : {300.0, 600.0, 1100.0}) {
    const double alpha = 4.0 * M_PI * k / (lambda * 1e-7);
    EXPECT_NEAR(sides.rearText.GetGenerationAbsorptance(lambda), 1.0 - std::exp(-alpha * d), 1e-6)
        << lambda;
  }

  // A layer of no thickness lets everything through.
  rear.layers[0].thickness = 0.0;
  sides.rearText.Type = "Beer-Lambert subcell limit";
  ASSERT_FALSE(sides.Setup(optics).hasError);
  for (double lambda : {300.0, 600.0, 1100.0}) {
    EXPECT_DOUBLE_EQ(sides.rearText.GetTransmittance(lambda), 1.0);
    EXPECT_DOUBLE_EQ(sides.rearText.GetGenerationAbsorptance(lambda), 0.0);
  }
}

TEST_F(Quasi1DTextZSetup, SubcellLimitWithoutASubcellLayerIsRefused) {
  for (const char* type : {"SQ subcell limit", "Beer-Lambert subcell limit"}) {
    // Light comes from the front alone, yet the request sits on the rear. The missing subcell
    // layer must be reported for a dark side too.
    Init(true, false);
    sides.rearText.Type = type;
    const MessageList messages = sides.Setup(optics);
    ASSERT_EQ(messages.errors.size(), 1u) << type;
    EXPECT_EQ(messages.errors[0],
              "'SQ subcell limit' and 'Beer-Lambert subcell limit' settings for Text require a "
              "tandem model, i.e. a subcell layer to be defined within the same side's skin");
  }
  // Without a rear skin at all.
  optics.Init(&front, nullptr, true, false, 1, 1, 1, Domain(DeviceTypeCode::QuasiNeutral, 0.018),
              Grid({0.0001, 0.0178, 0.0001}), 300);
  sides.rearText.Type = "SQ subcell limit";
  EXPECT_TRUE(sides.Setup(optics).hasError);
}

namespace {

// Light trapping taken from the RAT solve is only recorded, so that the choice of that path
// can be seen.
class RecordingTextZ : public Quasi1DTextZClass {
 public:
  int ratSolves = 0;
  MessageList SolveRAT() override {
    ++ratSolves;
    return {};
  }
};

double Sum(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0);
}

}  // namespace

// The subcell of the closed-form checks: a one-dimensional device of 180 um in 240 cells of
// silicon at 300 K without free-carrier absorption, behind a planar Text that lets all light
// in, under AM1.5g on the front at Scale 1.
class Quasi1DTextZIllumination : public OpticsSettingsTest {
 protected:
  static constexpr double W = 0.018;  // cm

  void SetUp() override {
    OpticsSettingsTest::SetUp();
    ParameterClass& optical = Node({"Thermal.T = 300 K", "Material.Si.FCAModel = 'off'"}, "Optical");
    // Both settings are inputs of Initialize and have to be in place before it runs.
    solver.illuminationNeeded = true;
    solver.thickness = W;
    bool changed = false;
    const MessageList messages = solver.Initialize(optical, &changed);
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
    ASSERT_TRUE(solver.FrontIllumination.enabled);
    // Confirms that free-carrier absorption is really off at the 191 wavelengths. The closed forms
    // below contain band-to-band absorption alone and would not hold otherwise.
    ASSERT_EQ(GetSpectralTables().illumAlphaFCA, std::vector<double>(191, 0.0));
    grid = Grid(std::vector<double>(240, W / 240));
    InitOneDimensional(optics, true, false);
  }

  void InitOneDimensional(Quasi1DTextZClass& object, bool fromFront, bool fromRear) {
    object.Init(nullptr, nullptr, fromFront, fromRear, 1, 1, 1,
                Domain(DeviceTypeCode::DetailedOneDimensional, W), grid, 300);
  }
  // Setup comes first because SolveIllumination reports an internal error without it. Errors of
  // the set-up are returned at once, so a failed set-up is never followed by a solve.
  MessageList Solve(Quasi1DTextZClass& object) {
    MessageList messages = sides.Setup(object);
    if (messages.hasError) return messages;
    return object.SolveIllumination(solver.FrontIllumination, solver.RearIllumination);
  }
  void UseConstantUserZ(ZClass& z, double value) {
    // Two equal points far apart make a curve that is constant over any path met here. The ASSERT
    // leaves this helper only, so the calling test continues after a failure.
    z.Type = "user";
    ASSERT_FALSE(BuildClamped(z.ZCurve, {0.0, 1e9}, {value, value}).hasError);
  }

  OSolverClass solver;
  MeshAxisRecord grid;
  Quasi1DTextZClass optics;
  Sides sides;
};

TEST_F(Quasi1DTextZIllumination, WithoutLightTrappingEveryCellHoldsItsBeerLambertSlice) {
  // The even grid of the fixture, and an odd count of unequal cells: two thin ones at the lit
  // front, then thick ones, in which the light of the shortest wavelengths is gone to the
  // last digit after the first.
  std::vector<double> odd(7, (W - 2e-6) / 5);
  // Cells are listed from the rear, so the last two, 1e-6 cm each, lie at the lit front. The other
  // five share W - 2e-6, which keeps the sum at W.
  odd[5] = odd[6] = 1e-6;
  for (const std::vector<double>& widths : {std::vector<double>(240, W / 240), odd}) {
    SCOPED_TRACE(widths.size());
    grid = Grid(widths);
    Quasi1DTextZClass object;
    InitOneDimensional(object, true, false);
    // Z = 1 means a path of one thickness, so the first pass is the complete answer and the cells
    // can be compared with exponentials.
    UseConstantUserZ(sides.frontZ, 1.0);
    ASSERT_FALSE(Solve(object).hasError);
    const SpectralTables& tables = GetSpectralTables();
    const std::vector<double>& flux = solver.FrontIllumination.photonCurrent;
    const std::vector<double>& cells = object.bulkFront.spectral;
    ASSERT_EQ(cells.size(), widths.size());
    for (size_t i = 0; i < cells.size(); ++i) {
      // Cell i lies between the depths W - top and W - bottom along the perpendicular path.
      const double sIn = W - (grid.Positions[i] + grid.Widths[i] / 2);
      const double sOut = W - (grid.Positions[i] - grid.Widths[i] / 2);
      double expected = 0.0;
      for (size_t k = 0; k < flux.size(); ++k)
        expected += flux[k] * (std::exp(-tables.illumAlpha[k] * sIn) - std::exp(-tables.illumAlpha[k] * sOut));
      // The tolerance scales with the value, since deep cells hold far less than those at the
      // front and an absolute bound would hardly test them.
      EXPECT_NEAR(cells[i], expected, 1e-10 * expected) << i;
    }
    const double JG = object.frontResults.scalars.at("JG");
    EXPECT_NEAR(Sum(cells), JG, 1e-12 * JG);
    EXPECT_NEAR(object.bulkFront.spectralLumped, JG, 1e-12 * JG);
  }
}

TEST_F(Quasi1DTextZIllumination, Green02LimitAbsorbsTheLambertianShareAndGivesItsGenerationCurrent) {
  sides.frontZ.Type = "Green02-limit";
  ASSERT_FALSE(Solve(optics).hasError);
  const SpectralTables& tables = GetSpectralTables();
  const std::vector<double>& abb = optics.frontResults.curves.at("AbbBulk").values;
  ASSERT_EQ(abb.size(), tables.illumWavelengths.size());
  double JG = 0.0, singlePass = 0.0;
  for (size_t i = 0; i < abb.size(); ++i) {
    const double n2 = tables.illumN[i] * tables.illumN[i];
    const double e = std::exp(-4.0 * tables.illumAlpha[i] * W);
    // For weak absorption x = alpha * W the numerator tends to 4x and the denominator to 1 / n2,
    // giving 4 * n2 * x, the limit checked in the set-up test. For strong absorption e vanishes
    // and the share becomes 1.
    const double expected = (1.0 - e) / (1.0 - (1.0 - 1.0 / n2) * e);
    EXPECT_NEAR(abb[i], expected, 1e-10 * expected) << tables.illumWavelengths[i];
    JG += solver.FrontIllumination.photonCurrent[i] * expected;
    singlePass += solver.FrontIllumination.photonCurrent[i] * -std::expm1(-tables.illumAlpha[i] * W);
  }
  const double generation = optics.frontResults.scalars.at("JG");
  EXPECT_NEAR(generation * 1e3, 44.13, 0.05);
  EXPECT_NEAR(generation, JG, 1e-12 * JG);  // the generation absorbs what AbbBulk says
  // The single pass is computed as a reference: 44.13 against 39.34 shows that light trapping, and
  // not the spectrum alone, produces the total.
  EXPECT_NEAR(singlePass * 1e3, 39.34, 0.05);
  EXPECT_NEAR(Sum(optics.bulkFront.spectral), generation, 1e-12 * generation);
}

TEST_F(Quasi1DTextZIllumination, EveryIncidentPhotonIsReflectedLetInOrAbsorbedInTheFilms) {
  // A Text with parasitic films, a subcell and generating skin layers.
  sides.frontZ.Type = "Green02-limit";
  // The curves are set directly on the Text, with different slopes for transmission, film and
  // subcell absorption, so that the balance has to hold at each wavelength and not just at one.
  TextClass& text = sides.frontText;
  ASSERT_FALSE(BuildClamped(text.Text, {300, 1200}, {0.85, 0.95}).hasError);
  ASSERT_FALSE(BuildClamped(text.Aext, {300, 1200}, {0.10, 0.03}).hasError);
  ASSERT_FALSE(BuildClamped(text.Agen, {300, 1200}, {0.04, 0.01}).hasError);
  BuildConstant(text.subcellCollectionFraction, 1.0);
  BuildConstant(text.skinLayerAbsorptance, 0.02);
  BuildConstant(text.skinLayerCollectionFraction, 0.5);
  text.subcellAbsorption = true;
  ASSERT_FALSE(Solve(optics).hasError);
  const auto& curves = optics.frontResults.curves;
  const std::vector<double>& flux = solver.FrontIllumination.photonCurrent;
  double films = 0.0;
  for (size_t i = 0; i < flux.size(); ++i) {
    const double lambda = GetSpectralTables().illumWavelengths[i];
    const double skinLayers = text.GetSkinLayerGenerationAbsorptance(lambda);
    const double sum = curves.at("Text").values[i] + curves.at("Aext").values[i] +
                       curves.at("ASubcell").values[i] + skinLayers + curves.at("Rext").values[i];
    EXPECT_NEAR(sum, 1.0, 1e-14) << lambda;
    const double x = GetSpectralTables().illumAlpha[i] * W;
    // AbbBulk counts per incident photon. Dividing by Text gives the share of the light let in,
    // which must be 1 - e^(-Z x) with the Lambertian Z.
    EXPECT_NEAR(curves.at("AbbBulk").values[i] / curves.at("Text").values[i],
                -std::expm1(-Green02LimitZ(GetSpectralTables().illumN[i], x) * x), 1e-12);
    films += flux[i] * (curves.at("ASubcell").values[i] + skinLayers);
  }
  // "JG" holds the bulk's cells and what the subcell and the skin layers generate.
  const double JG = optics.frontResults.scalars.at("JG");
  EXPECT_NEAR(JG - Sum(optics.bulkFront.spectral), films, 1e-12 * JG);
  EXPECT_NEAR(optics.frontSkinFront.spectralSubcell + optics.frontSkinFront.spectralSubcellCurve,
              films, 1e-12 * JG);
}

TEST_F(Quasi1DTextZIllumination, SkinsCarryTheirShareAlsoWhenARearSkinIsThinnerThanItsGridCell) {
  sides.frontZ.Type = "Green02-limit";
  // Rear skin cell of 2 um holding a skin of 1 um; front skin of 1.5 um over a 1-um cell.
  std::vector<double> widths = {2e-4, 1e-4};
  widths.insert(widths.end(), 176, (W - 3e-4 - 1e-4) / 176);
  widths.push_back(1e-4);
  SkinFeatureClass front = Skin(1.5e-4), rear = Skin(1e-4);
  DomainClass domain = Domain(DeviceTypeCode::QuasiNeutral, W);
  optics.Init(&front, &rear, true, false, 1, 1, 1, domain, Grid(widths), 300);
  // Makes sure the case is the intended one. Skins and bulk cells between them add up to W - 1e-4,
  // because half of the rear cell belongs to neither; their generation must still add up to the
  // full JG.
  ASSERT_LT(Sum(optics.bulkCellWidths) - optics.bulkCellWidths[0] - optics.bulkCellWidths.back() +
                1e-4 + 1.5e-4,
            W - 0.5e-4);  // the cells walked miss part of W
  ASSERT_FALSE(Solve(optics).hasError);
  const double JG = optics.frontResults.scalars.at("JG");
  double cells = Sum(optics.frontSkinFront.spectral) + Sum(optics.rearSkinFront.spectral);
  // The loop leaves out both skin indices, as the light in those cells is already counted through
  // the skins.
  for (int32_t i = optics.rearSkinCellIndex + 1; i < optics.frontSkinCellIndex; ++i)
    cells += optics.bulkFront.spectral[i];
  EXPECT_NEAR(cells, JG, 1e-12 * JG);
  EXPECT_NEAR(optics.frontSkinFront.spectralLumped, Sum(optics.frontSkinFront.spectral), 1e-15);
  EXPECT_NEAR(optics.rearSkinFront.spectralLumped, Sum(optics.rearSkinFront.spectral), 1e-15);

  // The bulk-mesh column of the subcell holds the same.
  std::vector<double> column(optics.bulkCellWidths.size());
  IllumFeatureClass light;
  NodeCell F, R;
  F.Illumination = &light;
  F.Skin = &front;
  R.Skin = &rear;
  double qF = 0, qR = 0, sF = 0, sR = 0;
  // No metal or pad is attached and the factors are 1, so the column must reproduce JG unchanged.
  ASSERT_FALSE(optics.EvaluateGeneration(column.data(), 1.0, F, R, 1.0, 1.0, 0.0, qF, qR, sF, sR).hasError);
  EXPECT_NEAR(Sum(column), JG, 1e-12 * JG);
  EXPECT_NEAR(qF, JG, 1e-12 * JG);
}

TEST_F(Quasi1DTextZIllumination, MetallisationShadesEveryCurveButTheMaterialCurves) {
  sides.frontZ.Type = "Green02-limit";
  sides.frontText.ownLayers.resize(2);
  sides.frontText.ownLayers[0].material = sides.frontText.ownLayers[1].material = "SiNx";
  sides.frontText.layerAbsorptances.resize(2);
  ASSERT_FALSE(BuildClamped(sides.frontText.layerAbsorptances[0], {300, 1200}, {0.1, 0.0}).hasError);
  ASSERT_FALSE(BuildClamped(sides.frontText.layerAbsorptances[1], {300, 1200}, {0.02, 0.02}).hasError);
  ASSERT_FALSE(Solve(optics).hasError);
  // A copy, because the solves that follow write to the same maps.
  const OpticalResultMaps bare = optics.frontResults;
  ASSERT_EQ(bare.curves.count("Aext: SiNx"), 1u);
  const std::vector<double>& material = bare.curves.at("Aext: SiNx").values;
  // 250 nm lies below the first point of both curves, so they are clamped to their values at 300
  // nm.
  EXPECT_NEAR(material[0], 0.1 + 0.02, 1e-12);  // 250 nm, both layers summed
  EXPECT_NEAR(material[190], 0.02, 1e-12);
  // A solve into maps that were not emptied counts its own layers only.
  ASSERT_FALSE(Solve(optics).hasError);
  EXPECT_EQ(optics.frontResults.curves.at("Aext: SiNx").values, material);

  optics.frontMetallisedFraction = 0.1;
  // Emptying the maps makes sure that the curves compared below come from the shaded solve.
  optics.frontResults.Clear();
  ASSERT_FALSE(Solve(optics).hasError);
  for (const auto& [name, curve] : bare.curves) {
    // The test is for the prefix "Aext: " with colon and blank. The total "Aext" has no such
    // prefix and is shaded like the others, by 1 - 0.1 = 0.9.
    const double factor = name.rfind("Aext: ", 0) == 0 ? 1.0 : 0.9;
    const std::vector<double>& shaded = optics.frontResults.curves.at(name).values;
    ASSERT_EQ(shaded.size(), curve.values.size()) << name;
    for (size_t i = 0; i < shaded.size(); ++i)
      EXPECT_NEAR(shaded[i], factor * curve.values[i], 1e-15) << name << " " << i;
  }
}

TEST_F(Quasi1DTextZIllumination, EachSideCountsOnlyItsOwnLight) {
  sides.frontZ.Type = sides.rearZ.Type = "Green02-limit";
  IllumClass rearLight;
  rearLight.enabled = true;
  rearLight.wavelengths = solver.FrontIllumination.wavelengths;
  rearLight.photonCurrent = solver.FrontIllumination.photonCurrent;
  for (double& j : rearLight.photonCurrent) j *= 0.2;
  IllumClass dark = rearLight;
  // The dark source keeps its photon currents, so a solve that ignored the flag would show up in
  // the results.
  dark.enabled = false;

  Quasi1DTextZClass both, frontOnly, rearOnly;
  InitOneDimensional(both, true, true);
  InitOneDimensional(frontOnly, true, false);
  InitOneDimensional(rearOnly, false, true);
  for (Quasi1DTextZClass* object : {&both, &frontOnly, &rearOnly}) ASSERT_FALSE(sides.Setup(*object).hasError);
  ASSERT_FALSE(both.SolveIllumination(solver.FrontIllumination, rearLight).hasError);
  ASSERT_FALSE(frontOnly.SolveIllumination(solver.FrontIllumination, dark).hasError);
  IllumClass frontDark = solver.FrontIllumination;
  frontDark.enabled = false;
  ASSERT_FALSE(rearOnly.SolveIllumination(frontDark, rearLight).hasError);

  const double jgFront = frontOnly.frontResults.scalars.at("JG");
  const double jgRear = rearOnly.rearResults.scalars.at("JG");
  EXPECT_NEAR(jgRear, 0.2 * jgFront, 1e-12 * jgFront);  // the symmetric slab seen from behind
  EXPECT_DOUBLE_EQ(both.frontResults.scalars.at("JG"), jgFront);
  EXPECT_DOUBLE_EQ(both.rearResults.scalars.at("JG"), jgRear);
  // Exact equality is intended: light from the other side must not enter the sums at all, not even
  // as rounding.
  EXPECT_EQ(both.bulkFront.spectral, frontOnly.bulkFront.spectral);
  EXPECT_EQ(both.bulkRear.spectral, rearOnly.bulkRear.spectral);
  // From behind, the first pass fills the cells in the opposite order.
  EXPECT_NEAR(both.bulkRear.spectral[0], 0.2 * both.bulkFront.spectral[239], 1e-12 * both.bulkFront.spectral[239]);
}

TEST_F(Quasi1DTextZIllumination, WavelengthsThatNothingAbsorbsStayFiniteAndGenerateNothing) {
  sides.frontZ.Type = "Green02-limit";
  SpectralTables& tables = GetSpectralTables();
  // A bulk below its gap from 1000 nm on, as a user material can be.
  for (size_t i = 0; i < tables.illumWavelengths.size(); ++i)
    if (tables.illumWavelengths[i] >= 1000.0) tables.illumAlpha[i] = 0.0;
  ASSERT_FALSE(Solve(optics).hasError);
  const double JG = optics.frontResults.scalars.at("JG");
  EXPECT_TRUE(std::isfinite(JG));
  for (double a : optics.frontResults.curves.at("AbbBulk").values) EXPECT_TRUE(std::isfinite(a));
  for (double g : optics.bulkFront.spectral) EXPECT_TRUE(std::isfinite(g));

  // Taking away the light at these wavelengths must leave JG as it was, which proves that they had
  // added nothing before.
  for (size_t i = 0; i < tables.illumWavelengths.size(); ++i)
    if (tables.illumWavelengths[i] >= 1000.0) solver.FrontIllumination.photonCurrent[i] = 0.0;
  ASSERT_FALSE(Solve(optics).hasError);
  EXPECT_DOUBLE_EQ(optics.frontResults.scalars.at("JG"), JG);
}

TEST_F(Quasi1DTextZIllumination, RATPathFollowsTheZFormsOfTheLitSides) {
  struct Case {
    std::string frontType, rearType;
    bool fromFront, fromRear;
    int ratSolves;
  };
  // "Basore" and "local" lead to the RAT solve when their own side is lit; the second row has
  // "Basore" on the dark front and expects none. The two "Rtot" forms lead to it even from the
  // dark side, as rows four and five show. In the last two rows neither side asks for it.
  const std::vector<Case> cases = {
      {"Basore", "Green02-limit", true, false, 1},
      {"Basore", "Green02-limit", false, true, 0},  // no front-light model
      {"Green02-limit", "local", false, true, 1},
      {"from FrontRtot", "Green02-limit", false, true, 1},
      {"Green02-limit", "from RearRtot", true, false, 1},
      {"Green02-limit", "Green02-limit", true, true, 0},
      {"user", "parameterization", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frontType + " / " + c.rearType);
    // A fresh object per case keeps the counter and the result maps free of the previous one.
    RecordingTextZ object;
    InitOneDimensional(object, c.fromFront, c.fromRear);
    sides.frontZ.Type = c.frontType;
    sides.rearZ.Type = c.rearType;
    // The user form needs a curve to read; the rear "parameterization" is used without one.
    if (c.frontType == "user") UseConstantUserZ(sides.frontZ, 1.0);
    ASSERT_FALSE(Solve(object).hasError);
    EXPECT_EQ(object.ratSolves, c.ratSolves);
    EXPECT_EQ(object.UsesRATPath(), c.ratSolves > 0);
    // The RAT solve fills the curves of that path; the plain curves are not made.
    EXPECT_EQ(object.frontResults.curves.count("AbbBulk"), c.ratSolves > 0 ? 0u : 1u);
  }

  // The real RAT solve fills the reflection, absorption and transmission curves.
  Quasi1DTextZClass real;
  InitOneDimensional(real, true, false);
  sides.frontZ.Type = "Basore";
  const MessageList messages = Solve(real);
  for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  for (const char* name : {"R", "A", "T", "AbbBulk", "Z"})
    EXPECT_EQ(real.frontResults.curves.at(name).values.size(), GetSpectralTables().illumWavelengths.size());
}

TEST_F(Quasi1DTextZIllumination, SolvingBeforeTheSetUpIsAnInternalError) {
  Quasi1DTextZClass object;
  InitOneDimensional(object, true, false);
  const MessageList messages = object.SolveIllumination(solver.FrontIllumination, solver.RearIllumination);
  ASSERT_TRUE(messages.hasError);
  // rfind with start 0 can match at the beginning only, so this checks for the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(messages.errors[0].rfind("internal: ", 0), 0u);
}

// Two wavelengths of made-up optics on a one-dimensional device of four cells.
class Quasi1DTextZPath : public ::testing::Test {
 protected:
  void SetUp() override {
    SpectralTables& tables = GetSpectralTables();
    tables = SpectralTables();
    tables.illumWavelengths = {500, 600, 700};
    tables.illumN = {3.5, 3.5, 3.5};
    tables.illumAlpha = {1e3, 1e2, 10};
    tables.illumAlphaFCA = {0, 0, 0};
    light.enabled = true;
    light.wavelengths = tables.illumWavelengths;
    // Only the 500 nm line carries light, with a current of 1, so cell values and JG read directly
    // as fractions of the incident light. At alpha = 1e3 a cell of 0.0025 cm has alpha * d = 2.5
    // and the whole device 10.
    light.photonCurrent = {1.0, 0.0, 0.0};
    optics.Init(nullptr, nullptr, true, false, 1, 1, 1,
                Domain(DeviceTypeCode::DetailedOneDimensional, 0.01),
                Grid({0.0025, 0.0025, 0.0025, 0.0025}), 300);
    sides.frontZ.Type = "user";
    // A constant Z of 1 switches light trapping off, leaving the first pass to be checked.
    ASSERT_FALSE(BuildClamped(sides.frontZ.ZCurve, {0.0, 1e9}, {1.0, 1.0}).hasError);
    ASSERT_FALSE(sides.Setup(optics).hasError);
  }
  Quasi1DTextZClass optics;
  Sides sides;
  IllumClass light, dark;
};

TEST_F(Quasi1DTextZPath, AFacetLengthensThePathByTheRefractedAngle) {
  const double phi = 0.9553932;  // 54.74 degrees, a pyramid facet
  // Set after Setup and still expected to count, so the solve reads the angle from the side
  // itself.
  sides.frontText.facetAngle = phi;
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  // The refracted ray makes asin(sin(phi) / 3.5) with the facet normal, so its angle to the
  // vertical is phi minus that, about 41.3 degrees. The path grows by k = 1.33, and the front cell
  // absorbs 0.964 instead of the 0.918 of a planar surface.
  const double theta1 = phi - std::asin(std::sin(phi) / 3.5);
  const double k = 1.0 / std::cos(theta1);
  const std::vector<double>& cells = optics.bulkFront.spectral;
  for (int i = 0; i < 4; ++i) {
    // Front cell first: cell 3 lies between the depths 0 and 0.0025 cm.
    const double sIn = (3 - i) * 0.0025 * k, sOut = (4 - i) * 0.0025 * k;
    EXPECT_NEAR(cells[i], std::exp(-1e3 * sIn) - std::exp(-1e3 * sOut), 1e-14) << i;
  }
}

TEST_F(Quasi1DTextZPath, FirstPassFilmAbsorptionDimsTheLightThatEnters) {
  sides.frontFirstPass.ApppInFirstPass = true;
  sides.frontFirstPass.ApppType = "user";
  sides.frontFirstPass.Appp = 0.1;
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  const double JG = optics.frontResults.scalars.at("JG");
  // The films take 0.1 before the light enters, so the bulk absorbs 0.9 * (1 - e^(-10)).
  EXPECT_NEAR(JG, 0.9 * -std::expm1(-1e3 * 0.01), 1e-14);
}

TEST_F(Quasi1DTextZPath, ASpectrumOffTheGridTakesInterpolatedOptics) {
  // One line at a grid wavelength gives what the grid gives; one between two is in between.
  IllumClass line;
  line.enabled = true;
  line.wavelengths = {600};
  line.photonCurrent = {1.0};
  ASSERT_FALSE(optics.SolveIllumination(line, dark).hasError);
  EXPECT_NEAR(optics.frontResults.scalars.at("JG"), -std::expm1(-1e2 * 0.01), 1e-9);
  line.wavelengths = {650};
  ASSERT_FALSE(optics.SolveIllumination(line, dark).hasError);
  const double JG = optics.frontResults.scalars.at("JG");
  // The bounds are the results at the neighbouring grid points, 1 - e^(-1) = 0.632 at 600 nm and 1
  // - e^(-0.1) = 0.095 at 700 nm. They leave the interpolation rule itself open.
  EXPECT_LT(JG, -std::expm1(-1e2 * 0.01));
  EXPECT_GT(JG, -std::expm1(-10 * 0.01));
}

TEST_F(Quasi1DTextZPath, FreeCarriersKeepTheirShareOfStronglyAbsorbedLight) {
  // Free carriers absorb as strongly as band-to-band: half of all light generates. Without
  // light trapping Z = 1 would ask for 1 - e^(-alpha W), nearly all of it.
  GetSpectralTables().illumAlphaFCA = {1e3, 0, 0};
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  const std::vector<double>& cells = optics.bulkFront.spectral;
  const double JG = optics.frontResults.scalars.at("JG");
  // The bound is the band-to-band share of an endless path, e^(-20) above the first pass.
  EXPECT_NEAR(JG, 0.5 * -std::expm1(-2e3 * 0.01), 2e-9);
  EXPECT_LE(JG, 0.5);
  // The front cell sees the total absorption of 2e3 per cm, so 1 - e^(-5) of the light stops
  // there, and half of that generates.
  EXPECT_NEAR(cells[3], 0.5 * -std::expm1(-2e3 * 0.0025), 1e-9);
  EXPECT_NEAR(Sum(cells), JG, 1e-15);

  // So also where the first pass absorbs everything (alphaT W > 100).
  GetSpectralTables().illumAlpha = {1e5, 1e2, 10};
  GetSpectralTables().illumAlphaFCA = {1e3, 0, 0};
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  EXPECT_NEAR(optics.frontResults.scalars.at("JG"), 1e5 / (1e5 + 1e3), 1e-12);
}

TEST_F(Quasi1DTextZPath, ADetailedSkinIsCrossedFromItsSurfaceAtTheRefractedAngle) {
  const double phi = 0.9553932;
  sides.frontText.facetAngle = phi;
  SkinFeatureClass front = Skin(6e-4);
  // Asks for a value per mesh node. The three node widths add up to the skin thickness of 6e-4,
  // which is also the width of the front grid cell passed to Init.
  front.ElectricalModelType = "detailed";
  front.detailedMesh.ZAxis = Grid({1e-4, 2e-4, 3e-4});  // stored from the bulk outwards
  front.detailedMesh.NodeCountZ = front.detailedMesh.ElementCount = 3;
  front.ResetGeneration();
  SkinFeatureClass rear = Skin(1e-4);
  optics.Init(&front, &rear, true, false, 1, 0.5, 1, Domain(DeviceTypeCode::QuasiNeutral, 0.01),
              Grid({1e-4, 0.0093, 6e-4}), 300);
  ASSERT_FALSE(sides.Setup(optics).hasError);
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);

  const double thetaR = std::asin(std::sin(phi) / 3.5);
  // The skin lies along the facet, so its path is stretched by the refracted angle alone, a factor
  // of about 1.03. The bulk is measured vertically and gets the remaining angle to the facet, a
  // factor of about 1.33.
  const double kSkin = 1.0 / std::cos(thetaR), kBulk = 1.0 / std::cos(phi - thetaR);
  const std::vector<double>& skin = optics.frontSkinFront.spectral;
  ASSERT_EQ(skin.size(), 3u);
  const double a = 1e3;
  // Node 2 is the outermost and meets the light first, absorbing 1 - e^(-0.3 * 1.03), about 0.27.
  // Node 1 receives what passes it, and the bulk what is left after the full 6e-4.
  EXPECT_NEAR(skin[2], -std::expm1(-a * 3e-4 * kSkin), 1e-14);
  EXPECT_NEAR(skin[1], std::exp(-a * 3e-4 * kSkin) * -std::expm1(-a * 2e-4 * kSkin), 1e-14);
  EXPECT_NEAR(optics.bulkFront.spectral[1],
              std::exp(-a * 6e-4 * kSkin) * -std::expm1(-a * 0.0093 * kBulk), 1e-14);
  EXPECT_NEAR(optics.frontSkinFront.spectralLumped, Sum(skin), 1e-15);

  // The skin's mesh column gets its cells times the skin share.
  ASSERT_FALSE(optics.ApplyToSkins(1.0, 0.0, 0.0, false).hasError);
  // The second area argument of Init was 0.5, so the mesh receives half of the light computed for
  // the skin cells.
  EXPECT_NEAR(front.detailedMesh.SumNodeValues(), 0.5 * Sum(skin), 1e-15);
}
