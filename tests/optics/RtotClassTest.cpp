// The split of a measured total reflection into external and escape reflection on a 180 um
// silicon sample at 300 K: synthetic curves made from a known Rext and escape term are split
// back, the metal-grid correction recovers a known shading fraction, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "SiliconSolver.h"
#include "device/TextClass.h"
#include "optics/OSolverClass.h"
#include "optics/RtotClass.h"
#include "results/ResultSet.h"

namespace {

// Thickness in cm, the same 180 um that ReadRtot writes as SampleThickness. The aW limits used in
// the tests only match those of the split while both agree, so change them together.
constexpr double SampleW = 0.018;  // cm

using Curve = std::function<double(double)>;

// Both ends are included: the 1e-9 margin keeps last in the list when the repeated additions
// overshoot it by rounding. Range(800, 1200, 5) gives 81 values. The step must be positive,
// otherwise the loop does not end.
std::vector<double> Range(double first, double last, double step) {
  std::vector<double> values;
  for (double x = first; x <= last + 1e-9; x += step) values.push_back(x);
  return values;
}

// Escape of the weakly absorbed light: 0 above aW = 4, 0.3 (1 - aW/4)^2 below.
double EscapeTrue(double aW) { return aW > 4.0 ? 0.0 : 0.3 * (1.0 - aW / 4.0) * (1.0 - aW / 4.0); }

// Builds curves whose split is known beforehand and reads them through the settings path. AW turns
// wavelengths into aW, Synthetic adds EscapeTrue to a chosen external reflection, and ReadRtot
// writes the curve out as settings lines and initializes rtot from them. The tests then compare
// rtot.Rext and rtot.Resc with the terms that went in. The inherited solver supplies silicon's
// optical constants and must be set up first, which the base SetUp does.
class RtotSplit : public SiliconSolverTest {
 protected:
  void SetUp() override {
    SiliconSolverTest::SetUp();
    text.Type = "from Rtot";
  }

  // aW of the sample at 300 K at the wavelengths (nm).
  std::vector<double> AW(const std::vector<double>& wavelengths) {
    // The coefficients depend on temperature, so it has to be set before they are asked for. The
    // solver's BulkOptics is shared with rtot and stays at 300 K after this call.
    solver.BulkOptics.SetTemperature(300.0);
    std::vector<double> alpha;
    const MessageList messages = solver.BulkOptics.GetAbsorptionCoefficients(wavelengths, alpha);
    EXPECT_FALSE(messages.hasError);
    // 1/cm times cm: alpha becomes the dimensionless aW in place.
    for (double& a : alpha) a *= SampleW;
    return alpha;
  }

  // Rtot = Rext(lambda) + the escape term at the wavelengths.
  std::vector<double> Synthetic(const std::vector<double>& wavelengths, const Curve& rext) {
    // Worked point: at aW = 2 the escape term is 0.3 * 0.5 * 0.5 = 0.075, so a constant Rext of
    // 0.1 gives R = 0.175. Above aW = 4 the curve is rext alone, which is what the extrapolation
    // has to work from.
    const std::vector<double> aW = AW(wavelengths);
    std::vector<double> R;
    for (size_t i = 0; i < wavelengths.size(); ++i) R.push_back(rext(wavelengths[i]) + EscapeTrue(aW[i]));
    return R;
  }

  // Reads the front Rtot group made of the curve and the extra lines.
  MessageList ReadRtot(const std::vector<double>& wavelengths, const std::vector<double>& R,
                       const std::string& extrapolation, const Lines& extra = {}) {
    Lines lines = {"Optical.TextZ.FrontText.Type = 'from Rtot'",
                   "Optical.TextZ.FrontRtot.Type = 'XY'",
                   "Optical.TextZ.FrontRtot.X = " + List(wavelengths) + " nm",
                   "Optical.TextZ.FrontRtot.Y = " + List(R),
                   "Optical.TextZ.FrontRtot.SampleThickness = 180 um",
                   "Optical.TextZ.FrontRtot.SampleTemperature = 300 K",
                   "Optical.TextZ.FrontRtot.MetalCorrection = 0",
                   "Optical.TextZ.FrontRtot.Extrapolation = '" + extrapolation + "'"};
    // The extra lines come last because they may repeat a key: metalLines sets MetalCorrection to
    // 1 after the 0 above, and the metal tests rely on the later line taking effect.
    lines.insert(lines.end(), extra.begin(), extra.end());
    // Kept so that a test can read the very same settings again through a whole OSolverClass.
    lastLines = lines;
    // rtot keeps pointers to the solver's optics and to text, so both must be in place before
    // initializing and must live as long as rtot; as members of one fixture they do.
    rtot.Side = "front";
    rtot.BulkOptics = &solver.BulkOptics;
    rtot.TextSettings = &text;
    // Several tests read more than once into the same rtot. Clearing the flags keeps a result of
    // the previous read from passing as one of this read.
    rtot.Defined = false;
    rtot.LightTrappingFitted = false;
    return InitializeFrom(rtot, "Optical.TextZ.FrontRtot", lines);
  }

  // Reports each error text as a failure of its own without ending the test, so the checks after
  // it still run.
  static void ExpectNoError(const MessageList& messages) {
    for (const std::string& message : messages.errors) ADD_FAILURE() << message;
  }

  TextClass text;
  RtotClass rtot;
  Lines lastLines;  // of the last ReadRtot
};

// One extrapolation method, an external reflection of the shape that method can follow, and the
// error allowed on both Rext and Resc.
struct ExtrapolationCase {
  const char* method;
  Curve rext;
  double tolerance;
};

TEST_F(RtotSplit, KnownExternalReflectionIsRecoveredByEachExtrapolation) {
  // All three curves stay positive over 800 to 1200 nm, so the refusal of negative values is not
  // triggered: the linear one reaches 0.11 at 1200 nm and the quadratic one 0.1328.
  const std::vector<ExtrapolationCase> cases = {
      {"const", [](double) { return 0.1; }, 1e-12},
      {"linear", [](double l) { return 0.05 + 5e-5 * l; }, 1e-3},
      {"quadratic", [](double l) { return 0.2 - 2e-4 * l + 1.2e-7 * l * l; }, 1e-3},
  };
  const std::vector<double> wavelengths = Range(800, 1200, 5);
  const std::vector<double> aW = AW(wavelengths);
  for (const ExtrapolationCase& c : cases) {
    SCOPED_TRACE(c.method);
    const std::vector<double> R = Synthetic(wavelengths, c.rext);
    const MessageList messages = ReadRtot(wavelengths, R, c.method);
    ExpectNoError(messages);
    EXPECT_TRUE(messages.warnings.empty());
    ASSERT_TRUE(rtot.Defined);
    ASSERT_EQ(rtot.Rext.size(), wavelengths.size());
    EXPECT_GE(rtot.FitWavelengths.size(), 5u);
    for (size_t i = 0; i < wavelengths.size(); ++i) {
      EXPECT_NEAR(rtot.Wavelengths[i], wavelengths[i], 1e-9);
      EXPECT_NEAR(rtot.Rext[i], c.rext(wavelengths[i]), c.tolerance) << wavelengths[i] << " nm";
      EXPECT_NEAR(rtot.Resc[i], EscapeTrue(aW[i]), c.tolerance) << wavelengths[i] << " nm";
      // The escape part is what is left of the total after Rext, cut off at zero, so it can not
      // turn negative where Rext lies slightly above the measured value.
      EXPECT_DOUBLE_EQ(rtot.Resc[i], std::max(R[i] - rtot.Rext[i], 0.0));
    }
  }
}

TEST_F(RtotSplit, DescendingInputGivesTheSameSplit) {
  const std::vector<double> wavelengths = Range(800, 1200, 5);
  const Curve rext = [](double l) { return 0.05 + 5e-5 * l; };
  const std::vector<double> R = Synthetic(wavelengths, rext);
  ExpectNoError(ReadRtot(wavelengths, R, "linear"));
  const std::vector<double> ascending = rtot.Rext;
  const std::vector<double> wavelengthsDown(wavelengths.rbegin(), wavelengths.rend());
  const std::vector<double> Rdown(R.rbegin(), R.rend());
  ExpectNoError(ReadRtot(wavelengthsDown, Rdown, "linear"));
  ASSERT_EQ(rtot.Rext.size(), ascending.size());
  // Exact equality with the ascending curve: the input is put into ascending wavelength order and
  // the reflection values move along with their wavelengths.
  EXPECT_EQ(rtot.Rtot, R);
  for (size_t i = 0; i < ascending.size(); ++i) EXPECT_NEAR(rtot.Wavelengths[i], wavelengths[i], 1e-9);
  for (size_t i = 0; i < ascending.size(); ++i) EXPECT_NEAR(rtot.Rext[i], ascending[i], 1e-12);
}

TEST_F(RtotSplit, FiveWindowPointsAreNeededAndFourAreRefused) {
  // Window points (4 < aW < 12) taken one by one from a fine scan, plus weakly absorbed ones.
  const std::vector<double> scan = Range(800, 1000, 1);
  const std::vector<double> aW = AW(scan);
  // Greedy pick: a point is taken when it lies at least 10 nm beyond the last one taken. The
  // limits 4.2 and 11.8 keep the points clear of the window edges, so small differences in aW can
  // not change the count.
  std::vector<double> window;
  for (size_t i = 0; i < scan.size(); ++i)
    if (aW[i] > 4.2 && aW[i] < 11.8 && (window.empty() || scan[i] - window.back() >= 10)) window.push_back(scan[i]);
  // Needed before the loop, since begin() + 5 would run past the end of a shorter list.
  ASSERT_GE(window.size(), 5u);
  for (size_t count : {4u, 5u}) {
    SCOPED_TRACE(count);
    std::vector<double> wavelengths(window.begin(), window.begin() + count);
    // These lie outside the window and do not count towards the five points; with them the
    // four-point case has seven points in all and is still refused.
    for (double l : {1050.0, 1100.0, 1150.0}) wavelengths.push_back(l);
    const std::vector<double> R = Synthetic(wavelengths, [](double) { return 0.1; });
    const MessageList messages = ReadRtot(wavelengths, R, "quadratic");
    if (count == 4)
      EXPECT_EQ(messages.errors, std::vector<std::string>{
                                     "can not extrapolate Rext from Rtot due to insufficient number of points "
                                     "within 4<aW<12"});
    else
      ExpectNoError(messages);
  }
}

TEST_F(RtotSplit, NegativeExtrapolationIsRefused) {
  // A steeply falling window extrapolates below zero at long wavelengths.
  const std::vector<double> wavelengths = Range(800, 1200, 5);
  const std::vector<double> aW = AW(wavelengths);
  std::vector<double> R;
  for (size_t i = 0; i < wavelengths.size(); ++i)
    R.push_back(aW[i] > 4.0 ? 0.9 - 2e-3 * (wavelengths[i] - 800) : 0.3);
  EXPECT_EQ(ReadRtot(wavelengths, R, "linear").errors,
            std::vector<std::string>{"extrapolating Rext from Rtot did result in negative values, please check your "
                                     "Rtot input, e.g. use a different extrapolation method"});
}

// The window reflects 0.1, so the constant extrapolation gives 0.1 everywhere below aW = 4, while
// the measured value falls to 0.05 below aW = 1. The difference of -0.05 is cut to an escape of 0,
// and the read succeeds with a warning instead of an error.
TEST_F(RtotSplit, ExtrapolationAboveWeaklyAbsorbedRtotWarnsOnceAndGivesNoEscape) {
  const std::vector<double> wavelengths = Range(800, 1200, 5);
  const std::vector<double> aW = AW(wavelengths);
  std::vector<double> R;
  int below = 0;
  for (size_t i = 0; i < wavelengths.size(); ++i) {
    R.push_back(aW[i] < 1.0 ? 0.05 : 0.1);
    below += aW[i] < 1.0;
  }
  // With several offending points the single expected warning shows that it is given once per
  // read, not once per point.
  ASSERT_GE(below, 3);
  const MessageList messages = ReadRtot(wavelengths, R, "const");
  ExpectNoError(messages);
  EXPECT_EQ(messages.warnings,
            std::vector<std::string>{"extrapolating Rext from Rtot did result in values greater than Rtot, please "
                                     "check your Rtot input, e.g. use a different extrapolation method"});
  for (size_t i = 0; i < wavelengths.size(); ++i) {
    if (aW[i] <= 4.0) {
      EXPECT_EQ(rtot.Rext[i], 0.1);
    }
    if (aW[i] < 1.0) {
      EXPECT_EQ(rtot.Resc[i], 0.0);
    }
  }
}

// Metal grid of shading f = 0.05 and reflectivity 0.95 over a metal-free reflection that is 0
// at 650 nm, where silicon absorbs strongly.
class RtotMetal : public RtotSplit {
 protected:
  // Rm has to equal the MetalReflectivity constant in metalLines, otherwise the recovered fraction
  // is not f.
  static constexpr double f = 0.05, Rm = 0.95;
  // Starts at 400 nm so that the minimum at 650 nm lies well inside the curve. Index 40 is 600 nm,
  // which a later test uses to cut out a piece.
  std::vector<double> wavelengths = Range(400, 1200, 5);
  static double MetalFree(double l) { return 0.2 * (l - 650) * (l - 650) / (250.0 * 250.0); }
  // Area-weighted mix of bare surface and metal. At 650 nm the bare part is zero, leaving 0.05 *
  // 0.95 = 0.0475; dividing that minimum by the metal reflectivity gives back f = 0.05.
  std::vector<double> Measured() const {
    std::vector<double> R;
    for (double l : wavelengths) R.push_back((1 - f) * MetalFree(l) + f * Rm);
    return R;
  }
  const Lines metalLines = {"Optical.TextZ.FrontRtot.MetalCorrection = 1",
                            "Optical.TextZ.FrontRtot.MetalReflectivity.Type = 'const'",
                            "Optical.TextZ.FrontRtot.MetalReflectivity.Const = 0.95"};
};

TEST_F(RtotMetal, KnownGridShadingIsRecoveredAndReportedInPercent) {
  // The fraction is determined in both cases; includeShading only decides whether it is passed on
  // to text.shading or that is set to 0.
  for (bool include : {true, false}) {
    SCOPED_TRACE(include);
    text.includeShading = include;
    ExpectNoError(ReadRtot(wavelengths, Measured(), "const", metalLines));
    EXPECT_NEAR(rtot.MetalShadingFraction, f, 1e-12);
    EXPECT_NEAR(text.shading, include ? f : 0.0, 1e-12);
    // The strongly absorbed part is the metal-free reflection itself.
    for (size_t i = 0; i < wavelengths.size(); i += 10)
      if (wavelengths[i] < 850) {
        // The correction undoes the mix of Measured. At 400 nm the measured value is 0.95 * 0.2 +
        // 0.0475 = 0.2375, and (0.2375 - 0.0475) / 0.95 = 0.2 is the metal-free value.
        EXPECT_NEAR(rtot.Rext[i], MetalFree(wavelengths[i]), 1e-12) << wavelengths[i];
      }
  }
  ResultSet results;
  rtot.WriteResults(results);
  const ScalarResult* entry = results.Scalars.Find("Rtot_front_shadingFraction");
  ASSERT_NE(entry, nullptr);
  // Stored as a fraction, written in percent: 0.05 becomes 5. The last pass had includeShading
  // off, so the entry does not depend on that setting.
  EXPECT_NEAR(entry->value, 5.0, 1e-10);
  EXPECT_EQ(entry->Unit, "%");
  EXPECT_EQ(entry->Group, "optics: Rtot");
}

TEST_F(RtotMetal, WithoutCorrectionNoFractionIsDeterminedOrWritten) {
  text.includeShading = true;
  // A leftover value, to show that reading without the correction resets the shading to 0 instead
  // of keeping it.
  text.shading = 0.3;
  ExpectNoError(ReadRtot(wavelengths, Measured(), "const"));
  // -1 marks a fraction that was not determined, and WriteResults then leaves out the scalar while
  // still writing the curves.
  EXPECT_EQ(rtot.MetalShadingFraction, -1.0);
  EXPECT_EQ(text.shading, 0.0);
  ResultSet results;
  rtot.WriteResults(results);
  EXPECT_EQ(results.Scalars.Find("Rtot_front_shadingFraction"), nullptr);
  EXPECT_NE(results.Curves.Find("Rtot_front_Rext"), nullptr);
}

TEST_F(RtotMetal, NoMinimumAndAShadingOfOneOrMoreAreRefused) {
  // Six points from 600 to 625 nm, one fewer than the minimum search needs.
  const std::vector<double> six(wavelengths.begin() + 40, wavelengths.begin() + 46);
  const std::vector<double> R = Measured();
  const std::vector<double> sixR(R.begin() + 40, R.begin() + 46);
  EXPECT_EQ(ReadRtot(six, sixR, "quadratic", metalLines).errors,
            std::vector<std::string>{
                "no reflection minimum found in 'Optical.TextZ.FrontRtot' (at least 7 points and a local minimum "
                "where aW>4 are needed for the metal correction and the RT-TMM extrapolation), please check Rtot "
                "settings"});
  Lines dark = metalLines;
  // Replaces the reflectivity, which must therefore stay the last entry of metalLines. The minimum
  // of 0.0475 divided by 0.02 gives 2.375, a shading above 1.
  dark.back() = "Optical.TextZ.FrontRtot.MetalReflectivity.Const = 0.02";
  EXPECT_EQ(ReadRtot(wavelengths, R, "quadratic", dark).errors,
            std::vector<std::string>{"the metal correction of 'Optical.TextZ.FrontRtot' gives a shading fraction of 1 "
                                     "or more; MetalReflectivity must exceed Rtot at its minimum"});
}

// Rtot of a 75 nm oscillator coating (Eg 3.8 eV) on random pyramids, as the model itself
// gives it, plus the escape term: the coating fit gives back the external reflection.
TEST_F(RtotSplit, CoatingOnPyramidsIsFittedBackByTheRTTMMExtrapolation) {
  const std::vector<double> wavelengths = Range(400, 1200, 10);
  RtotClass model;
  model.BulkOptics = &solver.BulkOptics;
  model.SurfaceMorphology = "Rantex-default";
  // model shares the solver's optics, so the temperature must be right before EvaluateRTTMM; it is
  // the one the settings give as SampleTemperature. The thickness 75e-7 is in cm.
  solver.BulkOptics.SetTemperature(300.0);
  std::vector<double> rext;
  ASSERT_FALSE(model.EvaluateRTTMM(3.8, 75e-7, wavelengths, rext).hasError);
  ASSERT_EQ(rext.size(), wavelengths.size());
  const std::vector<double> aW = AW(wavelengths);
  std::vector<double> R;
  for (size_t i = 0; i < wavelengths.size(); ++i) R.push_back(rext[i] + EscapeTrue(aW[i]));
  const MessageList messages =
      ReadRtot(wavelengths, R, "RT-TMM", {"Optical.TextZ.FrontRtot.SurfaceMorphology = 'Rantex-default'"});
  ExpectNoError(messages);
  EXPECT_TRUE(messages.warnings.empty());
  ASSERT_EQ(rtot.Rext.size(), wavelengths.size());
  for (size_t i = 0; i < wavelengths.size(); ++i)
    EXPECT_NEAR(rtot.Rext[i], rext[i], 5e-3) << wavelengths[i] << " nm";
}

// The reference is evaluated at 52.25 degrees and the settings ask for 52.2, yet both must end up
// with the same ray paths: the angle picks a table row and need not match it exactly.
TEST_F(RtotSplit, RantexAngleSelectsItsTableRowAndSteepAnglesAreRefused) {
  const std::vector<double> wavelengths = Range(400, 1200, 10);
  const std::vector<double> aW = AW(wavelengths);
  RtotClass reference;
  reference.BulkOptics = &solver.BulkOptics;
  reference.SurfaceMorphology = "Rantex";
  // Set directly on the object the angle is in radians, whereas the settings line carries its own
  // unit, deg.
  reference.TextureAngle = 52.25 * M_PI / 180.0;
  solver.BulkOptics.SetTemperature(300.0);
  std::vector<double> rext;
  ASSERT_FALSE(reference.EvaluateRTTMM(3.8, 75e-7, wavelengths, rext).hasError);
  std::vector<double> R;
  for (size_t i = 0; i < wavelengths.size(); ++i) R.push_back(rext[i] + EscapeTrue(aW[i]));
  const Lines rantex = {"Optical.TextZ.FrontRtot.SurfaceMorphology = 'Rantex'",
                        "Optical.TextZ.FrontRtot.TextureAngle = 52.2 deg"};
  ExpectNoError(ReadRtot(wavelengths, R, "RT-TMM", rantex));
  // Without this check two empty lists would compare equal and the next line would prove nothing.
  EXPECT_FALSE(reference.ReflectionModel.rayPaths.empty());
  EXPECT_EQ(rtot.ReflectionModel.rayPaths, reference.ReflectionModel.rayPaths);
  const Lines steep = {"Optical.TextZ.FrontRtot.SurfaceMorphology = 'Rantex'",
                       "Optical.TextZ.FrontRtot.TextureAngle = 80 deg"};
  const MessageList messages = ReadRtot(wavelengths, R, "RT-TMM", steep);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_NE(messages.errors[0].find("RT part of detailed optics currently not working"), std::string::npos)
      << messages.errors[0];
}

TEST_F(RtotSplit, RTTMMNeedsAReflectionMinimum) {
  // A reflection falling monotonically to the long wavelengths has no minimum where aW > 4.
  const std::vector<double> wavelengths = Range(400, 1200, 10);
  std::vector<double> R;
  // Runs from 0.4 at 400 nm down to 0.24 at 1200 nm with no escape term added, so no inner point
  // is lower than both its neighbours.
  for (double l : wavelengths) R.push_back(0.4 - 2e-4 * (l - 400));
  EXPECT_EQ(ReadRtot(wavelengths, R, "RT-TMM", {"Optical.TextZ.FrontRtot.SurfaceMorphology = 'planar'"}).errors,
            std::vector<std::string>{
                "no reflection minimum found in 'Optical.TextZ.FrontRtot' (at least 7 points and a local minimum "
                "where aW>4 are needed for the metal correction and the RT-TMM extrapolation), please check Rtot "
                "settings"});
}

TEST_F(RtotSplit, InactiveGroupIsNotDefined) {
  // Set beforehand to show that reading an absent group clears the flag and does not merely leave
  // it alone.
  rtot.Defined = true;
  rtot.BulkOptics = &solver.BulkOptics;
  ExpectNoError(InitializeFrom(rtot, "Optical.TextZ.FrontRtot", {}));
  EXPECT_FALSE(rtot.Defined);
  EXPECT_TRUE(rtot.Wavelengths.empty());
}

// ReadRtot serves here mainly to fill lastLines; a separate solver then reads them from the
// Optical node. Only front lines are given, so the rear split stays undefined but still gets its
// side name.
TEST_F(RtotSplit, TheOpticalSolverReadsBothSidesAndRestoresTheSimulationTemperature) {
  const std::vector<double> wavelengths = Range(800, 1200, 5);
  ExpectNoError(ReadRtot(wavelengths, Synthetic(wavelengths, [](double) { return 0.1; }), "const"));
  OSolverClass reader;
  reader.illuminationNeeded = true;
  reader.thickness = SampleW;
  bool changed = false;
  ExpectNoError(reader.Initialize(Node(lastLines, "Optical"), &changed));
  EXPECT_TRUE(reader.FrontRtot.Defined);
  EXPECT_FALSE(reader.RearRtot.Defined);
  EXPECT_EQ(reader.FrontRtot.Side, "front");
  EXPECT_EQ(reader.RearRtot.Side, "rear");
  // The split must point at the text settings of its own solver, not at those of the fixture.
  EXPECT_EQ(reader.FrontRtot.TextSettings, &reader.FrontText);
  EXPECT_EQ(reader.FrontRtot.SampleTemperature, 300.0);
  // The split needs the optical constants at the sample's 300 K, but the solver's optics must be
  // back at the simulation temperature afterwards, or later absorption would be computed for the
  // wrong one.
  EXPECT_EQ(reader.BulkOptics.temperature, 298.15);
  ASSERT_EQ(reader.FrontRtot.Rext.size(), wavelengths.size());
  for (double value : reader.FrontRtot.Rext) EXPECT_NEAR(value, 0.1, 1e-12);
}

TEST(RtotMinimum, EqualMinimaKeepTheLongerWavelengthAndFewPointsHaveNone) {
  const std::vector<double> l = {400, 410, 420, 430, 440, 450, 460, 470, 480, 490, 500};
  const std::vector<double> R = {0.5, 0.4, 0.3, 0.1, 0.3, 0.4, 0.1, 0.3, 0.4, 0.5, 0.6};
  const std::vector<double> aW(l.size(), 10.0);
  EXPECT_EQ(FindReflectionMinimum(l, R, aW), 6);
  std::vector<double> lower = R;
  lower[3] = 0.05;
  EXPECT_EQ(FindReflectionMinimum(l, lower, aW), 3);
  const std::vector<double> weak(l.size(), 3.0);
  EXPECT_EQ(FindReflectionMinimum(l, R, weak), -1);
  EXPECT_EQ(FindReflectionMinimum({1, 2, 3, 4, 5, 6}, {6, 5, 4, 1, 4, 5}, std::vector<double>(6, 10.0)), -1);
}

TEST(RtotResults, EntriesCarryTheSideAndTheFitOnlyWhenFitted) {
  RtotClass rear;
  ResultSet results;
  rear.Side = "rear";
  // Nothing was read yet, so writing adds no entries at all.
  rear.WriteResults(results);
  EXPECT_TRUE(results.Curves.empty());
  EXPECT_TRUE(results.Scalars.empty());
  // Filled by hand to test the writing alone. The values keep the rule of the split: 0.3 - 0.1 =
  // 0.2 at 1000 nm.
  rear.Defined = true;
  rear.Wavelengths = {900, 1000};
  rear.Rtot = {0.2, 0.3};
  rear.Rext = {0.2, 0.1};
  rear.Resc = {0.0, 0.2};
  EXPECT_FALSE(rear.WriteResults(results).hasError);
  for (const char* name : {"Rtot_rear_wl", "Rtot_rear_R", "Rtot_rear_Resc", "Rtot_rear_Rext"})
    ASSERT_NE(results.Curves.Find(name), nullptr) << name;
  EXPECT_EQ(results.Curves.Find("Rtot_rear_wl")->Unit, "nm");
  EXPECT_EQ(results.Curves.Find("Rtot_rear_R")->Unit, " ");
  EXPECT_EQ(results.Curves.Find("Rtot_rear_Rext")->values, rear.Rext);
  EXPECT_EQ(results.Curves.Find("Rtot_rear_Rext")->Group, "optics: Rtot");
  EXPECT_EQ(results.Scalars.Find("Basore_Rint_front"), nullptr);
  // The two fitted values are written only with this flag set. Their names do not carry the Side
  // prefix: an object for the rear writes both the front and the rear value.
  rear.LightTrappingFitted = true;
  rear.RintFront = 0.8;
  rear.RintRear = 0.9;
  rear.WriteResults(results);
  ASSERT_NE(results.Scalars.Find("Basore_Rint_rear"), nullptr);
  EXPECT_EQ(results.Scalars.Find("Basore_Rint_front")->value, 0.8);
  EXPECT_EQ(results.Scalars.Find("Basore_Rint_rear")->value, 0.9);
}

}  // namespace
