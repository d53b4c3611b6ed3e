// The optical results of a point on the prepared optics cell: the current-loss breakdown
// sums to the incident photon current of each lit side, its light-trapping parts against the
// ideal Lambertian and the single-pass (Beer-Lambert) absorber, names and prefixes, the Z,
// generation and Rtot entries, the subcell move, and the refusals of broken inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "LossResultsCell.h"
#include "foundation/HDF5FileClass.h"
#include "materials/PhysicalConstants.h"
#include "optics/WavelengthTables.h"

namespace {

// A 1000 um wide two-dimensional cell whose front metal, shading fully, covers 30 um: 3 %.
const Lines kGrid = TwoDimensionalCell("30 um", "15 um");
// A fully shading rear finger over 20 um of the rear: 2 %.
const Lines kRearGrid = {"MetalFeature(2).Name = 'rear grid'",
                         "MetalFeature(2).Geometry.Plane = 'rear'",
                         "MetalFeature(2).Electrical.Polarity = 'p-type'",
                         "MetalFeature(2).Geometry.Shape = 'rectangle'",
                         "MetalFeature(2).Geometry.SizeX = 20 um",
                         "MetalFeature(2).Geometry.PositionX = 500 um",
                         "MetalFeature(2).Optical.ShadingFraction = 1"};
// Free-carrier absorption takes up light without generating current, and the ideal Lambertian
// reference has none. Cells that are to match that reference switch it off.
const Lines kNoFCA = {"Material.Si.FCAModel = 'off'"};
// With the front off and RearLight added, the rear is the only lit side, and its entries then
// carry no prefix.
const Lines kFrontOff = {"Optical.FrontIllumination.Enable = 0"};

// The three values are text pasted into input lines, so they are passed as strings. Z multiplies
// the path length: "1", "1", "1" gives a single pass at each wavelength, while "10", "1.5", "1.3"
// enhances weakly absorbed light the most.
Lines FrontParameterization(const std::string& Z0, const std::string& Zp, const std::string& Zinf) {
  return {"Optical.TextZ.FrontZ.Type = 'parameterization'", "Optical.TextZ.FrontZ.Z0 = " + Z0,
          "Optical.TextZ.FrontZ.Zp = " + Zp, "Optical.TextZ.FrontZ.Zinf = " + Zinf};
}

// The stored AM1.5g table of the optical-data file the build made, integrated by the
// trapezoid rule into a photon current (A/cm2) over [from, to] nm; the table is zero outside
// its own range.
double StoredAM15gPhotonCurrent(double from, double to) {
  HDF5FileClass data;
  std::vector<double> lambda, I;
  // A failed read returns -1, which no photon current can be, so the caller's lower bound on the
  // result catches it.
  if (data.OpenReadOnly(HV_OPTICAL_DATA_PATH).hasError) return -1.0;
  const bool failed = data.ReadVector("/Spectra/AM1.5g/lambda", lambda).hasError ||
                      data.ReadVector("/Spectra/AM1.5g/I", I).hasError;
  // The file is closed before the outcome is looked at, so a failed read does not leave it open.
  data.Close();
  if (failed || lambda.size() != I.size()) return -1.0;
  // Photons per joule at lambda nm, times q: A per W.
  auto current = [](double l, double irradiance) {
    // The factor 1e-7 turns nm into cm, to match the product of Planck's constant and the speed of
    // light in J cm. At 1000 nm this gives 1e-4 / 1.986e-23 = 5.03e18 photons per joule, or about
    // 0.807 A per W.
    return irradiance * l * 1e-7 / 1.9864458241717584e-23 * PhysicalConstants::ElementaryCharge;
  };
  double sum = 0.0;
  for (size_t i = 0; i + 1 < lambda.size(); ++i) {
    // Each table interval is clipped to [from, to]. An interval from 247 to 248 nm with from =
    // 247.5 contributes just its upper half.
    const double a = std::max(lambda[i], from), b = std::min(lambda[i + 1], to);
    // This skips intervals outside the range and repeated wavelengths. What passes has lambda[i]
    // <= a < b <= lambda[i + 1], so h below is above zero and the division is defined.
    if (!(b > a)) continue;
    const double h = lambda[i + 1] - lambda[i];
    // The irradiance is interpolated linearly to the clipped ends. It is converted to current
    // there, at the wavelength of each end, before the trapezoid is formed.
    auto at = [&](double l) { return I[i] + (I[i + 1] - I[i]) * (l - lambda[i]) / h; };
    sum += 0.5 * (b - a) * (current(a, at(a)) + current(b, at(b)));
  }
  return sum;
}

// Fixture for the tests below. It adds a solve with fully shading metal, an independent
// calculation of the ideal absorber and a ready-made front Rtot input. The tests change the public
// state of the solver between solving and writing, to reach cases that the input lines alone would
// not give.
class LossResults : public LossResultsCell {
 protected:
  // Prepares the cell with the lines, solves the illumination and its generation.
  void SolvePoint(const Lines& lines) {
    // Full shading is set ahead of the solve, so that the metal counts with its whole width: 30 um
    // of 1000 um gives the fraction 0.03 that the tests expect.
    metalShading = 1.0;
    Solve(lines);
  }
  // J_L, the current of the ideal Lambertian absorber (Green 2002 limit) behind the side's
  // Text, computed here from the tables.
  double LambertianCurrent(const IllumClass& light, const std::vector<double>& text) {
    const SpectralTables& tables = GetSpectralTables();
    std::vector<double> absorbed(text.size());
    // The length comes from text, so the spectral tables must hold at least as many wavelengths.
    for (size_t i = 0; i < text.size(); ++i) {
      const double x = tables.illumAlpha[i] * solver.thickness;
      const double n = tables.illumN[i];
      // For weak absorption the logarithm tends to 4x(n^2 - 1), so Z tends to 4n^2, which is 49
      // for n = 3.5. For strong absorption the logarithm divided by x vanishes and Z tends to 4.
      const double Z = 4.0 + std::log(n * n + (1.0 - n * n) * std::exp(-4.0 * x)) / x;
      // At x = 0 the line above divides by zero, so its Z is not used and the absorption is set to
      // zero, as nothing is absorbed there. Multiplying by text leaves just the light that entered
      // the cell.
      absorbed[i] = x > 0.0 ? (1.0 - std::exp(-Z * x)) * text[i] : 0.0;
    }
    return Integrate(light, absorbed);
  }
  // Rtot input of the front side with a metal correction that found the fraction sR:
  // constant metal-free Rext and metal reflectivity, and an escape curve in the maps.
  void DefineFrontRtot(double sR) {
    // A reference, so that the assignments reach the solver's own input. Callers run this after
    // SolvePoint, and the values then affect the writing and not the solve.
    RtotClass& rtot = solver.FrontRtot;
    rtot.Defined = true;
    rtot.MetalShadingFraction = sR;
    rtot.Wavelengths = {300.0, 700.0, 1200.0};
    rtot.Rext = {kRext, kRext, kRext};
    rtot.Rtot = rtot.Resc = {0.1, 0.1, 0.2};
    // A failing ASSERT leaves just this helper, not the test that called it. The escape curve
    // below would then not be set, and the test would go on, already marked as failed.
    ASSERT_FALSE(rtot.MetalReflectivityCurve.Build({300.0, 1200.0}, {kRmetal, kRmetal}).hasError);
    // The curves in the maps need one value for each illumination wavelength, unlike the Rtot
    // input above, which brings its own three wavelengths.
    solver.frontResults.curves["Resc"].values.assign(GetSpectralTables().illumWavelengths.size(), kResc);
  }

  // All three are constant over wavelength, so the expected total reflection is a single number
  // for the whole curve and interpolation between wavelengths can not change it.
  static constexpr double kRext = 0.05, kRmetal = 0.6, kResc = 0.02;
};

}  // namespace

// The flags front and rear tell which sides carry light. When both are set, the entries of each
// side are looked up under its prefix.
struct LightCase {
  const char* name;
  Lines lines;
  bool front, rear;
};

// The breakdown is checked against three sources: the solver's own photon currents, the stored
// spectrum integrated separately, and the Lambertian formula evaluated in the fixture.
TEST_F(LossResults, EachLitSideSplitsItsUsableIlluminationExactly) {
  const double stored = StoredAM15gPhotonCurrent(247.5, 1202.5);
  // In A/cm2, so this asks for more than 40 mA/cm2. It also stops the test when the table could
  // not be read and the helper returned -1.
  ASSERT_GT(stored, 0.04);
  // The cases with rear light add the rear finger, so that the rear has a shading share of its
  // own, 2 % against 3 % at the front. A mix-up of the two sides would show.
  const LightCase cases[] = {{"front", kGrid, true, false},
                             {"rear", kGrid + kRearGrid + kFrontOff + RearLight("1"), false, true},
                             {"bifacial", kGrid + kRearGrid + RearLight("0.2"), true, true}};
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing finds existing entries again and keeps them, so without a new set the bare names of
    // one case would still be there in the next.
    results = ResultSet();
    SolvePoint(c.lines);
    WriteWithoutError();
    const bool both = c.front && c.rear;
    for (const bool front : {true, false}) {
      if (!(front ? c.front : c.rear)) continue;
      const std::string P = both ? (front ? "front: " : "rear: ") : "";
      const IllumClass& light = front ? solver.FrontIllumination : solver.RearIllumination;
      const double usable = CLA(P + "usable illumination");
      double sum = 0.0;
      for (double j : light.photonCurrent) sum += light.Scale * j;
      // Summing the solver's own photon currents must agree to rounding. The next check allows
      // 1e-3, because it compares two different ways of integrating the spectrum.
      EXPECT_NEAR(usable, 1000.0 * sum, 1e-12 * usable);
      EXPECT_NEAR(usable, 1000.0 * light.Scale * stored, 1e-3 * usable);
      // The finger width over the cell width: 30 um / 1000 um at the front, 20 um / 1000 um at the
      // rear.
      const double s = front ? 0.03 : 0.02;
      EXPECT_NEAR(CLA(P + "grid shading"), s * usable, 1e-9 * usable);
      // The residual is what is left of the usable illumination after the losses and the
      // generation of that side. Zero means that no current is missing or counted twice.
      EXPECT_NEAR(Residual(P, front ? solver.jgMainFront : solver.jgMainRear), 0.0, 1e-12 * usable);
      // The unavoidable part is what the transmitted light offers beyond the ideal absorber.
      const std::vector<double>& text = (front ? solver.frontResults : solver.rearResults).curves["Text"].values;
      const double transmitted = Integrate(light, text);
      const double JL = LambertianCurrent(light, text);
      EXPECT_NEAR(CLA(P + "light-trapping (unavoidable)"), 1000.0 * (transmitted - JL), 1e-9 * usable);
      EXPECT_GE(CLA(P + "light-trapping (unavoidable)"), 0.0);
    }
  }
}

// A loss is never negative: on Lambertian, Basore, textured and planar cells at 0.1, 1 and 2
// suns, and with a known Jgen 10 % below and 5 % above the optics' own, every entry of the
// breakdown is >= -1e-12 mA/cm2, the usable illumination is S times that of one sun, and the
// entries with the generation add up to it within 1e-9 relative.
TEST_F(LossResults, NoLossIsNegativeAtAnyLightLevelOrKnownGeneration) {
  struct Cell {
    const char* name;
    Lines lines;
  };
  const Cell cells[] = {{"Lambertian", kGrid + kNoFCA},
                        {"Basore", kGrid + kBasore},
                        {"textured", kGrid + FrontParameterization("10", "1.5", "1.3")},
                        {"planar", kGrid + FrontParameterization("1", "1", "1")}};
  const char* const losses[] = {"grid shading", "Text", "light-trapping (avoidable)", "light-trapping (unavoidable)"};
  for (const Cell& cell : cells) {
    // This first solve has no known Jgen. It supplies the two yardsticks, the usable current and
    // the optics' own generation, that the runs at other light levels are measured against.
    SolvePoint(cell.lines);
    const double oneSun = 1000.0 * solver.FrontIllumination.usableCurrent, own = solver.jgFront;
    // Here 0.0 stands for no correction. The other two are factors on the cell's own generation:
    // with 40 mA/cm2 of its own, the known values would be 36 and 42 mA/cm2.
    for (const double known : {0.0, 0.9, 1.05}) {
      Lines lines = cell.lines;
      if (known > 0.0) {
        char line[80];
        // Seventeen significant digits bring a double back unchanged from text, as the 1e-9
        // comparison below needs. The line takes at most 15 + 24 + 7 = 46 characters, which fits
        // the buffer.
        std::snprintf(line, sizeof line, "Optical.Jgen = %.17g mA/cm2", known * own * 1000.0);
        lines = lines + Lines{"Optical.CorrectToKnownJgen = 1", line};
      }
      for (const double S : {0.1, 1.0, 2.0}) {
        SCOPED_TRACE(std::string(cell.name) + " at " + std::to_string(S) + " suns, known " + std::to_string(known));
        results = ResultSet();
        // The steps of a solve are called one by one here, because the suns factor S is an
        // argument of the last one. They must run in this order: prepare, solve the illumination,
        // compute the generation.
        ASSERT_FALSE(Prepare(lines).hasError);
        ASSERT_FALSE(solver.SolveIllumination().hasError);
        ASSERT_FALSE(solver.ComputeGenerationCurrent(S, false).hasError);
        if (known > 0.0) {
          // The known generation holds at one sun and scales with the light. At 2 suns and a
          // factor of 0.9, the solver must arrive at 1.8 times its own one-sun value.
          ASSERT_NEAR(solver.jgFront, S * known * own, 1e-9 * own);
        }
        WriteWithoutError();
        const double usable = CLA("usable illumination");
        EXPECT_NEAR(usable, S * oneSun, 1e-9 * usable);
        // The sum starts with the generation, converted from A to mA and by the area ratio, so
        // that it refers to the same area as the losses added to it.
        double sum = 1000.0 * AreaRatio() * solver.jgMainFront;
        for (const char* name : losses) {
          EXPECT_GE(CLA(name), -1e-12) << name;
          sum += CLA(name);
        }
        EXPECT_NEAR(sum, usable, 1e-9 * usable);
      }
    }
  }
}

// With the ideal Lambertian Z and no free-carrier absorption the cell is the reference, and
// with Z = 1 it is a single pass: A = 1 - exp(-alpha W) behind Text (Beer-Lambert).
TEST_F(LossResults, LightTrappingIsMeasuredAgainstTheIdealLambertianAbsorber) {
  SolvePoint(kGrid + kNoFCA);
  WriteWithoutError();
  const double usable = CLA("usable illumination");
  EXPECT_NEAR(CLA("light-trapping (avoidable)"), 0.0, 1e-9 * usable);

  results = ResultSet();
  SolvePoint(kGrid + kNoFCA + FrontParameterization("1", "1", "1"));
  WriteWithoutError();
  const SpectralTables& tables = GetSpectralTables();
  const std::vector<double>& text = solver.frontResults.curves["Text"].values;
  std::vector<double> singlePass(text.size());
  // With expm1 the absorption keeps its digits where alpha W is tiny. For alpha W = 1e-17, 1 -
  // exp(-1e-17) would round to 0, while this gives 1e-17.
  for (size_t i = 0; i < text.size(); ++i) singlePass[i] = -std::expm1(-tables.illumAlpha[i] * solver.thickness) * text[i];
  const double JBeer = Integrate(solver.FrontIllumination, singlePass);
  const double JL = LambertianCurrent(solver.FrontIllumination, text);
  EXPECT_NEAR(AreaRatio() * solver.jgMainFront, JBeer, 1e-6 * JBeer);
  // The avoidable part is the distance between the ideal absorber and the real one. For a single
  // pass that is J_L minus the Beer-Lambert current, both behind the same Text.
  EXPECT_NEAR(CLA("light-trapping (avoidable)"), 1000.0 * (JL - JBeer), 1e-6 * usable);
  EXPECT_GT(CLA("light-trapping (avoidable)"), 0.5);  // mA/cm2: one pass of 180 um loses much

  results = ResultSet();
  SolvePoint(kGrid + FrontParameterization("10", "1.5", "1.3"));
  WriteWithoutError();
  // This cell lies between the two extremes. It enhances the path but stays below the ideal
  // absorber, so both parts of the light-trapping loss are above zero.
  EXPECT_GT(CLA("light-trapping (avoidable)"), 0.0);
  EXPECT_GT(CLA("light-trapping (unavoidable)"), 0.0);
  // The value of usable still comes from the first solve of this test. It serves here just as the
  // scale of the tolerance.
  EXPECT_NEAR(Residual("", solver.jgMainFront), 0.0, 1e-12 * usable);
}

// The number of lit sides decides about the prefix, not which side is lit: light from the rear
// alone gives the same bare names as light from the front alone.
TEST_F(LossResults, OnlyBifacialLightPrefixesTheBreakdownAndCurveNames) {
  struct Case {
    const char* name;
    Lines lines;
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {{"front", kGrid, {""}},
                        {"rear", kGrid + kFrontOff + RearLight("1"), {""}},
                        {"bifacial", kGrid + RearLight("0.2"), {"front: ", "rear: "}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results = ResultSet();
    SolvePoint(c.lines);
    WriteWithoutError();
    for (const std::string& P : c.prefixes) {
      for (const char* name : {"usable illumination", "grid shading", "Text", "light-trapping (avoidable)",
                               "light-trapping (unavoidable)", "AbbBulk", "Rext"})
        EXPECT_NE(results.CLA.Find(P + name), nullptr) << P << name;
      for (const char* name : {"Text", "AbbBulk", "Aext", "Rext"})
        EXPECT_NE(results.Curves.Find(P + name), nullptr) << P << name;
    }
    if (c.prefixes.size() == 2) {
      // The check rfind(prefix, 0) == 0 is true when the name starts with the prefix. With both
      // sides lit, a bare name could not be assigned to either side.
      for (const auto& [name, entry] : results.CLA)
        EXPECT_TRUE(name.rfind("front: ", 0) == 0 || name.rfind("rear: ", 0) == 0) << name;
      // The wavelengths and the bulk absorption coefficient are the same for both sides, so these
      // two curves are written once, without a prefix.
      for (const auto& [name, entry] : results.Curves)
        if (name != "wavelength" && name != "alphaBulk") {
          EXPECT_TRUE(name.rfind("front: ", 0) == 0 || name.rfind("rear: ", 0) == 0) << name;
        }
    }
    // The generation is reported for the whole cell, so its name stays bare with light from both
    // sides too.
    EXPECT_NE(results.Scalars.Find("Jgen"), nullptr);
    EXPECT_NE(results.Curves.Find("wavelength"), nullptr);
    EXPECT_NE(results.Curves.Find("alphaBulk"), nullptr);
  }
}

// Each row names the table to look in, the entry and its texts. They are compared letter by
// letter, so a changed wording must be changed in the test as well.
TEST_F(LossResults, EveryEntryCarriesItsExactUnitGroupAndDescription) {
  SolvePoint(kGrid + FrontParameterization("10", "1.5", "1.3"));
  WriteWithoutError();
  struct Expected {
    const ScalarTable* table;
    const char* name;
    // Quantities without a dimension carry a single space as their unit, not an empty string.
    const char* unit;
    const char* group;
    const char* description;
  };
  const Expected scalars[] = {
      {&results.CLA, "usable illumination", "mA/cm2", "optics",
       "usable illumination, determined by integration of the illumination spectrum up to the band-gap of the bulk "
       "material (1200 nm for silicon based cells)"},
      {&results.CLA, "grid shading", "mA/cm2", "optics", "metal grid shading"},
      {&results.CLA, "Text", "mA/cm2", "optics",
       "external transmission loss, i.e. sum of external reflection and external absorption loss"},
      {&results.CLA, "light-trapping (avoidable)", "mA/cm2", "optics",
       "avoidable part of light-trapping losses; determined by assuming an optically ideal Lambertian light-trapping "
       "device with the same thickness as the upper limit for light-trapping performance"},
      {&results.CLA, "light-trapping (unavoidable)", "mA/cm2", "optics",
       "unavoidable part of light-trapping losses; determined by the remaining light-trapping losses of an optically "
       "ideal Lambertian light-trapping device with the same thickness (formula from Green 2002)"},
      {&results.Scalars, "FrontZ: Z0", " ", "Secondary", "pathlength enhancement factor for weakly absorbing wavelengths"},
      {&results.Scalars, "FrontZ: Zinf", " ", "Secondary",
       "pathlength enhancement factor for strongly absorbing wavelengths"},
      {&results.Scalars, "FrontZ: Zp", " ", "Secondary",
       "factor determining spectral dependence of pathlength enhancement factor between strongly and weakly absorting "
       "wavelengths"},
      {&results.Scalars, "Jgen", "mA/cm2", "Main", "generation current density"},
  };
  for (const Expected& e : scalars) {
    const ScalarResult* entry = e.table->Find(e.name);
    ASSERT_NE(entry, nullptr) << e.name;
    EXPECT_EQ(entry->Unit, e.unit) << e.name;
    EXPECT_EQ(entry->Group, e.group) << e.name;
    EXPECT_EQ(entry->Description, e.description) << e.name;
  }
  const CurveResult* wavelength = results.Curves.Find("wavelength");
  const CurveResult* alpha = results.Curves.Find("alphaBulk");
  const CurveResult* text = results.Curves.Find("Text");
  ASSERT_TRUE(wavelength && alpha && text);
  EXPECT_EQ(wavelength->Unit, "nm");
  EXPECT_EQ(wavelength->Description, "wavelength for main optical results");
  EXPECT_EQ(alpha->Unit, "cm-1");
  EXPECT_EQ(alpha->Description, "absorption coefficient of bulk material");
  EXPECT_EQ(text->Unit, " ");
  EXPECT_EQ(text->Group, "optics");
  // The description is handed on from the solver's curve record, so the expected text is taken
  // from there and not repeated here.
  EXPECT_EQ(text->Description, solver.frontResults.curves["Text"].description);
  EXPECT_EQ(wavelength->values, GetSpectralTables().illumWavelengths);
  // The rear avoidable part names its formula.
  results = ResultSet();
  SolvePoint(kGrid + kFrontOff + RearLight("1"));
  WriteWithoutError();
  ASSERT_NE(results.CLA.Find("light-trapping (avoidable)"), nullptr);
  // At the front, the text of the unavoidable part names the formula. With rear light, the text of
  // the avoidable part does, which is why it is checked on its own.
  EXPECT_EQ(results.CLA.Find("light-trapping (avoidable)")->Description,
            "avoidable part of light-trapping losses; determined by assuming an optically ideal Lambertian "
            "light-trapping device with the same thickness (formula from Green 2002) as the upper limit for "
            "light-trapping performance");
}

// Light of a single wavelength has no spectrum to divide into losses. The breakdown and the curves
// over the wavelength grid are left out, while the results that do not depend on that grid remain.
TEST_F(LossResults, MonochromaticLightWritesNoBreakdownButItsGenerationAndRtot) {
  SolvePoint(kGrid + Lines{"Optical.FrontIllumination.Spectrum.Type = 'monochromatic'",
                           "Optical.FrontIllumination.Spectrum.MonoWavelength = 800 nm",
                           "Optical.FrontIllumination.Spectrum.MonoFlux = 1e17"});
  DefineFrontRtot(0.03);
  WriteWithoutError();
  EXPECT_TRUE(results.CLA.empty());
  EXPECT_TRUE(results.Curves.Find("wavelength") == nullptr && results.Curves.Find("alphaBulk") == nullptr);
  EXPECT_TRUE(results.Curves.Find("Text") == nullptr);
  ASSERT_NE(results.Scalars.Find("Jgen"), nullptr);
  EXPECT_NEAR(results.Scalars.Find("Jgen")->value, 1000.0 * AreaRatio() * solver.jgMainCell, 1e-12);
  EXPECT_NE(results.Curves.Find("Rtot_front_Rext"), nullptr);
}

TEST_F(LossResults, DefinedGenerationWritesOnlyItsGridShading) {
  SolvePoint(kGrid + Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2"}));
  WriteWithoutError();
  // With a generation defined by the user there is no optical solution to split, so the set holds
  // this one loss and no usable illumination.
  ASSERT_EQ(results.CLA.size(), 1u);
  // The shading loss is the shaded share of the main cell's generation: 40 mA/cm2 under 3 % metal
  // would lose 1.2 mA/cm2. It is not multiplied by the area ratio, unlike Jgen below.
  EXPECT_NEAR(CLA("grid shading"), 1000.0 * solver.jgMainCell * 0.03, 1e-12);
  EXPECT_GT(CLA("grid shading"), 0.0);
  EXPECT_TRUE(results.Curves.empty());
  EXPECT_NEAR(results.Scalars.Find("Jgen")->value, 1000.0 * AreaRatio() * solver.jgMainCell, 1e-12);
}

TEST_F(LossResults, SubcellCurrentsSplitTheGenerationEntries) {
  SolvePoint(kGrid);
  // Both currents are set by hand after the solve. A zero current gets no entry, while the rear
  // one, 1e-3 A/cm2 or 1 mA/cm2 before the area ratio, does. It also turns the name Jgen into
  // "Jgen: main cell".
  solver.jgSubcellFront = 0.0;
  solver.jgSubcellRear = 1e-3;
  WriteWithoutError();
  EXPECT_EQ(results.Scalars.Find("Jgen"), nullptr);
  EXPECT_EQ(results.Scalars.Find("Jgen: front subcell"), nullptr);
  ASSERT_NE(results.Scalars.Find("Jgen: rear subcell"), nullptr);
  ASSERT_NE(results.Scalars.Find("Jgen: main cell"), nullptr);
  EXPECT_NEAR(results.Scalars.Find("Jgen: rear subcell")->value, 1000.0 * AreaRatio() * 1e-3, 1e-12);
  EXPECT_NEAR(results.Scalars.Find("Jgen: main cell")->value, 1000.0 * AreaRatio() * solver.jgMainCell, 1e-12);
  EXPECT_EQ(results.Scalars.Find("Jgen: main cell")->Description,
            "generation current density in the main cell containing the bulk material");
  EXPECT_EQ(results.Scalars.Find("Jgen: rear subcell")->Description, "generation current density in the rear subcell(s)");
}

TEST_F(LossResults, AbsorptionInASubcellMovesOutOfTheTransmissionLoss) {
  SolvePoint(kGrid);
  WriteWithoutError();
  const double text = CLA("Text");
  EXPECT_EQ(results.CLA.Find("Agen subcell"), nullptr);

  const size_t n = GetSpectralTables().illumWavelengths.size();
  // This adds a subcell curve to the front results of a cell that had none, so the second writing
  // differs from the first by this curve alone.
  OpticalCurveRecord& subcell = solver.frontResults.curves["ASubcell"];
  subcell.values.assign(n, 0.1);
  subcell.description = "absorption in subcell";
  results = ResultSet();
  WriteWithoutError();
  // An absorption of 0.1 at each wavelength integrates to a tenth of the usable current, so the
  // expected value needs no spectrum.
  const double Jsub = 0.1 * solver.FrontIllumination.usableCurrent;
  EXPECT_NEAR(CLA("Agen subcell"), 1000.0 * Jsub, 1e-12);
  EXPECT_DOUBLE_EQ(CLA("Text"), text - CLA("Agen subcell"));
  EXPECT_EQ(results.CLA.Find("Agen subcell")->Description, "generation in subcell");
  EXPECT_EQ(results.CLA.Find("Agen subcell")->Unit, "mA/cm2");
  // The check ran on the breakdown before the move, which the move keeps whole.
  EXPECT_NEAR(Residual("", solver.jgMainFront) - CLA("Agen subcell"), 0.0, 1e-12 * CLA("usable illumination"));
  EXPECT_EQ(results.Curves.Find("ASubcell")->values, subcell.values);
}

TEST_F(LossResults, RtotCurveAddsTheRescaledExternalReflectionToTheEscape) {
  SolvePoint(kGrid);
  const double s = solver.frontShadingFraction;
  // The expected values and both sides of the warning limit below rest on this 3 %, so the test
  // stops if the geometry gives another fraction.
  ASSERT_NEAR(s, 0.03, 1e-9);
  struct Case {
    double sR;
    bool curve, warning;
  };
  // Measured fractions of 3.4 % and 3.6 % against 3 % lie on either side of the warning limit. A
  // negative fraction, zero and one give no curve; at one, the rescaling by 1 - sR would divide by
  // zero.
  const Case cases[] = {{0.034, true, false}, {0.036, true, true}, {-1.0, false, false}, {0.0, false, false},
                        {1.0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sR);
    results = ResultSet();
    DefineFrontRtot(c.sR);
    const MessageList messages = Write();
    EXPECT_FALSE(messages.hasError);
    const CurveResult* rtot = results.Curves.Find("Rtot");
    // The curve must be there exactly when the case expects it. An unexpected curve fails just
    // like a missing one.
    ASSERT_EQ(rtot != nullptr, c.curve);
    EXPECT_EQ(messages.warnings.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_EQ(messages.warnings[0],
                "the shading fraction determined by the front-side Rtot metal correction (3.6 %) significantly "
                "differs from the shading fraction defined by the front metal geometry and the metal feature's "
                "shading fraction (3 %); unless the metallization is in fact different in the Rtot measurement "
                "sample and the simulated sample, consider adjusting the metal feature's shading fraction for "
                "better consistency and accuracy of simulated absorption (i.e. generation current and quantum "
                "efficiency) and transmission");
    }
    if (!rtot) continue;
    // For sR = 0.034 this is 0.966 * 0.05 + 0.034 * 0.6 = 0.0687. Rescaled by 0.97 / 0.966 it
    // becomes 0.0690, and with the escape of 0.02 the total is 0.0890.
    const double external = (1.0 - c.sR) * kRext + c.sR * kRmetal;
    ASSERT_EQ(rtot->values.size(), GetSpectralTables().illumWavelengths.size());
    for (double R : rtot->values) EXPECT_NEAR(R, external * (1.0 - s) / (1.0 - c.sR) + kResc, 1e-12);
    EXPECT_EQ(rtot->Description,
              "total reflection: sum of external and escape reflection; also includes metal grid reflection if Text "
              "was defined via Rtot and metal correction is enabled");
    EXPECT_NE(results.Scalars.Find("Rtot_front_shadingFraction"), nullptr);
  }
  // Without grid shading the measured one can not disagree.
  solver.frontShadingFraction = 0.0;
  results = ResultSet();
  DefineFrontRtot(0.2);
  EXPECT_TRUE(Write().warnings.empty());
}

TEST_F(LossResults, TheRearRtotWarningNamesTheRearSide) {
  SolvePoint(kGrid + kFrontOff + RearLight("1"));
  // The grid lines hold front metal alone, so the rear fraction is set by hand. The measured 5 %
  // is then far enough from 3 % to bring the warning.
  solver.rearShadingFraction = 0.03;
  RtotClass& rtot = solver.RearRtot;
  rtot.Defined = true;
  rtot.MetalShadingFraction = 0.05;
  rtot.Wavelengths = {300.0, 1200.0};
  rtot.Rext = rtot.Rtot = rtot.Resc = {0.1, 0.1};
  ASSERT_FALSE(rtot.MetalReflectivityCurve.Build({300.0, 1200.0}, {0.5, 0.5}).hasError);
  const MessageList messages = Write();
  ASSERT_EQ(messages.warnings.size(), 1u);
  // Just the start of the message is compared, up to the two fractions. The advice that follows is
  // checked in full in the front-side test.
  EXPECT_EQ(messages.warnings[0].rfind("the shading fraction determined by the rear-side Rtot metal correction (5 %) "
                                       "significantly differs from the shading fraction defined by the rear metal "
                                       "geometry and the metal feature's shading fraction (3 %);",
                                       0),
            0u)
      << messages.warnings[0];
}

// This needs no solve: the function works on the Rtot input alone, so the object is filled
// directly.
TEST_F(LossResults, ExternalReflectionMixesTheMetalByItsShadingFraction) {
  RtotClass& rtot = solver.FrontRtot;
  rtot.Wavelengths = {400.0, 800.0, 1200.0};
  rtot.Rext = {0.2, 0.1, 0.3};
  ASSERT_FALSE(rtot.MetalReflectivityCurve.Build({400.0, 1200.0}, {0.5, 0.9}).hasError);
  struct Case {
    double f, lambda, expected;
  };
  // Rmetal is linear between its knots: 0.5 at 400 nm, 0.7 at 800 nm, 0.9 at 1200 nm.
  const Case cases[] = {{0.1, 400.0, 0.9 * 0.2 + 0.1 * 0.5}, {0.25, 800.0, 0.75 * 0.1 + 0.25 * 0.7},
                        {0.5, 1200.0, 0.5 * 0.3 + 0.5 * 0.9}, {-1.0, 800.0, 0.1}, {0.0, 1200.0, 0.3}};
  // The reflection is (1 - f) * Rext + f * Rmetal. For f = 0.25 at 800 nm that is 0.075 + 0.175 =
  // 0.25. A negative f means that no metal share was found, and the plain Rext comes back.
  for (const Case& c : cases) {
    rtot.MetalShadingFraction = c.f;
    const std::vector<double> R = rtot.GetExternalReflection({c.lambda});
    ASSERT_EQ(R.size(), 1u);
    EXPECT_NEAR(R[0], c.expected, 1e-12) << c.f << " at " << c.lambda;
  }
  EXPECT_TRUE(rtot.GetExternalReflection({}).empty());
}

// Each case solves afresh and then spoils one curve of the finished solution, so the error arises
// while the results are written.
TEST_F(LossResults, BrokenInputsEndWithTheirInternalErrors) {
  struct Case {
    const char* name;
    const char* curve;
    size_t length;
    double value;
    const char* error;
  };
  // The number of illumination wavelengths. The ASSERT in the loop compares it with the solved
  // curve, so a changed grid stops the test there and does not turn the NaN case into a length
  // error.
  const size_t n = 191;
  const Case cases[] = {
      {"NaN in Text", "Text", n, std::numeric_limits<double>::quiet_NaN(),
       "internal: inconsistent current loss breakdown, please report bug"},
      {"short curve", "Aext", 3, 0.1, "internal: mismatch of vector size during spectrum integration"},
      {"short Text", "Text", 5, 0.9, "internal: mismatch of vector size during spectrum integration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results = ResultSet();
    SolvePoint(kGrid);
    std::vector<double>& values = solver.frontResults.curves[c.curve].values;
    ASSERT_EQ(values.size(), n);
    // A case of full length spoils a single value. The NaN passes the length check and spreads
    // through the sums, so the balance check has to find it. The other cases replace the whole
    // curve by a shorter one.
    if (c.length == n)
      values[100] = c.value;
    else
      values.assign(c.length, c.value);
    const MessageList messages = Write();
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.front(), c.error);
    // What was written before stays.
    EXPECT_NE(results.CLA.Find("usable illumination"), nullptr);
  }
}

TEST_F(LossResults, ZParametersAreStoredFittedOrAbsent) {
  // Stored parameters are reported as set.
  SolvePoint(kGrid + FrontParameterization("10", "1.5", "1.3"));
  WriteWithoutError();
  ASSERT_NE(results.Scalars.Find("FrontZ: Z0"), nullptr);
  // Compared exactly, because stored parameters are passed on as they are. A fit would return them
  // with small deviations.
  EXPECT_EQ(results.Scalars.Find("FrontZ: Z0")->value, 10.0);
  EXPECT_EQ(results.Scalars.Find("FrontZ: Zp")->value, 1.5);
  EXPECT_EQ(results.Scalars.Find("FrontZ: Zinf")->value, 1.3);
  EXPECT_EQ(results.Scalars.Find("RearZ: Z0"), nullptr);

  // A user curve was fitted when it was read; the results report that fit, unchanged.
  const std::vector<double> userAlpha = {1, 3, 10, 30, 100, 300, 1000, 3000};
  std::vector<double> userZ;
  // The user curve is made from known parameters, so the fit has something to be measured against.
  // The factor 0.018 is the cell thickness of 180 um in cm.
  for (double a : userAlpha) userZ.push_back(ZParameterization(12.0, 1.0, 1.4, a * 0.018));
  results = ResultSet();
  SolvePoint(kGrid + Lines{"Optical.TextZ.FrontZ.Type = 'user'", "Optical.TextZ.FrontZ.User.Type = 'XY'",
                           "Optical.TextZ.FrontZ.User.X = " + List(userAlpha) + " cm-1",
                           "Optical.TextZ.FrontZ.User.Y = " + List(userZ)});
  // The fit is noted before a constant Z curve of 3.0 is planted in the results. Had the writing
  // fitted that curve, the exact comparisons below would fail.
  const double Z0 = solver.FrontZ.Z0, Zp = solver.FrontZ.Zp, Zinf = solver.FrontZ.Zinf;
  EXPECT_NEAR(Z0, 12.0, 0.1);
  solver.frontResults.curves["Z"].values.assign(GetSpectralTables().illumWavelengths.size(), 3.0);
  WriteWithoutError();
  ASSERT_NE(results.Scalars.Find("FrontZ: Z0"), nullptr);
  EXPECT_EQ(results.Scalars.Find("FrontZ: Z0")->value, Z0);
  EXPECT_EQ(results.Scalars.Find("FrontZ: Zp")->value, Zp);
  EXPECT_EQ(results.Scalars.Find("FrontZ: Zinf")->value, Zinf);

  // A Green limit without a computed Z curve reports none.
  results = ResultSet();
  SolvePoint(kGrid);
  WriteWithoutError();
  EXPECT_EQ(results.Scalars.Find("FrontZ: Z0"), nullptr);

  // A computed Z of the parameterized form is fitted back to its parameters; the curve
  // includes wavelengths the bulk does not absorb (alpha = 0), which the fit leaves out.
  const SpectralTables& tables = GetSpectralTables();
  std::vector<double> Z(tables.illumAlpha.size());
  // This is a copy, because the spectral tables are shared and are changed below. The original
  // values are put back at the end of the test.
  std::vector<double> alpha = tables.illumAlpha;
  for (size_t i = 0; i < Z.size(); ++i) Z[i] = ZParameterization(8.0, 1.2, 1.5, alpha[i] * solver.thickness);
  // The last ten wavelengths lose their absorption after Z was computed from the real one. Z is
  // set to 8, the Z0 that the form tends to for vanishing absorption.
  for (size_t i = Z.size() - 10; i < Z.size(); ++i) {
    GetSpectralTables().illumAlpha[i] = 0.0;
    Z[i] = 8.0;
  }
  solver.frontResults.curves["Z"].values = Z;
  results = ResultSet();
  WriteWithoutError();
  ASSERT_NE(results.Scalars.Find("FrontZ: Z0"), nullptr);
  EXPECT_NEAR(results.Scalars.Find("FrontZ: Z0")->value, 8.0, 0.05);
  EXPECT_NEAR(results.Scalars.Find("FrontZ: Zp")->value, 1.2, 0.05);
  EXPECT_NEAR(results.Scalars.Find("FrontZ: Zinf")->value, 1.5, 0.01);
  // The fitted parameters go into the results alone. The solver's own choice for the front stays
  // as it was set.
  EXPECT_EQ(solver.FrontZ.Type, "Green02-limit");
  // Nothing is absorbed where alpha = 0, so every entry stays finite.
  for (const auto& [name, entry] : results.CLA) EXPECT_TRUE(std::isfinite(entry.value)) << name;
  EXPECT_NEAR(Residual("", solver.jgMainFront), 0.0, 1e-12 * CLA("usable illumination"));
  // Without this, later tests in the same process would solve with ten wavelengths that do not
  // absorb.
  GetSpectralTables().illumAlpha = alpha;
}

TEST_F(LossResults, AnUnfittableZIsLeftOutQuietlyAndKeepsTheOtherWarnings) {
  SolvePoint(kGrid);
  // The measured 3.6 % brings the one warning that must still be there after the failed fit.
  DefineFrontRtot(0.036);
  std::vector<double>& Z = solver.frontResults.curves["Z"].values;
  Z.assign(GetSpectralTables().illumWavelengths.size(), 0.0);
  // Jumping between 2 and 40 from one wavelength to the next, the values follow no smooth curve of
  // three parameters.
  for (size_t i = 0; i < Z.size(); ++i) Z[i] = i % 2 == 0 ? 2.0 : 40.0;
  const MessageList messages = Write();
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(results.Scalars.Find("FrontZ: Z0"), nullptr);
  // Exactly one warning, so the failed fit has neither added its own nor removed the one about the
  // shading fraction.
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings[0].rfind("the shading fraction determined by the front-side", 0), 0u);
  // The Rtot results still follow.
  EXPECT_NE(results.Curves.Find("Rtot_front_R"), nullptr);
}

TEST_F(LossResults, WavelengthAndAlphaTakeTheNumbersReservedByEachCall) {
  SolvePoint(kGrid);
  // Reserving zero numbers takes none and returns the next free one, so the test can look at the
  // counter without moving it.
  const int32_t before = ReserveResultIndices(0);
  WriteWithoutError();
  const CurveResult* wavelength = results.Curves.Find("wavelength");
  const CurveResult* alpha = results.Curves.Find("alphaBulk");
  ASSERT_TRUE(wavelength && alpha);
  EXPECT_EQ(wavelength->Index, before);
  EXPECT_EQ(alpha->Index, before + 1);
  std::map<std::string, int32_t> first;
  for (const auto& [name, entry] : results.Curves) {
    if (name == "wavelength" || name == "alphaBulk") continue;
    // The two shared curves take their numbers first, so the curves of the sides follow them in
    // the order of the results.
    EXPECT_GT(entry.Index, alpha->Index) << name;
    first[name] = entry.Index;
  }
  const int32_t second = ReserveResultIndices(0);
  WriteWithoutError();
  // The second writing updates the same entries in place, so the pointers found earlier show the
  // new numbers. The other curves keep the number they got when they were created.
  EXPECT_EQ(wavelength->Index, second);
  EXPECT_EQ(alpha->Index, second + 1);
  for (const auto& [name, index] : first) EXPECT_EQ(results.Curves.Find(name)->Index, index) << name;
  // A call without optical curves still takes its two numbers.
  const int32_t third = ReserveResultIndices(0);
  solver.illuminationNeeded = false;
  WriteWithoutError();
  // At least two, not exactly two, so that the check does not depend on whether other entries take
  // numbers as well.
  EXPECT_GE(ReserveResultIndices(0), third + 2);
}
