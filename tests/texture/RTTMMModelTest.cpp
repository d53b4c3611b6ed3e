/*
 * Checks a thin-film reflection model in its two steps: a set-up that turns a surface into
 * weighted ray paths and layer tables, and Compute, which derives R, T and A per wavelength from
 * them. Most tests describe the surface in a Surface, hand it to BuildPaths through Configure and
 * compare the results with closed formulas or a second model. Compute relies on what the last
 * set-up left behind and skips its work if that set-up changed nothing. Some bad input is reported
 * by the set-up and some not until Compute, so the tests look at both message lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "materials/nkClass.h"
#include "texture/RTTMMModel.h"
#include "texture/RantexPathTable.h"

namespace {

using List = std::vector<double>;
using Table = std::vector<std::vector<double>>;

// The degree-to-radian factor of the model itself, so that angles land on table rows exactly.
double Radians(double degrees) { return degrees * 3.14159265359 / 180.0; }

struct Layer {
  double n, k, thickness;  // thickness in cm
};

struct Surface {
  std::string morphology = "planar";
  double flatFraction = 0.0;
  double textureAngle = 0.0;
  double minimumWeight = 0.001;
  double substrateN = 3.5, substrateK = 0.0;
  std::vector<Layer> layers;  // caller's order: from the substrate outwards
  List wavelengths = {400.0, 600.0, 1000.0};
};

Surface RantexAt(double degrees, double minimumWeight = 0.001) {
  Surface s;
  s.morphology = "Rantex";
  s.textureAngle = Radians(degrees);
  s.minimumWeight = minimumWeight;
  return s;
}

// Turns a Surface into the lists BuildPaths takes. The n and k tables have one row per layer and
// one column per wavelength, so two layers at three wavelengths give 2 x 3 values, each row
// constant.
MessageList Configure(RTTMMModel& model, const Surface& s) {
  const size_t count = s.wavelengths.size();
  List thicknesses;
  Table n, k;
  for (const Layer& layer : s.layers) {
    thicknesses.push_back(layer.thickness);
    n.emplace_back(count, layer.n);
    k.emplace_back(count, layer.k);
  }
  return model.BuildPaths(List(count, s.substrateN), List(count, s.substrateK), s.wavelengths,
                          thicknesses, n, k, s.morphology, s.flatFraction, s.textureAngle,
                          s.minimumWeight);
}

// Unpolarised Fresnel reflectance from air into a medium of index n + ik at angle theta.
double Fresnel(double n, double k, double theta) {
  const std::complex<double> index(n, k);
  const double c = std::cos(theta), s = std::sin(theta);
  // By Snell's law this is the index times the cosine of the refracted angle. For an absorbing
  // medium the root is complex, so no real refraction angle is needed.
  const std::complex<double> nc = std::sqrt(index * index - s * s);
  const double rs = std::norm((c - nc) / (c + nc));
  const double rp = std::norm((index * index * c - nc) / (index * index * c + nc));
  return 0.5 * (rs + rp);
}

// Each hit multiplies the light left on a path by the facet reflectance at that angle, and the
// weighted products are added. This holds for a bare substrate and averages the two polarisations
// anew at each hit.
double PathSumReflectance(const List& weights, const Table& paths, double n, double k) {
  double sum = 0.0;
  for (size_t p = 0; p < weights.size(); ++p) {
    double product = weights[p];
    for (double angle : paths[p]) product *= Fresnel(n, k, Radians(angle));
    sum += product;
  }
  return sum;
}

TEST(RTTMMModel, PlanarBareSubstrateGivesTheInterfaceReflectance) {
  RTTMMModel model;
  Surface s;
  s.substrateN = 3.5;
  s.substrateK = 0.1;
  ASSERT_FALSE(Configure(model, s).hasError);
  ASSERT_FALSE(model.Compute(-1).hasError);
  // At normal incidence R = ((n-1)^2 + k^2) / ((n+1)^2 + k^2), here 6.26 / 20.26 = 0.309. T is the
  // light that enters the substrate, so R + T is 1 although the substrate absorbs; A counts the
  // layers, and there are none.
  const double expected = (2.5 * 2.5 + 0.01) / (4.5 * 4.5 + 0.01);
  for (size_t w = 0; w < s.wavelengths.size(); ++w) {
    EXPECT_NEAR(model.R[w], expected, 1e-12);
    EXPECT_NEAR(model.T[w], 1.0 - model.R[w], 1e-12);
    EXPECT_NEAR(model.A[w], 0.0, 1e-12);
  }
  EXPECT_TRUE(model.lumpedLayerAbsorptance.empty());
}

TEST(RTTMMModel, PyramidPathsMultiplyFacetReflectances) {
  RTTMMModel model;
  Surface s;
  s.morphology = "Rantex-default";
  ASSERT_FALSE(Configure(model, s).hasError);
  ASSERT_FALSE(model.Compute(-1).hasError);
  EXPECT_NEAR(PathSumReflectance(model.pathWeights, model.rayPaths, 3.5, 0.0), 0.078103, 1e-6);
  for (size_t w = 0; w < s.wavelengths.size(); ++w) {
    EXPECT_NEAR(model.R[w], 0.078103, 1e-6);
    EXPECT_NEAR(model.R[w], PathSumReflectance(model.pathWeights, model.rayPaths, 3.5, 0.0), 1e-12);
    // The sum equals the total path weight. The weights of Rantex-default add up to 0.9998 and are
    // used as they are, whereas the Rantex selection below is scaled to 1.
    EXPECT_NEAR(model.R[w] + model.T[w] + model.A[w], 0.9998, 1e-12);
  }

  RTTMMModel table;
  s.morphology = "Rantex";
  s.textureAngle = Radians(54.74);
  ASSERT_FALSE(Configure(table, s).hasError);
  ASSERT_FALSE(table.Compute(-1).hasError);
  ASSERT_EQ(table.pathWeights.size(), 7u);
  for (size_t w = 0; w < s.wavelengths.size(); ++w) {
    EXPECT_NEAR(table.R[w], 0.0797756, 1e-6);
    EXPECT_NEAR(table.R[w] + table.T[w] + table.A[w], 1.0, 1e-12);
  }
}

TEST(RTTMMModel, PerLayerAbsorptanceAddsUpAndFollowsTheCallersOrder) {
  Surface s;
  s.morphology = "Rantex-default";
  s.substrateN = 3.9;
  s.substrateK = 0.02;
  // A absorbs and lies next to the substrate, B is lossless and outside.
  s.layers = {{2.0, 0.1, 20e-7}, {1.46, 0.0, 100e-7}};
  // -1 names no lumped layer, 0 the absorbing one and 1 the lossless one. A named layer's share
  // moves out of A into lumpedLayerAbsorptance, so with 0 almost nothing is left in A, while
  // perLayerAbsorptance keeps both layers in each case.
  for (int lumped : {-1, 0, 1}) {
    SCOPED_TRACE(lumped);
    RTTMMModel model;
    ASSERT_FALSE(Configure(model, s).hasError);
    ASSERT_FALSE(model.Compute(lumped).hasError);
    ASSERT_EQ(model.perLayerAbsorptance.size(), 2u);
    for (size_t w = 0; w < s.wavelengths.size(); ++w) {
      const double lumpedValue = lumped >= 0 ? model.lumpedLayerAbsorptance[w] : 0.0;
      EXPECT_NEAR(model.perLayerAbsorptance[0][w] + model.perLayerAbsorptance[1][w],
                  model.A[w] + lumpedValue, 1e-9);
      // These two bounds fix the order: if the layers were reported from the outside inwards, the
      // lossless one would stand at index 0.
      EXPECT_GT(model.perLayerAbsorptance[0][w], 1e-3);
      EXPECT_LT(model.perLayerAbsorptance[1][w], 1e-9);
      if (lumped >= 0) {
        EXPECT_NEAR(lumpedValue, model.perLayerAbsorptance[static_cast<size_t>(lumped)][w], 1e-12);
      }
      EXPECT_NEAR(model.R[w] + model.T[w] + model.A[w] + lumpedValue, 0.9998, 1e-9);
    }
  }
}

TEST(RTTMMModel, FlatFractionAddsANormalPathExceptOnPlanar) {
  RTTMMModel model;
  Surface s;
  s.morphology = "Rantex-default";
  s.flatFraction = 0.2;
  ASSERT_FALSE(Configure(model, s).hasError);
  ASSERT_EQ(model.pathWeights.size(), 8u);
  // The flat part takes its share from the seven facet paths, 0.6833 x 0.8 = 0.54664 for the
  // first, and is appended as an eighth path with one hit at 0 degrees.
  EXPECT_NEAR(model.pathWeights[0], 0.6833 * 0.8, 1e-15);
  EXPECT_NEAR(model.pathWeights[6], 0.0014 * 0.8, 1e-15);
  EXPECT_EQ(model.pathWeights[7], 0.2);
  EXPECT_EQ(model.rayPaths[7], (List{0.0}));

  // A planar surface is already a single normal path, so the flat fraction 0.5 leaves its weight
  // at 1.
  RTTMMModel planar;
  s.morphology = "planar";
  s.flatFraction = 0.5;
  ASSERT_FALSE(Configure(planar, s).hasError);
  EXPECT_EQ(planar.pathWeights, (List{1.0}));
  EXPECT_EQ(planar.rayPaths, (Table{{0.0}}));
}

TEST(RTTMMModel, IdenticalSetUpChangesNothingAndComputesNothing) {
  RTTMMModel model;
  Surface s;
  s.morphology = "Rantex-default";
  s.flatFraction = 0.2;
  s.layers = {{2.0, 0.05, 75e-7}};
  ASSERT_FALSE(Configure(model, s).hasError);
  EXPECT_TRUE(model.changed);
  ASSERT_FALSE(model.Compute(-1).hasError);
  const List weights = model.pathWeights;
  const Table paths = model.rayPaths;
  const List reflectance = model.R;

  // Configure builds new lists with equal values, so the comparison goes by content. The weights
  // must not be scaled a second time either: 0.54664 would turn into 0.437312.
  ASSERT_FALSE(Configure(model, s).hasError);
  EXPECT_FALSE(model.changed);
  EXPECT_EQ(model.pathWeights, weights);
  EXPECT_EQ(model.rayPaths, paths);
  model.R[0] = -7.0;  // a recomputation would overwrite it
  ASSERT_FALSE(model.Compute(-1).hasError);
  EXPECT_EQ(model.R[0], -7.0);
  EXPECT_EQ(model.R[1], reflectance[1]);

  s.layers[0].thickness = 80e-7;
  ASSERT_FALSE(Configure(model, s).hasError);
  EXPECT_TRUE(model.changed);
  EXPECT_EQ(model.pathWeights.size(), 8u) << "the thickness alone does not rebuild the paths";
}

TEST(RTTMMModel, RantexPathsByTextureAngle) {
  struct Case {
    double degrees;
    Table paths;  // expected when given; else the table's selection
  };
  const Case cases[] = {{25.0, {{25.0}}}, {30.0, {{30.0}}}, {50.2, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    RTTMMModel model;
    const Surface s = RantexAt(c.degrees);
    ASSERT_FALSE(Configure(model, s).hasError);
    if (!c.paths.empty()) {
      EXPECT_EQ(model.pathWeights, (List{1.0}));
      ASSERT_EQ(model.rayPaths.size(), 1u);
      EXPECT_NEAR(model.rayPaths[0][0], c.degrees, 1e-12);
    } else {
      List weights;
      Table paths;
      RantexPathTable::SelectPaths(weights, paths, 50.25, 0.001);
      EXPECT_EQ(model.rayPaths, paths);
      EXPECT_EQ(model.rayPaths.front().front(), 50.25);
    }
    EXPECT_FALSE(model.Compute(-1).hasError);
  }
}

TEST(RTTMMModel, AnglesOutsideTheTableStayRefusedUntilTheAngleChanges) {
  for (double degrees : {74.75, 80.0}) {
    SCOPED_TRACE(degrees);
    RTTMMModel model;
    Surface s = RantexAt(50.0);
    ASSERT_FALSE(Configure(model, s).hasError);
    ASSERT_FALSE(model.Compute(-1).hasError);
    const List at50 = model.R;
    s.textureAngle = Radians(degrees);
    // BuildPaths reports no error for such an angle; the refusal comes from Compute. The second
    // round repeats an identical set-up, after which Compute normally has nothing to do. It must
    // still fail then, or the caller would take the R of the 50 degree run for the new angle.
    for (int repeat = 0; repeat < 2; ++repeat) {
      ASSERT_FALSE(Configure(model, s).hasError);
      const MessageList messages = model.Compute(-1);
      ASSERT_TRUE(messages.hasError) << "set-up " << repeat + 1;
      EXPECT_EQ(messages.errors.front(), "RT part of detailed optics currently not working");
    }
    s.textureAngle = Radians(50.0);
    ASSERT_FALSE(Configure(model, s).hasError);
    ASSERT_FALSE(model.Compute(-1).hasError);
    EXPECT_EQ(model.R, at50);
  }

  // Without a positive minimum weight, or with none of the row's paths above it, there is
  // no light to trace.
  size_t row = static_cast<size_t>((50.25 - 30.25) / 0.5);
  for (double weight : RantexPaths().PathWeights[row]) ASSERT_LE(weight, 0.99);
  for (double minimum : {0.0, 0.99}) {
    SCOPED_TRACE(minimum);
    RTTMMModel model;
    ASSERT_FALSE(Configure(model, RantexAt(50.0, minimum)).hasError);
    const MessageList messages = model.Compute(-1);
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.front(), "RT part of detailed optics currently not working");
  }
}

TEST(RTTMMModel, BrokenInputsAreErrors) {
  RTTMMModel model;
  Surface s;
  s.layers = {{2.0, 0.0, 75e-7}};
  ASSERT_FALSE(Configure(model, s).hasError);
  // With one layer the valid values are -1 and 0, so these are the nearest ones beyond each end.
  for (int lumped : {-2, 1}) {
    const MessageList messages = model.Compute(lumped);
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.front(), "internal: lumped layer index out of range");
  }

  RTTMMModel shortLists;
  // Two thicknesses come with one row of n and k, a mismatch that BuildPaths has to report itself.
  const MessageList messages = shortLists.BuildPaths(List{3.5}, List{0.0}, List{600.0}, List{75e-7, 10e-7},
                                                     Table{{2.0}}, Table{{0.0}}, "planar", 0.0, 0.0, 0.001);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front().rfind("internal: ", 0), 0u);

  RTTMMModel broken;
  // A NaN passes the set-up and is caught by the sum of R, A and T. Ordered comparisons with NaN
  // are false, so a check of the form abs(sum - 1) > limit would let it through.
  s.layers = {{std::nan(""), 0.0, 75e-7}};
  ASSERT_FALSE(Configure(broken, s).hasError);
  const MessageList failed = broken.Compute(-1);
  ASSERT_TRUE(failed.hasError);
  EXPECT_EQ(failed.errors.front(), "nonunity RAT sum in TMM");
}

TEST(RTTMMModel, EllipsometryAtTheChosenAngle) {
  RTTMMModel model;
  model.ellipsometryFlag = true;
  model.ellipsometryAngle = 0.0;
  Surface s;
  s.substrateN = 4.0;
  ASSERT_FALSE(Configure(model, s).hasError);
  ASSERT_FALSE(model.Compute(-1).hasError);
  ASSERT_EQ(model.psi.size(), s.wavelengths.size());
  for (size_t w = 0; w < s.wavelengths.size(); ++w) {
    // At normal incidence rs and rp have equal size and opposite sign in this convention, -0.6 and
    // 0.6 for n = 4. Their ratio gives psi = atan(1), or 45 degrees, and a phase difference delta
    // of pi; both are in radians.
    EXPECT_NEAR(model.psi[w], std::atan(1.0), 1e-9);
    EXPECT_NEAR(model.delta[w], 3.14159265358979, 1e-9);
  }
}

// Constant optical constants given as a user table over the spectrum.
nkClass ConstantNK(double n, double k) {
  nkClass nk;
  nk.opticalData.nkSource = OpticalDataClass::SourceUser;
  nk.opticalData.nCurve.Build({300.0, 1200.0}, {n, n});
  nk.opticalData.kCurve.Build({300.0, 1200.0}, {k, k});
  return nk;
}

TEST(RTTMMModel, SetUpFromOpticalConstantsAddsTheExtraAbsorption) {
  nkClass substrate = ConstantNK(3.9, 0.02);
  nkClass coating = ConstantNK(2.0, 0.0);
  // The curve adds to the coating's own k of 0 and gives 0.05, the k that the comparison model
  // gets directly from its table.
  ASSERT_FALSE(coating.SetAbsorptionCurve({300.0, 1200.0}, {0.05, 0.05}).hasError);
  const List wavelengths = {400.0, 600.0, 1000.0};
  RTTMMModel fromConstants;
  ASSERT_FALSE(fromConstants
                   .SetupForRtot(substrate, wavelengths, {75e-7}, {&coating}, "Rantex-default", 0.0,
                                 0.0, 0.001)
                   .hasError);
  ASSERT_FALSE(fromConstants.Compute(-1).hasError);

  Surface s;
  s.morphology = "Rantex-default";
  s.substrateN = 3.9;
  s.substrateK = 0.02;
  s.layers = {{2.0, 0.05, 75e-7}};
  s.wavelengths = wavelengths;
  RTTMMModel fromTables;
  ASSERT_FALSE(Configure(fromTables, s).hasError);
  ASSERT_FALSE(fromTables.Compute(-1).hasError);
  for (size_t w = 0; w < wavelengths.size(); ++w) {
    // layerKTable is indexed by wavelength and then by layer, the reverse of the k table handed to
    // BuildPaths.
    EXPECT_NEAR(fromConstants.layerKTable[w][0], 0.05, 1e-12);
    EXPECT_NEAR(fromConstants.R[w], fromTables.R[w], 1e-12);
    EXPECT_NEAR(fromConstants.A[w], fromTables.A[w], 1e-12);
    EXPECT_GT(fromConstants.A[w], 1e-3);
  }
}

TEST(RTTMMModel, OpticalConstantErrorsEndTheSetUp) {
  // A user source without curves has no values to give. The error has to come back whether it
  // arises in the substrate or in a layer, and a thickness without a material is an error too.
  nkClass empty;
  empty.opticalData.nkSource = OpticalDataClass::SourceUser;
  nkClass substrate = ConstantNK(3.9, 0.02);
  RTTMMModel model;
  EXPECT_TRUE(model.SetupForRtot(empty, {600.0}, {}, {}, "planar", 0.0, 0.0, 0.001).hasError);
  EXPECT_TRUE(model.SetupForRtot(substrate, {600.0}, {75e-7}, {&empty}, "planar", 0.0, 0.0, 0.001).hasError);
  EXPECT_TRUE(model.SetupForRtot(substrate, {600.0}, {75e-7}, {}, "planar", 0.0, 0.0, 0.001).hasError);
}

}  // namespace
