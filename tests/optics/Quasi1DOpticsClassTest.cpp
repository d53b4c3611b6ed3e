/*
 * Checks how the one-dimensional optics object lays out its cells and passes the light absorbed in
 * them on to the electrical side. Init turns a vertical grid plus optional front and rear skins
 * into bulk cell widths, skin indices and a combined list of cell heights. The hand-over tests
 * fill the accumulators by hand after Init, ClearAccumulators and ResetAccumulators, then read
 * them back through EvaluateGeneration, ApplyToSkins or FillCellValues. The luminescence tests
 * take wavelengths and silicon-like optical data from the table behind GetSpectralTables, which is
 * shared between tests and therefore reset in SetUp.
 */
#include "optics/Quasi1DOpticsClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "SubcellLayouts.h"
#include "optics/IllumClass.h"
#include "optics/WavelengthTables.h"
#include "texture/ExtendedBasoreModelClass.h"

namespace {

// ASSERT_EQ leaves just this helper, so a size mismatch stops the element loop from reading past
// the end while the calling test carries on. The tolerance is absolute, which suits values around
// one.
void ExpectVectorNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-14) << i;
}

}  // namespace

TEST(Quasi1DOpticsInit, ASkinDeeperThanItsGridCellShrinksTheNeighboursAndKeepsTheCentres) {
  // Cells run from the rear to the front. The rear skin of 0.35 exceeds its 0.1 cell by 0.25: the
  // next cell gives up its full 0.2 and the one after it the remaining 0.05, leaving 0.15.
  const MeshAxisRecord grid = Grid({0.1, 0.2, 0.2, 0.2, 0.2, 0.1});
  SkinFeatureClass front = Skin(0.1), rear = Skin(0.35);
  Quasi1DOpticsClass optics;
  optics.Init(&front, &rear, true, false, 1, 1, 1, Domain(DeviceTypeCode::QuasiNeutral), grid,
              300);
  ExpectVectorNear(optics.bulkCellWidths, {0.35, 0.0, 0.15, 0.2, 0.2, 0.1});
  // The centres stay those of the grid although widths changed, so the emptied cell 1 keeps its
  // place at 0.2 and still counts among the four bulk cells.
  ExpectVectorNear(optics.bulkCellCentres, grid.Positions);
  EXPECT_EQ(optics.rearSkinCellIndex, 0);
  EXPECT_EQ(optics.frontSkinCellIndex, 5);
  EXPECT_EQ(optics.bulkCellCount, 4);
  EXPECT_NEAR(std::accumulate(optics.bulkCellWidths.begin(), optics.bulkCellWidths.end(), 0.0),
              1.0, 1e-14);
  // Combined list: rear skin, the four bulk entries, front skin.
  ExpectVectorNear(optics.cellHeights, {0.175, 0.2, 0.4, 0.6, 0.8, 0.95});
  // Depth is one minus height here, as the device is 1.0 thick. The rear skin sits at half its own
  // thickness, 0.35 / 2 = 0.175, and not at the 0.05 of its grid cell.
  ExpectVectorNear(optics.cellDepths, {0.825, 0.8, 0.6, 0.4, 0.2, 0.05});
}

TEST(Quasi1DOpticsInit, ZeroWidthNodesMoveTheSkinEntries) {
  const MeshAxisRecord grid = Grid({0.0, 0.1, 0.4, 0.4, 0.1, 0.0, 0.0});
  DomainClass domain = Domain(DeviceTypeCode::QuasiNeutral);
  // Metal and subcell nodes have no width but do take a grid entry, so the skin indices must step
  // over them: rear 0 + 1 = 1, front 6 - 2 = 4, which leaves 4 - 1 - 1 = 2 bulk cells.
  domain.sides[0].HasMetalNode = true;  // rear: one node before its skin cell
  domain.sides[1].HasSubcell = true;    // front: two nodes after its skin cell
  SkinFeatureClass front = Skin(0.1), rear = Skin(0.1);
  Quasi1DOpticsClass optics;
  optics.Init(&front, &rear, true, true, 1, 1, 1, domain, grid, 300);
  EXPECT_EQ(optics.rearSkinCellIndex, 1);
  EXPECT_EQ(optics.frontSkinCellIndex, 4);
  EXPECT_EQ(optics.bulkCellCount, 2);
}

TEST(Quasi1DOpticsInit, EquivalentCircuitGetsOneBulkCellBetweenTheSkins) {
  SkinFeatureClass front = Skin(0.2), rear = Skin(0.1);
  Quasi1DOpticsClass optics;
  optics.Init(&front, &rear, true, false, 1, 1, 1, Domain(DeviceTypeCode::EquivalentCircuit),
              Grid({0.5, 0.5}), 300);
  // The two-cell grid passed in does not shape the result. The bulk cell is what the skins leave,
  // 1.0 - 0.1 - 0.2 = 0.7, centred between the heights 0.1 and 0.8, that is at 0.45.
  ExpectVectorNear(optics.bulkCellWidths, {0.1, 0.7, 0.2});
  EXPECT_NEAR(optics.bulkCellCentres[1], (1.0 - 0.2 + 0.1) / 2.0, 1e-15);
  EXPECT_EQ(optics.frontSkinCellIndex, 2);
  EXPECT_EQ(optics.bulkCellCount, 1);
}

TEST(Quasi1DOpticsInit, OneDimensionalDetailedDeviceHasOnlyBulkCellsAndSkinDeviceNone) {
  SkinFeatureClass front = Skin(0.2), rear = Skin(0.1);
  Quasi1DOpticsClass optics;
  optics.Init(&front, &rear, true, false, 1, 1, 1,
              Domain(DeviceTypeCode::DetailedOneDimensional), Grid({0.3, 0.3, 0.4}), 300);
  // Without skin cells the indices lie just outside the list, at -1 and at the cell count, so a
  // loop from rear + 1 up to front - 1 visits the three bulk cells with no special case.
  EXPECT_EQ(optics.frontSkinCellIndex, 3);
  EXPECT_EQ(optics.rearSkinCellIndex, -1);
  EXPECT_EQ(optics.bulkCellCount, 3);
  EXPECT_TRUE(optics.frontSkinCellWidths.empty());
  EXPECT_TRUE(optics.rearSkinCellWidths.empty());
  ExpectVectorNear(optics.cellHeights, {0.15, 0.45, 0.8});

  Quasi1DOpticsClass skinOnly;
  skinOnly.Init(&front, &rear, true, false, 1, 1, 1, Domain(DeviceTypeCode::SemiconductorSkin),
                Grid({0.3, 0.7}), 300);
  EXPECT_TRUE(skinOnly.bulkCellWidths.empty());
  EXPECT_EQ(skinOnly.bulkCellCount, 0);
}

TEST(Quasi1DOpticsInit, WithoutRearSkinEveryRearTermIsSkipped) {
  SkinFeatureClass front = Skin(0.1);
  Quasi1DOpticsClass optics;
  optics.Init(&front, nullptr, true, false, 1, 1, 1, Domain(DeviceTypeCode::QuasiNeutral),
              Grid({0.1, 0.4, 0.4, 0.1}), 300);
  EXPECT_TRUE(optics.rearSkinCellWidths.empty());
  // The grid of a rear side without skins has no skin node: its first cell is bulk.
  EXPECT_EQ(optics.rearSkinCellIndex, -1);
  EXPECT_EQ(optics.bulkCellCount, 3);
  EXPECT_EQ(optics.bulkCellWidths[0], 0.1);
  // Both calls have to cope with the null rear skin, and ApplyToSkins below must skip it instead
  // of failing.
  optics.ClearAccumulators();
  optics.ResetAccumulators();
  EXPECT_TRUE(optics.rearSkinFront.spectral.empty());
  EXPECT_FALSE(optics.ApplyToSkins(1, 1, 1, false).hasError);
}

// Four cells with a skin at either end. The optics object keeps pointers to both skins, which is
// how ApplyToSkins can write to them without being passed them. The 0.5 given to Init is the skin
// share that the ApplyToSkins test expects to find as a factor.
class Quasi1DOpticsHandOver : public ::testing::Test {
 protected:
  SkinFeatureClass front = Skin(0.1, true), rear = Skin(0.1);
  Quasi1DOpticsClass optics;
  IllumFeatureClass illumination;
  MetalFeatureClass metal;
  PadFeatureClass pad;

  void SetUp() override {
    optics.Init(&front, &rear, true, false, 1, 0.5, 1, Domain(DeviceTypeCode::QuasiNeutral),
                Grid({0.1, 0.4, 0.4, 0.1}), 300);
    optics.ClearAccumulators();
    optics.ResetAccumulators();
    // Bulk entries 0 and 3 stay zero because those cells belong to the skins, whose light comes
    // from the lumped values. The numbers differ so that a mix-up of accumulators shows in the
    // result.
    optics.bulkFront.spectral = {0.0, 2.0, 3.0, 0.0};
    optics.frontSkinFront.spectralLumped = 5.0;
    optics.rearSkinFront.spectralLumped = 1.0;
    optics.frontSkinFront.spectralSubcell = 7.0;
    optics.frontSkinFront.spectral = {4.0};
  }
};

TEST_F(Quasi1DOpticsHandOver, MetalAndPadShadingMultiply) {
  metal.ShadingFraction = 0.1;
  pad.ShadingFraction = 0.2;
  NodeCell F, R;
  F.Illumination = &illumination;
  F.Skin = &front;
  F.Metal = &metal;
  F.Pad = &pad;
  R.Skin = &rear;
  // Starting from -1 shows that the cells are overwritten and not added to.
  std::vector<double> cells(4, -1.0);
  double qF, qR, sF, sR;
  ASSERT_FALSE(optics.EvaluateGeneration(cells.data(), 2.0, F, R, 1.0, 1.0, 0.0, qF, qR, sF, sR)
                   .hasError);
  // Shading leaves 0.9 * 0.8 = 0.72. The column also carries the factor 2 passed as second
  // argument, whereas the totals below do not: qF is (1 + 2 + 3 + 5) * 0.72.
  ExpectVectorNear(cells, {1.0 * 0.72 * 2, 2.0 * 0.72 * 2, 3.0 * 0.72 * 2, 5.0 * 0.72 * 2});
  EXPECT_NEAR(qF, 11.0 * 0.72, 1e-14);
  EXPECT_NEAR(sF, 7.0 * 0.72, 1e-14);
  EXPECT_NEAR(F.SubcellGeneration, 7.0 * 0.72, 1e-14);
  EXPECT_EQ(qR, 0.0);
}

TEST_F(Quasi1DOpticsHandOver, AFaceWithoutLightGetsNothingAndANaNIsAnError) {
  NodeCell F, R;
  F.Skin = &front;
  std::vector<double> cells(4, -1.0);
  double qF, qR, sF, sR;
  // F has a skin but no illumination, so even factors of 9 must yield zeros and clear the -1
  // entries.
  ASSERT_FALSE(optics.EvaluateGeneration(cells.data(), 1.0, F, R, 9.0, 9.0, 9.0, qF, qR, sF, sR)
                   .hasError);
  ExpectVectorNear(cells, {0, 0, 0, 0});
  EXPECT_EQ(qF + sF, 0.0);

  F.Illumination = &illumination;
  optics.bulkFront.spectral[2] = std::numeric_limits<double>::quiet_NaN();
  const MessageList m =
      optics.EvaluateGeneration(cells.data(), 1.0, F, R, 1.0, 0.0, 0.0, qF, qR, sF, sR);
  ASSERT_TRUE(m.hasError);
  EXPECT_EQ(m.errors[0], "internal: NaN generation detected");
}

TEST_F(Quasi1DOpticsHandOver, ApplyToSkinsPassesTheSkinShareAndHonoursKeepPresolve) {
  // The flag is lowered by hand so that a later true can come from ApplyToSkins alone. With the
  // last argument true the generation is still written, but the skin is not marked as changed.
  front.ResetGeneration();
  front.generationChanged = false;
  ASSERT_FALSE(optics.ApplyToSkins(2.0, 0.0, 0.0, true).hasError);
  // The lumped current takes the subcell value 7 and not the 5 of the lumped skin, giving 2 * 7 *
  // 0.5 = 7. The mesh node gets 2 * 4 * 0.5 = 4.
  EXPECT_NEAR(front.generationCurrent, 2.0 * 7.0 * 0.5, 1e-14);
  EXPECT_NEAR(front.detailedMesh.GetNodeValue1D(0), 2.0 * 4.0 * 0.5, 1e-14);
  EXPECT_FALSE(front.generationChanged);
  ASSERT_FALSE(optics.ApplyToSkins(2.0, 0.0, 0.0, false).hasError);
  EXPECT_TRUE(front.generationChanged);
  EXPECT_TRUE(rear.generationChanged);
}

TEST_F(Quasi1DOpticsHandOver, FillCellValuesTotalsAreTheSumOfTheCells) {
  optics.lightFromRear = true;
  optics.bulkRear.spectral = {1.0, 1.0, 0.5, 0.25};
  optics.bulkRear.monochromatic = {0.0, 0.1, 0.0, 0.0};
  std::vector<double> cells(4, 0.0);
  double pF, pR;
  ASSERT_FALSE(optics.FillCellValues(cells.data(), 1.0, 2.0, 3.0, pF, pR).hasError);
  EXPECT_NEAR(pF + pR, std::accumulate(cells.begin(), cells.end(), 0.0), 1e-14);
  // The rear spectral factor is 2 and the monochromatic one 3: 2 * (1 + 1 + 0.5 + 0.25) + 3 * 0.1
  // = 5.8.
  EXPECT_NEAR(pR, 2 * 2.75 + 0.3, 1e-14);
}

TEST(Quasi1DOptics, SharesOfAnUnmeshedSubcellAreOne) {
  Quasi1DOpticsClass optics;
  EXPECT_EQ(optics.GetFrontShare(), 1.0);
  EXPECT_EQ(optics.GetRearShare(), 1.0);
  optics.meshedArea = 4.0;
  optics.frontIlluminatedArea = 3.0;
  EXPECT_EQ(optics.GetFrontShare(), 0.75);
  EXPECT_EQ(optics.GetRearShare(), 0.0);
}

TEST(Quasi1DOptics, BaseSolvesNameTheModelType) {
  Quasi1DOpticsClass optics;
  optics.modelTypeName = "defined-generation";
  EXPECT_EQ(optics.SolveRAT().errors.at(0),
            "internal: solving for RAT not supported by 'defined-generation' model type");
  EXPECT_EQ(optics.SolveMonochromatic(500, 1, "front", false).errors.at(0),
            "solving for monochromatic illumination (=QE) not supported by 'defined-generation' "
            "model type");
  EXPECT_TRUE(optics.SolveLuminescence().hasError);
}

TEST(Quasi1DOpticsInit, TakesTheDomainsMainGridAndNoneWithoutMeshes) {
  SkinFeatureClass front = Skin(0.1), rear = Skin(0.1);
  DomainClass domain = Domain(DeviceTypeCode::DetailedOneDimensional);
  domain.singleStack = true;
  Quasi1DOpticsClass optics;
  // With no main mesh in the domain there is no grid to take, so the list is empty and the front
  // index falls to 0. A second Init on the same object must replace this state.
  optics.Init(&front, &rear, true, false, 1, 1, 1, domain, 300);
  EXPECT_TRUE(optics.bulkCellWidths.empty());
  EXPECT_EQ(optics.frontSkinCellIndex, 0);

  DetailedMeshClass mesh;
  mesh.ZAxis = Grid({0.25, 0.75});
  domain.mainDetailedMesh = &mesh;
  optics.Init(&front, &rear, true, false, 1, 1, 1, domain, 300);
  ExpectVectorNear(optics.bulkCellWidths, {0.25, 0.75});
  EXPECT_EQ(optics.frontSkinCellIndex, 2);
}

class Quasi1DOpticsLuminescence : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSpectralTables() = SpectralTables();
    GetSpectralTables().lumWavelengths = {1000, 1100, 1200};
    GetSpectralTables().lumN = {3.57, 3.54, 3.52};
    GetSpectralTables().lumAlpha = {64, 3.5, 0.02};
    optics.Init(nullptr, nullptr, true, false, 1, 1, 1,
                Domain(DeviceTypeCode::DetailedOneDimensional, 0.018), Grid({0.004, 0.006, 0.008}),
                300);
    optics.modelTypeName = "Text-Z";
    // The outer index is the wavelength and the inner one the cell. Both have three entries here,
    // so a swap would not show in the size.
    optics.bulkEscape.assign(3, {1.0, 1.0, 1.0});
  }
  static double Planck(size_t j, double deltaMu) {
    const SpectralTables& t = GetSpectralTables();
    return GeneralizedPlanckFlux(t.lumWavelengths[j], t.lumN[j], t.lumAlpha[j], deltaMu, 300);
  }
  Quasi1DOpticsClass optics;
  std::vector<double> spectrum;
};

TEST_F(Quasi1DOpticsLuminescence, CertainEscapeReleasesTheEmissionOfTheWholeThickness) {
  ASSERT_FALSE(optics.AddLuminescence({0.6, 0.6, 0.6}, nullptr, nullptr, spectrum).hasError);
  ASSERT_EQ(spectrum.size(), 3u);
  for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(spectrum[j], Planck(j, 0.6) * 0.018, 1e-12 * spectrum[j]);
}

TEST_F(Quasi1DOpticsLuminescence, EachCellEmitsAtItsOwnSplittingTimesItsEscapeProbability) {
  optics.bulkEscape[1] = {0.5, 0.0, 0.25};
  ASSERT_FALSE(optics.AddLuminescence({0.5, 0.7, 0.6}, nullptr, nullptr, spectrum).hasError);
  // At wavelength 1 the middle cell has escape probability 0, so its splitting of 0.7 drops out.
  // The outer cells add their flux times probability times width.
  const double expected = Planck(1, 0.5) * 0.5 * 0.004 + Planck(1, 0.6) * 0.25 * 0.008;
  EXPECT_NEAR(spectrum[1], expected, 1e-12 * expected);
}

TEST_F(Quasi1DOpticsLuminescence, OnlyTheLitFaceShades) {
  MetalFeatureClass metal;
  PadFeatureClass pad;
  metal.ShadingFraction = 0.1;
  pad.ShadingFraction = 0.2;
  NodeCell front, rear;
  front.Metal = &metal;
  front.Pad = &pad;
  rear.Metal = &metal;  // no light from the rear: not counted
  std::vector<double> bare;
  ASSERT_FALSE(optics.AddLuminescence({0.6, 0.6, 0.6}, nullptr, nullptr, bare).hasError);
  ASSERT_FALSE(optics.AddLuminescence({0.6, 0.6, 0.6}, &front, &rear, spectrum).hasError);
  // Front metal and pad leave 0.9 * 0.8 = 0.72. Counting the rear metal as well would give 0.648.
  for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(spectrum[j], 0.72 * bare[j], 1e-12 * bare[j]);
}

TEST_F(Quasi1DOpticsLuminescence, OtherModelTypesAndMissingEscapeTablesAreRefused) {
  optics.modelTypeName = "defined-generation";
  MessageList messages = optics.AddLuminescence({0.6, 0.6, 0.6}, nullptr, nullptr, spectrum);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0],
            "internal: solving for luminescence not supported by 'defined-generation' model type");

  optics.modelTypeName = "Text-Z";
  optics.bulkEscape.clear();  // the luminescence solve has not run
  EXPECT_TRUE(optics.AddLuminescence({0.6, 0.6, 0.6}, nullptr, nullptr, spectrum).hasError);
  optics.bulkEscape.assign(3, {1.0, 1.0, 1.0});
  // One splitting for three cells must be refused, as the sizes have to match cell by cell.
  EXPECT_TRUE(optics.AddLuminescence({0.6}, nullptr, nullptr, spectrum).hasError);
}
