// The RAT, monochromatic and luminescence solves of the Text-Z optics on hand-built subcells
// with made-up silicon-like optical constants, checked against closed forms and the photon
// balance.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "SubcellLayouts.h"
#include "device/FeatureClass.h"
#include "device/LumpedOpticalClass.h"
#include "foundation/NumericHelpers.h"
#include "optics/IllumClass.h"
#include "optics/Quasi1DTextZClass.h"
#include "optics/WavelengthTables.h"

namespace {

// The bulk is 180 um thick. The one-dimensional grid divides it into 240 cells of 0.75 um, and the
// closed forms use the same W in exp(-alpha W), so both follow a change made here.
constexpr double W = 0.018;  // cm
constexpr double kDegree = 3.14159265358979 / 180.0;

// Log-linear between points of silicon-like absorption; n = 3.5.
double SiliconLikeAlpha(double lambda) {
  const std::vector<double> nm = {250, 400, 600, 800, 1000, 1100, 1200, 1300};
  const std::vector<double> alpha = {1.8e6, 9.5e4, 4.1e3, 8.5e2, 64, 3.5, 0.022, 1e-4};
  // The search stops at the last interval, so a wavelength beyond 1300 would be extrapolated from
  // it. For 700 nm it ends at k = 3, the interval 600 to 800, with u = 0.5, and the result is the
  // geometric mean sqrt(4100 * 850), about 1867 per cm.
  size_t k = 1;
  while (k + 1 < nm.size() && nm[k] < lambda) ++k;
  const double u = (lambda - nm[k - 1]) / (nm[k] - nm[k - 1]);
  return std::exp((1 - u) * std::log(alpha[k - 1]) + u * std::log(alpha[k]));
}

// Sides with tabulated film absorption, as the optical solver owns them.
struct TabulatedSides {
  // The optics go on working with these objects after Setup: a RAT solve writes its Z curve into
  // frontZ, where the tests read it. They therefore have to outlive each optics object set up with
  // them.
  TextClass frontText, rearText;
  ZClass frontZ, rearZ;
  GlobalInternalOpticalClass frontInternal, rearInternal;
  LumpedInternalOpticalClass frontFirstPass, rearFirstPass;

  // The wavelengths come from the global spectral tables, so those have to be filled before this
  // object is constructed.
  TabulatedSides() {
    frontText.SetFullTransmission();
    rearText.SetFullTransmission();
    const SpectralTables& tables = GetSpectralTables();
    frontInternal.SetWavelengths(tables.illumWavelengths, tables.lumWavelengths);
    rearInternal.SetWavelengths(tables.illumWavelengths, tables.lumWavelengths);
  }
  void SetAppp(double front, double rear) {
    // The binding copies each pair, but its first element is a pointer, so the assignments reach
    // the members. Both grids get one constant value per side, which makes Appp independent of
    // wavelength.
    for (auto [internal, value] : {std::pair{&frontInternal, front}, std::pair{&rearInternal, rear}}) {
      internal->firstGridAppp.assign(internal->firstGrid.size(), value);
      internal->secondGridAppp.assign(internal->secondGrid.size(), value);
    }
  }
  MessageList Setup(Quasi1DTextZClass& optics) {
    return optics.SetupModel(frontText, rearText, frontZ, rearZ, frontInternal, rearInternal,
                             frontFirstPass, rearFirstPass);
  }
};

// The first and the later internal reflections get the same value, and one flag switches both
// diffuse and scatter. Callers pass a negative rint together with lambertian = true to let the
// texture determine the reflection.
void SetInternal(LumpedInternalOpticalClass& side, double rint, bool lambertian) {
  side.Rint = side.RintFirst = rint;
  side.diffuse = side.scatter = lambertian;
}

// A missing curve yields a shared empty vector instead of an exception, so a test has to check the
// size before it indexes. A found curve is returned by reference into the map and follows later
// changes to those results.
const std::vector<double>& Curve(const OpticalResultMaps& results, const std::string& name) {
  static const std::vector<double> none;
  const auto found = results.curves.find(name);
  return found != results.curves.end() ? found->second.values : none;
}

double Sum(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

// Counts the RAT solves and runs them.
class CountingTextZ : public Quasi1DTextZClass {
 public:
  // The count also covers the RAT solves that the illumination and monochromatic solves start
  // themselves, since those calls reach this override through the virtual function.
  int ratSolves = 0;
  MessageList SolveRAT() override {
    ++ratSolves;
    return Quasi1DTextZClass::SolveRAT();
  }
};

}  // namespace

// Fixture that rebuilds the global spectral tables, the sides and the light for each test. A test
// first adjusts the sides, then calls Init and Setup on its own optics object, sets metallised
// fractions if it needs them, and only then solves. The maps and tables of the optics object hold
// what the checks read.
class TextZSolves : public ::testing::Test {
 protected:
  void SetUp() override {
    SpectralTables& tables = GetSpectralTables();
    // The tables are global and some tests overwrite them. Without this reset, the push_back loops
    // below would append to the absorption values left by the previous test.
    tables = SpectralTables();
    // 191 points from 250 to 1200 nm lie 5 nm apart, so index 150 is 1000 nm. The tests pick
    // wavelengths by such indices and also rely on the count of 191.
    tables.illumWavelengths = MakeGrid(250, 1200, 191, "lin");
    for (double lambda : tables.illumWavelengths) tables.illumAlpha.push_back(SiliconLikeAlpha(lambda));
    tables.illumN.assign(191, 3.5);
    tables.illumAlphaFCA.assign(191, 0.0);
    tables.lumWavelengths = MakeGrid(900, 1300, 41, "lin");
    for (double lambda : tables.lumWavelengths) tables.lumAlpha.push_back(SiliconLikeAlpha(lambda));
    tables.lumN.assign(41, 3.5);
    tables.lumAlphaFCA.assign(41, 0.0);
    // Built only now because its constructor reads the two wavelength grids filled above.
    sides = std::make_unique<TabulatedSides>();
    light.enabled = true;
    light.wavelengths = tables.illumWavelengths;
    // Equal weights at every wavelength make the expected generation current a plain weighted sum:
    // 2.5e-4 times the sum of the absorbed fractions.
    light.photonCurrent.assign(191, 2.5e-4);
  }
  // No skins are passed, so the whole thickness is bulk. The two flags select the lit sides, which
  // decides whether the solves fill frontResults or rearResults.
  void InitOneDimensional(Quasi1DTextZClass& object, bool fromFront, bool fromRear) {
    object.Init(nullptr, nullptr, fromFront, fromRear, 1, 1, 1,
                Domain(DeviceTypeCode::DetailedOneDimensional, W), Grid(std::vector<double>(240, W / 240)),
                300);
  }
  // Front light through a Basore front without internal reflection: one Beer-Lambert pass.
  void InitOnePass(Quasi1DTextZClass& optics) {
    InitOneDimensional(optics, true, false);
    sides->frontZ.Type = "Basore";
    SetInternal(sides->frontInternal, 0.0, false);
    SetInternal(sides->rearInternal, 0.0, false);
    // A fatal assertion leaves only this helper, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, so that they do not go on with optics that were
    // not set up.
    ASSERT_FALSE(sides->Setup(optics).hasError);
  }
  // Basore light trapping: Lambertian textured front, rear Rint 0.9, free carriers, Appp 0.01
  // and 0.02, Aext 0.03 in a Text of 0.9.
  void UseTrappingSides() {
    // The free-carrier absorption grows with the square of the wavelength, for example 1e-9 *
    // 1000^2 * 0.5 = 5e-4 per cm at 1000 nm. The values are assigned and not added, so a test may
    // call this function repeatedly.
    SpectralTables& tables = GetSpectralTables();
    for (size_t i = 0; i < tables.illumAlphaFCA.size(); ++i)
      tables.illumAlphaFCA[i] = 1e-9 * std::pow(tables.illumWavelengths[i], 2) * 0.5;
    sides->frontZ.Type = "Basore";
    sides->rearZ.Type = "Basore";
    sides->frontText.facetAngle = 54.74 * kDegree;
    ASSERT_FALSE(BuildClamped(sides->frontText.Text, {300, 1200}, {0.9, 0.9}).hasError);
    ASSERT_FALSE(BuildClamped(sides->frontText.Aext, {300, 1200}, {0.03, 0.03}).hasError);
    // The lit front leaves its internal reflection to the Lambertian texture, while the rear has a
    // fixed, specular one. Tests that need other values overwrite them after this call and before
    // Setup.
    SetInternal(sides->frontInternal, -1.0, true);
    SetInternal(sides->rearInternal, 0.9, false);
    sides->SetAppp(0.01, 0.02);
  }

  std::unique_ptr<TabulatedSides> sides;
  IllumClass light, dark;
};

TEST_F(TextZSolves, RATWithoutInternalReflectionIsOneBeerLambertPass) {
  Quasi1DTextZClass optics;
  ASSERT_NO_FATAL_FAILURE(InitOnePass(optics));
  ASSERT_FALSE(optics.SolveRAT().hasError);
  const SpectralTables& tables = GetSpectralTables();
  const OpticalResultMaps& r = optics.frontResults;
  ASSERT_EQ(Curve(r, "AbbBulk").size(), 191u);
  for (size_t i = 0; i < 191; ++i) {
    SCOPED_TRACE(tables.illumWavelengths[i]);
    // At 1000 nm alpha W is 64 * 0.018 = 1.152, so 0.316 of the light leaves through the rear and
    // 0.684 is absorbed. With a single pass, the path length Z in units of the thickness is
    // exactly 1.
    const double pass = std::exp(-tables.illumAlpha[i] * W);
    EXPECT_NEAR(Curve(r, "AbbBulk")[i], 1.0 - pass, 1e-10);
    EXPECT_NEAR(Curve(r, "T")[i], pass, 1e-10);
    EXPECT_NEAR(Curve(r, "R")[i], 0.0, 1e-10);
    EXPECT_NEAR(Curve(r, "Z")[i], 1.0, 1e-10);
  }
  EXPECT_TRUE(optics.rearResults.curves.empty());
}

TEST_F(TextZSolves, RATCountsEveryPhotonAndSplitsTheAbsorption) {
  UseTrappingSides();
  for (const bool collectingFilms : {false, true}) {
    SCOPED_TRACE(collectingFilms ? "films with collected absorption" : "parasitic films");
    if (collectingFilms) {
      // Of Aext 0.08, a skin layer collects half of 0.02 and a subcell 0.9 of 0.03.
      const std::vector<double> grid = {300, 1200};
      ASSERT_FALSE(sides->frontText
                       .SetFromDetailedOptics(grid, {0.85, 0.85}, {0.08, 0.08}, {{0.02, 0.02}, {0.03, 0.03}},
                                              {{0.02, 0.02}, {0.03, 0.03}}, {0, 1}, {0.5, 0.9})
                       .hasError);
      // The angle is set again after the films are replaced, so that both passes of the loop use
      // the same texture.
      sides->frontText.facetAngle = 54.74 * kDegree;
    }
    Quasi1DTextZClass optics;
    InitOneDimensional(optics, true, false);
    ASSERT_FALSE(sides->Setup(optics).hasError);
    ASSERT_FALSE(optics.SolveRAT().hasError);
    const OpticalResultMaps& r = optics.frontResults;
    const std::vector<double>& A = Curve(r, "A");
    ASSERT_EQ(A.size(), 191u);
    for (size_t i = 0; i < A.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(Curve(r, "R")[i] + A[i] + Curve(r, "T")[i], 1.0, 1e-12);
      // These curves have to add up to A without overlap. Each part is a share of the incident
      // light, so a new absorption curve in the solver would have to be added here as well.
      double parts = Curve(r, "AbbBulk")[i] + Curve(r, "AparBulk")[i] + Curve(r, "ApppFront")[i] +
                     Curve(r, "ApppRear")[i] + Curve(r, "Aext")[i];
      if (collectingFilms) {
        // The subcell's collected share has its own curve, 0.9 * 0.03 = 0.027. The skin layer's
        // share, 0.5 * 0.02 = 0.01, is not among the curves summed here and is added by hand. Of
        // the 0.08 in the films, 0.043 is left for Aext.
        parts += Curve(r, "ASubcell")[i] + 0.5 * 0.02;
        EXPECT_NEAR(Curve(r, "ASubcell")[i], 0.9 * 0.03, 1e-12);
      }
      EXPECT_NEAR(parts, A[i], 1e-12);
      // Light that passes the bulk reaches the films and is trapped.
      if (GetSpectralTables().illumWavelengths[i] >= 1000) {
        EXPECT_GT(Curve(r, "ApppFront")[i], 0.0);
        EXPECT_GT(Curve(r, "ApppRear")[i], 0.0);
        EXPECT_GT(Curve(r, "Z")[i], 2.0);
      }
    }
  }
}

TEST_F(TextZSolves, RATMetalShadesTheLitSideAndTheOppositeSideTransmission) {
  UseTrappingSides();
  Quasi1DTextZClass bare, metallised;
  // Both objects share one set of sides and differ only in the metallised fractions. Those are set
  // after Setup, because the solve reads them when it runs.
  for (Quasi1DTextZClass* optics : {&bare, &metallised}) {
    InitOneDimensional(*optics, true, false);
    ASSERT_FALSE(sides->Setup(*optics).hasError);
  }
  const double f = 0.05, g = 0.1;
  metallised.frontMetallisedFraction = f;
  metallised.rearMetallisedFraction = g;
  ASSERT_FALSE(bare.SolveRAT().hasError);
  ASSERT_FALSE(metallised.SolveRAT().hasError);
  for (size_t i = 0; i < 191; ++i) {
    const double T = Curve(bare.frontResults, "T")[i], Resc = Curve(bare.frontResults, "Resc")[i];
    // Transmitted light passes the open part of the front once and that of the rear once, a factor
    // of 0.95 * 0.9 = 0.855. Escaping light passes the front twice, in and out, a factor of 0.95^2
    // = 0.9025. Light absorbed in the bulk only has to enter, a factor of 0.95.
    EXPECT_NEAR(Curve(metallised.frontResults, "T")[i], T * (1 - g) * (1 - f), 1e-14);
    EXPECT_NEAR(Curve(metallised.frontResults, "Resc")[i], Resc * (1 - f) * (1 - f), 1e-14);
    EXPECT_NEAR(Curve(metallised.frontResults, "AbbBulk")[i], Curve(bare.frontResults, "AbbBulk")[i] * (1 - f),
                1e-14);
  }
}

// Every photon of a metallised device is reflected, absorbed or transmitted, or falls on the
// lit side's metal: R + A + T + f = 1 at every wavelength, on a single-pass cell, a trapping
// one and one behind a near-perfect rear reflector, lit from either side. The light that
// leaves the bulk onto the metal, the share f of the escape and g of the transmission of the
// bare device, is the metal's absorption, (1 - f)(f Resc + g T), and A is the sum of its parts.
TEST_F(TextZSolves, RATCountsTheLightThatLeavesTheBulkOntoTheMetal) {
  struct Cell {
    const char* name;
    double frontRint, rearRint;  // -1: the Lambertian texture's own
  };
  const Cell cells[] = {{"single pass", 0.0, 0.0}, {"trapping", -1.0, 0.9}, {"rear reflector", -1.0, 0.999}};
  const double f = 0.05, g = 0.1;  // metallised fractions of the lit and the opposite side
  for (const Cell& cell : cells) {
    for (const bool front : {true, false}) {
      SCOPED_TRACE(std::string(cell.name) + (front ? ", front light" : ", rear light"));
      // Restores the common sides in each pass, since the two calls below replace the internal
      // reflections for the current cell.
      UseTrappingSides();
      // The sign of the table entry also selects the texture: -1 switches on Lambertian
      // scattering, while 0 or more is a fixed specular reflection.
      SetInternal(sides->frontInternal, cell.frontRint, cell.frontRint < 0.0);
      SetInternal(sides->rearInternal, cell.rearRint, false);
      Quasi1DTextZClass bare, metallised;
      for (Quasi1DTextZClass* optics : {&bare, &metallised}) {
        InitOneDimensional(*optics, front, !front);
        ASSERT_FALSE(sides->Setup(*optics).hasError);
      }
      (front ? metallised.frontMetallisedFraction : metallised.rearMetallisedFraction) = f;
      (front ? metallised.rearMetallisedFraction : metallised.frontMetallisedFraction) = g;
      ASSERT_FALSE(bare.SolveRAT().hasError);
      ASSERT_FALSE(metallised.SolveRAT().hasError);
      // Only the lit side's maps are filled, so the results to compare change with the direction
      // of the light. The fractions f and g are swapped in the same way, so f is always on the lit
      // side.
      const OpticalResultMaps& r = front ? metallised.frontResults : metallised.rearResults;
      const OpticalResultMaps& b = front ? bare.frontResults : bare.rearResults;
      EXPECT_EQ(b.curves.count("Ametal"), 0u) << "a bare device has no metal";
      ASSERT_EQ(Curve(r, "Ametal").size(), 191u) << "the metal's absorption is a curve of its own";
      for (size_t i = 0; i < 191; ++i) {
        SCOPED_TRACE(i);
        const double A = Curve(r, "A")[i], metal = Curve(r, "Ametal")[i];
        // Light that falls on the lit side's metal is in none of R, A and T, so these add up to
        // 0.95 for f = 0.05. The bare device below needs no such term.
        EXPECT_NEAR(Curve(r, "R")[i] + A + Curve(r, "T")[i] + f, 1.0, 1e-9);
        EXPECT_NEAR(Curve(b, "R")[i] + Curve(b, "A")[i] + Curve(b, "T")[i], 1.0, 1e-9);
        // With a bare escape of 0.2 and transmission of 0.1, for example, the metal takes 0.95 *
        // (0.05 * 0.2 + 0.1 * 0.1) = 0.019 of the incident light.
        EXPECT_NEAR(metal, (1 - f) * (f * Curve(b, "Resc")[i] + g * Curve(b, "T")[i]), 1e-12);
        EXPECT_NEAR(A,
                    Curve(r, "AbbBulk")[i] + Curve(r, "AparBulk")[i] + Curve(r, "ApppFront")[i] +
                        Curve(r, "ApppRear")[i] + Curve(r, "Aext")[i] + metal,
                    1e-12);
        EXPECT_NEAR(Curve(r, "AbbBulk")[i], (1 - f) * Curve(b, "AbbBulk")[i], 1e-14);
      }
    }
  }
}

TEST_F(TextZSolves, RATReplacesTheZCurveThatTheIlluminationSolveThenUses) {
  UseTrappingSides();
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, true, false);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  // A flat curve of 1 is planted after Setup. It differs clearly from the trapping result, so the
  // comparison below passes only if the RAT solve inside SolveIllumination has replaced it.
  ASSERT_FALSE(BuildClamped(sides->frontZ.ZCurve, {0.0, 1e9}, {1.0, 1.0}).hasError);
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  const SpectralTables& tables = GetSpectralTables();
  const std::vector<double>& Z = Curve(optics.frontResults, "Z");
  ASSERT_EQ(Z.size(), 191u);
  // The curve is a function of the absorption coefficient, not of the wavelength, so it is
  // evaluated at illumAlpha[i]. The tolerance is relative because Z is well above 1 where light is
  // trapped.
  for (size_t i = 0; i < Z.size(); ++i) EXPECT_NEAR(sides->frontZ.ZCurve.Evaluate(tables.illumAlpha[i]), Z[i], 1e-9 * Z[i]);
  // The generation of the illumination solve is the RAT solve's band-to-band absorption; it
  // reaches it through the band-to-band share of Z, which free carriers make approximate.
  double expected = 0.0;
  for (size_t i = 0; i < 191; ++i) expected += light.photonCurrent[i] * Curve(optics.frontResults, "AbbBulk")[i];
  const double JG = optics.frontResults.scalars.at("JG");
  EXPECT_NEAR(JG, expected, 2e-5 * expected);
  EXPECT_GT(JG, 0.0);
}

TEST_F(TextZSolves, RATWithOnlyARearModelFillsOnlyTheRearResults) {
  UseTrappingSides();
  // The front films are given no absorption, so the front curve below can be compared with exactly
  // zero while the rear one has to be positive at long wavelengths.
  sides->SetAppp(0.0, 0.02);
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, false, true);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  // A side without light gets no model, and the RAT solve skips it without reporting an error.
  ASSERT_FALSE(optics.frontModel);
  ASSERT_FALSE(optics.SolveRAT().hasError);
  EXPECT_TRUE(optics.frontResults.curves.empty());
  const std::vector<double>& rear = Curve(optics.rearResults, "ApppRear");
  ASSERT_EQ(rear.size(), 191u);
  for (size_t i = 0; i < rear.size(); ++i) {
    // The lit side's films take light that passed the bulk.
    if (GetSpectralTables().illumWavelengths[i] >= 1000) {
      EXPECT_GT(rear[i], 0.0);
    }
    EXPECT_EQ(Curve(optics.rearResults, "ApppFront")[i], 0.0);
  }
}

TEST_F(TextZSolves, RATWithoutAModelIsRefused) {
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, true, false);
  // Setup accepts this type, and the refusal comes only from SolveRAT. The message is compared
  // word for word, so a change to its text in the solver has to be repeated here.
  sides->frontZ.Type = "user";
  ASSERT_FALSE(sides->Setup(optics).hasError);
  const MessageList messages = optics.SolveRAT();
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0],
            "no RAT modeling possible; requires illumination to be enabled and optics to be defined "
            "via the Basore model for the illuminated side");
}

TEST_F(TextZSolves, RATOfAWideGapBulkWithManyUnabsorbedWavelengthsStaysFinite) {
  UseTrappingSides();
  SpectralTables& tables = GetSpectralTables();
  // The last 41 wavelengths, from 1000 nm on, lose their band-to-band absorption but keep the
  // free-carrier part. The Z curve may only contain the others, 191 - 41 = 150 points.
  for (size_t i = 150; i < 191; ++i) tables.illumAlpha[i] = 0.0;
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, true, false);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  const MessageList messages = optics.SolveRAT();
  for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  for (const auto& [name, curve] : optics.frontResults.curves)
    for (double value : curve.values) ASSERT_TRUE(std::isfinite(value)) << name;
  EXPECT_EQ(sides->frontZ.ZCurve.X.size(), 150u);
  // Nothing at all absorbs: the curve keeps what it had.
  for (size_t i = 0; i < 191; ++i) tables.illumAlpha[i] = 0.0;
  // The free carriers have to go too, or the long wavelengths would still absorb. The solve then
  // has no point for a new Z curve and has to leave the 150 old ones untouched, without an error.
  tables.illumAlphaFCA.assign(191, 0.0);
  ASSERT_FALSE(optics.SolveRAT().hasError);
  EXPECT_EQ(sides->frontZ.ZCurve.X.size(), 150u);
}

TEST_F(TextZSolves, MonochromaticGenerationOfAGridWavelengthIsTheSpectralAbsorption) {
  sides->frontZ.Type = "Green02-limit";
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, true, false);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  const SpectralTables& tables = GetSpectralTables();
  const double flux = 1e-3;
  // These are 350, 750, 1000 and 1150 nm, which cover absorption within a fraction of a micrometre
  // up to light that crosses the bulk many times its thickness before it is absorbed.
  for (size_t i : {20u, 100u, 150u, 180u}) {
    const double lambda = tables.illumWavelengths[i];
    SCOPED_TRACE(lambda);
    ASSERT_FALSE(optics.SolveMonochromatic(lambda, flux, "front", false).hasError);
    const double JG = optics.monochromaticResults.scalars.at("JG");
    EXPECT_NEAR(JG / flux, Curve(optics.frontResults, "AbbBulk")[i], 1e-10);
    // The generation is kept in three forms that have to agree: per cell, lumped over the bulk and
    // as the scalar JG.
    EXPECT_NEAR(Sum(optics.bulkFront.monochromatic), JG, 1e-12 * JG);
    EXPECT_NEAR(optics.bulkFront.monochromaticLumped, JG, 1e-12 * JG);
    // Keeps the points independent of each other. After the last pass it also leaves the scalars
    // empty, without which the check after the loop could not show that an unknown side writes
    // nothing.
    optics.monochromaticResults.Clear();
  }
  // An unknown side computes nothing.
  ASSERT_FALSE(optics.SolveMonochromatic(800, flux, "left", false).hasError);
  EXPECT_TRUE(optics.monochromaticResults.scalars.empty());
}

// In one Beer-Lambert pass the generation falls as exp(-alpha z) from the front, also within
// the bulk cell next to the front skin: the part of that cell's generation that reaches the
// skin without passing its centre node is HalfCellSinkShare(alpha w / 2) of it, nearly all
// for light absorbed in the first nanometres, a quarter for weakly absorbed light. Without a
// rear skin nothing is set aside at the rear.
TEST_F(TextZSolves, MonochromaticGenerationSetsAsideTheFrontCellsSkinSidePart) {
  Quasi1DTextZClass optics;
  ASSERT_NO_FATAL_FAILURE(InitOnePass(optics));
  const SpectralTables& tables = GetSpectralTables();
  // The cells are ordered from the rear to the front, so the last entry is the one next to the
  // front. Without a front skin, its index points one past the end and must not be used in the
  // bulk list.
  const size_t front = optics.bulkCellWidths.size() - 1;
  ASSERT_EQ(optics.frontSkinCellIndex, static_cast<int32_t>(front) + 1);
  const double w = optics.bulkCellWidths[front];
  for (size_t i : {5u, 20u, 150u}) {
    const double lambda = tables.illumWavelengths[i], alpha = tables.illumAlpha[i];
    SCOPED_TRACE(lambda);
    ASSERT_FALSE(optics.SolveMonochromatic(lambda, 1e-3, "front", false).hasError);
    const double G = optics.bulkFront.monochromatic[front];
    ASSERT_GT(G, 0.0);
    // Entry 1 belongs to the front and entry 0 to the rear. With w = 0.75 um, alpha w / 2 is about
    // 9.5 at 350 nm, where nearly everything lies on the skin's side, and 64 * 3.75e-5 = 0.0024 at
    // 1000 nm, close to the limit of a quarter.
    EXPECT_NEAR(optics.bulkFront.monochromaticSkinSide[1] / G, HalfCellSinkShare(alpha * w / 2.0), 1e-9);
    EXPECT_EQ(optics.bulkFront.monochromaticSkinSide[0], 0.0);
  }
}

TEST_F(TextZSolves, MonochromaticKeepFlagAddsGenerationWithoutClearingOrRAT) {
  UseTrappingSides();
  CountingTextZ optics;
  InitOneDimensional(optics, true, false);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  optics.frontMetallisedFraction = 0.1;
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  ASSERT_EQ(optics.ratSolves, 1);
  const double spectral = optics.bulkFront.spectralLumped;
  ASSERT_GT(spectral, 0.0);

  // With the flag false, the call clears the spectral generation and runs the RAT solve once more.
  // The next call, with the flag true, may do neither.
  ASSERT_FALSE(optics.SolveMonochromatic(600, 1e-3, "front", false).hasError);
  EXPECT_EQ(optics.ratSolves, 2);
  EXPECT_EQ(optics.bulkFront.spectralLumped, 0.0);  // cleared
  const double first = optics.monochromaticResults.scalars.at("JG");

  // Puts back the value that the previous call cleared, so that the next check can tell a kept
  // value from one that was already zero.
  optics.bulkFront.spectralLumped = spectral;
  ASSERT_FALSE(optics.SolveMonochromatic(900, 2e-3, "front", true).hasError);
  EXPECT_EQ(optics.ratSolves, 2);
  EXPECT_EQ(optics.bulkFront.spectralLumped, spectral);
  // The per-cell generation holds only the latest wavelength, while the scalar JG adds up over
  // both calls. JGshaded is replaced too: it is the second generation times 1 - 0.1.
  const double second = Sum(optics.bulkFront.monochromatic);
  EXPECT_NEAR(optics.monochromaticResults.scalars.at("JG"), first + second, 1e-15);
  EXPECT_NEAR(optics.monochromaticResults.scalars.at("JGshaded"), second * 0.9, 1e-15);
  EXPECT_NEAR(optics.monochromaticResults.scalars.at("Text"), 0.9 * (0.9 + 0.03 - 0.03), 1e-12);
}

// Luminescence on three layouts: both skins, no rear skin, and a one-dimensional device
// whose skin entries lie outside the bulk list.
class TextZLuminescence : public TextZSolves {
 protected:
  enum class Layout { BothSkins, NoRearSkin, OneDimensional };
  MessageList Prepare(Quasi1DTextZClass& optics, Layout layout, bool fromFront, bool fromRear) {
    sides->frontZ.Type = "Green02-limit";
    sides->rearZ.Type = "Green02-limit";
    if (layout == Layout::OneDimensional) {
      InitOneDimensional(optics, fromFront, fromRear);
    } else {
      DomainClass domain = Domain(DeviceTypeCode::QuasiNeutral, W);
      // Side 0 is the rear. Its HasSkin flag has to agree with the rear skin pointer passed to
      // Init below, which is null in the layout without a rear skin.
      domain.sides[0].HasSkin = layout == Layout::BothSkins;
      // The six widths add up to W = 0.018 cm. The outer cells of 0.0001 cm have the thickness of
      // the skins; without a rear skin, the first of them belongs to the bulk.
      optics.Init(&frontSkin, layout == Layout::BothSkins ? &rearSkin : nullptr, fromFront, fromRear, 1, 1, 1,
                  domain, Grid({0.0001, 0.002, 0.004, 0.006, 0.0058, 0.0001}), 300);
    }
    return sides->Setup(optics);
  }
  // Init takes the addresses of these skins, so they are members of the fixture and outlive the
  // optics objects local to the tests.
  SkinFeatureClass frontSkin = Skin(0.0001), rearSkin = Skin(0.0001);
};

TEST_F(TextZLuminescence, EscapeAndRecyclingAreProbabilitiesOnEveryLayout) {
  for (auto layout : {Layout::BothSkins, Layout::NoRearSkin, Layout::OneDimensional}) {
    for (const bool fromFront : {true, false}) {
      SCOPED_TRACE(static_cast<int>(layout) * 2 + fromFront);
      Quasi1DTextZClass optics;
      ASSERT_FALSE(Prepare(optics, layout, fromFront, !fromFront).hasError);
      const MessageList messages = optics.SolveLuminescence();
      for (const std::string& text : messages.errors) ADD_FAILURE() << text;
      ASSERT_EQ(optics.bulkEscape.size(), 41u);
      for (size_t j = 0; j < 41; ++j) {
        ASSERT_EQ(optics.bulkEscape[j].size(), optics.bulkCellWidths.size());
        for (const auto* table : {&optics.bulkEscape[j], &optics.frontSkinEscape[j], &optics.rearSkinEscape[j]})
          for (double p : *table) {
            EXPECT_GE(p, 0.0);
            EXPECT_LE(p, 1.0);
          }
        EXPECT_GE(optics.reabsorption[j], 0.0);
        EXPECT_LE(optics.reabsorption[j], 1.0);
      }
      // A skin's entry in the bulk list holds its cells' width-weighted average.
      if (layout != Layout::OneDimensional) {
        ASSERT_FALSE(optics.frontSkinCellWidths.empty());
        const std::vector<double>& skin = optics.frontSkinEscape[20];
        double sum = 0.0, width = 0.0;
        for (size_t c = 0; c < skin.size(); ++c) {
          sum += skin[c] * optics.frontSkinCellWidths[c];
          width += optics.frontSkinCellWidths[c];
        }
        // Index 20 is an arbitrary wavelength in the middle of the grid. The one-dimensional
        // layout is left out because its skin index lies outside bulkEscape.
        EXPECT_NEAR(optics.bulkEscape[20][optics.frontSkinCellIndex], sum / width, 1e-15);
      }
      EXPECT_EQ(optics.rearSkinCellWidths.empty(), layout != Layout::BothSkins);
      // The bulk cells escape; weakly absorbed light escapes more readily than strongly absorbed.
      const int32_t mid = optics.rearSkinCellIndex + 1 + optics.bulkCellCount / 2;
      // Entry 40 is 1300 nm with an absorption of 1e-4 per cm, and entry 0 is 900 nm with about
      // 233 per cm. From the middle of the bulk, much of the latter is absorbed on its way out.
      EXPECT_GT(optics.bulkEscape[40][mid], optics.bulkEscape[0][mid]);
      EXPECT_GT(optics.GetPhotonRecyclingProbability(), 0.0);
      EXPECT_LE(optics.GetPhotonRecyclingProbability(), 1.0);
    }
  }
}

TEST_F(TextZLuminescence, LightFromBothSidesStopsAfterTheFrontEscapeOfTheFirstWavelength) {
  Quasi1DTextZClass optics;
  ASSERT_FALSE(Prepare(optics, Layout::BothSkins, true, true).hasError);
  const MessageList messages = optics.SolveLuminescence();
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "internal: front and rear enabled for luminescence modeling, please report bug");
  // The arrays have their full size when the error is returned. The first wavelength already has
  // its front contribution and the second is still zero, which shows where the solve stopped.
  EXPECT_GT(optics.reabsorption[0], 0.0);
  EXPECT_EQ(optics.reabsorption[1], 0.0);
}

TEST_F(TextZLuminescence, EmissionGrowsWithTheSplittingByItsBoltzmannFactor) {
  for (auto layout : {Layout::BothSkins, Layout::NoRearSkin, Layout::OneDimensional}) {
    SCOPED_TRACE(static_cast<int>(layout));
    Quasi1DTextZClass optics;
    ASSERT_FALSE(Prepare(optics, layout, true, false).hasError);
    ASSERT_FALSE(optics.SolveLuminescence().hasError);
    std::vector<double> high, low;
    const size_t n = optics.bulkCellWidths.size();
    ASSERT_FALSE(optics.AddLuminescence(std::vector<double>(n, 0.5), nullptr, nullptr, high).hasError);
    ASSERT_FALSE(optics.AddLuminescence(std::vector<double>(n, 0.4), nullptr, nullptr, low).hasError);
    // kT is 0.02585 eV at 300 K, so 0.1 V more splitting raises the emission by exp(3.868), about
    // 48 times. The -1 in Planck's law hardly matters: even at 1300 nm the photon energy is some
    // 0.45 eV above the larger splitting.
    const double kT = 1.38065e-23 * 300 / 1.602176e-19;
    ASSERT_EQ(high.size(), 41u);
    for (size_t j = 0; j < high.size(); ++j) {
      ASSERT_GT(low[j], 0.0);
      EXPECT_NEAR(high[j] / low[j] / std::exp(0.1 / kT), 1.0, 1e-6);
    }

    MetalFeatureClass metal;
    PadFeatureClass pad;
    metal.ShadingFraction = 0.1;
    pad.ShadingFraction = 0.2;
    NodeCell face;
    face.Metal = &metal;
    face.Pad = &pad;
    std::vector<double> shaded;
    ASSERT_FALSE(optics.AddLuminescence(std::vector<double>(n, 0.5), &face, nullptr, shaded).hasError);
    // Metal and pad shade independently, so their open fractions multiply: (1 - 0.1) * (1 - 0.2) =
    // 0.72, the same at every wavelength.
    for (size_t j = 0; j < high.size(); ++j) EXPECT_NEAR(shaded[j], 0.72 * high[j], 1e-12 * high[j]);
  }
}

// Reciprocity (Rau 2007): a slab emits towards the normal of its face A(lambda) times the
// black-body photon radiance 2 c / lambda^4 / (e^((E - deltaMu)/kT) - 1), A its absorptance of
// normal light; the escape probabilities count per steradian towards the normal. With a
// Lambertian front every angle of incidence is absorbed alike.
TEST_F(TextZLuminescence, EmissionThroughTheLitFaceIsTheAbsorptanceTimesTheBlackBody) {
  sides->frontZ.Type = "Basore";
  SetInternal(sides->frontInternal, -1.0, true);
  SetInternal(sides->rearInternal, 0.95, true);
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, true, false);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  ASSERT_FALSE(optics.SolveLuminescence().hasError);
  std::vector<double> spectrum;
  ASSERT_FALSE(optics.AddLuminescence(std::vector<double>(240, 0.3), nullptr, nullptr, spectrum).hasError);

  // The absorptance on the luminescence grid from the RAT solve of the same subcell.
  SpectralTables& tables = GetSpectralTables();
  // The RAT solve reads the global tables when it runs, so replacing them after Setup is enough to
  // get the absorptance at the luminescence wavelengths. All four illumination arrays have to
  // change together to keep one length of 41.
  tables.illumWavelengths = tables.lumWavelengths;
  tables.illumN = tables.lumN;
  tables.illumAlpha = tables.lumAlpha;
  tables.illumAlphaFCA = tables.lumAlphaFCA;
  ASSERT_FALSE(optics.SolveRAT().hasError);
  const std::vector<double>& A = Curve(optics.frontResults, "AbbBulk");
  for (size_t j = 0; j < 41; j += 5) {
    const double lambda = tables.lumWavelengths[j];
    SCOPED_TRACE(lambda);
    // Division by 4 pi turns the flux over all directions into one per steradian, which matches
    // the way the escape probabilities are counted.
    const double radiance = GeneralizedPlanckFlux(lambda, 1.0, 1.0, 0.3, 300) / (4.0 * 3.14159265358979);
    EXPECT_NEAR(spectrum[j] / (A[j] * radiance), 1.0, 1e-3);
  }
}

TEST_F(TextZLuminescence, WithoutALitSideNothingEscapes) {
  Quasi1DTextZClass optics;
  ASSERT_FALSE(Prepare(optics, Layout::BothSkins, false, false).hasError);
  ASSERT_FALSE(optics.SolveLuminescence().hasError);
  ASSERT_EQ(optics.bulkEscape.size(), 41u);
  for (size_t j = 0; j < 41; ++j) {
    // Without a lit side, the tables still get their full size and hold zeros. The recycling
    // probability below also has to be exactly zero, not the result of a division by zero.
    EXPECT_EQ(optics.bulkEscape[j], std::vector<double>(optics.bulkCellWidths.size(), 0.0));
    EXPECT_EQ(optics.reabsorption[j], 0.0);
  }
  EXPECT_EQ(optics.GetPhotonRecyclingProbability(), 0.0);
}

TEST_F(TextZSolves, QuantumEfficiencyOfTheRATPathStaysBelowOneMinusRAndAddsUpToTheGeneration) {
  UseTrappingSides();
  Quasi1DTextZClass optics;
  InitOneDimensional(optics, true, false);
  ASSERT_FALSE(sides->Setup(optics).hasError);
  ASSERT_FALSE(optics.SolveIllumination(light, dark).hasError);
  // This is a copy, not a reference, because each monochromatic solve below runs with the keep
  // flag false and starts a new RAT solve that writes into frontResults.
  const OpticalResultMaps spectral = optics.frontResults;
  const double JG = spectral.scalars.at("JG");
  const SpectralTables& tables = GetSpectralTables();
  double integrated = 0.0;
  for (size_t i = 0; i < tables.illumWavelengths.size(); ++i) {
    SCOPED_TRACE(tables.illumWavelengths[i]);
    // The scalar JG adds to what is already there, so each wavelength has to start from empty
    // results for its EQE to be its own.
    optics.monochromaticResults.Clear();
    ASSERT_FALSE(optics.SolveMonochromatic(tables.illumWavelengths[i], 1e-3, "front", false).hasError);
    const double EQE = optics.monochromaticResults.scalars.at("JG") / 1e-3;
    const double R = Curve(spectral, "R")[i];
    EXPECT_LE(EQE, 1.0 - R);
    // The internal efficiency: of what is neither reflected nor taken by the films before the
    // bulk, the bulk's band-to-band share.
    const double IQE = EQE / (1.0 - R - Curve(spectral, "Aext")[i]);
    EXPECT_LE(IQE, 1.0);
    // The generation takes the RAT solve's Z through its band-to-band share, which free
    // carriers make approximate.
    EXPECT_NEAR(EQE, Curve(spectral, "AbbBulk")[i], 1e-4);
    integrated += light.photonCurrent[i] * EQE;
  }
  // The sum of the single wavelengths matches the illumination solve far more closely than either
  // matches AbbBulk, because both take the same path through the band-to-band share of Z and share
  // its approximation.
  EXPECT_NEAR(integrated, JG, 1e-10 * JG);
}
