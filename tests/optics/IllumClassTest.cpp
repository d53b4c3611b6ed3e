// One side's illumination read from settings files: photon currents of the reference spectra
// against the sums of the published tables, user spectra against closed forms, and the
// re-reading that a sweep does.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "OpticsSettings.h"
#include "materials/OpticalDataClass.h"
#include "materials/OpticalDataFixture.h"
#include "optics/IllumClass.h"
#include "support/TempFolder.h"

namespace {

class IllumClassSettings : public OpticsSettingsTest {
 protected:
  // Reads the front illumination of the cell with the extra lines into light.
  MessageList ReadFront(IllumClass& light, const Lines& extra) {
    return InitializeFrom(light, "Optical.FrontIllumination", extra);
  }
  static void ExpectNoError(const MessageList& messages) {
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  }
};

std::vector<double> Grid(double first, double last, double step) {
  std::vector<double> grid;
  for (double w = first; w <= last + 1e-9; w += step) grid.push_back(w);
  return grid;
}

}  // namespace

// Published sums of ASTM G173 (global) and ASTM E-490 over the bins of the grid.
TEST_F(IllumClassSettings, ReferenceSpectraGiveThePublishedPhotonCurrentsAndPowerPerSun) {
  const struct {
    const char* type;
    std::vector<double> grid;
    double currentMilliamps;
    double powerPerSun;
  } cases[] = {
      {"AM1.5g", Grid(250, 1200, 5), 46.56, 0.1},    // bins 247.5 - 1202.5 nm
      {"AM1.5g", Grid(252.5, 1197.5, 5), 46.46, 0.1},  // bins 250 - 1200 nm
      {"AM0", Grid(250, 1200, 5), 57.97, 0.1367},
  };
  for (const auto& row : cases) {
    GetSpectralTables().illumWavelengths = row.grid;
    IllumClass light;
    ExpectNoError(ReadFront(light, {std::string("Optical.FrontIllumination.Spectrum.Type = '") + row.type + "'"}));
    EXPECT_TRUE(light.enabled);
    EXPECT_EQ(light.wavelengths, row.grid);
    EXPECT_EQ(light.photonCurrent.size(), row.grid.size());
    EXPECT_NEAR(light.usableCurrent * 1000, row.currentMilliamps, 0.05) << row.type;
    EXPECT_DOUBLE_EQ(light.incidentPower, row.powerPerSun) << row.type;
  }
}

TEST_F(IllumClassSettings, FixedPowerPerSunAgreesWithTheStoredSpectra) {
  for (const auto& [name, power] : {std::pair{"AM1.5g", AM15gPowerPerSun}, std::pair{"AM0", AM0PowerPerSun}}) {
    OpticalDataClass data;
    std::vector<double> lambda, irradiance;
    ASSERT_FALSE(data.ReadSpectrum(name, lambda, irradiance).hasError) << name;
    double total = 0;  // W/cm2, trapezoids over the stored points
    for (size_t i = 1; i < lambda.size(); ++i)
      total += (irradiance[i] + irradiance[i - 1]) / 2 * (lambda[i] - lambda[i - 1]);
    EXPECT_NEAR(total, power, 1e-3 * power) << name;
  }
}

TEST_F(IllumClassSettings, ScaleMultipliesCurrentAndPowerButNotTheBins) {
  IllumClass one, half;
  ExpectNoError(ReadFront(one, {}));
  ExpectNoError(ReadFront(half, {"Optical.FrontIllumination.Scale = 0.5"}));
  EXPECT_EQ(half.photonCurrent, one.photonCurrent);
  EXPECT_DOUBLE_EQ(half.usableCurrent, one.usableCurrent / 2);
  EXPECT_DOUBLE_EQ(half.incidentPower, 0.05);
}

TEST_F(IllumClassSettings, MonochromaticLightIsOneBinOfFluxTimesCharge) {
  IllumClass light;
  ExpectNoError(ReadFront(light, {"Optical.FrontIllumination.Spectrum.Type = 'monochromatic'",
                                  "Optical.FrontIllumination.Spectrum.MonoWavelength = 600 nm",
                                  "Optical.FrontIllumination.Spectrum.MonoFlux = 1e17"}));
  ASSERT_EQ(light.wavelengths.size(), 1u);
  EXPECT_NEAR(light.wavelengths[0], 600, 1e-9);
  ASSERT_EQ(light.photonCurrent.size(), 1u);
  EXPECT_NEAR(light.photonCurrent[0], 0.01602176, 1e-12);
  EXPECT_NEAR(light.usableCurrent, 0.01602176, 1e-12);
  EXPECT_EQ(light.incidentPower, -1);
}

// A flat irradiance I gives a photon current per nm linear in lambda, j = I*q/(hc)*lambda,
// which the curve and its continuation reproduce exactly: the sum over the bins is
// I*q/(hc)*(1202.5^2 - 247.5^2)/2 nm^2 with lambda in cm, 0.558438 A/cm2 for 1 mW/(cm2 nm).
TEST_F(IllumClassSettings, FlatUserSpectrumIntegratesToTheClosedForm) {
  IllumClass light;
  ExpectNoError(ReadFront(light, {"Optical.FrontIllumination.Spectrum.Type = 'XY'",
                                  "Optical.FrontIllumination.Spectrum.X = [400 700 1000] nm",
                                  "Optical.FrontIllumination.Spectrum.Y = [1 1 1] mWcm-2nm-1"}));
  const double expected = 1.602176e-19 * 1e-10 / 1.9864458241717584e-23 * (1202.5 * 1202.5 - 247.5 * 247.5) / 2;
  EXPECT_NEAR(expected, 0.558438, 1e-6);
  EXPECT_NEAR(light.usableCurrent, expected, 1e-6 * expected);
  EXPECT_EQ(light.photonCurrent.size(), 191u);
  EXPECT_EQ(light.incidentPower, -1);
}

TEST_F(IllumClassSettings, SpectrumFileWithARepeatedWavelengthIsRefused) {
  TempFolder folder;
  std::ofstream(folder / "spectrum.csv") << "nm mWcm-2nm-1\n400 1\n600 1.2\n600 1.3\n900 1\n";
  IllumClass light;
  const MessageList messages =
      ReadFront(light, {"Optical.FrontIllumination.Spectrum.Type = 'file'",
                        "Optical.FrontIllumination.Spectrum.File = '" + (folder / "spectrum.csv").string() + "'"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.back(), "during evaluating user-defined spectrum; check your spectrum data");
  EXPECT_FALSE(light.initialised);
}

TEST_F(IllumClassSettings, FixtureFileWithoutAM0NamesTheMissingSpectrum) {
  TempFolder folder;
  WriteOpticalFixture(folder / "optics.h5", {{"/Spectra/AM1.5g", {{"lambda", {250, 1200}}, {"I", {1e-4, 1e-4}}}}});
  ScopedEnvironment fixture(OpticalDataClass::PathVariable, (folder / "optics.h5").c_str());
  IllumClass light;
  const MessageList messages = ReadFront(light, {"Optical.FrontIllumination.Spectrum.Type = 'AM0'"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "no spectrum 'AM0' in optical data file");
  EXPECT_TRUE(light.photonCurrent.empty());
  EXPECT_EQ(light.usableCurrent, 0);
}

// A sweep reads the same object again and again: every read follows its group and grid.
TEST_F(IllumClassSettings, EveryReadFollowsTheGroupAndTheGrid) {
  IllumClass light;
  ExpectNoError(ReadFront(light, {}));
  const double lit = light.usableCurrent;
  ExpectNoError(ReadFront(light, {"Optical.FrontIllumination.Enable = 0"}));
  EXPECT_FALSE(light.enabled);
  EXPECT_EQ(light.usableCurrent, 0);
  EXPECT_EQ(light.photonCurrent.size(), 191u);  // a disabled side keeps its bins
  ExpectNoError(ReadFront(light, {}));
  EXPECT_TRUE(light.enabled);
  EXPECT_DOUBLE_EQ(light.usableCurrent, lit);

  GetSpectralTables().illumWavelengths = Grid(252.5, 1197.5, 5);
  ExpectNoError(ReadFront(light, {}));
  IllumClass fresh;
  ExpectNoError(ReadFront(fresh, {}));
  EXPECT_EQ(light.wavelengths, fresh.wavelengths);
  EXPECT_EQ(light.photonCurrent, fresh.photonCurrent);
  EXPECT_NEAR(light.usableCurrent * 1000, 46.46, 0.05);
}

// A perfect absorber below its band-gap wavelength generates the photon current of the
// spectrum up to there: for silicon's 1.12 eV (1107 nm) the published limiting current under
// AM1.5g is 43.8 mA/cm2 (Shockley-Queisser limit tables, e.g. Ruehle 2016); up to 1200 nm the
// ASTM G173 table gives 46.5 mA/cm2. A step below the edge counts nothing.
TEST_F(IllumClassSettings, PerfectAbsorberUnderAM15gGivesThePublishedLimitingCurrent) {
  const std::vector<double> grid = Grid(250, 1200, 1);
  GetSpectralTables().illumWavelengths = grid;
  IllumClass light;
  ExpectNoError(ReadFront(light, {}));
  const struct {
    double edge, currentMilliamps, tolerance;
  } cases[] = {{1107, 43.8, 0.15}, {1200, 46.5, 0.1}, {200, 0.0, 0.0}};
  for (const auto& c : cases) {
    std::vector<double> A(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) A[i] = grid[i] <= c.edge ? 1.0 : 0.0;
    double J = -1.0;
    ExpectNoError(light.IntegrateSpectrum(A, J));
    EXPECT_NEAR(J * 1000, c.currentMilliamps, c.tolerance) << c.edge;
    // Photon conservation: no absorptance up to 1 gives more than the incident photon current.
    EXPECT_LE(J, light.usableCurrent * (1 + 1e-15));
  }
}

TEST_F(IllumClassSettings, IntegrationScalesWithTheLightAndRefusesAnotherGrid) {
  IllumClass light;
  ExpectNoError(ReadFront(light, {"Optical.FrontIllumination.Scale = 0.5"}));
  double J = -1.0;
  ExpectNoError(light.IntegrateSpectrum(std::vector<double>(light.photonCurrent.size(), 1.0), J));
  EXPECT_NEAR(J, light.usableCurrent, 1e-15);
  double half = 0.0;
  ExpectNoError(light.IntegrateSpectrum(std::vector<double>(light.photonCurrent.size(), 0.5), half));
  EXPECT_NEAR(half, 0.5 * J, 1e-15);
  double unchanged = 7.0;
  const MessageList messages = light.IntegrateSpectrum({1.0, 1.0}, unchanged);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0], "internal: mismatch of vector size during spectrum integration");
  EXPECT_EQ(unchanged, 7.0);
}
